// The run's settings and counters as plain records. The driver owns the one
// instance of each and passes them to the functions that use them; nothing
// below the driver keeps or reads a global of the run.
#pragma once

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
