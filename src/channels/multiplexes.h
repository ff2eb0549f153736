// SPDX-License-Identifier: GPL-2.0-or-later
// The multiplexes of a channel list: the tuning parameters that its lines or
// blocks carry, with the services of each multiplex, for a run that tunes
// every one in turn.
#pragma once

#include "channels/channels.h"

#include <cstddef>
#include <cstdint>

// One tuning parameter as the frontend library takes it: a DTV_* command of the
// kernel's frontend API (or one of the library's own, such as its polarisation)
// and its value.
struct TuningProperty {
    uint32_t command;
    uint32_t value;
};
constexpr int maxTuningProperties = 24;

// The satellite's polarisations as the frontend library numbers them.
enum class Polarisation : uint8_t { Off = 0, Horizontal = 1, Vertical = 2, Left = 3, Right = 4 };

// One multiplex: where it is (the delivery system, the frequency, on satellite
// the polarisation and the source or dish), the properties that tune it, and
// the service ids that the list places on it, in the list's order.
struct Multiplex {
    uint32_t deliverySystem = 0; // SYS_DVBT, SYS_DVBC_ANNEX_A, SYS_DVBS, SYS_ATSC, ...
    uint32_t frequency = 0;      // in Hz; in kHz on satellite, as the library takes it
    Polarisation polarisation = Polarisation::Off;
    char source[16] = {};         // VDR's source field ("S19.2E", "T"), "" in other layouts
    int32_t satelliteNumber = -1; // the dish of a DiSEqC switch, -1 for none
    char lnb[32] = {};            // the LNB a dvbv5 list names, "" for none
    TuningProperty properties[maxTuningProperties] = {};
    int propertyCount = 0;
    uint16_t* services = nullptr;
    uint32_t serviceCount = 0;
    uint32_t serviceRoom = 0;
};

struct MultiplexList {
    Multiplex* entries = nullptr;
    uint32_t count = 0;
    uint32_t room = 0;
};
void freeMultiplexList(MultiplexList& list);

// How the reading of the multiplexes ended.
enum class MultiplexReading : uint8_t {
    Read,      // at least one multiplex
    Absent,    // the file could not be opened (or is no regular file)
    NoTuning,  // read, but no line or block carries tuning parameters
    Stopped,   // a stop signal ended the reading
    CannotRead // this build has no frontend library, which reads dvbv5 and zap lists
};

// Reads the multiplexes of the channel list at path. Its layout is told by its
// first line, as for the names: dvbv5 blocks and the lines of czap (DVB-C),
// tzap (DVB-T) and azap (ATSC) are read by the frontend library; VDR lines and
// those of szap (DVB-S) are read here. Services of one frequency (and, on
// satellite, of one polarisation and source) are one multiplex, in the order of
// their first service.
MultiplexReading readMultiplexList(MultiplexList& list, const char* path, const StopSignal& stop);

// Groups one service into the list: the multiplex of its frequency,
// polarisation and source, or a new one with these properties.
void addMultiplexService(MultiplexList& list, const Multiplex& where, uint16_t serviceId);

// The multiplex for people: "586 MHz", "474.166 MHz", "11954 MHz H".
void describeMultiplex(const Multiplex& multiplex, char* text, size_t size);

// The frequency in Hz (kHz on satellite) of a VDR frequency field, which may
// be written in MHz, kHz or Hz; 0 for a field that is no frequency.
uint32_t vdrFrequency(const char* field, bool satellite);
