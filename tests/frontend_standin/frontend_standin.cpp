// SPDX-License-Identifier: GPL-2.0-or-later
// A stand-in for the frontends of DVB cards, preloaded (LD_PRELOAD) into nightjar
// by end-to-end tests before the demux stand-in: libudev's enumeration finds the
// adapters it has, and their frontends answer libdvbv5's ioctls.
//
// Environment:
//   NIGHTJAR_STANDIN_ADAPTERS  the adapters that have a card, e.g. "0" or "0,1":
//                            udev lists dvbN.frontend0 and dvbN.demux0 for each,
//                            and /dev/dvb/adapterN/frontend0 opens as a frontend
//   NIGHTJAR_STANDIN_LOCKS     the frequencies that lock, each with the delay after
//                            the tuning: "522000000@200,690000000@300"; any other
//                            frequency never locks
//   NIGHTJAR_STANDIN_HELD      adapters whose frontend another program holds: an
//                            open for writing gets EBUSY
//   NIGHTJAR_STANDIN_LOG       the demux stand-in's trace file, which gets a line
//                            per open, tuning, lock and close
//
// A frontend takes one writer at a time, as the kernel's does: a second open for
// writing gets EBUSY until the first is closed. The demux stand-in asks which
// adapter a demux path belongs to (nightjar_standin_adapter_of_demux) and what
// the adapter is tuned to (nightjar_standin_tuning), and feeds each frequency's
// own sections.
#include "../demux_standin/standin_trace.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/dvb/frontend.h>
#include <linux/dvb/version.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Finds the next definition of name after this preloaded library and keeps it in cache, so each
// pointer is looked up once. A plain call to open, close or ioctl in this file would land in the
// interposed function below instead.
template <typename Function> Function* nextSymbol(Function*& cache, const char* name) {
    if (cache == nullptr) cache = reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
    return cache;
}

using OpenFunction = int(const char*, int, ...);
using IoctlFunction = int(int, unsigned long, ...);
using CloseFunction = int(int);
using FstatFunction = int(int, struct stat*);

// These stay null until nextSymbol fills them on first use, so call them through nextSymbol and
// not directly.
OpenFunction* realOpen;
OpenFunction* realOpen64;
IoctlFunction* realIoctl;
CloseFunction* realClose;
FstatFunction* realFstat;

// Hands writeTraceLine the real open and close. Callers hold standInLock here, and the interposed
// close takes that same non-recursive mutex, so going through it would deadlock.
void trace(const char* format, ...) {
    va_list args;
    va_start(args, format);
    writeTraceLine(nextSymbol(realOpen, "open"), nextSymbol(realClose, "close"), format, args);
    va_end(args);
}

// Milliseconds on a clock that setting the time of day does not move, so lock delays stay true. 12
// s and 345678901 ns give 12345.
long long monotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// ---- the configuration -----------------------------------------------------------

constexpr int maxAdapters = 8;
// Entries of the lock list past this count are not read.
constexpr int maxLocks = 16;

// A frequency that locks, and how long after DTV_TUNE it does so.
struct Lock {
    uint32_t frequency;
    long long delayMs;
};

// One adapter's frontend: its writer, and what it is tuned to.
struct Frontend {
    bool present = false;
    bool held = false; // by another program
    ino_t writer = 0;  // the inode of the open file that writes, 0 for none
    ino_t readers[4] = {};
    uint32_t deliverySystem = SYS_DVBT;
    uint32_t frequency = 0; // as set, before the tuning
    // Copied from frequency by DTV_TUNE. Setting a new frequency without tuning therefore leaves
    // the current lock as it is.
    uint32_t tunedFrequency = 0;
    long long tunedAtMs = 0;
    unsigned tunings = 0;
};

// The state of the whole process. Until ready is set no frontend can have been opened, so close
// and ioctl pass straight through.
struct StandIn {
    bool ready = false;
    Frontend frontends[maxAdapters];
    Lock locks[maxLocks];
    int lockCount = 0;
};

