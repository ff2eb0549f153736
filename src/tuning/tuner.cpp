// SPDX-License-Identifier: GPL-2.0-or-later
// The frontend through libdvbv5: the library finds the adapter (through udev),
// opens the frontend, takes the properties and reads the status; this file
// only chooses what to hand it.
#include "tuning/tuner.h"

#include <cerrno>
#include <cstdio>
#include <ctime>

#if NIGHTJAR_HAVE_DVBV5
#include <fcntl.h>
// dvb-dev.h declares its functions without C linkage of its own.
extern "C" {
#include <libdvbv5/dvb-dev.h>
}
#include <libdvbv5/dvb-fe.h>
#include <libdvbv5/dvb-sat.h>
#include <libdvbv5/dvb-v5-std.h>
#endif

namespace {

void frontendPathOf(int32_t adapter, char* path, size_t size) {
    snprintf(path, size, "/dev/dvb/adapter%d/frontend0", adapter);
}

// The lock is looked for this often.
constexpr long lockPollMs = 100;

void sleepMs(long milliseconds) {
    timespec pause{milliseconds / 1000, (milliseconds % 1000) * 1000000};
    nanosleep(&pause, nullptr);
}

bool stopSet(const volatile sig_atomic_t* stop) {
    return stop != nullptr && *stop != 0;
}

#if NIGHTJAR_HAVE_DVBV5

// The library's messages stay unsaid: the run words what went wrong itself.
void quietLog(int, const char*, ...) {}

dvb_v5_fe_parms* frontendOf(const Tuner& tuner) {
    return static_cast<dvb_v5_fe_parms*>(tuner.frontend);
}

bool isSatellite(uint32_t deliverySystem) {
    return deliverySystem == SYS_DVBS || deliverySystem == SYS_DVBS2 || deliverySystem == SYS_TURBO;
}

// The LNB the list names, else the universal LNB of Europe's dishes.
void chooseLnb(dvb_v5_fe_parms& frontend, const Multiplex& multiplex) {
    int index = dvb_sat_search_lnb(multiplex.lnb[0] != 0 ? multiplex.lnb : "UNIVERSAL");
    if (index < 0) index = dvb_sat_search_lnb("UNIVERSAL");
    frontend.lnb = index >= 0 ? dvb_sat_get_lnb(index) : nullptr;
    frontend.sat_number = multiplex.satelliteNumber;
}

bool hasLock(dvb_v5_fe_parms& frontend) {
    if (dvb_fe_get_stats(&frontend) != 0) return false;
    uint32_t status = 0;
    if (dvb_fe_retrieve_stats(&frontend, DTV_STATUS, &status) != 0) return false;
    return (status & FE_HAS_LOCK) != 0;
}

#endif

} // namespace

void demuxPathOf(int32_t adapter, char* path, size_t size) {
    snprintf(path, size, "/dev/dvb/adapter%d/demux0", adapter);
}

#if NIGHTJAR_HAVE_DVBV5

// The library finds the adapter among the devices udev lists, and opens its
// frontend; its messages stay unsaid, since the run words what went wrong.
TunerOpen openTuner(Tuner& tuner, int32_t adapter) {
    tuner.adapter = adapter;
    frontendPathOf(adapter, tuner.frontendPath, sizeof tuner.frontendPath);
    dvb_device* devices = dvb_dev_alloc();
    if (devices == nullptr) return TunerOpen::Failed;
    tuner.devices = devices;
    dvb_dev_set_log(devices, 0, quietLog);
    dvb_dev_find(devices, nullptr, nullptr);
    dvb_dev_list* found =
        dvb_dev_seek_by_adapter(devices, static_cast<unsigned>(adapter), 0, DVB_DEVICE_FRONTEND);
    if (found == nullptr) return TunerOpen::Missing;
    if (found->path != nullptr)
        snprintf(tuner.frontendPath, sizeof tuner.frontendPath, "%s", found->path);
    errno = 0;
    dvb_open_descriptor* opened = dvb_dev_open(devices, found->sysname, O_RDWR);
    if (opened == nullptr || devices->fe_parms == nullptr)
        return errno == EBUSY ? TunerOpen::Busy : TunerOpen::Failed;
    tuner.opened = opened;
    tuner.frontend = devices->fe_parms;
    return TunerOpen::Opened;
}

void closeTuner(Tuner& tuner) {
    if (tuner.opened != nullptr) dvb_dev_close(static_cast<dvb_open_descriptor*>(tuner.opened));
    if (tuner.devices != nullptr) dvb_dev_free(static_cast<dvb_device*>(tuner.devices));
    tuner.opened = nullptr;
    tuner.devices = nullptr;
    tuner.frontend = nullptr;
}

bool tuneMultiplex(Tuner& tuner, const Multiplex& multiplex) {
    dvb_v5_fe_parms& frontend = *frontendOf(tuner);
    if (dvb_set_compat_delivery_system(&frontend, multiplex.deliverySystem) != 0) return false;
    for (int i = 0; i < multiplex.propertyCount; ++i) {
        const TuningProperty& property = multiplex.properties[i];
        if (property.command == DTV_DELIVERY_SYSTEM) continue;
        dvb_fe_store_parm(&frontend, property.command, property.value);
    }
    if (isSatellite(multiplex.deliverySystem)) chooseLnb(frontend, multiplex);
    return dvb_fe_set_parms(&frontend) == 0;
}

LockWait waitForLock(Tuner& tuner, int32_t timeoutSeconds, const volatile sig_atomic_t* stop) {
    dvb_v5_fe_parms& frontend = *frontendOf(tuner);
    long long polls = static_cast<long long>(timeoutSeconds) * 1000 / lockPollMs;
    for (long long poll = 0;; ++poll) {
        if (stopSet(stop)) return LockWait::Stopped;
        if (hasLock(frontend)) return LockWait::Locked;
        if (poll >= polls) return LockWait::NoLock;
        sleepMs(lockPollMs);
    }
}

#else

TunerOpen openTuner(Tuner& tuner, int32_t adapter) {
    tuner.adapter = adapter;
    frontendPathOf(adapter, tuner.frontendPath, sizeof tuner.frontendPath);
    errno = ENOSYS;
    return TunerOpen::Failed;
}

void closeTuner(Tuner& tuner) {
    tuner.frontend = nullptr;
}

bool tuneMultiplex(Tuner&, const Multiplex&) {
    return false;
}

LockWait waitForLock(Tuner&, int32_t, const volatile sig_atomic_t* stop) {
    if (stopSet(stop)) return LockWait::Stopped;
    sleepMs(0);
    return LockWait::NoLock;
}

#endif
