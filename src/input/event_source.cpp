// SPDX-License-Identifier: GPL-2.0-or-later
// Preparing the input: standard input, a file, or a DVB demux device with its
// section filters and wait for first data; the no-data timer and the waits.
#include "input/event_source.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/dvb/dmx.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uint16_t eitPid = 0x12;
constexpr uint16_t sdtPid = 0x11;
// The SDT of the actual (0x42) and of other transport streams (0x46): one
// filter, the bit that tells them apart masked out.
constexpr uint8_t sdtTableFilter = 0x42;
constexpr uint8_t sdtTableMask = 0xFB;

// How the wait for a device's first data ended.
enum class FirstData : uint8_t { Arrived, TimedOut, Stopped, PollFailed };

// SIGALRM is blocked for the whole run and let through only inside the waits
// for input, so an expiry can neither slip in between the test of the flags
// and the wait, nor interrupt a write of the document. The stop signals are
// blocked only from the test of the flags into the wait.
void blockSignals(bool withStops) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGALRM);
    if (withStops)
        for (int number : runStopSignals)
            sigaddset(&signals, number);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
}

void unblockStopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (int number : runStopSignals)
        sigaddset(&signals, number);
    sigprocmask(SIG_UNBLOCK, &signals, nullptr);
}

// Without SA_RESTART: no call may be resumed past the expiry.
void installTimerHandler(const RunContext& run) {
    if (run.timerHandler == nullptr) return;
    struct sigaction action {};
    action.sa_handler = run.timerHandler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGALRM, &action, nullptr);
}

void startTimer(const RunContext& run) {
    installTimerHandler(run);
    alarm(static_cast<unsigned>(run.source.timeoutSeconds));
}

// The timer runs only once its handler is in place; SIGALRM is never unblocked or
// armed before, so it can never take its default action and end the process.
bool timerHandlerInstalled(const RunContext& run) {
    struct sigaction current {};
    if (run.timerHandler == nullptr || sigaction(SIGALRM, nullptr, &current) != 0) return false;
    return current.sa_handler == run.timerHandler;
}

// The mask for a wait: the present one with the stop signals unblocked, and
// SIGALRM too when asked.
sigset_t waitMask(bool withTimer) {
    sigset_t mask;
    sigprocmask(SIG_SETMASK, nullptr, &mask);
    for (int number : runStopSignals)
        sigdelset(&mask, number);
    if (withTimer) sigdelset(&mask, SIGALRM);
    return mask;
}

bool stopRequested(const RunContext& run) {
    return run.stopRequested != nullptr && *run.stopRequested != 0;
}

// The last line of a device that cannot give the guide.
void reportDeviceTrouble() {
    fputs("Unable to get event data from multiplex.\n", stderr);
}

// Standard input holds a stream or a file that the run would read with -.
bool standardInputWaits() {
    struct stat status {};
    return fstat(0, &status) == 0 && (S_ISFIFO(status.st_mode) || S_ISREG(status.st_mode));
}

// "PROGRAM: cannot open PATH: REASON", the reason taken from errno; for the
// default device with a pipe or a file on standard input, a hint that - reads
// it.
void reportCannotOpen(const RunContext& run, const char* path) {
    const char* reason = strerror(errno);
    bool hint = strcmp(path, defaultInputPath) == 0 && standardInputWaits();
    fprintf(stderr, "%s: cannot open %s: %s%s\n", run.settings.programName, path, reason,
            hint ? " (to read standard input, give -)" : "");
}

// Duplicates fd onto descriptor 0 and closes it, unless it is 0 already.
int32_t moveToStandardInput(const RunContext& run, int fd) {
    if (fd == 0) return 0;
    if (dup2(fd, 0) < 0) {
        reportCannotOpen(run, run.source.path);
        close(fd);
        return -1;
    }
    close(fd);
    return 0;
}

int setSectionFilter(int fd, uint16_t pid, uint8_t tableFilter, uint8_t tableMask) {
    dmx_sct_filter_params filter;
    memset(&filter, 0, sizeof filter);
    filter.pid = pid;
    filter.filter.filter[0] = tableFilter;
    filter.filter.mask[0] = tableMask;
    filter.timeout = 0;
    filter.flags = DMX_IMMEDIATE_START;
    return ioctl(fd, DMX_SET_FILTER, &filter);
}

// How one wait for a descriptor to be readable ended.
enum class Waited : uint8_t { Ready, Quiet, Stopped, Failed };

// One wait of at most limit (nullptr: none) for fd to be readable or hung up,
// with the stop signals let through only inside the wait, so that a stop can
// neither slip in before it nor be lost; SIGALRM stays blocked.
Waited waitReadable(const RunContext& run, int fd, const timespec* limit) {
    blockSignals(true);
    sigset_t mask = waitMask(false);
    Waited waited = Waited::Stopped;
    while (!stopRequested(run)) {
        pollfd source{fd, POLLIN, 0};
        int result = ppoll(&source, 1, limit, &mask);
        if (stopRequested(run)) break;
        if (result >= 0) {
            waited = result == 1 ? Waited::Ready : Waited::Quiet;
            break;
        }
        if (errno != EINTR) {
            waited = Waited::Failed;
            break;
        }
    }
    unblockStopSignals();
    return waited;
}

