// SPDX-License-Identifier: GPL-2.0-or-later
// A stand-in for a Linux DVB demux device, preloaded (LD_PRELOAD) into nightjar by
// end-to-end tests: one chosen path opens as a demux that delivers fed sections.
//
// Environment:
//   NIGHTJAR_STANDIN_DEMUX   the path that opens as a demux (nothing on disk needed)
//   NIGHTJAR_STANDIN_FEED    a feed file of records, each: a 4-byte big-endian delay in
//                            milliseconds, a 4-byte big-endian length word, then, when
//                            the word's top bit is set, a 2-byte big-endian PID, and
//                            then as many bytes as the word's low 31 bits say. A record
//                            without a PID belongs to PID 0x12. Without a feed the
//                            device never delivers anything.
//   NIGHTJAR_STANDIN_STDIN   "1": the feed goes into a pipe on standard input that
//                            stays open (a live pipe that goes quiet), not a demux;
//                            every record goes into the pipe, whatever its PID
//   NIGHTJAR_STANDIN_SIGNAL  "number@milliseconds": that signal is sent to the
//                            process this long after the feed starts
//   NIGHTJAR_STANDIN_LOG     a file that receives one line per call of interest
//   NIGHTJAR_STANDIN_READ_ONLY  a path that refuses to open for writing (EACCES),
//                            as another user's file does, whoever runs the test
//   NIGHTJAR_STANDIN_AWAIT_FILTER  "milliseconds": a record for a PID that no
//                            started filter has waits up to this long for one to
//                            start (the records after it wait with it) before it
//                            is dropped, so that a test whose subject is not the
//                            moment a filter starts does not race the program
//   NIGHTJAR_STANDIN_WATCHDOG  milliseconds after load at which the process is
//                            killed (SIGKILL), so that a run that fails to end
//                            fails its test instead of hanging it
//
// Beside the frontend stand-in (preloaded before this one), the demux of every
// adapter that it has, /dev/dvb/adapterN/demux0, opens as a demux too, and its
// feed is the file NIGHTJAR_STANDIN_FEED.FREQUENCY of the frequency that the
// adapter's frontend has locked on when the demux opens (none while it has no
// lock). Each tuning is a timeline of its own, started by its first filter; a
// new tuning of the adapter closes the demuxes of the one before.
//
// A record on PID 0x1FFF is no section: at its time the stand-in sends the
// process the signal whose number is the record's first byte.
//
// Each open of the demux path is a demux of its own: one end of an AF_UNIX
// SOCK_SEQPACKET pair, so every read returns exactly one whole section, poll and
// ppoll behave as on a device, and dup2 and close need nothing special. fstat
// reports it as a character device. Each demux takes one section filter through
// DMX_SET_FILTER (a later one replaces it) and delivers once a filter with
// DMX_IMMEDIATE_START is set.
//
// The feed is one timeline for every demux: it starts when the first filter starts
// (with the standard-input pipe: at load), and each record comes its delay after
// the record before it, whatever the PIDs of the two. At its time a record goes to
// every demux whose started filter has the record's PID and passes it (mode-0
// filter/mask bytes); a demux delivers nothing from before its filter started, so
// a record for a PID that no started filter has is dropped (and traced). After the
// last record the devices stay open and quiet.
#include "standin_trace.h"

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
    va_list args;
    va_start(args, format);
    writeTraceLine(nextSymbol(realOpen, "open"), close, format, args);
    va_end(args);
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

// A demux (its filter, once set) or the standard-input pipe. The program's end is
// known by its inode; the feeder writes the other end.
struct FakeSource {
    int timeline = 0; // whose records it takes
    dev_t device = 0;
    ino_t inode = 0;
    int feederFd = -1;
    bool isDemux = false;
    bool filterStarted = false; // a filter with DMX_IMMEDIATE_START is set
    dmx_sct_filter_params filter{};
};

constexpr int maxFakeSources = 32;
FakeSource fakeSources[maxFakeSources];

// One feed and its clock: the one of NIGHTJAR_STANDIN_FEED (timeline 0), or that
// of one tuning of an adapter.
struct Timeline {
    bool used = false;
    bool started = false;
    int adapter = -1; // -1: timeline 0
    unsigned tuning = 0;
    uint8_t* bytes = nullptr;
    size_t size = 0;
};
constexpr int maxTimelines = 32;
Timeline timelines[maxTimelines];

// Guards fakeSources and timelines: the program's thread opens and sets filters
// while the feeder threads deliver.
pthread_mutex_t fakeSourcesLock = PTHREAD_MUTEX_INITIALIZER;

