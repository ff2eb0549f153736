// SPDX-License-Identifier: GPL-2.0-or-later
// The document frame: output buffering, the head lines, the -f file written
// beside its place and put there only when complete, and the orderly end that
// closes the document.
#include "driver/driver.h"
#include "driver/run_state.h"
#include "driver/section_router.h"
#include "input/section_reader.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Large buffers: the document is written in big blocks, and the status line after
// every section costs no system call of its own.
constexpr size_t outputBufferBytes = 1 << 20;
constexpr size_t errorBufferBytes = 1 << 16;
char outputBuffer[outputBufferBytes];
char errorBuffer[errorBufferBytes];

// The -f file and the temporary file that takes the document until it is whole.
struct OutputFile {
    char target[PATH_MAX];
    char temporary[PATH_MAX + 32];
    bool active = false;
};

OutputFile output;

// A link is followed, so the file it names is the one replaced.
void resolveTarget(const char* path) {
    char resolved[PATH_MAX];
    struct stat status {};
    const char* target = path;
    if (lstat(path, &status) == 0 && S_ISLNK(status.st_mode) && realpath(path, resolved))
        target = resolved;
    snprintf(output.target, sizeof output.target, "%s", target);
}

// The temporary file in the target's directory, so the rename stays on one file
// system: ".NAME.XXXXXX" beside NAME.
int createTemporary() {
    const char* slash = strrchr(output.target, '/');
    int directoryBytes = slash ? static_cast<int>(slash - output.target + 1) : 0;
    const char* name = slash ? slash + 1 : output.target;
    snprintf(output.temporary, sizeof output.temporary, "%.*s.%s.XXXXXX", directoryBytes,
             output.target, name);
    return mkstemp(output.temporary);
}

// The new file gets the mode the old one had, or that of a new file.
void setTemporaryMode(int fd) {
    struct stat status {};
    if (stat(output.target, &status) == 0) {
        fchmod(fd, status.st_mode & 07777);
        return;
    }
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
}

bool moveToStandardOutput(int fd) {
    if (fd == 1) return true;
    bool moved = dup2(fd, 1) == 1;
    close(fd);
    return moved;
}

// Puts the complete document in place of the -f file.
bool placeOutputFile() {
    if (!output.active) return true;
    output.active = false;
    setFileToRemoveOnAbort(nullptr);
    if (rename(output.temporary, output.target) == 0) return true;
    fprintf(stderr, "%s: Can't write file %s: %s\n", settings.programName, output.target,
            strerror(errno));
    unlink(output.temporary);
    return false;
}

void removeOutputFile() {
    if (!output.active) return;
    output.active = false;
    setFileToRemoveOnAbort(nullptr);
    unlink(output.temporary);
}

} // namespace

void setUpOutputBuffers() {
    setvbuf(stdout, outputBuffer, _IOFBF, outputBufferBytes);
    setvbuf(stderr, errorBuffer, _IOFBF, errorBufferBytes);
}

// A path that is not a regular file (a device, a pipe) is written as it is.
bool openOutputFile(const char* path) {
    struct stat status {};
    if (stat(path, &status) == 0 && !S_ISREG(status.st_mode)) {
        int fd = open(path, O_WRONLY | O_TRUNC);
        return fd >= 0 && moveToStandardOutput(fd);
    }
    resolveTarget(path);
    int fd = createTemporary();
    if (fd < 0) return false;
    setTemporaryMode(fd);
    output.active = true;
    setFileToRemoveOnAbort(output.temporary);
    if (moveToStandardOutput(fd)) return true;
    removeOutputFile();
    return false;
}

void writeDocumentHead() {
    fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n"
          "<tv generator-info-name=\"nightjar\">\n",
          stdout);
}

int finishOutput() {
    finishSectionRouting(runContext);
    if (!settings.silent) fputc('\n', stderr);
    reportReaderStop();
    fputs("</tv>\n", stdout);
    // A document that could not be written whole must not end as a success.
    bool written = fflush(stdout) == 0 && !ferror(stdout);
    if (written && output.active && fsync(1) != 0 && errno != EINVAL) written = false;
    if (!written) {
        fprintf(stderr, "%s: error writing the document: %s\n", settings.programName,
                strerror(errno));
        fflush(stderr);
        return abandonOutput();
    }
    int status = placeOutputFile() ? 0 : 1;
    fflush(stderr);
    return status;
}

int abandonOutput() {
    fflush(stdout);
    removeOutputFile();
    fflush(stderr);
    return 1;
}