StandIn standIn;
// Taken by open, close, ioctl and nightjar_standin_tuning around the frontends' state. It is not
// recursive: code that runs under it must reach system calls through nextSymbol.
pthread_mutex_t standInLock = PTHREAD_MUTEX_INITIALIZER;

// Calls mark for each adapter number in a comma-separated list. "0,9" marks adapter 0 and skips 9,
// which is outside maxAdapters. A null list, from an unset variable, marks nothing.
void markAdapters(const char* list, void (*mark)(Frontend&)) {
    for (const char* at = list; at != nullptr && *at != 0;) {
        char* end = nullptr;
        long adapter = strtol(at, &end, 10);
        // No digits were read. Without this stop, text such as "x" would leave at where it is and
        // the loop would not end.
        if (end == at) break;
        if (adapter >= 0 && adapter < maxAdapters) mark(standIn.frontends[adapter]);
        at = *end == ',' ? end + 1 : end;
    }
}

// For "522000000@200,690000000@300" the first pass stores 522000000 with 200 ms and sets used to
// 13, the length of that entry; the comma is then stepped over. A malformed entry ends the list
// and keeps those before it.
void readLocks(const char* list) {
    for (const char* at = list; at != nullptr && *at != 0 && standIn.lockCount < maxLocks;) {
        unsigned long frequency = 0;
        long long delay = 0;
        int used = 0;
        // %n stores the characters consumed but does not add to sscanf's result, so a full match
        // counts 2.
        if (sscanf(at, "%lu@%lld%n", &frequency, &delay, &used) != 2) break;
        standIn.locks[standIn.lockCount++] = Lock{static_cast<uint32_t>(frequency), delay};
        at += used;
        if (*at == ',') ++at;
    }
}

// Reads the environment once, at the first call that needs it; later changes to the variables have
// no effect.
void readConfiguration() {
    if (standIn.ready) return;
    standIn.ready = true;
    markAdapters(getenv("NIGHTJAR_STANDIN_ADAPTERS"), [](Frontend& f) { f.present = true; });
    markAdapters(getenv("NIGHTJAR_STANDIN_HELD"), [](Frontend& f) { f.held = true; });
    readLocks(getenv("NIGHTJAR_STANDIN_LOCKS"));
}

// Loads the configuration itself, so callers need no set-up call, and checks the range before
// indexing. Any int may be passed.
bool hasAdapter(int adapter) {
    readConfiguration();
    return adapter >= 0 && adapter < maxAdapters && standIn.frontends[adapter].present;
}

// The adapter of "/dev/dvb/adapterN/NAME0", or -1.
int adapterOfPath(const char* path, const char* name) {
    if (path == nullptr) return -1;
    int adapter = -1;
    int used = 0;
    char pattern[64];
    // The doubled percent signs survive snprintf: for "frontend" the pattern becomes
    // "/dev/dvb/adapter%d/frontend0%n".
    snprintf(pattern, sizeof pattern, "/dev/dvb/adapter%%d/%s0%%n", name);
    // sscanf returns 1 as soon as the number is read, even if the rest differs. In that case used
    // is still 0 and path[0] is not the end, so the path is rejected. A longer name such as
    // "frontend01" fails because used stops before its last digit.
    if (sscanf(path, pattern, &adapter, &used) != 1 || path[used] != 0) return -1;
    return hasAdapter(adapter) ? adapter : -1;
}

// Worked out from the clock at each question, with no timer. With 522000000@200 tuned at 1000 ms,
// it is false at 1199 and true from 1200. A new tuning restarts the delay, and the first entry for
// a frequency decides.
bool locked(const Frontend& frontend) {
    if (frontend.tunings == 0) return false;
    for (int i = 0; i < standIn.lockCount; ++i)
        if (standIn.locks[i].frequency == frontend.tunedFrequency)
            return monotonicMs() - frontend.tunedAtMs >= standIn.locks[i].delayMs;
    return false;
}

// ---- the frontend files -------------------------------------------------------------

ino_t inodeOf(int fd) {
    struct stat status {};
    // 0 stands for "no inode" throughout, matching the empty value of writer and readers.
    if (fd < 0 || nextSymbol(realFstat, "fstat")(fd, &status) != 0) return 0;
    return status.st_ino;
}