// Up to timeoutSeconds polls of one second each, a dot for every empty one
// (none with the grabber's --quiet). A stop signal ends the wait; the timer is
// not running yet, so SIGALRM stays blocked.
FirstData waitForFirstData(const RunContext& run, int fd) {
    FirstData first = FirstData::TimedOut;
    bool dotted = false;
    for (int32_t countdown = run.settings.timeoutSeconds; countdown > 0; --countdown) {
        fflush(stderr);
        timespec limit{1, 0};
        Waited waited = waitReadable(run, fd, &limit);
        if (waited != Waited::Quiet) {
            first = waited == Waited::Ready     ? FirstData::Arrived
                    : waited == Waited::Stopped ? FirstData::Stopped
                                                : FirstData::PollFailed;
            break;
        }
        if (!run.settings.quiet) fputc('.', stderr);
        dotted = !run.settings.quiet;
        fflush(stderr);
    }
    // The dots keep a line of their own; what follows starts below them.
    if (dotted) fputc('\n', stderr);
    return first;
}

// The second filter of the same device, for the service names. A device that
// cannot give it still gives the guide.
void openServiceFilter(RunContext& run) {
    const char* path = run.source.path;
    int fd = open(path, O_RDWR);
    if (fd < 0) {
        if (!run.settings.quiet)
            fprintf(stderr, "%s: cannot open %s for the service names: %s\n",
                    run.settings.programName, path, strerror(errno));
        return;
    }
    if (setSectionFilter(fd, sdtPid, sdtTableFilter, sdtTableMask) != 0) {
        if (!run.settings.quiet)
            fprintf(stderr, "%s: %s gives no service names (DMX_SET_FILTER: %s)\n",
                    run.settings.programName, path, strerror(errno));
        close(fd);
        return;
    }
    run.serviceSourceFd = fd;
}

// A device: live, its timer as -t gives it, its filter's tables counted.
void setDeviceTraits(RunContext& run) {
    run.source.kind = SourceKind::Device;
    run.source.live = true;
    countFilteredTables(run.source, run.settings);
    run.source.timeoutSeconds = run.settings.timeoutSeconds < 0 ? 0 : run.settings.timeoutSeconds;
}

int32_t setUpDemuxDevice(RunContext& run, int fd) {
    setDeviceTraits(run);
    if (setSectionFilter(fd, eitPid, run.source.tableIdFilter, run.source.tableIdMask) != 0) {
        fprintf(stderr, "%s: %s is not a DVB demux device (DMX_SET_FILTER: %s)\n",
                run.settings.programName, run.source.path, strerror(errno));
        close(fd);
        return -1;
    }
    if (run.readServiceNames) openServiceFilter(run);
    FirstData waited = waitForFirstData(run, fd);
    if (waited == FirstData::PollFailed) {
        fputs("error polling for data\n", stderr);
        close(fd);
        return -1;
    }
    if (waited == FirstData::TimedOut) {
        fputs("timeout - try tuning to a multiplex?\n", stderr);
        close(fd);
        return -1;
    }
    // A stop during the wait: the run goes on to close the document at once.
    if (waited == FirstData::Stopped)
        installTimerHandler(run);
    else
        startTimer(run);
    run.source.carriesServices = run.serviceSourceFd >= 0;
    return moveToStandardInput(run, fd);
}

// Every trouble of a device ends with the line that says the guide cannot come.
int32_t openDemuxDevice(RunContext& run, int fd) {
    int32_t status = setUpDemuxDevice(run, fd);
    if (status != 0) reportDeviceTrouble();
    return status;
}

// A regular file is read to its end; anything that can go quiet (a pipe, a
// terminal, a socket) ends like a device: once its schedule is complete, or
// timeoutSeconds without a new section. A negative timeout runs no timer.
int32_t useReadableSource(RunContext& run, const struct stat& status) {
    bool regularFile = S_ISREG(status.st_mode);
    // -n, -m and -p choose the tables of a device's filter; from any other source
    // every table comes, and every table counts in the schedule.
    run.source.kind = regularFile ? SourceKind::RegularFile : SourceKind::Pipe;
    run.source.live = !regularFile;
    if (regularFile || run.settings.timeoutSeconds < 0) return 0;
    run.source.timeoutSeconds = run.settings.timeoutSeconds;
    startTimer(run);
    return 0;
}

