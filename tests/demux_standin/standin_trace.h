// SPDX-License-Identifier: GPL-2.0-or-later
// The trace of the preloaded stand-ins: one line per call of interest, appended
// to the file that NIGHTJAR_STANDIN_LOG names, through the libc calls the
// stand-in hands in, so that none of its own interposed calls runs again.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

using TraceOpen = int(const char*, int, ...);
using TraceClose = int(int);

inline void writeTraceLine(TraceOpen* openFile, TraceClose* closeFile, const char* format,
                           va_list args) {
    const char* path = getenv("NIGHTJAR_STANDIN_LOG");
    if (path == nullptr) return;
    char line[512];
    int length = vsnprintf(line, sizeof line - 1, format, args);
    if (length < 0) return;
    if (length > static_cast<int>(sizeof line) - 2) length = sizeof line - 2;
    line[length++] = '\n';
    int fd = openFile(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    ssize_t written = write(fd, line, static_cast<size_t>(length));
    (void)written;
    closeFile(fd);
}