// The adapter whose frontend the descriptor is, or -1; writing tells whether it
// is the writer.
int frontendOf(int fd, bool* writing = nullptr) {
    ino_t inode = inodeOf(fd);
    // Free slots hold 0, so going on with inode 0 would match the first adapter that has a free
    // slot.
    if (inode == 0) return -1;
    for (int adapter = 0; adapter < maxAdapters; ++adapter) {
        const Frontend& frontend = standIn.frontends[adapter];
        if (frontend.writer == inode) {
            if (writing != nullptr) *writing = true;
            return adapter;
        }
        for (ino_t reader : frontend.readers)
            if (reader == inode) {
                if (writing != nullptr) *writing = false;
                return adapter;
            }
    }
    return -1;
}

// A frontend file is one end of a socket pair: an inode of its own, which
// identifies it until it is closed.
int openFrontend(int adapter, int flags) {
    // Expects the caller to hold standInLock, since it checks the writer and then records a new
    // one.
    Frontend& frontend = standIn.frontends[adapter];
    // The mask drops flags such as O_NONBLOCK, so O_RDWR | O_NONBLOCK still counts as writing.
    // Readers are not refused, even on a held frontend.
    bool writing = (flags & O_ACCMODE) != O_RDONLY;
    if (writing && (frontend.held || frontend.writer != 0)) {
        trace("frontend %d open for writing refused: busy", adapter);
        errno = EBUSY;
        return -1;
    }
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return -1;
    // Only one end is needed, for its descriptor and inode. The real close is used because
    // standInLock is held.
    nextSymbol(realClose, "close")(pair[1]);
    ino_t inode = inodeOf(pair[0]);
    if (writing) {
        frontend.writer = inode;
    } else {
        // The inode goes into the first free slot; placed keeps the loop from filling the
        // remaining ones too, which would use up the room for other readers.
        bool placed = false;
        for (ino_t& reader : frontend.readers)
            if (!placed && reader == 0) {
                reader = inode;
                placed = true;
            }
    }
    trace("frontend %d open %s", adapter, writing ? "O_RDWR" : "O_RDONLY");
    return pair[0];
}

// Must run before the descriptor is really closed: afterwards fstat fails, and the inode could no
// longer be matched to its slot. Clearing writer is what lets the next open for writing succeed.
void forget(int fd) {
    ino_t inode = inodeOf(fd);
    for (int adapter = 0; adapter < maxAdapters; ++adapter) {
        Frontend& frontend = standIn.frontends[adapter];
        // The test for 0 keeps a descriptor that fstat cannot answer for from matching a free slot
        // and tracing a close that did not happen.
        if (inode != 0 && frontend.writer == inode) {
            frontend.writer = 0;
            trace("frontend %d closed", adapter);
        }
        for (ino_t& reader : frontend.readers)
            if (inode != 0 && reader == inode) reader = 0;
    }
}

// ---- the frontend's answers -------------------------------------------------------------

constexpr uint32_t deliverySystems[] = {SYS_DVBT, SYS_DVBT2, SYS_DVBC_ANNEX_A,
                                        SYS_DVBS, SYS_DVBS2, SYS_ATSC};

// The structure has room for one type only; the full list of delivery systems is given by
// DTV_ENUM_DELSYS in getProperty.
void fillInfo(dvb_frontend_info& info) {
    memset(&info, 0, sizeof info);
    snprintf(info.name, sizeof info.name, "nightjar stand-in frontend");
    info.type = FE_OFDM;
    info.frequency_min = 40000;
    info.frequency_max = 2200000000u;
    info.frequency_stepsize = 62500;
    info.symbol_rate_min = 1000000;
    info.symbol_rate_max = 45000000;
    info.caps = static_cast<fe_caps>(
        FE_CAN_INVERSION_AUTO | FE_CAN_FEC_AUTO | FE_CAN_QPSK | FE_CAN_QAM_16 | FE_CAN_QAM_64 |
        FE_CAN_QAM_AUTO | FE_CAN_TRANSMISSION_MODE_AUTO | FE_CAN_GUARD_INTERVAL_AUTO |
        FE_CAN_HIERARCHY_AUTO | FE_CAN_8VSB | FE_CAN_2G_MODULATION | FE_CAN_MULTISTREAM);
}

