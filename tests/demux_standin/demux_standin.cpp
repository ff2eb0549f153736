// A stand-in for a Linux DVB demux device, preloaded (LD_PRELOAD) into nightjar by
// end-to-end tests: one chosen path opens as a demux that delivers fed sections.
//
// Environment:
//   NIGHTJAR_STANDIN_DEMUX   the path that opens as a demux (nothing on disk needed)
//   NIGHTJAR_STANDIN_FEED    a feed file: records of a 4-byte big-endian delay in
//                            milliseconds, a 4-byte big-endian length and that many
//                            bytes. Without it the device never delivers anything.
//   NIGHTJAR_STANDIN_STDIN   "1": the feed goes into a pipe on standard input that
//                            stays open (a live pipe that goes quiet), not a demux
//   NIGHTJAR_STANDIN_SIGNAL  "number@milliseconds": that signal is sent to the
//                            process this long after the feed starts
//   NIGHTJAR_STANDIN_LOG     a file that receives one line per call of interest
//   NIGHTJAR_STANDIN_READ_ONLY  a path that refuses to open for writing (EACCES),
//                            as another user's file does, whoever runs the test
//   NIGHTJAR_STANDIN_WATCHDOG  milliseconds after load at which the process is
//                            killed (SIGKILL), so that a run that fails to end
//                            fails its test instead of hanging it
//
// The device is one end of an AF_UNIX SOCK_SEQPACKET pair, so every read returns
// exactly one whole section, poll and ppoll behave as on a device, and dup2 and
// close need nothing special. fstat reports it as a character device. The feed
// starts when DMX_SET_FILTER is accepted (DMX_IMMEDIATE_START); sections that the
// filter (PID 0x12 only, filter/mask bytes in mode 0) does not pass are dropped as
// a demux would. After the last record the device stays open and quiet.
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/dvb/dmx.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// Looks up the next definition of a symbol (libc, or a sanitizer's interceptor).
template <typename Function> Function* nextSymbol(Function*& cache, const char* name) {
    if (cache == nullptr) cache = reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
    return cache;
}

using OpenFunction = int(const char*, int, ...);
using OpenatFunction = int(int, const char*, int, ...);
using FstatFunction = int(int, struct stat*);
using IoctlFunction = int(int, unsigned long, ...);
using PollFunction = int(pollfd*, nfds_t, int);
using PpollFunction = int(pollfd*, nfds_t, const timespec*, const sigset_t*);
using AlarmFunction = unsigned(unsigned);
using SigactionFunction = int(int, const struct sigaction*, struct sigaction*);

OpenFunction* realOpen;
OpenFunction* realOpen64;
OpenatFunction* realOpenat;
OpenatFunction* realOpenat64;
FstatFunction* realFstat;
IoctlFunction* realIoctl;
PollFunction* realPoll;
PpollFunction* realPpoll;
AlarmFunction* realAlarm;
SigactionFunction* realSigaction;

int callFstat(int fd, struct stat* status) {
    return nextSymbol(realFstat, "fstat")(fd, status);
}

// ---- trace -----------------------------------------------------------------