FakeSource* fakeSourceOf(int fd) {
    struct stat status {};
    if (fd < 0 || callFstat(fd, &status) != 0) return nullptr;
    FakeSource* found = nullptr;
    pthread_mutex_lock(&fakeSourcesLock);
    for (FakeSource& source : fakeSources)
        if (source.feederFd >= 0 && source.device == status.st_dev && source.inode == status.st_ino)
            found = &source;
    pthread_mutex_unlock(&fakeSourcesLock);
    return found;
}

FakeSource* addFakeSource(int programFd, int feederFd, bool isDemux, int timeline) {
    struct stat status {};
    if (callFstat(programFd, &status) != 0) return nullptr;
    pthread_mutex_lock(&fakeSourcesLock);
    FakeSource* added = nullptr;
    for (FakeSource& source : fakeSources) {
        if (source.feederFd >= 0) continue;
        source = FakeSource{};
        source.device = status.st_dev;
        source.inode = status.st_ino;
        source.feederFd = feederFd;
        source.isDemux = isDemux;
        source.timeline = timeline;
        added = &source;
        break;
    }
    pthread_mutex_unlock(&fakeSourcesLock);
    return added;
}

// ---- the feed ----------------------------------------------------------------

constexpr uint16_t eitPid = 0x12;
constexpr uint32_t pidFollows = 0x80000000u; // in a record's length word

constexpr uint16_t signalPid = 0x1FFF;