// A command not listed here reads as 0 and not as an error, so one unknown property does not fail
// a whole request.
void getProperty(const Frontend& frontend, dtv_property& property) {
    switch (property.cmd) {
    case DTV_API_VERSION:
        // Major version in the high byte, minor in the low one: 5.11 gives 0x050B.
        property.u.data = (DVB_API_VERSION << 8) | DVB_API_VERSION_MINOR;
        return;
    case DTV_ENUM_DELSYS:
        property.u.buffer.len = sizeof deliverySystems / sizeof deliverySystems[0];
        for (uint32_t i = 0; i < property.u.buffer.len; ++i)
            property.u.buffer.data[i] = static_cast<uint8_t>(deliverySystems[i]);
        return;
    case DTV_DELIVERY_SYSTEM:
        property.u.data = frontend.deliverySystem;
        return;
    case DTV_FREQUENCY:
        property.u.data = frontend.tunedFrequency;
        return;
    case DTV_STAT_SIGNAL_STRENGTH:
    case DTV_STAT_CNR:
    case DTV_STAT_PRE_ERROR_BIT_COUNT:
    case DTV_STAT_PRE_TOTAL_BIT_COUNT:
    case DTV_STAT_POST_ERROR_BIT_COUNT:
    case DTV_STAT_POST_TOTAL_BIT_COUNT:
    case DTV_STAT_ERROR_BLOCK_COUNT:
    case DTV_STAT_TOTAL_BLOCK_COUNT:
        // A length of 0 says that no measurement is available, so the caller has no values to
        // read.
        property.u.st.len = 0;
        return;
    default:
        property.u.data = 0;
    }
}

// The delivery system and frequency are only stored; DTV_TUNE makes the frequency take effect and
// starts the lock delay. Other commands are accepted and ignored.
void setProperty(int adapter, Frontend& frontend, const dtv_property& property) {
    switch (property.cmd) {
    case DTV_DELIVERY_SYSTEM:
        frontend.deliverySystem = property.u.data;
        return;
    case DTV_FREQUENCY:
        frontend.frequency = property.u.data;
        return;
    case DTV_TUNE:
        frontend.tunedFrequency = frontend.frequency;
        frontend.tunedAtMs = monotonicMs();
        frontend.tunings += 1;
        trace("frontend %d tune %u system %u", adapter, frontend.frequency,
              frontend.deliverySystem);
        return;
    }
}

int answerProperties(int adapter, Frontend& frontend, unsigned long request, void* argument) {
    auto* properties = static_cast<dtv_properties*>(argument);
    if (properties == nullptr) {
        errno = EFAULT;
        return -1;
    }
    // Properties are applied in array order, so DTV_TUNE has to follow the frequency it should
    // use.
    for (uint32_t i = 0; i < properties->num; ++i) {
        if (request == FE_GET_PROPERTY)
            getProperty(frontend, properties->props[i]);
        else
            setProperty(adapter, frontend, properties->props[i]);
    }
    return 0;
}

// All bits or none: there is no partial state such as a carrier without a lock.
fe_status_t statusOf(const Frontend& frontend) {
    if (!locked(frontend)) return static_cast<fe_status_t>(0);
    return static_cast<fe_status_t>(FE_HAS_SIGNAL | FE_HAS_CARRIER | FE_HAS_VITERBI | FE_HAS_SYNC |
                                    FE_HAS_LOCK);
}