void trace(const char* format, ...) {
    const char* path = getenv("NIGHTJAR_STANDIN_LOG");
    if (path == nullptr) return;
    char line[512];
    va_list args;
    va_start(args, format);
    int length = vsnprintf(line, sizeof line - 1, format, args);
    va_end(args);
    if (length < 0) return;
    if (length > static_cast<int>(sizeof line) - 2) length = sizeof line - 2;
    line[length++] = '\n';
    int fd = nextSymbol(realOpen, "open")(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    ssize_t written = write(fd, line, static_cast<size_t>(length));
    (void)written;
    close(fd);
}

// The run's signals by name, for the trace.
struct NamedSignal {
    int number;
    const char* name;
};
constexpr NamedSignal tracedSignals[] = {
    {SIGALRM, "ALRM"}, {SIGINT, "INT"}, {SIGTERM, "TERM"}, {SIGHUP, "HUP"}};

const char* signalName(int number) {
    for (const NamedSignal& named : tracedSignals)
        if (named.number == number) return named.name;
    return nullptr;
}

// The traced signals that the set holds, comma-separated, or "-".
void signalsIn(const sigset_t& set, char* text, size_t size) {
    text[0] = '\0';
    for (const NamedSignal& named : tracedSignals) {
        if (sigismember(&set, named.number) != 1) continue;
        if (text[0] != '\0') strncat(text, ",", size - strlen(text) - 1);
        strncat(text, named.name, size - strlen(text) - 1);
    }
    if (text[0] == '\0') snprintf(text, size, "-");
}

// ---- the fake sources --------------------------------------------------------

struct FakeSource {
    dev_t device = 0;
    ino_t inode = 0;
    int feederFd = -1; // the end the feeder writes
    bool isDemux = false;
    bool started = false;
};

constexpr int maxFakeSources = 8;
FakeSource fakeSources[maxFakeSources];
pthread_mutex_t fakeSourcesLock = PTHREAD_MUTEX_INITIALIZER;

FakeSource* fakeSourceOf(int fd) {
    struct stat status {};
    if (fd < 0 || callFstat(fd, &status) != 0) return nullptr;
    for (FakeSource& source : fakeSources)
        if (source.feederFd >= 0 && source.device == status.st_dev && source.inode == status.st_ino)
            return &source;
    return nullptr;
}

FakeSource* addFakeSource(int programFd, int feederFd, bool isDemux) {
    struct stat status {};
    if (callFstat(programFd, &status) != 0) return nullptr;
    pthread_mutex_lock(&fakeSourcesLock);
    FakeSource* added = nullptr;
    for (FakeSource& source : fakeSources) {
        if (source.feederFd >= 0) continue;
        source = FakeSource{status.st_dev, status.st_ino, feederFd, isDemux, false};
        added = &source;
        break;
    }
    pthread_mutex_unlock(&fakeSourcesLock);
    return added;
}

// ---- the feed ----------------------------------------------------------------

struct Feed {
    int fd = -1;
    bool isDemux = false;
    dmx_sct_filter_params filter{};
};

uint8_t* feedBytes;
size_t feedSize;

void loadFeed() {
    const char* path = getenv("NIGHTJAR_STANDIN_FEED");
    if (path == nullptr) return;
    int fd = nextSymbol(realOpen, "open")(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat status {};
    if (callFstat(fd, &status) == 0 && status.st_size > 0) {
        feedBytes = static_cast<uint8_t*>(malloc(static_cast<size_t>(status.st_size)));
        while (feedBytes != nullptr && feedSize < static_cast<size_t>(status.st_size)) {
            ssize_t count =
                read(fd, feedBytes + feedSize, static_cast<size_t>(status.st_size) - feedSize);
            if (count <= 0) break;
            feedSize += static_cast<size_t>(count);
        }
    }
    close(fd);
}

uint32_t bigEndian32(const uint8_t* bytes) {
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
           uint32_t{bytes[3]};
}

// Mode-0 section filter of a demux: filter byte 0 applies to table_id, bytes 1 to
// 15 to the section bytes after the two length bytes.
bool filterPasses(const dmx_sct_filter_params& filter, const uint8_t* section, size_t length) {
    if (filter.pid != 0x12) return false;
    for (size_t i = 0; i < DMX_FILTER_SIZE; ++i) {
        uint8_t mask = filter.filter.mask[i];
        if (mask == 0) continue;
        size_t at = i == 0 ? 0 : i + 2;
        if (at >= length) return false;
        if (((section[at] ^ filter.filter.filter[i]) & mask) != 0) return false;
    }
    return true;
}

void deliver(const Feed& feed, const uint8_t* bytes, size_t length) {
    if (feed.isDemux) {
        if (!filterPasses(feed.filter, bytes, length)) return;
        if (send(feed.fd, bytes, length, MSG_NOSIGNAL) < 0)
            trace("send failed: %s", strerror(errno));
        return;
    }
    while (length > 0) {
        ssize_t count = write(feed.fd, bytes, length);
        if (count <= 0) return;
        bytes += count;
        length -= static_cast<size_t>(count);
    }
}

void sleepUntil(const timespec& start, long long milliseconds) {
    timespec at = start;
    at.tv_sec += static_cast<time_t>(milliseconds / 1000);
    at.tv_nsec += static_cast<long>((milliseconds % 1000) * 1000000);
    if (at.tv_nsec >= 1000000000) {
        at.tv_sec += 1;
        at.tv_nsec -= 1000000000;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
    }
}

struct SignalPlan {
    int number = 0;
    long long atMilliseconds = -1;
};

SignalPlan signalPlan() {
    SignalPlan plan;
    const char* text = getenv("NIGHTJAR_STANDIN_SIGNAL");
    if (text == nullptr) return plan;
    int number = 0;
    long long at = 0;
    if (sscanf(text, "%d@%lld", &number, &at) == 2) plan = SignalPlan{number, at};
    return plan;
}

void sendPlannedSignal(SignalPlan& plan, const timespec& start) {
    sleepUntil(start, plan.atMilliseconds);
    trace("signal %d sent", plan.number);
    kill(getpid(), plan.number);
    plan.number = 0;
}

// Runs the timeline: each record after its delay, the planned signal at its time.
void* runFeed(void* argument) {
    Feed* feed = static_cast<Feed*>(argument);
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    SignalPlan plan = signalPlan();
    long long at = 0;
    size_t offset = 0;
    while (offset + 8 <= feedSize) {
        at += bigEndian32(feedBytes + offset);
        size_t length = bigEndian32(feedBytes + offset + 4);
        offset += 8;
        if (length > feedSize - offset) break;
        if (plan.number != 0 && plan.atMilliseconds <= at) sendPlannedSignal(plan, start);
        sleepUntil(start, at);
        deliver(*feed, feedBytes + offset, length);
        offset += length;
    }
    if (plan.number != 0) sendPlannedSignal(plan, start);
    return nullptr; // the feeder end stays open: the source goes quiet
}

// The feeder thread blocks every signal, so that the process's signals reach the
// program's own thread as they would without the stand-in.
void startFeed(int fd, bool isDemux, const dmx_sct_filter_params* filter) {
    Feed* feed = new Feed;
    feed->fd = fd;
    feed->isDemux = isDemux;
    if (filter != nullptr) feed->filter = *filter;
    sigset_t all, saved;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &saved);
    pthread_t thread;
    if (pthread_create(&thread, nullptr, runFeed, feed) == 0) pthread_detach(thread);
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

// ---- opening -----------------------------------------------------------------

bool isDemuxPath(const char* path) {
    const char* demux = getenv("NIGHTJAR_STANDIN_DEMUX");
    return demux != nullptr && path != nullptr && strcmp(path, demux) == 0;
}

const char* accessModeName(int flags) {
    switch (flags & O_ACCMODE) {
    case O_RDONLY:
        return "O_RDONLY";
    case O_WRONLY:
        return "O_WRONLY";
    case O_RDWR:
        return "O_RDWR";
    }
    return "?";
}

int openDemux(int flags) {
    trace("open %s%s", accessModeName(flags), (flags & O_NONBLOCK) ? " O_NONBLOCK" : "");
    int pair[2];
    int type = SOCK_SEQPACKET | SOCK_CLOEXEC | ((flags & O_NONBLOCK) ? SOCK_NONBLOCK : 0);
    if (socketpair(AF_UNIX, type, 0, pair) != 0) return -1;
    if ((flags & O_CLOEXEC) == 0) fcntl(pair[0], F_SETFD, 0);
    if (addFakeSource(pair[0], pair[1], true) == nullptr) {
        close(pair[0]);
        close(pair[1]);
        errno = EBUSY;
        return -1;
    }
    return pair[0];
}

int setFilter(FakeSource& source, const dmx_sct_filter_params* filter) {
    char filterText[2 * DMX_FILTER_SIZE + 1], maskText[2 * DMX_FILTER_SIZE + 1],
        modeText[2 * DMX_FILTER_SIZE + 1];
    for (size_t i = 0; i < DMX_FILTER_SIZE; ++i) {
        snprintf(filterText + 2 * i, 3, "%02x", filter->filter.filter[i]);
        snprintf(maskText + 2 * i, 3, "%02x", filter->filter.mask[i]);
        snprintf(modeText + 2 * i, 3, "%02x", filter->filter.mode[i]);
    }
    trace("filter pid=0x%04x filter=%s mask=%s mode=%s timeout=%u flags=0x%x", filter->pid,
          filterText, maskText, modeText, filter->timeout, filter->flags);
    if ((filter->flags & DMX_IMMEDIATE_START) != 0 && !source.started) {
        source.started = true;
        if (feedBytes != nullptr || signalPlan().number != 0)
            startFeed(source.feederFd, true, filter);
    }
    return 0;
}

void* runWatchdog(void* argument) {
    long long milliseconds = *static_cast<long long*>(argument);
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    sleepUntil(start, milliseconds);
    trace("watchdog killed the process");
    kill(getpid(), SIGKILL);
    return nullptr;
}

void startWatchdog() {
    const char* text = getenv("NIGHTJAR_STANDIN_WATCHDOG");
    static long long milliseconds = 0;
    if (text == nullptr || sscanf(text, "%lld", &milliseconds) != 1) return;
    sigset_t all, saved;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &saved);
    pthread_t thread;
    if (pthread_create(&thread, nullptr, runWatchdog, &milliseconds) == 0) pthread_detach(thread);
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

// Standard input becomes a pipe that the feed fills and that then stays open.
__attribute__((constructor)) void setUpStandIn() {
    startWatchdog();
    loadFeed();
    const char* toStdin = getenv("NIGHTJAR_STANDIN_STDIN");
    if (toStdin == nullptr || strcmp(toStdin, "1") != 0) return;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    dup2(ends[0], 0);
    close(ends[0]);
    if (addFakeSource(0, ends[1], false) == nullptr) return;
    startFeed(ends[1], false, nullptr);
}

// Whether the path is the read-only one and the call asks to write.
bool refusesWriting(const char* path, int flags) {
    const char* readOnly = getenv("NIGHTJAR_STANDIN_READ_ONLY");
    if (readOnly == nullptr || path == nullptr || strcmp(path, readOnly) != 0) return false;
    if ((flags & O_ACCMODE) == O_RDONLY) return false;
    trace("open %s refused for writing", path);
    errno = EACCES;
    return true;
}

int openPath(OpenFunction* real, const char* path, int flags, mode_t mode) {
    if (isDemuxPath(path)) return openDemux(flags);
    if (refusesWriting(path, flags)) return -1;
    return real(path, flags, mode);
}

int openPathAt(OpenatFunction* real, int dirFd, const char* path, int flags, mode_t mode) {
    if (isDemuxPath(path)) return openDemux(flags);
    if (refusesWriting(path, flags)) return -1;
    return real(dirFd, path, flags, mode);
}

mode_t modeArgument(int flags, va_list args) {
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) return va_arg(args, mode_t);
    return 0;
}

void disguiseAsDevice(int fd, struct stat* status) {
    FakeSource* source = fakeSourceOf(fd);
    if (source == nullptr || !source->isDemux) return;
    status->st_mode = S_IFCHR | 0660;
    status->st_rdev = makedev(212, 4);
    status->st_size = 0;
}

// The poll trace: which traced signals the thread blocks at the call, and which
// the call's own mask leaves unblocked.
void tracePoll(const char* call, pollfd* fds, nfds_t count, long long milliseconds,
               const sigset_t* mask) {
    bool watched = false;
    for (nfds_t i = 0; i < count; ++i)
        watched = watched || fakeSourceOf(fds[i].fd) != nullptr;
    if (!watched) return;
    sigset_t current;
    pthread_sigmask(SIG_SETMASK, nullptr, &current);
    char blocked[64], during[64];
    signalsIn(current, blocked, sizeof blocked);
    if (mask != nullptr) {
        sigset_t unblocked;
        sigemptyset(&unblocked);
        for (const NamedSignal& named : tracedSignals)
            if (sigismember(mask, named.number) != 1) sigaddset(&unblocked, named.number);
        signalsIn(unblocked, during, sizeof during);
    } else {
        snprintf(during, sizeof during, "-");
    }
    trace("%s timeout=%lld blocked=%s unblocked=%s", call, milliseconds, blocked, during);
}

} // namespace

