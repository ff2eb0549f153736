// SPDX-License-Identifier: GPL-2.0-or-later
// The files of the working directory: opened only when they are regular files,
// and read through a stream that a stop signal ends.
#pragma once

#include "channels/channels.h"

#include <cstdio>

// Few system calls for a large file.
constexpr size_t workingFileBufferBytes = 1 << 16;

struct WorkingFile {
    int fd = -1;
    StopSignal stop;
    FILE* stream = nullptr; // reads fd; ends (as at the end of the file) at a stop
    char buffer[workingFileBufferBytes];
};

// Opens path for reading into file. Read when file.stream is ready; Absent when
// the path cannot be opened; NotRegular, with "PATH is not a regular file,
// ignored" written to stderr, for a FIFO, a device, a socket or a directory,
// which could block the run or never end (unless quiet).
FileReading openWorkingFile(WorkingFile& file, const char* path, const StopSignal& stop,
                            bool quiet = false);
void closeWorkingFile(WorkingFile& file);

// True once the stop handler has set the flag.
bool stopArrived(const StopSignal& stop);