// Opens a path for reading without blocking: a named pipe's open would wait for
// a writer, and a stop signal cannot end an open (the stop handler restarts
// the calls it interrupts). A named pipe's first writer is then waited for in
// a wait that a stop ends (a pipe that has had no writer yet reports no
// hang-up), so that the first read does not find the end at once. After a
// stop, -1 with EINTR: the input was never opened.
int openWithoutBlocking(const RunContext& run, const char* path) {
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return fd;
    struct stat status {};
    if (fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode)) {
        Waited waited = waitReadable(run, fd, nullptr);
        if (waited != Waited::Ready) {
            int error = waited == Waited::Stopped ? EINTR : errno;
            close(fd);
            errno = error;
            return -1;
        }
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

// A demux device is opened for reading and writing, as its filter needs. Every
// other path (a recording, a named pipe, /dev/stdin) is opened for reading
// alone: a pipe opened for writing too would never see its end.
int openInputPath(const RunContext& run, const char* path) {
    struct stat status {};
    if (stat(path, &status) == 0 && !S_ISCHR(status.st_mode)) return openWithoutBlocking(run, path);
    int fd = open(path, O_RDWR);
    if (fd >= 0 || (errno != EACCES && errno != EROFS)) return fd;
    // A device node that may be read but not written: a filter cannot be set,
    // which the set-up then reports.
    int firstError = errno;
    fd = open(path, O_RDONLY);
    if (fd < 0) errno = firstError;
    return fd;
}

// The time a wait may take before the deadline, or nullptr for none.
const timespec* waitLimit(const RunContext& run, timespec& limit) {
    if (run.waitDeadlineMs == 0) return nullptr;
    long long left = run.waitDeadlineMs - monotonicMs();
    if (left < 0) left = 0;
    limit.tv_sec = static_cast<time_t>(left / 1000);
    limit.tv_nsec = static_cast<long>(left % 1000) * 1000000;
    return &limit;
}

// One ppoll over the sources with the stop signals (and the timer, once it
// runs) let through. The ready bits, 0 for none, -1 after a failure.
int pollSources(const RunContext& run) {
    sigset_t mask = waitMask(timerHandlerInstalled(run));
    pollfd sources[2] = {{0, POLLIN, 0}, {run.serviceSourceFd, POLLIN, 0}};
    nfds_t count = run.serviceSourceFd >= 0 ? 2 : 1;
    timespec limit{};
    int result = ppoll(sources, count, waitLimit(run, limit), &mask);
    if (result < 0) return errno == EINTR ? 0 : -1;
    int ready = 0;
    if (sources[0].revents != 0) ready |= eventDataReady;
    if (count == 2 && sources[1].revents != 0) ready |= serviceDataReady;
    return ready;
}

} // namespace

int32_t openEventSource(RunContext& run) {
    return openEventSourceAt(run, run.settings.inputPath);
}

int32_t openEventSourceAt(RunContext& run, const char* path) {
    blockSignals(false);
    run.source = SourceTraits{};
    run.source.path = path;
    if (path == nullptr) {
        struct stat status {};
        if (fstat(0, &status) != 0) status.st_mode = S_IFIFO;
        return useReadableSource(run, status);
    }
    int fd = openInputPath(run, run.source.path);
    if (fd < 0) {
        reportCannotOpen(run, run.source.path);
        // A device node that would not open (busy, or not the run's to read).
        struct stat status {};
        if (stat(run.source.path, &status) == 0 && S_ISCHR(status.st_mode)) reportDeviceTrouble();
        return -1;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
        if (S_ISDIR(status.st_mode)) errno = EISDIR;
        reportCannotOpen(run, run.source.path);
        close(fd);
        return -1;
    }
    if (S_ISCHR(status.st_mode)) return openDemuxDevice(run, fd);
    if (moveToStandardInput(run, fd) != 0) return -1;
    return useReadableSource(run, status);
}

long long monotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void closeServiceSource(RunContext& run) {
    if (run.serviceSourceFd >= 0) close(run.serviceSourceFd);
    run.serviceSourceFd = -1;
}

// A regular file is always ready, so its ppoll returns at once; the same call
// then serves every kind of source. A wait that reaches its deadline returns
// to the caller's side of the mask first: what the deadline sets going (the
// held programmes written into an output that may not drain) runs with the
// stop signals let through, so a stop still ends the run.
int waitForSourceData(RunContext& run) {
    for (;;) {
        fflush(stderr);
        blockSignals(true);
        int ready = 0;
        bool deadlineReached = false;
        while (!runShouldStop(run)) {
            ready = pollSources(run);
            if (ready < 0 || runShouldStop(run)) {
                ready = 0;
                break;
            }
            if (ready > 0) break;
            if (run.waitDeadlineMs != 0 && monotonicMs() >= run.waitDeadlineMs) {
                run.waitDeadlineMs = 0;
                deadlineReached = true;
                break;
            }
        }
        unblockStopSignals();
        if (!deadlineReached) return ready;
        if (run.sink.deadline != nullptr) run.sink.deadline(run.sink.target);
    }
}

void restartTimer(const RunContext& run) {
    if (run.source.timeoutSeconds > 0 && timerHandlerInstalled(run))
        alarm(static_cast<unsigned>(run.source.timeoutSeconds));
}

void pauseTimer() {
    alarm(0);
}
