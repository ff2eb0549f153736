// SPDX-License-Identifier: GPL-2.0-or-later
// Service names from the SDT (EN 300 468, service_description_section and
// service_descriptor), kept per service_id with the EIT flags of their entries,
// and their order for the channel elements.
#include "channels/service_names.h"

#include "bytes/byte_view.h"
#include "bytes/section_header.h"
#include "channels/channels.h"
#include "text/dvb_text.h"
#include "text/output.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint8_t actualTableId = 0x42;
constexpr uint8_t serviceDescriptorTag = 0x48;
// The fields after the long section header, before the service loop:
// original_network_id and a reserved byte.
constexpr size_t sdtFieldBytes = 3;
// EIT_schedule_flag and EIT_present_following_flag, the low bits of the byte
// after a service_id.
constexpr uint8_t eitFlagBits = 0x03;

// A sub-table is (table_id, transport_stream_id, original_network_id): two
// networks' SDTs of other transport streams may share a transport_stream_id.
SubTable* subTableFor(Carousel& carousel, const SectionHeader& header, uint16_t networkId) {
    for (int i = 0; i < carousel.count; ++i) {
        SubTable& table = carousel.tables[i];
        if (table.tableId == header.tableId && table.transportStreamId == header.tableIdExtension &&
            table.originalNetworkId == networkId)
            return &table;
    }
    if (carousel.count == maxSubTables) return nullptr;
    SubTable& table = carousel.tables[carousel.count++];
    table = SubTable{header.tableId, header.tableIdExtension, networkId, {}};
    startSubTableVersion(table.sections, header.version);
    return &table;
}

// Records the section in its sub-table; a new version starts the sub-table afresh.
void markSection(Carousel& carousel, const SectionHeader& header, uint16_t networkId) {
    if (!carousel.started) {
        carousel.started = true;
        carousel.firstTableId = header.tableId;
        carousel.firstStreamId = header.tableIdExtension;
        carousel.firstNetworkId = networkId;
        carousel.firstSection = header.sectionNumber;
    } else if (header.tableId == carousel.firstTableId &&
               header.tableIdExtension == carousel.firstStreamId &&
               networkId == carousel.firstNetworkId &&
               header.sectionNumber == carousel.firstSection) {
        carousel.turned = true;
    }
    SubTable* table = subTableFor(carousel, header, networkId);
    if (table == nullptr) return;
    // Any other version starts the sub-table afresh; the sections past a new
    // last_section_number are kept, as the completeness looks no further.
    if (table->sections.version != header.version)
        startSubTableVersion(table->sections, header.version);
    table->sections.lastSection = header.lastSectionNumber;
    subTableMark(table->sections, header.sectionNumber);
}

// The service_name of a service_descriptor, converted; nullptr when it has none.
char* nameInDescriptor(ConverterCache& texts, ByteView body) {
    skipBytes(body, 1); // service_type
    skipBytes(body, takeU8(body));
    uint8_t nameLength = takeU8(body);
    const uint8_t* name = takeBytes(body, nameLength);
    if (body.bad || nameLength == 0) return nullptr;
    XmlText text = convertDvbText(texts, name, nameLength);
    if (text.length == 0) return nullptr;
    char* copy = static_cast<char*>(malloc(text.length + 1));
    if (copy != nullptr) memcpy(copy, text.text, text.length + 1);
    return copy;
}

// The name of the first service_descriptor of the loop that gives one.
char* nameInLoop(ConverterCache& texts, ByteView loop) {
    while (loop.left >= 2) {
        uint8_t tag = takeU8(loop);
        ByteView body = takeView(loop, takeU8(loop));
        if (body.bad) return nullptr;
        if (tag != serviceDescriptorTag) continue;
        if (char* name = nameInDescriptor(texts, body)) return name;
    }
    return nullptr;
}

bool ensureIndex(ServiceList& services) {
    if (services.slotOf != nullptr) return true;
    services.slotOf = static_cast<int32_t*>(calloc(65536, sizeof(int32_t)));
    return services.slotOf != nullptr;
}

ServiceName* recordOf(ServiceList& services, uint16_t serviceId) {
    int32_t slot = services.slotOf[serviceId];
    return slot == 0 ? nullptr : &services.records[slot - 1];
}

bool addRecord(ServiceList& services, uint16_t serviceId, char* name) {
    if (services.count == services.room) {
        uint32_t room = services.room == 0 ? 64 : services.room * 2;
        void* grown = realloc(services.records, room * sizeof(ServiceName));
        if (grown == nullptr) return false;
        services.records = static_cast<ServiceName*>(grown);
        services.room = room;
    }
    services.records[services.count] = ServiceName{serviceId, false, false, name};
    services.count += 1;
    services.slotOf[serviceId] = static_cast<int32_t>(services.count);
    services.nameBytes += sizeof(ServiceName) + strlen(name) + 1;
    return true;
}

// One entry of the service loop; a service already named keeps its name.
void takeService(ServiceNames& names, ConverterCache& texts, uint16_t serviceId, uint8_t flags,
                 ByteView loop, bool actual) {
    ServiceList& services = names.services;
    ServiceName* record = recordOf(services, serviceId);
    if (record == nullptr) {
        char* name = nameInLoop(texts, loop);
        if (name == nullptr) return;
        if (!addRecord(services, serviceId, name)) {
            free(name);
            return;
        }
        record = recordOf(services, serviceId);
    }
    if (actual) record->actual = true;
    if ((flags & eitFlagBits) != 0) record->announcesEvents = true;
}