// ---- the interposed calls ------------------------------------------------------

extern "C" {

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = modeArgument(flags, args);
    va_end(args);
    return openPath(nextSymbol(realOpen, "open"), path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = modeArgument(flags, args);
    va_end(args);
    return openPath(nextSymbol(realOpen64, "open64"), path, flags, mode);
}

int __open_2(const char* path, int flags) {
    return openPath(nextSymbol(realOpen, "open"), path, flags, 0);
}

int __open64_2(const char* path, int flags) {
    return openPath(nextSymbol(realOpen64, "open64"), path, flags, 0);
}

int openat(int dirFd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = modeArgument(flags, args);
    va_end(args);
    return openPathAt(nextSymbol(realOpenat, "openat"), dirFd, path, flags, mode);
}

int openat64(int dirFd, const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = modeArgument(flags, args);
    va_end(args);
    return openPathAt(nextSymbol(realOpenat64, "openat64"), dirFd, path, flags, mode);
}

int fstat(int fd, struct stat* status) noexcept {
    int result = callFstat(fd, status);
    if (result == 0) disguiseAsDevice(fd, status);
    return result;
}

int fstat64(int fd, struct stat64* status) noexcept {
    static_assert(sizeof(struct stat) == sizeof(struct stat64), "64-bit stat layout");
    return fstat(fd, reinterpret_cast<struct stat*>(status));
}

int ioctl(int fd, unsigned long request, ...) noexcept {
    va_list args;
    va_start(args, request);
    void* argument = va_arg(args, void*);
    va_end(args);
    FakeSource* source = fakeSourceOf(fd);
    if (source == nullptr || !source->isDemux)
        return nextSymbol(realIoctl, "ioctl")(fd, request, argument);
    if (request == DMX_SET_FILTER && argument != nullptr)
        return setFilter(*source, static_cast<const dmx_sct_filter_params*>(argument));
    trace("ioctl 0x%lx refused", request);
    errno = ENOTTY;
    return -1;
}

int poll(pollfd* fds, nfds_t count, int milliseconds) {
    tracePoll("poll", fds, count, milliseconds, nullptr);
    return nextSymbol(realPoll, "poll")(fds, count, milliseconds);
}

int ppoll(pollfd* fds, nfds_t count, const timespec* limit, const sigset_t* mask) {
    long long milliseconds =
        limit == nullptr ? -1 : limit->tv_sec * 1000 + limit->tv_nsec / 1000000;
    tracePoll("ppoll", fds, count, milliseconds, mask);
    return nextSymbol(realPpoll, "ppoll")(fds, count, limit, mask);
}

unsigned alarm(unsigned seconds) noexcept {
    trace("alarm %u", seconds);
    return nextSymbol(realAlarm, "alarm")(seconds);
}

int sigaction(int number, const struct sigaction* action, struct sigaction* previous) noexcept {
    const char* name = signalName(number);
    if (action != nullptr && name != nullptr) {
        const char* kind = action->sa_handler == SIG_DFL   ? "default"
                           : action->sa_handler == SIG_IGN ? "ignore"
                                                           : "handler";
        trace("sigaction %s %s restart=%d", name, kind, (action->sa_flags & SA_RESTART) ? 1 : 0);
    }
    return nextSymbol(realSigaction, "sigaction")(number, action, previous);
}

} // extern "C"