// Called with standInLock held. Returns 0, or -1 with errno set. A case that breaks out of the
// switch is a request that needs the writer but came through a read-only descriptor, and ends in
// EPERM.
int answerFrontend(int adapter, bool writing, unsigned long request, void* argument) {
    Frontend& frontend = standIn.frontends[adapter];
    switch (request) {
    case FE_GET_INFO:
        fillInfo(*static_cast<dvb_frontend_info*>(argument));
        return 0;
    case FE_GET_PROPERTY:
        return answerProperties(adapter, frontend, request, argument);
    case FE_SET_PROPERTY:
        if (!writing) break;
        return answerProperties(adapter, frontend, request, argument);
    case FE_READ_STATUS:
        *static_cast<fe_status_t*>(argument) = statusOf(frontend);
        return 0;
    case FE_READ_BER:
    case FE_READ_UNCORRECTED_BLOCKS:
        *static_cast<uint32_t*>(argument) = 0;
        return 0;
    case FE_READ_SIGNAL_STRENGTH:
    // These two requests take a 16-bit result and the two above a 32-bit one; a wider write here
    // would overrun the caller's variable.
    case FE_READ_SNR:
        *static_cast<uint16_t*>(argument) = locked(frontend) ? 0xC000 : 0;
        return 0;
    case FE_SET_VOLTAGE:
    case FE_SET_TONE:
    case FE_ENABLE_HIGH_LNB_VOLTAGE:
    case FE_DISEQC_SEND_MASTER_CMD:
    case FE_DISEQC_SEND_BURST:
        // Voltage, tone and DiSEqC requests succeed without any effect on the lock.
        if (!writing) break;
        return 0;
    case FE_GET_EVENT:
        // No events are queued, so this answers as a non-blocking frontend with nothing to report.
        errno = EWOULDBLOCK;
        return -1;
    default:
        trace("frontend %d ioctl 0x%lx refused", adapter, request);
        errno = ENOTTY;
        return -1;
    }
    errno = EPERM;
    return -1;
}

// ---- the udev enumeration ------------------------------------------------------------------

// The devices udev lists: per adapter, its frontend and its demux.
constexpr const char* deviceKinds[] = {"frontend", "demux"};
// Must match the length of deviceKinds. It sizes FakeEnumerate's entries, 8 * 2 = 16, and
// entriesOf fills them without a bounds check.
constexpr int kindCount = 2;

// The strings live inside the device, so the pointers that the getters return last until
// udev_device_unref frees it. kind points to a literal.
struct FakeDevice {
    char syspath[96];
    char sysname[32];
    char devnode[48];
    char adapterNumber[8];
    const char* kind;
};

struct FakeListEntry {
    FakeListEntry* next;
    char name[96];
};

// Holds its list entries by value, so freeing the listing ends every entry and name taken from it.
struct FakeEnumerate {
    FakeListEntry entries[maxAdapters * kindCount];
    int count;
};

int fakeUdevContext; // the address stands for the udev context
// One static parent shared by all devices; its empty devnode is reported as null.
FakeDevice fakeParent = {"/sys/devices/nightjar-standin", "nightjar-standin", "", "", nullptr};

// Starts from a count of 0, so a repeated scan rebuilds the list. Adapters "0,1" give
// dvb0.frontend0, dvb0.demux0, dvb1.frontend0, dvb1.demux0.
void entriesOf(FakeEnumerate& listing) {
    listing.count = 0;
    for (int adapter = 0; adapter < maxAdapters; ++adapter) {
        if (!hasAdapter(adapter)) continue;
        for (const char* kind : deviceKinds) {
            FakeListEntry& entry = listing.entries[listing.count++];
            snprintf(entry.name, sizeof entry.name,
                     "/sys/devices/nightjar-standin/dvb/adapter%d/dvb%d.%s0", adapter, adapter,
                     kind);
            entry.next = nullptr;
        }
    }
    // Written as i + 1 < count so that an empty listing links nothing; the last entry keeps its
    // null next.
    for (int i = 0; i + 1 < listing.count; ++i)
        listing.entries[i].next = &listing.entries[i + 1];
}