void loadFeed(Timeline& timeline, const char* path) {
    if (path == nullptr) return;
    int fd = nextSymbol(realOpen, "open")(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat status {};
    if (callFstat(fd, &status) == 0 && status.st_size > 0) {
        size_t size = static_cast<size_t>(status.st_size);
        timeline.bytes = static_cast<uint8_t*>(malloc(size));
        while (timeline.bytes != nullptr && timeline.size < size) {
            ssize_t count = read(fd, timeline.bytes + timeline.size, size - timeline.size);
            if (count <= 0) break;
            timeline.size += static_cast<size_t>(count);
        }
    }
    close(fd);
}

uint32_t bigEndian32(const uint8_t* bytes) {
    return (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) |
           uint32_t{bytes[3]};
}

struct FeedRecord {
    uint32_t delayMs = 0;
    uint16_t pid = eitPid;
    const uint8_t* bytes = nullptr;
    size_t length = 0;
};

// The record at offset, which then moves past it; false at the end of the feed or
// at a record cut short.
bool nextRecord(const Timeline& timeline, size_t& offset, FeedRecord& record) {
    const uint8_t* feedBytes = timeline.bytes;
    size_t feedSize = timeline.size;
    if (feedSize - offset < 8) return false;
    record.delayMs = bigEndian32(feedBytes + offset);
    uint32_t word = bigEndian32(feedBytes + offset + 4);
    offset += 8;
    record.pid = eitPid;
    if ((word & pidFollows) != 0) {
        if (feedSize - offset < 2) return false;
        record.pid = static_cast<uint16_t>((feedBytes[offset] << 8) | feedBytes[offset + 1]);
        offset += 2;
    }
    record.length = word & ~pidFollows;
    if (record.length > feedSize - offset) return false;
    record.bytes = feedBytes + offset;
    offset += record.length;
    return true;
}

// Mode-0 section filter of a demux on the record's PID: filter byte 0 applies to
// table_id, bytes 1 to 15 to the section bytes after the two length bytes.
bool filterPasses(const dmx_sct_filter_params& filter, const FeedRecord& record) {
    for (size_t i = 0; i < DMX_FILTER_SIZE; ++i) {
        uint8_t mask = filter.filter.mask[i];
        if (mask == 0) continue;
        size_t at = i == 0 ? 0 : i + 2;
        if (at >= record.length) return false;
        if (((record.bytes[at] ^ filter.filter.filter[i]) & mask) != 0) return false;
    }
    return true;
}

void writeAll(int fd, const uint8_t* bytes, size_t length) {
    while (length > 0) {
        ssize_t count = write(fd, bytes, length);
        if (count <= 0) return;
        bytes += count;
        length -= static_cast<size_t>(count);
    }
}

// Where a record goes: the standard-input pipe takes every record, a demux the
// records that its started filter passes.
struct Targets {
    int pipeFd = -1;
    int demuxFds[maxFakeSources];
    int demuxCount = 0;
    bool pidFiltered = false; // some started filter has the record's PID
};

Targets targetsOf(const FeedRecord& record, int timeline) {
    Targets targets;
    pthread_mutex_lock(&fakeSourcesLock);
    for (const FakeSource& source : fakeSources) {
        if (source.feederFd < 0 || source.timeline != timeline) continue;
        if (!source.isDemux) {
            targets.pipeFd = source.feederFd;
            continue;
        }
        if (!source.filterStarted || source.filter.pid != record.pid) continue;
        targets.pidFiltered = true;
        if (filterPasses(source.filter, record))
            targets.demuxFds[targets.demuxCount++] = source.feederFd;
    }
    pthread_mutex_unlock(&fakeSourcesLock);
    return targets;
}

// How long a record waits for a filter of its PID (NIGHTJAR_STANDIN_AWAIT_FILTER).
long long filterWaitMs() {
    const char* text = getenv("NIGHTJAR_STANDIN_AWAIT_FILTER");
    return text != nullptr ? atoll(text) : 0;
}

// The record's targets, once some started filter has its PID or the wait for
// one has passed.
Targets awaitTargets(const FeedRecord& record, int number, int timeline) {
    Targets targets = targetsOf(record, timeline);
    const timespec step{0, 5 * 1000000};
    long long waited = 0;
    for (long long limit = filterWaitMs();
         targets.pipeFd < 0 && !targets.pidFiltered && waited < limit; waited += 5) {
        nanosleep(&step, nullptr);
        targets = targetsOf(record, timeline);
    }
    if (waited > 0)
        trace("filter awaited %lld ms by record %d pid=0x%04x", waited, number, record.pid);
    return targets;
}

// Delivers outside the lock: a full device makes the feeder wait, and the program
// must still be able to open, filter and poll meanwhile.
void deliver(const FeedRecord& record, int number, int timeline) {
    if (record.pid == signalPid) {
        int signal = record.length > 0 ? record.bytes[0] : 0;
        trace("signal %d sent", signal);
        if (signal != 0) kill(getpid(), signal);
        return;
    }
    Targets targets = awaitTargets(record, number, timeline);
    if (targets.pipeFd >= 0) writeAll(targets.pipeFd, record.bytes, record.length);
    for (int i = 0; i < targets.demuxCount; ++i)
        if (send(targets.demuxFds[i], record.bytes, record.length, MSG_NOSIGNAL) < 0)
            trace("send failed: %s", strerror(errno));
    if (targets.pipeFd < 0 && !targets.pidFiltered)
        trace("record %d pid=0x%04x dropped: no filter", number, record.pid);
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

// Runs a timeline: each record after its delay, and on timeline 0 the planned
// signal at its time.
void* runFeed(void* argument) {
    int index = static_cast<int>(reinterpret_cast<intptr_t>(argument));
    const Timeline& timeline = timelines[index];
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    SignalPlan plan = index == 0 ? signalPlan() : SignalPlan{};
    long long at = 0;
    size_t offset = 0;
    FeedRecord record;
    for (int number = 1; timeline.bytes != nullptr && nextRecord(timeline, offset, record);
         ++number) {
        at += record.delayMs;
        if (plan.number != 0 && plan.atMilliseconds <= at) sendPlannedSignal(plan, start);
        sleepUntil(start, at);
        deliver(record, number, index);
    }
    if (plan.number != 0) sendPlannedSignal(plan, start);
    return nullptr; // the feeder ends stay open: the sources go quiet
}

// Starts the timeline once, if there is anything on it. The feeder thread blocks
// every signal, so that the process's signals reach the program's own thread as
// they would without the stand-in.
void startTimeline(int index) {
    pthread_mutex_lock(&fakeSourcesLock);
    Timeline& timeline = timelines[index];
    bool planned = index == 0 && signalPlan().number != 0;
    bool start = !timeline.started && (timeline.bytes != nullptr || planned);
    timeline.started = timeline.started || start;
    pthread_mutex_unlock(&fakeSourcesLock);
    if (!start) return;
    sigset_t all, saved;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &saved);
    pthread_t thread;
    void* argument = reinterpret_cast<void*>(static_cast<intptr_t>(index));
    if (pthread_create(&thread, nullptr, runFeed, argument) == 0) pthread_detach(thread);
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

// ---- the adapters of the frontend stand-in --------------------------------------

// What the frontend stand-in tells of an adapter: whether it has one, and its
// present tuning (a count of tunings, and the frequency locked on, 0 for none).
using AdapterOfDemuxFunction = int(const char*);
using TuningFunction = unsigned(int, uint32_t*);

int adapterOfDemux(const char* path) {
    auto* find = reinterpret_cast<AdapterOfDemuxFunction*>(
        dlsym(RTLD_DEFAULT, "nightjar_standin_adapter_of_demux"));
    return find != nullptr && path != nullptr ? find(path) : -1;
}

// The timeline of the adapter's present tuning, made at its first demux; the
// demuxes of the tunings before are closed, as a retune ends what they gave.
int tuningTimeline(int adapter) {
    auto* tuningOf =
        reinterpret_cast<TuningFunction*>(dlsym(RTLD_DEFAULT, "nightjar_standin_tuning"));
    uint32_t frequency = 0;
    unsigned tuning = tuningOf != nullptr ? tuningOf(adapter, &frequency) : 0;
    pthread_mutex_lock(&fakeSourcesLock);
    int found = -1;
    for (int i = 1; i < maxTimelines && found < 0; ++i)
        if (timelines[i].used && timelines[i].adapter == adapter && timelines[i].tuning == tuning)
            found = i;
    int retired[maxFakeSources];
    int retiredCount = 0;
    for (FakeSource& source : fakeSources) {
        if (source.feederFd < 0 || source.timeline == 0 || source.timeline == found) continue;
        if (timelines[source.timeline].adapter != adapter) continue;
        retired[retiredCount++] = source.feederFd;
        source = FakeSource{};
    }
    for (int i = 1; i < maxTimelines && found < 0; ++i) {
        if (timelines[i].used) continue;
        timelines[i] = Timeline{true, false, adapter, tuning, nullptr, 0};
        found = i;
    }
    pthread_mutex_unlock(&fakeSourcesLock);
    // Closed outside the lock: a close may be interposed too, and look here.
    for (int i = 0; i < retiredCount; ++i)
        close(retired[i]);
    if (found < 0) return 0;
    const char* feed = getenv("NIGHTJAR_STANDIN_FEED");
    if (feed != nullptr && frequency != 0 && timelines[found].bytes == nullptr) {
        char path[4096];
        snprintf(path, sizeof path, "%s.%u", feed, frequency);
        loadFeed(timelines[found], path);
    }
    trace("demux adapter %d tuning %u frequency %u", adapter, tuning, frequency);
    return found;
}

// ---- opening -----------------------------------------------------------------

bool isDemuxPath(const char* path) {
    const char* demux = getenv("NIGHTJAR_STANDIN_DEMUX");
    if (demux != nullptr && path != nullptr && strcmp(path, demux) == 0) return true;
    return adapterOfDemux(path) >= 0;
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

int openDemux(const char* path, int flags) {
    trace("open %s%s", accessModeName(flags), (flags & O_NONBLOCK) ? " O_NONBLOCK" : "");
    int adapter = adapterOfDemux(path);
    int timeline = adapter >= 0 ? tuningTimeline(adapter) : 0;
    int pair[2];
    int type = SOCK_SEQPACKET | SOCK_CLOEXEC | ((flags & O_NONBLOCK) ? SOCK_NONBLOCK : 0);
    if (socketpair(AF_UNIX, type, 0, pair) != 0) return -1;
    if ((flags & O_CLOEXEC) == 0) fcntl(pair[0], F_SETFD, 0);
    if (addFakeSource(pair[0], pair[1], true, timeline) == nullptr) {
        close(pair[0]);
        close(pair[1]);
        errno = EBUSY;
        return -1;
    }
    return pair[0];
}

// Sets the demux's filter, replacing any before it, as DMX_SET_FILTER does; the
// first filter started starts the feed's timeline.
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
    bool starts = (filter->flags & DMX_IMMEDIATE_START) != 0;
    pthread_mutex_lock(&fakeSourcesLock);
    source.filter = *filter;
    source.filterStarted = starts;
    pthread_mutex_unlock(&fakeSourcesLock);
    if (starts) startTimeline(source.timeline);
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
    timelines[0].used = true;
    loadFeed(timelines[0], getenv("NIGHTJAR_STANDIN_FEED"));
    const char* toStdin = getenv("NIGHTJAR_STANDIN_STDIN");
    if (toStdin == nullptr || strcmp(toStdin, "1") != 0) return;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    dup2(ends[0], 0);
    close(ends[0]);
    if (addFakeSource(0, ends[1], false, 0) == nullptr) return;
    startTimeline(0);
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
    if (isDemuxPath(path)) return openDemux(path, flags);
    if (refusesWriting(path, flags)) return -1;
    return real(path, flags, mode);
}

int openPathAt(OpenatFunction* real, int dirFd, const char* path, int flags, mode_t mode) {
    if (isDemuxPath(path)) return openDemux(path, flags);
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
