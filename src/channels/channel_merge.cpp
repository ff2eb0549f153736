// SPDX-License-Identifier: GPL-2.0-or-later
// The merged channel list: channels.conf, then the SDT, then the service_id,
// one element per channel identifier whichever sources name it.
#include "channels/channel_merge.h"

#include "bytes/hash_index.h"
#include "channels/channels.h"
#include "channels/service_names.h"
#include "channels/working_file.h"
#include "text/output.h"

#include <cstdlib>
#include <cstring>

namespace {

// The identifiers written so far: a hash index of their offsets into one block
// of their texts, each with its zero byte. With -c two services may share an
// identifier, and a map word may read as another service's default one.
struct IdentSet {
    HashIndex index; // offsets into texts
    uint64_t seed = 0;
    char* texts = nullptr;
    size_t used = 0;
    size_t room = 0;
    bool failed = false; // no memory: identifiers are no longer told apart
};

bool startIdentSet(IdentSet& set, uint32_t most) {
    set.seed = drawHashSeed();
    return startHashIndex(set.index, hashIndexBits(most, 6));
}

void freeIdentSet(IdentSet& set) {
    freeHashIndex(set.index);
    free(set.texts);
}

bool keepText(IdentSet& set, const char* ident, size_t length) {
    if (set.used + length + 1 > set.room) {
        size_t room = set.room == 0 ? size_t{1} << 14 : set.room * 2;
        while (room < set.used + length + 1)
            room *= 2;
        void* grown = realloc(set.texts, room);
        if (grown == nullptr) return false;
        set.texts = static_cast<char*>(grown);
        set.room = room;
    }
    memcpy(set.texts + set.used, ident, length + 1);
    set.used += length + 1;
    return true;
}

// True when the identifier was not written before; it is then kept. The table
// holds at most half as many identifiers as slots, so the probe ends.
bool addIdent(IdentSet& set, const char* ident) {
    if (set.failed) return true;
    uint32_t* slot =
        probeHashIndex(set.index, hashText(ident, set.seed), unboundedProbe,
                       [&](uint32_t offset) { return strcmp(set.texts + offset, ident) == 0; });
    if (slot == nullptr) return true; // never: the index is at most half full
    if (*slot != 0) return false;
    size_t offset = set.used;
    if (offset >= UINT32_MAX || !keepText(set, ident, strlen(ident))) {
        set.failed = true;
        return true;
    }
    *slot = static_cast<uint32_t>(offset + 1);
    return true;
}

// Where a name comes from.
enum class NameSource : uint8_t { Listed, Broadcast, ServiceId };

struct Naming {
    NameSource source;
    int32_t serviceId;
    const char* text;         // the SDT's escaped name
    const ListedName* listed; // the list's prepared name
};

struct MergeState;

struct MergeState {
    const ChannelWriting& writing;
    const ServiceOrder& withProgrammes;
    IdentSet idents;
};

void writeName(const ChannelWriting& writing, const Naming& naming) {
    switch (naming.source) {
    case NameSource::Listed:
        writeListedName(writing.out, *naming.listed);
        return;
    case NameSource::Broadcast:
        writeText(writing.out, naming.text);
        return;
    case NameSource::ServiceId:
        writeDecimal(writing.out, naming.serviceId);
        return;
    }
}

bool isServiceId(int32_t serviceId) {
    return serviceId >= 0 && serviceId <= 0xFFFF;
}

// "<channel id=\"%s\">\n\t<display-name>%s</display-name>\n</channel>\n", for a
// service that no earlier source named and an identifier not written yet. After
// a stop (and where only those are asked for) only the services with
// programmes get theirs: what is written of the guide keeps its channels.
void writeChannel(MergeState& state, const Naming& naming) {
    const ChannelWriting& writing = state.writing;
    bool known = isServiceId(naming.serviceId);
    uint16_t serviceId = static_cast<uint16_t>(naming.serviceId);
    if ((writing.programmesOnly || stopArrived(writing.stop)) &&
        !(known && hasService(state.withProgrammes.set, serviceId)))
        return;
    if (known && hasService(writing.declared, serviceId)) return;
    const char* ident = channelIdForService(writing.idents, naming.serviceId);
    if (known) {
        if (writing.rank != nullptr) writing.rank[serviceId] = writing.declared.count;
        addService(writing.declared, serviceId);
    }
    if (!addIdent(state.idents, ident)) return;
    OutputBuffer& out = writing.out;
    writeLiteral(out, "<channel id=\"");
    writeText(out, ident);
    writeLiteral(out, "\">\n\t<display-name>");
    writeName(writing, naming);
    writeLiteral(out, "</display-name>\n</channel>\n");
}

// A listed name is converted once, before the element is begun, so that a
// name that writes nothing leaves the service to the other sources.
void writeListedChannel(MergeState& state, const ListedChannel& entry) {
    ListedName name = prepareListedName(state.writing.texts, entry.name);
    if (!name.empty) writeChannel(state, {NameSource::Listed, entry.serviceId, nullptr, &name});
}

void writeBroadcastChannels(const ChannelSources& sources, MergeState& state) {
    const ServiceName** order = servicesInOrder(sources.broadcast);
    if (order == nullptr) return;
    for (uint32_t i = 0; i < sources.broadcast.services.count; ++i) {
        const ServiceName& service = *order[i];
        if (hasService(sources.withProgrammes.set, service.serviceId) ||
            (sources.announcedToo && service.announcesEvents))
            writeChannel(state, {NameSource::Broadcast, service.serviceId, service.name, nullptr});
    }
    free(order);
}

} // namespace

bool hasService(const ServiceSet& set, uint16_t serviceId) {
    return (set.bits[serviceId >> 3] & (1u << (serviceId & 7))) != 0;
}

bool addService(ServiceSet& set, uint16_t serviceId) {
    if (hasService(set, serviceId)) return false;
    set.bits[serviceId >> 3] |= static_cast<uint8_t>(1u << (serviceId & 7));
    set.count += 1;
    return true;
}

void addInOrder(ServiceOrder& services, uint16_t serviceId) {
    uint32_t at = services.set.count;
    if (addService(services.set, serviceId)) services.order[at] = serviceId;
}

void writeMergedChannels(const ChannelSources& sources, const ChannelWriting& writing) {
    MergeState state{writing, sources.withProgrammes, {}};
    uint32_t most =
        sources.listed.count + sources.broadcast.services.count + sources.withProgrammes.set.count;
    if (!startIdentSet(state.idents, most)) state.idents.failed = true;
    const ChannelList& listed = sources.listed;
    for (uint32_t i = 0; i < listed.count; ++i)
        writeListedChannel(state, listed.entries[i]);
    writeBroadcastChannels(sources, state);
    const ServiceOrder& withProgrammes = sources.withProgrammes;
    for (uint32_t i = 0; i < withProgrammes.set.count; ++i)
        writeChannel(state, {NameSource::ServiceId, withProgrammes.order[i], nullptr, nullptr});
    freeIdentSet(state.idents);
}
