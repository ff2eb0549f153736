// The run's shared records, the signal handlers that end a run, and the reset
// that gives tests and fuzz targets a fresh run.
#include "driver/run_state.h"

#include "channels/channels.h"
#include "events/event_section.h"
#include "input/section_reader.h"
#include "text/dvb_text.h"

RunSettings settings;
RunCounters counters;
volatile sig_atomic_t timerExpired = 0;
volatile sig_atomic_t stopRequested = 0;

void onTimerExpired(int) {
    timerExpired = 1;
}

void onStopSignal(int) {
    stopRequested = 1;
}

void resetRunState() {
    settings = RunSettings{};
    counters = RunCounters{};
    timerExpired = 0;
    stopRequested = 0;
    channelIdentMap = nullptr;
    resetSeenEvents();
    resetConverterCache();
    resetSectionFraming();
}