// A sound SDT section's header, its original_network_id and its service loop.
struct ServiceSection {
    SectionHeader header;
    uint16_t originalNetworkId = 0;
    ByteView loop;
};

// False for a section too short for its fields, a next version
// (current_next_indicator 0) or a section_number above last_section_number.
bool readServiceSection(const uint8_t* section, int32_t length, ServiceSection& sdt) {
    if (length < 0 ||
        static_cast<size_t>(length) < sectionHeaderBytes + sdtFieldBytes + sectionCrcBytes)
        return false;
    sdt.loop = viewOf(section, static_cast<size_t>(length) - sectionCrcBytes);
    sdt.header = readSectionHeader(sdt.loop);
    if (!sdt.header.currentNext || sdt.header.sectionNumber > sdt.header.lastSectionNumber)
        return false;
    sdt.originalNetworkId = takeU16(sdt.loop);
    skipBytes(sdt.loop, sdtFieldBytes - 2); // reserved_future_use
    return true;
}

// One entry of the service loop: its service_id, the byte of its EIT flags and
// its descriptors.
struct ServiceEntry {
    uint16_t serviceId = 0;
    uint8_t eitFlags = 0;
    ByteView descriptors;
};

// The next entry; false at the loop's end, or at an entry whose descriptor loop
// runs past the section: the rest cannot be trusted.
bool takeServiceEntry(ByteView& loop, ServiceEntry& entry) {
    if (loop.left < 5) return false;
    entry.serviceId = takeU16(loop);
    entry.eitFlags = takeU8(loop);
    entry.descriptors = takeView(loop, takeLength12(loop));
    return !entry.descriptors.bad;
}

int compareOrder(const void* left, const void* right) {
    const ServiceName& a = **static_cast<const ServiceName* const*>(left);
    const ServiceName& b = **static_cast<const ServiceName* const*>(right);
    if (a.actual != b.actual) return a.actual ? -1 : 1;
    return a.serviceId < b.serviceId ? -1 : a.serviceId > b.serviceId ? 1 : 0;
}

} // namespace

// A section whose current_next_indicator is 0 (a version not valid yet), or
// whose section_number lies above its last_section_number, is passed over: it
// would mark a section that its sub-table does not hold.
void takeServiceSection(ServiceNames& names, ConverterCache& texts, const uint8_t* section,
                        int32_t length) {
    ServiceSection sdt;
    if (!readServiceSection(section, length, sdt) || !ensureIndex(names.services)) return;
    markSection(names.carousel, sdt.header, sdt.originalNetworkId);
    bool actual = sdt.header.tableId == actualTableId;
    ServiceEntry entry;
    while (takeServiceEntry(sdt.loop, entry))
        takeService(names, texts, entry.serviceId, entry.eitFlags, entry.descriptors, actual);
}

void visitServiceFlags(const uint8_t* section, int32_t length,
                       void (*visit)(void* target, const ServiceEitFlags& flags), void* target) {
    ServiceSection sdt;
    if (!readServiceSection(section, length, sdt)) return;
    ServiceEitFlags flags{};
    flags.transportStreamId = sdt.header.tableIdExtension;
    flags.originalNetworkId = sdt.originalNetworkId;
    ServiceEntry entry;
    while (takeServiceEntry(sdt.loop, entry)) {
        flags.serviceId = entry.serviceId;
        flags.schedule = (entry.eitFlags & 0x02) != 0;
        flags.presentFollowing = (entry.eitFlags & 0x01) != 0;
        visit(target, flags);
    }
}

bool serviceTableSettled(const ServiceNames& names) {
    const Carousel& carousel = names.carousel;
    if (!carousel.turned) return false;
    for (int i = 0; i < carousel.count; ++i)
        if (!subTableComplete(carousel.tables[i].sections)) return false;
    return true;
}

void restartServiceCarousel(ServiceNames& names) {
    names.carousel.started = false;
    names.carousel.turned = false;
}

bool serviceTableSeen(const ServiceNames& names) {
    return names.carousel.started;
}

const ServiceName* serviceNameOf(const ServiceNames& names, uint16_t serviceId) {
    const ServiceList& services = names.services;
    if (services.slotOf == nullptr) return nullptr;
    int32_t slot = services.slotOf[serviceId];
    return slot == 0 ? nullptr : &services.records[slot - 1];
}

const ServiceName** servicesInOrder(const ServiceNames& names) {
    const ServiceList& services = names.services;
    if (services.count == 0) return nullptr;
    auto order = static_cast<const ServiceName**>(malloc(services.count * sizeof(ServiceName*)));
    if (order == nullptr) return nullptr;
    for (uint32_t i = 0; i < services.count; ++i)
        order[i] = &services.records[i];
    qsort(order, services.count, sizeof(ServiceName*), compareOrder);
    return order;
}

void freeServiceNames(ServiceNames& names) {
    ServiceList& services = names.services;
    for (uint32_t i = 0; i < services.count; ++i)
        free(services.records[i].name);
    free(services.records);
    free(services.slotOf);
    services = ServiceList{};
    names.carousel = Carousel{};
}
