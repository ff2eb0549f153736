// SPDX-License-Identifier: GPL-2.0-or-later
// Service names from the SDT: the reader of its sections, when the table is
// settled, the channel elements written from it, and the whole run on a
// recording whose programmes wait for the names.
#include "channels/channel_merge.h"
#include "channels/service_names.h"
#include "driver/run_state.h"
#include "driver/section_router.h"
#include "helpers/capture.h"
#include "helpers/demux_helpers.h"
#include "helpers/fixtures.h"
#include "helpers/run_nightjar.h"
#include "helpers/test_run.h"
#include "helpers/ts_mux.h"
#include "helpers/xml_check.h"
#include "input/section_reader.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <regex>
#include <set>

namespace {

const std::string capturesDir = NIGHTJAR_SOURCE_DIR "/tests/data/captures";

ServiceFixture named(uint16_t serviceId, const std::string& name) {
    return namedService(serviceId, name);
}

std::string channel(int serviceId, const std::string& name) {
    return "<channel id=\"" + std::to_string(serviceId) + ".dvb.guide\">\n\t<display-name>" + name +
           "</display-name>\n</channel>\n";
}

// The merged channel list of a run in which every named service has programmes
// (in the order of service_id), so that the SDT names each of them.
void writeNamedChannels(RunState& run) {
    const ServiceList& services = run.services.services;
    for (uint32_t i = 0; i < services.count; ++i)
        addService(run.roster.withProgrammes.set, services.records[i].serviceId);
    ServiceOrder& order = run.roster.withProgrammes;
    order.set.count = 0;
    for (uint32_t id = 0; id < 65536; ++id)
        if (hasService(order.set, static_cast<uint16_t>(id)))
            order.order[order.set.count++] = static_cast<uint16_t>(id);
    writeMergedChannels({run.listed, run.services, run.roster.withProgrammes, false},
                        {run.document.out, run.texts, run.channels, run.roster.declared, {}});
}

// The channel elements that the sections give, as written.
std::string channelsOf(const std::vector<Bytes>& sections) {
    RunState& run = freshRun();
    return captureRun([&] {
               for (const Bytes& section : sections)
                   takeServiceSection(run.services, run.texts, section.data(),
                                      static_cast<int32_t>(section.size()));
               writeNamedChannels(run);
           })
        .out;
}

struct NamesCase {
    const char* name;
    std::vector<Bytes> sections;
    std::string channels;
};

TEST(ServiceNames, ChannelElementsFromTheServiceDescriptors) {
    const std::vector<NamesCase> cases = {
        {"names in the order met, provider names stepped over",
         {sdtSection({}, {named(0x0401, "France 2"), named(0x0402, "France 3")})},
         channel(0x0401, "France 2") + channel(0x0402, "France 3")},
        {"no service descriptor",
         {sdtSection({}, {{7, descriptor(0x4A, Bytes(7, 0))}, named(8, "Eight")})},
         channel(8, "Eight")},
        {"an empty name", {sdtSection({}, {named(7, ""), named(8, "Eight")})}, channel(8, "Eight")},
        {"a name of control codes only", {sdtSection({}, {named(7, "\x86\x87")})}, ""},
        {"the 0x05 table (ISO 8859-9)",
         {sdtSection({}, {named(9, "\x05T\xFCrk \xDE")})},
         channel(9, "Türk Ş")},
        {"the 0x15 table (UTF-8)",
         {sdtSection({}, {named(9, "\x15\xC4\x8CT1 HD")})},
         channel(9, "ČT1 HD")},
        {"the default table (ISO 6937)",
         {sdtSection({}, {named(9, "\xC2"
                                   "e")})},
         channel(9, "é")},
        {"escaped for XML",
         {sdtSection({}, {named(9, "A&B <1>")})},
         channel(9, "A&amp;B &lt;1&gt;")},
        {"a name that fills its descriptor",
         {sdtSection({}, {{9, serviceDescriptor({}, Bytes(252, 'N'))}})},
         channel(9, std::string(252, 'N'))},
        {"a name length of 255 past its descriptor",
         {sdtSection({}, {{9, descriptor(0x48, concat({{0x01, 0x00, 0xFF}, Bytes(252, 'N')}))}})},
         ""},
        {"two sections of one table",
         {sdtSection({.sectionNumber = 0, .lastSectionNumber = 1}, {named(1, "One")}),
          sdtSection({.sectionNumber = 1, .lastSectionNumber = 1}, {named(2, "Two")})},
         channel(1, "One") + channel(2, "Two")},
        {"a new version: the first name met stays",
         {sdtSection({.version = 3}, {named(1, "Old")}),
          sdtSection({.version = 4}, {named(1, "New"), named(2, "Two")})},
         channel(1, "Old") + channel(2, "Two")},
        {"the actual table's services first, then the others",
         {sdtSection({.tableId = 0x46, .transportStreamId = 2},
                     {named(5, "Other"), named(6, "Both")}),
          sdtSection({}, {named(1, "Actual"), named(6, "Both again")})},
         channel(1, "Actual") + channel(6, "Both") + channel(5, "Other")},
        {"the first descriptor with a name wins",
         {sdtSection({}, {{3, concat({serviceDescriptor(bytesOf("P"), {}),
                                      serviceDescriptor(bytesOf("P"), bytesOf("Three")),
                                      serviceDescriptor(bytesOf("P"), bytesOf("Drei"))})}})},
         channel(3, "Three")},
    };
    for (const NamesCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(channelsOf(c.sections), c.channels);
    }
}

// Lengths that do not fit never read past the section or the loop: a bad
// descriptor ends the service's loop, a bad loop ends the section's services.
TEST(ServiceNames, LengthsThatRunPastTheirPlace) {
    Bytes nameTooLong =
        descriptor(0x48, concat({{0x01, 0x01}, bytesOf("P"), {40}, bytesOf("short")}));
    Bytes providerTooLong = descriptor(0x48, concat({{0x01, 200}, bytesOf("P")}));
    Bytes descriptorPastLoop = {0x48, 0x30, 0x01, 0x00, 0x02, 'A', 'B'};
    const std::vector<NamesCase> cases = {
        {"name past its descriptor",
         {sdtSection({}, {{1, nameTooLong}, named(2, "Two")})},
         channel(2, "Two")},
        {"provider past its descriptor", {sdtSection({}, {{1, providerTooLong}})}, ""},
        {"descriptor past its loop",
         {sdtSection({}, {{1, descriptorPastLoop}, named(2, "Two")})},
         channel(2, "Two")},
        {"a next version names nothing",
         {sdtSection({.currentNext = false}, {named(1, "Next")}),
          sdtSection({}, {named(2, "Current")})},
         channel(2, "Current")},
        {"a section numbered past the last names nothing",
         {sdtSection({.sectionNumber = 2, .lastSectionNumber = 1}, {named(1, "Past")}),
          sdtSection({.lastSectionNumber = 1}, {named(2, "Current")})},
         channel(2, "Current")},
    };
    for (const NamesCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(channelsOf(c.sections), c.channels);
    }
    // A loop length beyond the section: the services after it are not read. Each
    // section lies in a heap block of exactly its size, so a read past it is caught
    // by the sanitizers.
    Bytes section = sdtSection({}, {named(1, "One"), named(2, "Two")});
    section[11 + 3] = 0x8F; // descriptors_loop_length of service 1: 0xF.. bytes
    uint32_t crc = fixtureCrc32(section.data(), section.size() - 4);
    for (int i = 0; i < 4; ++i)
        section[section.size() - 4 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    EXPECT_EQ(channelsOf({section}), "");
    for (size_t cut = 0; cut < section.size(); ++cut) {
        std::unique_ptr<uint8_t[]> block(new uint8_t[cut == 0 ? 1 : cut]);
        std::copy(section.begin(), section.begin() + static_cast<long>(cut), block.get());
        RunState& run = freshRun();
        captureRun([&] {
            takeServiceSection(run.services, run.texts, block.get(), static_cast<int32_t>(cut));
            writeNamedChannels(run);
        });
    }
}

TEST(ServiceNames, ThousandsOfServicesStayOneElementEach) {
    std::vector<Bytes> sections;
    for (int table = 0; table < 100; ++table) {
        std::vector<ServiceFixture> services;
        for (int i = 0; i < 40; ++i)
            services.push_back(named(static_cast<uint16_t>(table * 40 + i), "S"));
        sections.push_back(sdtSection(
            {.tableId = 0x46, .transportStreamId = static_cast<uint16_t>(table + 2)}, services));
        sections.push_back(sections.back()); // the carousel comes round again
    }
    std::string out = channelsOf(sections);
    size_t count = 0;
    for (size_t at = out.find("<channel "); at != std::string::npos;
         at = out.find("<channel ", at + 1))
        ++count;
    EXPECT_EQ(count, 4000u);
}

// Section number of a two-section SDT of another transport stream (id 2) of
// the network, in the version given, listing one service.
Bytes otherNetworkSdt(uint16_t network, uint8_t version, uint8_t number,
                      const ServiceFixture& service) {
    return sdtSection({.tableId = 0x46,
                       .transportStreamId = 2,
                       .version = version,
                       .sectionNumber = number,
                       .lastSectionNumber = 1,
                       .originalNetworkId = network},
                      {service});
}

uint16_t serviceOfNetwork(uint16_t network, uint8_t number) {
    return static_cast<uint16_t>(10 * network + number);
}

struct SettleCase {
    const char* name;
    std::vector<Bytes> sections;
    std::vector<bool> settledAfter; // after each section
};

TEST(ServiceNames, SettledWhenEverySubTableIsCompleteAndTheCarouselTurned) {
    auto sdt = [](uint8_t table, uint16_t stream, uint8_t version, uint8_t number, uint8_t last) {
        return sdtSection({table, stream, version, number, last}, {named(stream, "S")});
    };
    auto otherNetwork = [](uint16_t network, uint8_t version, uint8_t number) {
        return otherNetworkSdt(network, version, number,
                               named(serviceOfNetwork(network, number), "S"));
    };
    const std::vector<SettleCase> cases = {
        {"one section, seen twice", {sdt(0x42, 1, 0, 0, 0), sdt(0x42, 1, 0, 0, 0)}, {false, true}},
        {"two sections",
         {sdt(0x42, 1, 0, 0, 1), sdt(0x42, 1, 0, 1, 1), sdt(0x42, 1, 0, 0, 1)},
         {false, false, true}},
        {"a sub-table still lacking a section",
         {sdt(0x42, 1, 0, 0, 0), sdt(0x46, 2, 0, 0, 1), sdt(0x42, 1, 0, 0, 0),
          sdt(0x46, 2, 0, 1, 1)},
         {false, false, false, true}},
        {"a new version starts its sub-table afresh",
         {sdt(0x42, 1, 0, 0, 1), sdt(0x42, 1, 1, 1, 1), sdt(0x42, 1, 1, 0, 1)},
         {false, false, true}},
        {"never complete",
         {sdt(0x42, 1, 0, 0, 2), sdt(0x42, 1, 0, 0, 2), sdt(0x42, 1, 0, 1, 2)},
         {false, false, false}},
        // A section_number above last_section_number names no section of its
        // sub-table: taken as the first section, it would never come round again.
        {"a section numbered past the last is passed over",
         {sdt(0x42, 1, 0, 3, 0), sdt(0x42, 1, 0, 0, 0), sdt(0x42, 1, 0, 3, 0),
          sdt(0x42, 1, 0, 0, 0)},
         {false, false, false, true}},
        {"a next version is passed over",
         {sdtSection({.version = 1, .currentNext = false}, {named(1, "S")}), sdt(0x42, 1, 0, 0, 0),
          sdt(0x42, 1, 0, 0, 0)},
         {false, false, true}},
        // Sub-tables are told apart by original_network_id too: two networks'
        // tables of one transport_stream_id, each in a version of its own.
        {"two networks with the same transport_stream_id",
         {otherNetwork(1, 3, 0), otherNetwork(2, 7, 0), otherNetwork(1, 3, 1),
          otherNetwork(2, 7, 1), otherNetwork(1, 3, 0)},
         {false, false, false, false, true}},
    };
    for (const SettleCase& c : cases) {
        SCOPED_TRACE(c.name);
        RunState& run = freshRun();
        for (size_t i = 0; i < c.sections.size(); ++i) {
            takeServiceSection(run.services, run.texts, c.sections[i].data(),
                               static_cast<int32_t>(c.sections[i].size()));
            EXPECT_EQ(serviceTableSettled(run.services), c.settledAfter[i])
                << "after section " << i;
        }
    }
}

// A sound section of a table that no handler takes is counted and passed over.
TEST(SectionRouting, TablesWithoutAHandlerAreCountedAndPassedOver) {
    for (uint8_t table : {0x00, 0x40, 0x42, 0x46, 0x4D, 0x70, 0x72, 0x77, 0xFF})
        EXPECT_FALSE(hasSectionHandler(0x12, table)) << int(table);
    for (uint8_t table : {0x4E, 0x4F, 0x50, 0x5F, 0x60, 0x6F})
        EXPECT_TRUE(hasSectionHandler(0x12, table)) << int(table);
    EXPECT_TRUE(hasSectionHandler(0x11, 0x42));
    EXPECT_TRUE(hasSectionHandler(0x11, 0x46));
    EXPECT_FALSE(hasSectionHandler(0x11, 0x4E));
    EXPECT_FALSE(hasSectionHandler(0x13, 0x4E));
    Bytes stuffing = rawSection(0x72, Bytes(30, 0xFF));
    Bytes sdtOnEitPid = sdtSection({}, {named(1, "One")});
    RunState& run = freshRun();
    run.context.settings.silent = true;
    CapturedOutput output = captureRun([&] {
        feedSectionBytes(run.context, run.reader, stuffing.data(), stuffing.size());
        feedSectionBytes(run.context, run.reader, sdtOnEitPid.data(), sdtOnEitPid.size());
    });
    EXPECT_EQ(output.out, "");
    EXPECT_EQ(run.context.counters.sectionCount, 2);
    EXPECT_EQ(run.context.counters.crcErrorCount, 0);
    EXPECT_EQ(run.services.services.count, 0u);
}

// ---- whole runs on recordings ----------------------------------------------------

// The packets of two muxed streams, first those of `first` up to `split`
// packets, then all of `second`, then the rest of `first`.
Bytes interleave(const Bytes& first, size_t split, const Bytes& second) {
    size_t at = std::min(first.size(), split * 188);
    Bytes out(first.begin(), first.begin() + static_cast<long>(at));
    append(out, second);
    out.insert(out.end(), first.begin() + static_cast<long>(at), first.end());
    return out;
}

Bytes eitStream(int events) {
    std::vector<Bytes> sections;
    for (int i = 0; i < events; ++i)
        sections.push_back(titledEventSection(static_cast<uint16_t>(1 + i % 2),
                                              static_cast<uint16_t>(i),
                                              "Show " + std::to_string(i)));
    return muxSections(sections);
}

Bytes sdtStream(const std::vector<Bytes>& sections) {
    TsMuxOptions options;
    options.pid = 0x11;
    return muxSections(sections, options);
}

// Every channel element stands before the first programme.
bool channelsComeFirst(const std::string& out) {
    size_t lastChannel = out.rfind("<channel ");
    size_t firstProgramme = out.find("<programme ");
    return lastChannel == std::string::npos || firstProgramme == std::string::npos ||
           lastChannel < firstProgramme;
}

size_t countOf(const std::string& text, const std::string& piece) {
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}

TEST(ServiceNamesRun, ProgrammesWaitForTheNamesOfARecording) {
    Bytes sdt = sdtStream({sdtSection({}, {named(1, "One"), named(2, "Two")}),
                           sdtSection({}, {named(1, "One"), named(2, "Two")})});
    RunResult run = runOnStream(interleave(eitStream(6), 3, sdt), {"-i", "-", "-s"});
    EXPECT_EQ(run.status, 0);
    // The SDT names the channels: no word of a missing channels.conf.
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(countOf(run.out, "<programme "), 6u);
    EXPECT_EQ(run.out.find(channel(1, "One") + channel(2, "Two")), std::string(documentHead).size())
        << run.out;
    EXPECT_TRUE(channelsComeFirst(run.out));
    if (haveXmllint()) {
        XmlCheck check = checkWellFormed(run.out);
        EXPECT_EQ(check.status, 0) << check.messages;
    }
}

// Its channels are named by their service_id, and the missing channel list
// is reported.
TEST(ServiceNamesRun, ARecordingWithoutAnSdtStillGivesItsProgrammes) {
    RunResult run = runOnStream(eitStream(8), {"-i", "-", "-s"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "No [cst]zap channels.conf to produce channel info\n");
    EXPECT_EQ(countOf(run.out, "<programme "), 8u);
    EXPECT_EQ(run.out.find(channel(1, "1") + channel(2, "2")), std::string(documentHead).size());
}

// A channels.conf names its services before the SDT does; the SDT names the
// services with programmes that the list leaves out.
TEST(ServiceNamesRun, AChannelListNamesBeforeTheSdt) {
    Bytes table = sdtSection({}, {named(1, "One"), named(2, "Two"), named(3, "No events")});
    Bytes sdt = sdtStream({table, table});
    RunOptions options;
    options.args = {"-i", "-", "-s"};
    options.input = interleave(eitStream(4), 1, sdt); // six packets: a recording
    options.inputIsFile = true;
    options.files = {{"channels.conf", "Listed:0:0:0:0:0:0:0:1\n"}};
    RunResult run = runNightjar(options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.find(channel(1, "Listed") + channel(2, "Two")),
              std::string(documentHead).size())
        << run.out;
    EXPECT_EQ(countOf(run.out, "<channel "), 2u);
    EXPECT_EQ(countOf(run.out, "<programme "), 4u);
}

// A section of one titled event padded to nearly 4 KiB with descriptors that
// write nothing (private_data_specifier). It is section 0 of a table of two
// whose section 1 never comes: a pipe of them never has its schedule complete,
// and is read to its end.
Bytes paddedEventSection(uint16_t serviceId, uint16_t eventId) {
    EventFixture event;
    event.eventId = eventId;
    event.descriptors = shortEvent("eng", bytesOf("Padded"), {});
    for (int i = 0; i < 15; ++i)
        append(event.descriptors, descriptor(0x5F, Bytes(255, 0)));
    SectionFixture header;
    header.serviceId = serviceId;
    header.lastSectionNumber = 1;
    header.segmentLastSectionNumber = 1;
    return eitSection(header, {event});
}

// An SDT that never completes holds nothing back: after 17 MiB of sections
// its last names still count, and a service whose programmes come at the very
// end has its element, from a pipe as from a file.
TEST(ServiceNamesRun, AnSdtThatNeverCompletesStillNamesEveryService) {
    Bytes first = sdtStream({sdtSection({.lastSectionNumber = 1}, {named(1, "One")})});
    std::vector<Bytes> sections;
    size_t sectionBytes = 0;
    for (uint16_t i = 0; sectionBytes < (size_t{17} << 20); ++i) {
        sections.push_back(paddedEventSection(1, i));
        sectionBytes += sections.back().size();
    }
    TsMuxOptions late;
    late.pid = 0x11;
    late.firstCounter = 1;
    Bytes rest = muxSections(
        {sdtSection({.sectionNumber = 1, .lastSectionNumber = 1}, {named(2, "Two")})}, late);
    TsMuxOptions lateEvents;
    lateEvents.firstCounter = static_cast<uint8_t>(muxSections(sections).size() / 188 % 16);
    Bytes lateEvent = muxSections({titledEventSection(2, 1, "Late")}, lateEvents);
    Bytes stream = concat({first, muxSections(sections), rest, lateEvent});
    for (bool pipe : {true, false}) {
        SCOPED_TRACE(pipe ? "pipe" : "file");
        RunOptions options;
        options.args = {"-i", "-", "-s"};
        options.input = stream;
        options.inputIsFile = !pipe;
        RunResult run = runNightjar(options);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(countOf(run.out, "<programme "), sections.size() + 1);
        EXPECT_EQ(run.out.find(channel(1, "One") + channel(2, "Two")),
                  std::string(documentHead).size());
        EXPECT_EQ(countOf(run.out, "<channel "), 2u);
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(channelsComeFirst(run.out));
    }
}

TEST(ServiceNamesRun, TheFrenchRecordingNamesEveryServiceWithProgrammes) {
    std::string path = capturesDir + "/fr-dttv-2019.ts";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no recording in " << capturesDir;
    // One element for each of the 31 services with programmes, the SDT's other
    // 11 (data and radio services) left out, from a file as from a pipe: the
    // list is written at the end, when every service with programmes is known.
    struct Case {
        bool pipe;
        size_t channels;
    };
    for (const Case& c : {Case{false, 31}, Case{true, 31}}) {
        SCOPED_TRACE(c.pipe ? "pipe" : "file");
        RunOptions options;
        options.args = {"-i", c.pipe ? "-" : path, "-s", "-d"};
        if (c.pipe) options.input = bytesOf(readFile(path));
        RunResult run = runNightjar(options);
        ASSERT_EQ(run.status, 0);
        EXPECT_EQ(countOf(run.out, "<channel "), c.channels);
        EXPECT_TRUE(channelsComeFirst(run.out));
        // Every programme's channel has its element.
        std::set<std::string> channels, programmeChannels;
        for (size_t at = run.out.find("<channel id=\""); at != std::string::npos;
             at = run.out.find("<channel id=\"", at + 1))
            channels.insert(run.out.substr(at + 13, run.out.find('"', at + 13) - at - 13));
        for (size_t at = run.out.find("<programme channel=\""); at != std::string::npos;
             at = run.out.find("<programme channel=\"", at + 1))
            programmeChannels.insert(run.out.substr(at + 20, run.out.find('"', at + 20) - at - 20));
        EXPECT_EQ(programmeChannels.size(), 31u);
        for (const std::string& id : programmeChannels)
            EXPECT_EQ(channels.count(id), 1u) << id;
        // The five services of the actual transport stream come first.
        EXPECT_EQ(
            run.out.find("<channel id=\"1025.dvb.guide\">\n\t<display-name>M6</display-name>"),
            std::string(documentHead).size());
    }
}

// What XMLTV's own tools make of the guide: tv_validate_file finds nothing amiss,
// and tv_grep finds a named service's programmes by its channel name.
TEST(ServiceNamesRun, XmltvToolsAcceptTheNamedGuide) {
    std::string path = capturesDir + "/fr-dttv-2019.ts";
    if (!std::filesystem::exists(path)) GTEST_SKIP() << "no recording in " << capturesDir;
    if (std::system("command -v tv_grep >/dev/null 2>&1 && command -v tv_validate_file >/dev/null "
                    "2>&1") != 0)
        GTEST_SKIP() << "xmltv-util (tv_grep, tv_validate_file) is not installed";
    std::string dir = makeTempDir();
    std::string command =
        "cd " + dir + " && " NIGHTJAR_BINARY " -s -d -i " + path + " | grep -v '<crid' > guide.xml";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string dtd = "/usr/share/xmltv/xmltv.dtd";
    std::string validate = "cd " + dir + " && tv_validate_file " +
                           (std::filesystem::exists(dtd) ? "--dtd-file " + dtd + " " : "") +
                           "guide.xml > report.txt 2>&1";
    std::system(validate.c_str());
    std::string report = readFile(dir + "/report.txt");
    EXPECT_EQ(report, "Validated ok.\n");
    std::string grep = "cd " + dir + " && tv_grep --channel-name Arte guide.xml > arte.xml";
    ASSERT_EQ(std::system(grep.c_str()), 0);
    std::string arte = readFile(dir + "/arte.xml");
    EXPECT_GT(countOf(arte, "<programme "), 0u);
    EXPECT_EQ(countOf(arte, "<programme "), countOf(arte, "channel=\"1031.dvb.guide\""));
    std::filesystem::remove_all(dir);
}

// ---- a demux device -----------------------------------------------------------

// Two filters on the device: the EIT, and the SDT of both tables. The programmes
// that came before the SDT wait, and the channels come first.
TEST(ServiceNamesDemux, TheSdtFilterNamesTheChannelsBeforeTheProgrammes) {
    StandInOptions options;
    options.args = {"-i", standInDemuxPath, "-t", "1"};
    Bytes sdt = sdtSection({}, {named(1, "One")});
    Bytes other = sdtSection({.tableId = 0x46, .transportStreamId = 2}, {named(2, "Two")});
    options.feed = {{0, titledEventSection(1, 1, "First")},
                    {50, titledEventSection(2, 1, "Second")},
                    {50, sdt, 0x11},
                    {10, other, 0x11},
                    {10, sdt, 0x11},
                    {50, titledEventSection(1, 2, "Third")}};
    options.awaitFilterMs = 2000; // the SDT's filter starts after the event filter
    StandInResult result = runWithStandIn(options);
    EXPECT_EQ(result.run.status, 0);
    EXPECT_EQ(filterLines(result, 0x12), std::vector<std::string>{filterLine(0x12, 0, 0)});
    EXPECT_EQ(filterLines(result, 0x11), std::vector<std::string>{filterLine(0x11, 0x42, 0xFB)});
    std::string channels = channel(1, "One") + channel(2, "Two");
    EXPECT_EQ(result.run.out.find(channels), std::string(documentHead).size()) << result.run.out;
    EXPECT_EQ(countOf(result.run.out, "<programme "), 3u);
    EXPECT_TRUE(channelsComeFirst(result.run.out));
}

// Two networks' SDTs of other transport streams with one transport_stream_id,
// in versions of their own: both settle on their first round, so the run ends
// with its schedule complete as soon as the carousel's first section comes
// round (a device's complete schedule also needs the SDT settled), not by the
// timer. The services with programmes are the SDT's, named by it, in the
// order of their service_id.
TEST(ServiceNamesDemux, TwoNetworksWithOneTransportStreamIdSettleAtOnce) {
    auto other = [](uint16_t network, uint8_t number) {
        return otherNetworkSdt(network, network == 1 ? 3 : 7, number,
                               namedService(serviceOfNetwork(network, number), "N"));
    };
    auto event = [](uint16_t network, uint8_t number) {
        uint16_t service = serviceOfNetwork(network, number);
        return titledEventSection(service, 1, "Event " + std::to_string(service));
    };
    StandInOptions options;
    options.args = {"-i", standInDemuxPath, "-t", "2"};
    for (uint8_t number : {0, 1})
        for (uint16_t network : {1, 2})
            options.feed.push_back({options.feed.empty() ? 0 : 50, event(network, number)});
    for (int round = 0; round < 2; ++round)
        for (uint8_t number : {0, 1})
            for (uint16_t network : {1, 2})
                options.feed.push_back({50, other(network, number), 0x11});
    options.feed.push_back({50, event(1, 0)}); // the first section comes round
    options.watchdogMs = 30000;
    options.awaitFilterMs = 2000; // the SDT's filter starts after the event filter
    StandInResult result = runWithStandIn(options);
    EXPECT_EQ(result.run.status, 0);
    std::string channels =
        channel(10, "N") + channel(11, "N") + channel(20, "N") + channel(21, "N");
    EXPECT_EQ(result.run.out.find(channels), std::string(documentHead).size()) << result.run.out;
    EXPECT_EQ(countOf(result.run.out, "<channel "), 4u);
    EXPECT_EQ(countOf(result.run.out, "<programme "), 4u);
    static const std::regex complete("\nSchedule complete after [0-9]+ s\n");
    EXPECT_TRUE(std::regex_search(result.run.err, complete)) << result.run.err;
    EXPECT_EQ(result.run.err.find("timeout"), std::string::npos) << result.run.err;
}

// Sections 0 and 1 of a table of three whose last section never comes.
Bytes partOfThree(uint8_t number, uint16_t eventId, const std::string& title) {
    SectionFixture header;
    header.sectionNumber = number;
    header.lastSectionNumber = 2;
    return titledEventSection(header, eventId, title);
}

// A device whose SDT never comes gives the guide by the timer's rules alone,
// its channel named by its service_id: nothing waits ten seconds for the
// names any more.
TEST(ServiceNamesDemux, ADeviceWithoutAnSdtGivesTheGuideByTheTimer) {
    StandInOptions options;
    options.args = {"-i", standInDemuxPath, "-t", "2"};
    options.feed = {{0, partOfThree(0, 1, "First")}, {100, partOfThree(1, 2, "Second")}};
    options.watchdogMs = 30000;
    timespec start{}, end{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    StandInResult result = runWithStandIn(options);
    clock_gettime(CLOCK_MONOTONIC, &end);
    EXPECT_EQ(result.run.status, 0);
    EXPECT_EQ(countOf(result.run.out, "<programme "), 2u);
    EXPECT_EQ(result.run.out.find(channel(1, "1")), std::string(documentHead).size());
    // The feed's 100 ms and the timer's 2 s: well before the ten seconds of
    // the old wait for the names.
    long long elapsedMs =
        (end.tv_sec - start.tv_sec) * 1000LL + (end.tv_nsec - start.tv_nsec) / 1000000;
    EXPECT_GE(elapsedMs, 2000);
    EXPECT_LT(elapsedMs, 9500);
}

} // namespace
