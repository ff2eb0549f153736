// SPDX-License-Identifier: GPL-2.0-or-later
// The document's output record and standard error into memory streams for one
// piece of code.
#include "helpers/capture.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

CapturedOutput captureOutput(OutputBuffer& out, const std::function<void()>& body) {
    char* outText = nullptr;
    char* errText = nullptr;
    size_t outSize = 0;
    size_t errSize = 0;
    OutputBuffer saved = out;
    FILE* savedErr = stderr;
    FILE* outStream = open_memstream(&outText, &outSize);
    // A small array, so that long output goes out through the stream too.
    std::vector<char> bytes(1 << 12);
    startOutput(out, bytes.data(), bytes.size(), outStream);
    stderr = open_memstream(&errText, &errSize);
    body();
    flushOutput(out);
    fclose(outStream);
    fclose(stderr);
    out = saved;
    stderr = savedErr;
    CapturedOutput result{std::string(outText, outSize), std::string(errText, errSize)};
    free(outText);
    free(errText);
    return result;
}
