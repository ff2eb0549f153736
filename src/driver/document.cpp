// The document frame: output buffering, the head lines and the orderly end that
// closes the document.
#include "driver/driver.h"
#include "driver/run_state.h"
#include "input/section_reader.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Large buffers: the document is written in big blocks, and the status line after
// every section costs no system call of its own.
constexpr size_t outputBufferBytes = 1 << 20;
constexpr size_t errorBufferBytes = 1 << 16;
char outputBuffer[outputBufferBytes];
char errorBuffer[errorBufferBytes];

} // namespace

void setUpOutputBuffers() {
    setvbuf(stdout, outputBuffer, _IOFBF, outputBufferBytes);
    setvbuf(stderr, errorBuffer, _IOFBF, errorBufferBytes);
}

void writeDocumentHead() {
    fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
          "<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n"
          "<tv generator-info-name=\"nightjar\">\n",
          stdout);
}

void finishOutput() {
    if (!settings.silent) fputc('\n', stderr);
    reportReaderStop();
    fputs("</tv>\n", stdout);
    // A document that could not be written whole must not end as a success.
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "%s: error writing the document: %s\n", settings.programName,
                strerror(errno));
        fflush(stderr);
        _exit(1);
    }
    exit(0);
}