// Builds a device from the last part of the path: "dvb0.demux0" gives adapter 0 and kind "demux".
// The width 15 leaves room for the terminator in kind. The result is allocated, and the caller
// releases it with udev_device_unref; an absent adapter or unknown kind gives null.
FakeDevice* deviceOf(const char* syspath) {
    int adapter = -1;
    char kind[16] = {};
    const char* name = strrchr(syspath, '/');
    if (name == nullptr || sscanf(name + 1, "dvb%d.%15[a-z]0", &adapter, kind) != 2) return nullptr;
    if (!hasAdapter(adapter)) return nullptr;
    for (const char* known : deviceKinds) {
        if (strcmp(known, kind) != 0) continue;
        auto* device = static_cast<FakeDevice*>(calloc(1, sizeof(FakeDevice)));
        if (device == nullptr) return nullptr;
        snprintf(device->syspath, sizeof device->syspath, "%s", syspath);
        snprintf(device->sysname, sizeof device->sysname, "%s", name + 1);
        snprintf(device->devnode, sizeof device->devnode, "/dev/dvb/adapter%d/%s0", adapter, known);
        snprintf(device->adapterNumber, sizeof device->adapterNumber, "%d", adapter);
        device->kind = known;
        return device;
    }
    return nullptr;
}

} // namespace

// ---- the interposed calls -----------------------------------------------------------------

extern "C" {

int nightjar_standin_adapter_of_demux(const char* path) {
    return adapterOfPath(path, "demux");
}

// Gives the number of tunings so far and, through frequency, the locked frequency, or 0 while
// there is no lock.
unsigned nightjar_standin_tuning(int adapter, uint32_t* frequency) {
    pthread_mutex_lock(&standInLock);
    unsigned tunings = 0;
    *frequency = 0;
    if (hasAdapter(adapter)) {
        const Frontend& frontend = standIn.frontends[adapter];
        tunings = frontend.tunings;
        if (locked(frontend)) *frequency = frontend.tunedFrequency;
    }
    pthread_mutex_unlock(&standInLock);
    return tunings;
}

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    // The mode argument is read only with O_CREAT, because callers need not pass one otherwise.
    mode_t mode = (flags & O_CREAT) != 0 ? va_arg(args, mode_t) : 0;
    va_end(args);
    int adapter = adapterOfPath(path, "frontend");
    // Other paths go on without taking standInLock, so a slow open elsewhere does not hold up the
    // frontends.
    if (adapter < 0) return nextSymbol(realOpen, "open")(path, flags, mode);
    pthread_mutex_lock(&standInLock);
    int fd = openFrontend(adapter, flags);
    pthread_mutex_unlock(&standInLock);
    return fd;
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    mode_t mode = (flags & O_CREAT) != 0 ? va_arg(args, mode_t) : 0;
    va_end(args);
    if (adapterOfPath(path, "frontend") >= 0) return open(path, flags);
    return nextSymbol(realOpen64, "open64")(path, flags, mode);
}

// glibc's fortified headers turn some open calls into __open_2 and __open64_2, so these need
// interposing too or such opens would miss the frontends.
int __open_2(const char* path, int flags) {
    return open(path, flags);
}

int __open64_2(const char* path, int flags) {
    return open64(path, flags);
}

int close(int fd) {
    pthread_mutex_lock(&standInLock);
    // Forgets the frontend first and closes after. Before the configuration is read there is
    // nothing to forget, which spares the fstat.
    if (standIn.ready) forget(fd);
    pthread_mutex_unlock(&standInLock);
    return nextSymbol(realClose, "close")(fd);
}

int ioctl(int fd, unsigned long request, ...) noexcept {
    va_list args;
    va_start(args, request);
    void* argument = va_arg(args, void*);
    va_end(args);
    pthread_mutex_lock(&standInLock);
    bool writing = false;
    int adapter = standIn.ready ? frontendOf(fd, &writing) : -1;
    int result = 0;
    int error = 0;
    if (adapter >= 0) {
        result = answerFrontend(adapter, writing, request, argument);
        // Saved at once, because unlocking and other calls may change errno before it is restored
        // for the caller.
        error = errno;
    }
    pthread_mutex_unlock(&standInLock);
    // Foreign descriptors are passed on after the unlock, so a blocking ioctl on another device
    // does not stall opens and closes.
    if (adapter < 0) return nextSymbol(realIoctl, "ioctl")(fd, request, argument);
    errno = error;
    return result;
}

