// SPDX-License-Identifier: GPL-2.0-or-later
// Standard output and standard error into memory streams for one piece of code.
#include "helpers/capture.h"

#include <cstdio>
#include <cstdlib>

CapturedOutput captureOutput(const std::function<void()>& body) {
    char* outText = nullptr;
    char* errText = nullptr;
    size_t outSize = 0;
    size_t errSize = 0;
    FILE* savedOut = stdout;
    FILE* savedErr = stderr;
    stdout = open_memstream(&outText, &outSize);
    stderr = open_memstream(&errText, &errSize);
    body();
    fclose(stdout);
    fclose(stderr);
    stdout = savedOut;
    stderr = savedErr;
    CapturedOutput result{std::string(outText, outSize), std::string(errText, errSize)};
    free(outText);
    free(errText);
    return result;
}
