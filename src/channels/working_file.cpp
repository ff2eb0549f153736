// SPDX-License-Identifier: GPL-2.0-or-later
// The files of the working directory: the test that passes over anything but a
// regular file, and the stream that ends once a stop signal has come.
#include "channels/working_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

FileReading passOver(const char* path, bool quiet) {
    if (!quiet) fprintf(stderr, "%s is not a regular file, ignored\n", path);
    return FileReading::NotRegular;
}

// The stream's read: the end of the file once a stop has arrived, so that the
// scan or line read in progress returns at its next refill.
ssize_t readStream(void* cookie, char* buffer, size_t size) {
    const WorkingFile& file = *static_cast<const WorkingFile*>(cookie);
    for (;;) {
        if (stopArrived(file.stop)) return 0;
        ssize_t count = read(file.fd, buffer, size);
        if (stopArrived(file.stop)) return 0;
        if (count >= 0 || errno != EINTR) return count;
    }
}

int seekStream(void* cookie, off64_t* offset, int whence) {
    const WorkingFile& file = *static_cast<const WorkingFile*>(cookie);
    off64_t position = lseek64(file.fd, *offset, whence);
    if (position < 0) return -1;
    *offset = position;
    return 0;
}

int closeStream(void* cookie) {
    WorkingFile& file = *static_cast<WorkingFile*>(cookie);
    int result = close(file.fd);
    file.fd = -1;
    return result;
}

} // namespace

bool stopArrived(const StopSignal& stop) {
    return stop.flag != nullptr && *stop.flag != 0;
}

// The path is looked at before it is opened, so that a device is never opened
// (an open can have effects of its own). It is opened without blocking, since
// a FIFO without a writer would block the open, and looked at again through the
// descriptor, in case the path changed in between.
FileReading openWorkingFile(WorkingFile& file, const char* path, const StopSignal& stop,
                            bool quiet) {
    file.fd = -1;
    file.stream = nullptr;
    file.stop = stop;
    struct stat status {};
    if (stat(path, &status) == 0 && !S_ISREG(status.st_mode)) return passOver(path, quiet);
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return FileReading::Absent;
    if (fstat(fd, &status) != 0) {
        close(fd);
        return FileReading::Absent;
    }
    if (!S_ISREG(status.st_mode)) {
        close(fd);
        return passOver(path, quiet);
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    file.fd = fd;
    cookie_io_functions_t functions = {readStream, nullptr, seekStream, closeStream};
    file.stream = fopencookie(&file, "r", functions);
    if (file.stream == nullptr) {
        close(fd);
        file.fd = -1;
        return FileReading::Absent;
    }
    setvbuf(file.stream, file.buffer, _IOFBF, sizeof file.buffer);
    return FileReading::Read;
}

void closeWorkingFile(WorkingFile& file) {
    if (file.stream != nullptr) fclose(file.stream);
    file.stream = nullptr;
}