// libudev: the enumeration of the "dvb" subsystem and its devices. A monitor
// is never had, so no device comes or goes during the run.
void* udev_new() {
    readConfiguration();
    return &fakeUdevContext;
}

// The context is a static variable, so there is nothing to count or free.
void* udev_unref(void*) {
    return nullptr;
}

void* udev_ref(void* udev) {
    return udev;
}

// Zeroed memory means a count of 0: asking for the list before a scan gives null.
void* udev_enumerate_new(void*) {
    return calloc(1, sizeof(FakeEnumerate));
}

// The filter can be ignored because entriesOf lists nothing but dvb devices.
int udev_enumerate_add_match_subsystem(void*, const char*) {
    return 0;
}

int udev_enumerate_scan_devices(void* enumerate) {
    entriesOf(*static_cast<FakeEnumerate*>(enumerate));
    return 0;
}

void* udev_enumerate_get_list_entry(void* enumerate) {
    auto* listing = static_cast<FakeEnumerate*>(enumerate);
    return listing->count > 0 ? &listing->entries[0] : nullptr;
}

void* udev_enumerate_unref(void* enumerate) {
    free(enumerate);
    return nullptr;
}

void* udev_list_entry_get_next(void* entry) {
    return static_cast<FakeListEntry*>(entry)->next;
}

// The name is the syspath, in the form that udev_device_new_from_syspath takes.
const char* udev_list_entry_get_name(void* entry) {
    return static_cast<FakeListEntry*>(entry)->name;
}

void* udev_device_new_from_syspath(void*, const char* syspath) {
    return syspath != nullptr ? deviceOf(syspath) : nullptr;
}

void* udev_device_unref(void* device) {
    // The parent is static and must not reach free.
    if (device != &fakeParent) free(device);
    return nullptr;
}

const char* udev_device_get_devnode(void* device) {
    auto* fake = static_cast<FakeDevice*>(device);
    return fake->devnode[0] != 0 ? fake->devnode : nullptr;
}

const char* udev_device_get_sysname(void* device) {
    return static_cast<FakeDevice*>(device)->sysname;
}

const char* udev_device_get_syspath(void* device) {
    return static_cast<FakeDevice*>(device)->syspath;
}

const char* udev_device_get_subsystem(void* device) {
    return device == &fakeParent ? "platform" : "dvb";
}

const char* udev_device_get_action(void*) {
    return nullptr;
}

// The parent is lent, not allocated, and has no parent itself, so a walk upwards ends after one
// step.
void* udev_device_get_parent(void* device) {
    return device == &fakeParent ? nullptr : &fakeParent;
}

void* udev_device_get_parent_with_subsystem_devtype(void*, const char*, const char*) {
    return nullptr;
}

// The device number is "0" for all, since each listed frontend and demux is number 0 of its
// adapter. Other keys give null.
const char* udev_device_get_property_value(void* device, const char* key) {
    auto* fake = static_cast<FakeDevice*>(device);
    if (device == &fakeParent || key == nullptr) return nullptr;
    if (strcmp(key, "DVB_DEVICE_TYPE") == 0) return fake->kind;
    if (strcmp(key, "DVB_ADAPTER_NUM") == 0) return fake->adapterNumber;
    if (strcmp(key, "DVB_DEVICE_NUM") == 0) return "0";
    return nullptr;
}

const char* udev_device_get_sysattr_value(void*, const char*) {
    return nullptr;
}

// Null tells the caller that there is no monitor; the monitor functions below likewise report
// failure or nothing.
void* udev_monitor_new_from_netlink(void*, const char*) {
    return nullptr;
}

int udev_monitor_filter_add_match_subsystem_devtype(void*, const char*, const char*) {
    return -1;
}

int udev_monitor_enable_receiving(void*) {
    return -1;
}

int udev_monitor_get_fd(void*) {
    return -1;
}

void* udev_monitor_receive_device(void*) {
    return nullptr;
}

void* udev_monitor_unref(void*) {
    return nullptr;
}

} // extern "C"
