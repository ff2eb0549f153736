// SPDX-License-Identifier: GPL-2.0-or-later
// The merged channel list: one channel element per channel identifier, named by
// channels.conf, else by the SDT, else by the service_id in decimal.
#pragma once

#include "channels/channels.h"
#include "channels/service_names.h"
#include "text/dvb_text.h"
#include "text/output.h"

#include <cstdint>

// A set of service ids, one bit each.
struct ServiceSet {
    uint8_t bits[65536 / 8] = {};
    uint32_t count = 0;
};

bool hasService(const ServiceSet& set, uint16_t serviceId);
// True when the service was not in the set before.
bool addService(ServiceSet& set, uint16_t serviceId);

// Services in the order in which they were first added, each once.
struct ServiceOrder {
    ServiceSet set;
    uint16_t order[65536]; // the first set.count are in use
};
void addInOrder(ServiceOrder& services, uint16_t serviceId);

// The channel list of the run: the services that have a programme to write,
// those whose identifier has an element, and each service's place among the
// elements, which orders the programmes.
struct ChannelRoster {
    ServiceOrder withProgrammes;
    ServiceSet declared;
    uint32_t rank[65536]; // of the services in declared
};

// What the merged list is made of. On a device or a pipe, where events may
// come after the list, SDT services that announce events get elements too.
struct ChannelSources {
    const ChannelList& listed;
    const ServiceNames& broadcast;
    const ServiceOrder& withProgrammes;
    bool announcedToo;
};

// What writing the elements takes and marks. After a stop only the services
// with programmes get their elements (an identifier looked up in a large
// chanidents map is slow), and always with programmesOnly.
struct ChannelWriting {
    OutputBuffer& out;
    ConverterCache& texts;
    ChannelIdentifiers& idents;
    ServiceSet& declared; // every service whose identifier got an element
    StopSignal stop;
    uint32_t* rank = nullptr; // when set: each declared service's place, in order
    bool programmesOnly = false;
};

// Writes the elements: first every service of channels.conf in the order of the
// file, then the SDT's services (the actual transport stream's first) that have
// programmes or, with announcedToo, announce events, then the services with
// programmes that neither names. A service that an earlier source named, and an
// identifier that has its element already, add none.
void writeMergedChannels(const ChannelSources& sources, const ChannelWriting& writing);
