// The run's settings, counters and stop flags: filled by the driver and read by
// every subsystem for the whole run.
#pragma once

#include <csignal>
#include <cstdint>

// How a file or standard input is read: told from its first bytes, or forced
// with --input-format. A device always delivers sections.
enum class InputFormat : uint8_t { Auto, Sections, TransportStream };

struct RunSettings {
    const char* programName = "";
    const char* inputPath = "/dev/dvb/adapter0/demux0"; // nullptr means standard input
    int32_t timeoutSeconds = 10;
    bool skipInvalidDates = true;
    bool skipUpdates = true;
    const char* encoding = "ISO6937";
    int32_t timeOffsetHours = 0;
    int32_t tableIdFilter = 0;
    int32_t tableIdMask = 0;
    bool useChannelIdents = false;
    bool silent = false;
    InputFormat inputFormat = InputFormat::Auto; // --input-format
};

struct RunCounters {
    int32_t sectionCount = 0;
    int32_t programmeCount = 0;
    int32_t updateCount = 0;
    int32_t invalidCount = 0;
    int32_t crcErrorCount = 0;
};

extern RunSettings settings;
extern RunCounters counters;

// Set by onTimerExpired when no new event has arrived for timeoutSeconds.
extern volatile sig_atomic_t timerExpired;
// Set when SIGINT, SIGTERM or SIGHUP asks the run to end as an expired timer does.
extern volatile sig_atomic_t stopRequested;

void onTimerExpired(int signalNumber);
void onStopSignal(int signalNumber);

// True once the run should stop reading: the timer expired or a stop signal came.
inline bool runShouldStop() {
    return timerExpired != 0 || stopRequested != 0;
}

// Puts every record of the run back to its state at start.
void resetRunState();
