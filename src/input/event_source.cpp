// Preparing the input: standard input or a file placed on descriptor 0.
#include "input/event_source.h"

#include "driver/run_state.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void moveToStandardInput(int fd) {
    if (fd == 0) return;
    dup2(fd, 0);
    close(fd);
}

} // namespace

int32_t openEventSource() {
    if (settings.inputPath == nullptr) return 0;
    int fd = open(settings.inputPath, O_RDWR);
    struct stat status {};
    if (fd < 0 || fstat(fd, &status) != 0) {
        perror("fd_epg DEVICE: ");
        return -1;
    }
    settings.timeoutSeconds = 0;
    moveToStandardInput(fd);
    return 0;
}

bool waitForSourceData() {
    fflush(stderr);
    return !runShouldStop();
}

void restartTimer() {}
