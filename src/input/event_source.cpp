// Preparing the input: standard input, a file, or a DVB demux device with its
// section filter and wait for first data; the no-data timer and the stop signals.
#include "input/event_source.h"

#include "driver/run_state.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/dvb/dmx.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint16_t eitPid = 0x12;
constexpr int stopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// How the wait for a device's first data ended.
enum class FirstData : uint8_t { Arrived, TimedOut, Stopped, PollFailed };

// SIGALRM and the stop signals are blocked for the whole run and unblocked only
// inside the waits for input, so an expiry or a stop can neither slip in between
// the test of the flags and the wait, nor interrupt a write of the document.
void blockRunSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGALRM);
    for (int number : stopSignals)
        sigaddset(&signals, number);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
}

// Without SA_RESTART: no call may be resumed past the signal.
void installHandler(int number, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(number, &action, nullptr);
}

// A stop signal that the process was started with ignored (nohup, a background
// job of a non-interactive shell) stays ignored.
void installStopHandlers() {
    for (int number : stopSignals) {
        struct sigaction current {};
        sigaction(number, nullptr, &current);
        if (current.sa_handler != SIG_IGN) installHandler(number, onStopSignal);
    }
}

void installTimerHandler() {
    installHandler(SIGALRM, onTimerExpired);
}

void startTimer() {
    installTimerHandler();
    alarm(static_cast<unsigned>(settings.timeoutSeconds));
}

// The timer runs only once its handler is in place; SIGALRM is never unblocked or
// armed before, so it can never take its default action and end the process.
bool timerHandlerInstalled() {
    struct sigaction current {};
    if (sigaction(SIGALRM, nullptr, &current) != 0) return false;
    return current.sa_handler == onTimerExpired;
}

// The mask for a wait: the present one with the stop signals unblocked, and
// SIGALRM too when asked.
sigset_t waitMask(bool withTimer) {
    sigset_t mask;
    sigprocmask(SIG_SETMASK, nullptr, &mask);
    for (int number : stopSignals)
        sigdelset(&mask, number);
    if (withTimer) sigdelset(&mask, SIGALRM);
    return mask;
}

// Duplicates fd onto descriptor 0 and closes it, unless it is 0 already.
int32_t moveToStandardInput(int fd) {
    if (fd == 0) return 0;
    if (dup2(fd, 0) < 0) {
        perror("fd_epg DEVICE: ");
        close(fd);
        return -1;
    }
    close(fd);
    return 0;
}

int setSectionFilter(int fd) {
    dmx_sct_filter_params filter;
    memset(&filter, 0, sizeof filter);
    filter.pid = eitPid;
    filter.filter.filter[0] = static_cast<uint8_t>(settings.tableIdFilter & 0xFF);
    filter.filter.mask[0] = static_cast<uint8_t>(settings.tableIdMask & 0xFF);
    filter.timeout = 0;
    filter.flags = DMX_IMMEDIATE_START;
    return ioctl(fd, DMX_SET_FILTER, &filter);
}

// Up to timeoutSeconds polls of one second each, a dot for every empty one. A
// stop signal ends the wait; the timer is not running yet, so SIGALRM stays
// blocked.
FirstData waitForFirstData(int fd) {
    sigset_t mask = waitMask(false);
    int32_t countdown = settings.timeoutSeconds;
    while (countdown > 0) {
        fflush(stderr);
        pollfd source{fd, POLLIN, 0};
        timespec limit{1, 0};
        int result = ppoll(&source, 1, &limit, &mask);
        if (stopRequested) return FirstData::Stopped;
        if (result == 1) return FirstData::Arrived;
        if (result == 0) {
            fputc('.', stderr);
            fflush(stderr);
            countdown -= 1;
        } else if (errno != EINTR) {
            return FirstData::PollFailed;
        }
    }
    return FirstData::TimedOut;
}

int32_t openDemuxDevice(int fd) {
    if (setSectionFilter(fd) != 0) {
        perror("DMX_SET_FILTER:");
        close(fd);
        return -1;
    }
    FirstData waited = waitForFirstData(fd);
    if (waited == FirstData::PollFailed) {
        fputs("error polling for data\n", stderr);
        close(fd);
        return -1;
    }
    fputc('\n', stdout);
    if (waited == FirstData::TimedOut) {
        fputs("timeout - try tuning to a multiplex?\n", stderr);
        close(fd);
        return -1;
    }
    // A stop during the wait: the run goes on to close the document at once.
    if (waited == FirstData::Stopped)
        installTimerHandler();
    else
        startTimer();
    return moveToStandardInput(fd);
}

// Standard input stays where it is. A regular file is read to its end; anything
// that can go quiet (a pipe, a terminal, a socket) ends like a device after
// timeoutSeconds without a new event. A negative timeout runs no timer.
int32_t useStandardInput() {
    struct stat status {};
    bool regularFile = fstat(0, &status) == 0 && S_ISREG(status.st_mode);
    if (regularFile || settings.timeoutSeconds < 0) {
        settings.timeoutSeconds = 0;
        return 0;
    }
    startTimer();
    return 0;
}

// A demux device is opened for reading and writing. A recording that may be
// read but not written (another user's file, a read-only mount) is opened for
// reading alone, which is all a file needs.
int openInputPath(const char* path) {
    int fd = open(path, O_RDWR);
    if (fd >= 0 || (errno != EACCES && errno != EROFS)) return fd;
    int firstError = errno;
    fd = open(path, O_RDONLY);
    if (fd < 0) errno = firstError;
    return fd;
}

} // namespace

void setUpRunSignals() {
    blockRunSignals();
    installStopHandlers();
}

sigset_t fileReadingMask() {
    return waitMask(false);
}

int32_t openEventSource() {
    if (settings.inputPath == nullptr) return useStandardInput();
    int fd = openInputPath(settings.inputPath);
    if (fd < 0) {
        perror("fd_epg DEVICE: ");
        return -1;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        perror("fd_epg DEVICE: ");
        close(fd);
        return -1;
    }
    if (!S_ISCHR(status.st_mode)) {
        settings.timeoutSeconds = 0;
        return moveToStandardInput(fd);
    }
    return openDemuxDevice(fd);
}

// A regular file is always ready, so its ppoll returns at once; the same call then
// serves every kind of source and also delivers a stop signal that came while
// the last sections were being processed.
bool waitForSourceData() {
    fflush(stderr);
    sigset_t mask = waitMask(timerHandlerInstalled());
    pollfd source{0, POLLIN, 0};
    while (!runShouldStop()) {
        int result = ppoll(&source, 1, nullptr, &mask);
        if (result > 0) return !runShouldStop();
        if (result < 0 && errno != EINTR) return false;
    }
    return false;
}

void restartTimer() {
    if (settings.timeoutSeconds > 0 && timerHandlerInstalled())
        alarm(static_cast<unsigned>(settings.timeoutSeconds));
}
