// SPDX-License-Identifier: GPL-2.0-or-later
// Recorded transport streams: a recording is told from a section stream by its
// first bytes, the sections on PID 0x12 are reassembled whatever the packets do,
// and the document is the one the same sections give as a section stream.
#include "driver/run_state.h"
#include "helpers/capture.h"
#include "helpers/fixtures.h"
#include "helpers/run_nightjar.h"
#include "helpers/test_run.h"
#include "helpers/ts_mux.h"
#include "input/section_reader.h"
#include "input/ts_input.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <sys/wait.h>

namespace {

const std::string capturesDir = NIGHTJAR_SOURCE_DIR "/tests/data/captures";
const char* const channelsConf = "Un:1:2:3:4:5:6:7:1\nDeux:1:2:3:4:5:6:7:2\n";

// An EIT section of events with titles and texts of textBytes bytes each.
Bytes eventsSection(uint16_t serviceId, uint8_t tableId, uint8_t sectionNumber, int events,
                    size_t textBytes) {
    SectionFixture header;
    header.tableId = tableId;
    header.lastTableId = tableId;
    header.serviceId = serviceId;
    header.sectionNumber = sectionNumber;
    header.lastSectionNumber = 7;
    header.segmentLastSectionNumber = 7;
    std::vector<EventFixture> list;
    for (int i = 0; i < events; ++i) {
        EventFixture event;
        event.eventId = static_cast<uint16_t>(sectionNumber * 100 + i + 1);
        std::string title = "Programme " + std::to_string(serviceId) + "." +
                            std::to_string(sectionNumber) + "." + std::to_string(i);
        event.descriptors = shortEvent("fra", bytesOf(title), Bytes(textBytes, 'a' + (i % 26)));
        list.push_back(event);
    }
    return eitSection(header, list);
}

Bytes withBadCrc(Bytes section) {
    section[section.size() - 1] ^= 0x01;
    return section;
}

// Sections of every size that matters: within one packet, across two, across
// many, the largest there is, and one whose CRC fails.
std::vector<Bytes> sampleSections() {
    return {
        eventsSection(1, 0x4E, 0, 1, 10),             // 40-odd bytes
        eventsSection(1, 0x50, 1, 2, 100),            // two packets
        eventsSection(2, 0x4E, 2, 1, 20),             // one packet
        eventsSection(2, 0x50, 3, 8, 150),            // eight packets
        withBadCrc(eventsSection(1, 0x51, 4, 1, 30)), // counted as a CRC error
        rawSection(0x70, Bytes(4089, 0)),             // 4096 bytes, writes nothing
        eventsSection(3, 0x4F, 5, 3, 40),             // service without a channel
        eventsSection(2, 0x51, 6, 1, 5),
    };
}

// The index of the first packet of section k when every section starts a
// packet of its own and no packet carries an adaptation field.
int firstPacketOf(const std::vector<Bytes>& sections, size_t k) {
    int index = 0;
    for (size_t i = 0; i < k; ++i) {
        size_t size = sections[i].size();
        index += 1;
        if (size > 183) index += static_cast<int>((size - 183 + 184 - 1) / 184);
    }
    return index;
}

std::vector<Bytes> without(std::vector<Bytes> sections, size_t k) {
    sections.erase(sections.begin() + static_cast<long>(k));
    return sections;
}

RunResult runOn(const Bytes& input, const std::vector<std::string>& extra = {}, bool pipe = false) {
    RunOptions options;
    options.args = {"-i", "-"};
    options.args.insert(options.args.end(), extra.begin(), extra.end());
    options.input = input;
    options.inputIsFile = !pipe;
    options.files = {{"channels.conf", channelsConf}};
    return runNightjar(options);
}

// The transport stream gives the document and standard error of the matching
// section stream, and then the trouble lines. extra: arguments of both runs;
// tsExtra: of the transport stream's run alone.
void expectSameAsSections(const Bytes& ts, const std::vector<Bytes>& sections,
                          const std::string& trouble, const std::vector<std::string>& extra = {},
                          bool pipe = false, const std::vector<std::string>& tsExtra = {}) {
    std::vector<std::string> tsArgs = extra;
    tsArgs.insert(tsArgs.end(), tsExtra.begin(), tsExtra.end());
    RunResult fromTs = runOn(ts, tsArgs, pipe);
    RunResult fromSections = runOn(sectionStreamOf(sections), extra, pipe);
    EXPECT_EQ(fromTs.status, 0);
    EXPECT_EQ(fromSections.status, 0);
    EXPECT_NE(fromSections.out.find("<programme "), std::string::npos);
    EXPECT_EQ(fromTs.out, fromSections.out);
    EXPECT_EQ(fromTs.err, fromSections.err + trouble);
    // The EIT sections carried on PIDs 0x1012 and 0x0112 are never read.
    EXPECT_EQ(fromTs.out.find("30583.dvb.guide"), std::string::npos);
}

struct MuxCase {
    const char* name;
    TsMuxOptions options;
    std::vector<Bytes> expected; // the matching section stream; empty: every section
    std::string trouble;
};

TsMuxOptions muxOptions(std::function<void(TsMuxOptions&)> set) {
    TsMuxOptions options;
    set(options);
    return options;
}

TEST(TransportStream, GivesTheDocumentOfTheSectionStream) {
    const std::vector<Bytes> sections = sampleSections();
    const int inEight = firstPacketOf(sections, 3); // the section of eight packets
    const std::vector<MuxCase> cases = {
        {"sections split across packets", {}, {}, ""},
        {"several sections in one packet, pointer_field not 0",
         muxOptions([](TsMuxOptions& o) { o.backToBack = true; }),
         {},
         ""},
        {"the recording begins inside a section",
         muxOptions([](TsMuxOptions& o) { o.leadingTail = Bytes(50, 0x4E); }),
         {},
         ""},
        {"a long tail before the first section",
         muxOptions([](TsMuxOptions& o) {
             o.leadingTail = Bytes(400, 0x47);
             o.backToBack = true;
         }),
         {},
         ""},
        {"adaptation fields and stuffing",
         muxOptions([](TsMuxOptions& o) {
             o.adaptationEvery = 2;
             o.adaptationBytes = 7;
             o.adaptationOnlyEvery = 3;
         }),
         {},
         ""},
        {"adaptation fields between sections back to back",
         muxOptions([](TsMuxOptions& o) {
             o.backToBack = true;
             o.adaptationEvery = 3;
             o.adaptationBytes = 0;
             o.adaptationOnlyEvery = 2;
         }),
         {},
         ""},
        {"other PIDs interleaved",
         muxOptions([](TsMuxOptions& o) { o.otherPacketsBetween = 3; }),
         {},
         ""},
        {"192-byte packets",
         muxOptions([](TsMuxOptions& o) {
             o.packetSize = 192;
             o.backToBack = true;
             o.otherPacketsBetween = 2;
         }),
         {},
         ""},
        {"204-byte packets",
         muxOptions([](TsMuxOptions& o) {
             o.packetSize = 204;
             o.backToBack = true;
             o.otherPacketsBetween = 2;
         }),
         {},
         ""},
        {"duplicate packets are no gap",
         muxOptions([inEight](TsMuxOptions& o) {
             o.duplicated = {0, inEight, inEight + 4};
             o.firstCounter = 14;
         }),
         {},
         ""},
        {"a continuity gap drops the section in assembly", muxOptions([inEight](TsMuxOptions& o) {
             o.dropped = {inEight + 3};
             o.otherPacketsBetween = 1;
         }),
         without(sections, 3),
         "Transport stream: 1 continuity gaps on PID 0x12, 1 sections in assembly dropped\n"},
        {"a continuity gap between sections drops the next one",
         muxOptions([inEight](TsMuxOptions& o) { o.dropped = {inEight}; }), without(sections, 3),
         "Transport stream: 1 continuity gaps on PID 0x12, 0 sections in assembly dropped\n"},
        {"transport_error_indicator drops the packet and the section in assembly",
         muxOptions([inEight](TsMuxOptions& o) { o.damaged = {inEight + 2}; }),
         without(sections, 3),
         "Transport stream: 1 damaged packets on PID 0x12 (transport_error_indicator or bad "
         "lengths), 1 sections in assembly dropped\n"},
    };
    for (const MuxCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Bytes>& expected = c.expected.empty() ? sections : c.expected;
        expectSameAsSections(muxSections(sections, c.options), expected, c.trouble);
    }
}

TEST(TransportStream, StatusLinesCountWhatTheSectionStreamCounts) {
    const std::vector<Bytes> sections = sampleSections();
    RunResult run = runOn(muxSections(sections));
    std::string last = run.err.substr(run.err.rfind("Status: "));
    EXPECT_EQ(last.rfind("Status: 8 pkts, 16 prgms,", 0), 0u);
    EXPECT_NE(last.find(" 1 CRC err "), std::string::npos);
}

TEST(TransportStream, PipesAndForcedReadingGiveTheSameDocument) {
    const std::vector<Bytes> sections = sampleSections();
    TsMuxOptions options;
    options.backToBack = true;
    options.otherPacketsBetween = 5;
    Bytes ts = muxSections(sections, options);
    expectSameAsSections(ts, sections, "", {}, true);
    expectSameAsSections(ts, sections, "", {}, false, {"--input-format=ts"});
    expectSameAsSections(ts, sections, "", {"-s"}, false, {"--input-format", "ts"});
}

TEST(TransportStream, SectionsLongerThan4096BytesAreRefused) {
    std::vector<Bytes> sections = sampleSections();
    Bytes tooLong = concat({{0x50, 0xFF, 0xFE}, Bytes(4094, 0x00)}); // 4097 bytes
    std::vector<Bytes> muxed = sections;
    muxed.insert(muxed.begin() + 2, tooLong);
    for (bool backToBack : {false, true}) {
        SCOPED_TRACE(backToBack);
        TsMuxOptions options;
        options.backToBack = backToBack;
        // Back to back, the sections behind the refused one are lost with it: there
        // is no telling where the next one starts before the next pointer_field.
        std::vector<Bytes> expected = sections;
        expectSameAsSections(muxSections(muxed, options), expected,
                             "Transport stream: 1 sections longer than 4096 bytes refused\n");
    }
}

TEST(TransportStream, SectionCutShortByTheNextIsDroppedAndCounted) {
    std::vector<Bytes> sections = sampleSections();
    Bytes cut = sections[3];
    cut.resize(cut.size() - 200);
    std::vector<Bytes> muxed = sections;
    muxed[3] = cut;
    expectSameAsSections(muxSections(muxed), without(sections, 3),
                         "Transport stream: 1 sections on PID 0x12 cut short by the start of the "
                         "next, dropped\n");
}

TEST(TransportStream, RecordingEndingInsideASection) {
    std::vector<Bytes> sections = sampleSections();
    Bytes ts = muxSections(sections);
    // Three whole packets of the 4096-byte section, and 100 bytes of the fourth: a
    // packet cut by the end is not read.
    size_t inLargest = static_cast<size_t>(firstPacketOf(sections, 5)) * 188;
    ts.resize(inLargest + 3 * 188 + 100);
    std::vector<Bytes> expected(sections.begin(), sections.begin() + 5);
    RunResult run = runOn(ts);
    RunResult reference = runOn(sectionStreamOf(expected));
    EXPECT_EQ(run.out, reference.out);
    EXPECT_EQ(run.err, reference.err + "Input ended inside a section: 551 bytes dropped\n");
}

TEST(TransportStream, SyncLossIsOvercome) {
    const std::vector<Bytes> sections = sampleSections();
    const size_t inEight = static_cast<size_t>(firstPacketOf(sections, 3));
    const size_t at = (inEight + 2) * 188;
    Bytes ts = muxSections(sections);
    struct Case {
        const char* name;
        Bytes stream;
        std::vector<Bytes> expected;
        std::string trouble;
    };
    Bytes junk(100, 0x00);
    junk[10] = 0x47;
    junk[60] = 0x47;
    Bytes inserted = ts;
    inserted.insert(inserted.begin() + static_cast<long>(at), junk.begin(), junk.end());
    Bytes brokenSync = ts;
    brokenSync[at] = 0x46;
    Bytes cutPacket = ts; // a packet of PID 0x12 that lost its last 88 bytes
    cutPacket.erase(cutPacket.begin() + static_cast<long>(at + 100),
                    cutPacket.begin() + static_cast<long>(at + 188));
    const std::string losses =
        "Transport stream: 1 sync losses (the first at byte " + std::to_string(at);
    const std::string gap =
        "Transport stream: 1 continuity gaps on PID 0x12, 1 sections in assembly dropped\n";
    const std::vector<Case> cases = {
        {"bytes between two packets", inserted, sections, losses + "), 100 bytes skipped\n"},
        {"a broken sync byte", brokenSync, without(sections, 3),
         losses + "), 188 bytes skipped\n" + gap},
        {"a packet cut short", cutPacket, without(sections, 3),
         "Transport stream: 1 sync losses (the first at byte " + std::to_string(at + 188) +
             "), 100 bytes skipped\n" + gap},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectSameAsSections(c.stream, c.expected, c.trouble);
        expectSameAsSections(c.stream, c.expected, c.trouble, {"-s"}, true);
    }
}

// Bytes that hold no run of packets: a 0x47 now and then, at no spacing.
Bytes garbageBytes(size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes bytes(count);
    for (uint8_t& byte : bytes)
        byte = static_cast<uint8_t>(random());
    return bytes;
}

// Packets of other PIDs in the given size, the second of them damaged through
// and through (its time code and Reed-Solomon bytes too).
Bytes damagedPacketsBefore(size_t packetSize) {
    Bytes lead;
    for (int i = 0; i < 3; ++i) {
        Bytes packet = framedPacket(otherPidPacket(i), packetSize, static_cast<uint32_t>(i));
        if (i == 1) packet.assign(packet.size(), 0x00);
        append(lead, packet);
    }
    return lead;
}

// A recording whose first run of packets lies further on is read from there, told
// from its first bytes as when forced, and the bytes before the run are a sync loss.
TEST(TransportStream, BytesBeforeTheFirstRunAreASyncLoss) {
    const std::vector<Bytes> sections = sampleSections();
    struct Case {
        const char* name;
        Bytes lead;
        size_t packetSize;
        size_t skipped; // the run begins there
    };
    Bytes fourSyncBytes = garbageBytes(1000, 4);
    for (size_t k = 0; k < 4; ++k)
        fourSyncBytes[10 + k * 188] = 0x47;
    const std::vector<Case> cases = {
        {"zeros", Bytes(500, 0x00), 188, 500},
        {"garbage before 188-byte packets", garbageBytes(3000, 5), 188, 3000},
        {"garbage before 192-byte packets", garbageBytes(3000, 6), 192, 3004},
        {"garbage before 204-byte packets", garbageBytes(3000, 7), 204, 3000},
        {"four sync bytes at packet spacing in garbage", fourSyncBytes, 188, 1000},
        {"a damaged 188-byte packet", damagedPacketsBefore(188), 188, 2 * 188},
        {"a damaged 192-byte packet", damagedPacketsBefore(192), 192, 2 * 192 + 4},
        {"a damaged 204-byte packet", damagedPacketsBefore(204), 204, 2 * 204},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TsMuxOptions options;
        options.packetSize = c.packetSize;
        options.otherPacketsBetween = 2;
        Bytes ts = concat({c.lead, muxSections(sections, options)});
        const std::string trouble = "Transport stream: 1 sync losses (the first at byte 0), " +
                                    std::to_string(c.skipped) + " bytes skipped\n";
        expectSameAsSections(ts, sections, trouble);
        expectSameAsSections(ts, sections, trouble, {"-s"}, true);
        expectSameAsSections(ts, sections, trouble, {}, false, {"--input-format=ts"});
    }
}

// A run of packets is looked for in the first 64 KiB only: beyond, the input is
// read as sections, as when forced; --input-format=ts still finds it.
TEST(TransportStream, RunBeyondTheFirst64KiBIsNotLookedFor) {
    const std::vector<Bytes> sections = sampleSections();
    const size_t lastFits = (1 << 16) - 4 * 188 - 1; // the fifth sync byte at 65535
    for (size_t lead : {lastFits, lastFits + 1}) {
        SCOPED_TRACE(lead);
        Bytes ts = concat({Bytes(lead, 0x00), muxSections(sections)});
        const std::string trouble = "Transport stream: 1 sync losses (the first at byte 0), " +
                                    std::to_string(lead) + " bytes skipped\n";
        if (lead == lastFits) {
            expectSameAsSections(ts, sections, trouble);
            continue;
        }
        RunResult automatic = runOn(ts);
        RunResult forced = runOn(ts, {"--input-format=sections"});
        // Read as sections, the stream stops at its first byte: no EIT section.
        EXPECT_EQ(automatic.status, 1);
        EXPECT_EQ(forced.status, 1);
        EXPECT_EQ(automatic.out, forced.out);
        EXPECT_EQ(withLastStatusLineOnly(automatic.err), withLastStatusLineOnly(forced.err));
        EXPECT_NE(automatic.err.find("Stopped reading at byte 0: table_id 0x00"),
                  std::string::npos);
        expectSameAsSections(ts, sections, trouble, {}, false, {"--input-format=ts"});
    }
}

// A section stream whose first section is damaged holds no run of packets: it
// is read as sections, from a file and from a pipe, and loses that section only.
TEST(TransportStream, SectionStreamWithADamagedFirstSectionIsReadAsSections) {
    std::vector<Bytes> sections = sampleSections();
    sections[0] = withBadCrc(sections[0]);
    Bytes stream = sectionStreamOf(sections);
    for (bool pipe : {false, true}) {
        SCOPED_TRACE(pipe);
        RunResult automatic = runOn(stream, {}, pipe);
        RunResult forced = runOn(stream, {"--input-format=sections"}, pipe);
        EXPECT_NE(automatic.out.find("<programme "), std::string::npos);
        EXPECT_EQ(automatic.out, forced.out);
        EXPECT_EQ(withLastStatusLineOnly(automatic.err), withLastStatusLineOnly(forced.err));
        EXPECT_NE(automatic.err.find("Status: 8 pkts, 15 prgms,"), std::string::npos);
        EXPECT_EQ(automatic.err.find("Transport stream"), std::string::npos);
    }
}

// Runs nightjar -s on standard input fed by a pipe in pieces, with a pause before
// each piece after the first; the document and standard error.
RunResult runOnSlowPipe(const std::vector<Bytes>& pieces, const std::string& args) {
    std::string dir = makeTempDir();
    writeFile(dir + "/channels.conf", bytesOf(channelsConf));
    std::string feed = "(";
    for (size_t i = 0; i < pieces.size(); ++i) {
        std::string name = "piece" + std::to_string(i);
        writeFile(dir + "/" + name, pieces[i]);
        feed += (i == 0 ? "cat " : "; sleep 0.2; cat ") + name;
    }
    std::string command = "cd " + dir + " && " + feed + ") | TZ=UTC " NIGHTJAR_BINARY " -s -i - " +
                          args + " > out 2> err";
    RunResult result;
    int status = system(command.c_str());
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = readFile(dir + "/out");
    result.err = readFile(dir + "/err");
    std::filesystem::remove_all(dir);
    return result;
}

// From a live pipe, the first bytes may come before those that tell: a recording
// whose first run lies beyond them and a section stream whose first section is
// damaged are waited for, and read as from a file.
TEST(TransportStream, SlowPipeIsToldWhenTheBytesHaveCome) {
    std::vector<Bytes> sections = sampleSections();
    TsMuxOptions options;
    options.otherPacketsBetween = 2;
    Bytes recording = concat({damagedPacketsBefore(188), muxSections(sections, options)});
    sections[0] = withBadCrc(sections[0]);
    Bytes damagedFirst = sectionStreamOf(sections);
    for (const Bytes& stream : {recording, damagedFirst}) {
        // The first piece ends before the run: the second packet's place.
        std::vector<Bytes> pieces = {
            Bytes(stream.begin(), stream.begin() + 300),
            Bytes(stream.begin() + 300, stream.begin() + 700),
            Bytes(stream.begin() + 700, stream.end()),
        };
        RunResult piped = runOnSlowPipe(pieces, "");
        RunResult fromFile = runOn(stream, {"-s"});
        EXPECT_EQ(piped.status, 0);
        EXPECT_NE(piped.out.find("<programme "), std::string::npos);
        EXPECT_EQ(piped.out, fromFile.out);
        EXPECT_EQ(withLastStatusLineOnly(piped.err), withLastStatusLineOnly(fromFile.err));
    }
}

TEST(TransportStream, ForcedReadingOfASectionStreamFindsNoPackets) {
    Bytes stream = sectionStreamOf(sampleSections());
    RunResult run = runOn(stream, {"--input-format=ts", "-s"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "Transport stream: no packets found in " + std::to_string(stream.size()) +
                           " bytes\nnightjar: standard input holds no EIT section\n");
}

// Sections of table 0x47 of 188 bytes each put a sync byte every 188 bytes, and
// so do their 0x47 payload bytes, at every offset of the first packet; a 0x47
// byte in the next section's fields (a BCD minute of 47, say) can complete a
// run of five. Four, five and eight such sections are all read as sections, as
// the same stream forced to sections is, since the first section's CRC is sound.
TEST(TransportStream, SectionStreamStartingWithTableId0x47IsReadAsSections) {
    std::vector<Bytes> sections = sampleSections();
    for (size_t count : {size_t{4}, size_t{5}, size_t{8}}) {
        SCOPED_TRACE(count);
        std::vector<Bytes> all(count, rawSection(0x47, Bytes(181, 0x47)));
        ASSERT_EQ(all[0].size(), 188u);
        all.insert(all.end(), sections.begin(), sections.end());
        Bytes stream = sectionStreamOf(all);
        RunResult automatic = runOn(stream);
        RunResult forced = runOn(stream, {"--input-format=sections"});
        EXPECT_NE(automatic.out.find("<programme "), std::string::npos);
        EXPECT_EQ(automatic.out, forced.out);
        EXPECT_EQ(withLastStatusLineOnly(automatic.err), withLastStatusLineOnly(forced.err));
        std::string status = "Status: " + std::to_string(count + sections.size()) + " pkts,";
        EXPECT_NE(automatic.err.find(status), std::string::npos);
        EXPECT_EQ(automatic.err.find("Transport stream"), std::string::npos);
    }
    // A single section of table 0x47, from a pipe.
    Bytes one = sectionStreamOf({rawSection(0x47, Bytes(20, 0x47)), sections[0]});
    RunResult piped = runOn(one, {}, true);
    EXPECT_NE(piped.err.find("Status: 2 pkts, 1 prgms,"), std::string::npos);
    EXPECT_EQ(piped.err.find("Transport stream"), std::string::npos);
}

// Where the first section's CRC is not sound, five such sections do read as a
// transport stream; forcing keeps them sections.
TEST(TransportStream, ForcedSectionsReadARecordingAsSections) {
    std::vector<Bytes> all(5, rawSection(0x47, Bytes(181, 0x47)));
    all[0][10] ^= 0x01;
    all.push_back(sampleSections()[0]);
    RunResult automatic = runOn(sectionStreamOf(all));
    EXPECT_EQ(automatic.err.find("prgms"), std::string::npos) << automatic.err;
    RunResult run = runOn(sectionStreamOf(all), {"--input-format=sections"});
    EXPECT_NE(run.err.find("Status: 6 pkts, 1 prgms, 0 updates, 0 invalid, 1 CRC err"),
              std::string::npos)
        << run.err;
}

TEST(TransportStream, BadInputFormatIsRefused) {
    for (const char* value : {"--input-format=mpeg", "--input-format="}) {
        SCOPED_TRACE(value);
        RunResult run = runOn({}, {value});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        std::string name = std::string(value).substr(15);
        EXPECT_EQ(run.err.rfind("nightjar: Invalid input format " + name +
                                    " (auto, sections or ts)\nUsage: nightjar ",
                                0),
                  0u);
    }
    RunResult missing = runOn({}, {"--input-format"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("Usage: nightjar "), std::string::npos);
}

// A character device on standard input (here /dev/null) delivers sections, as a
// demux does: forcing a transport stream is refused with a note.
TEST(TransportStream, CharacterDeviceIsReadAsSections) {
    std::string dir = makeTempDir();
    std::string command = "cd " + dir +
                          " && TZ=UTC " NIGHTJAR_BINARY
                          " -s -i - --input-format=ts < /dev/null 2>&1 > /dev/null";
    ShellResult run = runShell(command);
    std::string err = run.out;
    // /dev/null gives no section: no EIT, no guide.
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(err.find("nightjar: a device delivers sections: --input-format=ts ignored\n"),
              std::string::npos);
    EXPECT_NE(err.find("nightjar: standard input holds no EIT section\n"), std::string::npos);
    EXPECT_EQ(err.find("Transport stream"), std::string::npos);
    std::filesystem::remove_all(dir);
}

// ---- telling the input from its first bytes ----

Bytes packets(size_t count, size_t spacing, size_t lead) {
    Bytes stream(lead, 0x00);
    TsPacketFields fields;
    fields.pid = 0x0100;
    for (size_t i = 0; i < count; ++i)
        append(stream,
               framedPacket(tsPacket(fields, Bytes(184, 0x00)), spacing, static_cast<uint32_t>(i)));
    return stream;
}

// The kind the bytes tell when they are all there is so far.
InputKind detectAtOnce(const Bytes& data, bool ended) {
    InputDetection detection;
    return detectInputKind(data.data(), data.size(), ended, detection);
}

TEST(InputDetection, RunOfFivePacketsAtOneSpacing) {
    struct Case {
        const char* name;
        Bytes data;
        InputKind goingOn; // more bytes may follow
        InputKind ended;   // the input ends here
    };
    Bytes sectionLike = sectionStreamOf(sampleSections());
    Bytes zeros(2000, 0x00);
    Bytes mixedSpacing = concat({packets(3, 188, 0), packets(3, 204, 0)});
    Bytes lookAlikes = sectionStreamOf(std::vector<Bytes>(5, rawSection(0x47, Bytes(181, 0x47))));
    Bytes brokenThird = packets(8, 188, 0);
    brokenThird[2 * 188] = 0x00;
    const Bytes garbage = garbageBytes(3000, 1);
    const size_t lastFits = (1 << 16) - 4 * 188 - 1; // the fifth sync byte at 65535
    Bytes fourOnly = garbageBytes(1000, 2);
    for (size_t k = 0; k < 4; ++k)
        fourOnly[100 + k * 188] = 0x47;
    std::vector<Bytes> sections = sampleSections();
    sections[0] = withBadCrc(sections[0]);
    const Bytes damagedFirst = sectionStreamOf(sections);
    Bytes damagedFirstLong;
    while (damagedFirstLong.size() < (1 << 16))
        append(damagedFirstLong, damagedFirst);
    Bytes body(3000, 0x00);
    for (size_t k = 0; k < 5; ++k)
        body[300 + k * 188] = 0x47;
    const Bytes runInside = rawSection(0x50, body);
    const std::vector<Case> cases = {
        {"188-byte packets", packets(5, 188, 0), InputKind::TransportStream,
         InputKind::TransportStream},
        {"192-byte packets", packets(5, 192, 0), InputKind::TransportStream,
         InputKind::TransportStream},
        {"204-byte packets", packets(5, 204, 0), InputKind::TransportStream,
         InputKind::TransportStream},
        {"187 bytes before the packets", packets(5, 188, 187), InputKind::TransportStream,
         InputKind::TransportStream},
        {"203 bytes before 204-byte packets", packets(5, 204, 203), InputKind::TransportStream,
         InputKind::TransportStream},
        // Neither a sound section nor a run at the start: a run further on, within
        // the first 64 KiB, is a recording that lost sync in its first packets.
        {"188 bytes before 188-byte packets", packets(5, 188, 188), InputKind::TransportStream,
         InputKind::TransportStream},
        {"a broken sync byte in the third packet", brokenThird, InputKind::TransportStream,
         InputKind::TransportStream},
        {"garbage before 192-byte packets", concat({garbage, packets(5, 192, 0)}),
         InputKind::TransportStream, InputKind::TransportStream},
        {"garbage before 204-byte packets", concat({garbage, packets(5, 204, 0)}),
         InputKind::TransportStream, InputKind::TransportStream},
        {"a run that ends at the last of 64 KiB", packets(5, 188, lastFits),
         InputKind::TransportStream, InputKind::TransportStream},
        {"a run that ends one byte beyond 64 KiB", packets(5, 188, lastFits + 1),
         InputKind::Sections, InputKind::Sections},
        {"four sync bytes in garbage", concat({fourOnly, Bytes(2000, 0x00)}), InputKind::Undecided,
         InputKind::Sections},
        {"four packets", packets(4, 188, 0), InputKind::Undecided, InputKind::Sections},
        {"spacing changes", mixedSpacing, InputKind::Undecided, InputKind::Sections},
        {"a section stream", sectionLike, InputKind::Sections, InputKind::Sections},
        // Sync bytes at 188-byte spacing, but the first section's CRC is sound.
        {"five sections of table 0x47", lookAlikes, InputKind::Sections, InputKind::Sections},
        {"zeros", zeros, InputKind::Undecided, InputKind::Sections},
        {"64 KiB of zeros", Bytes(1 << 16, 0x00), InputKind::Sections, InputKind::Sections},
        {"a damaged first section", damagedFirst, InputKind::Undecided, InputKind::Sections},
        {"64 KiB of sections, the first damaged", damagedFirstLong, InputKind::Sections,
         InputKind::Sections},
        // Whole, the first section's sound CRC wins over the run inside it; until
        // it is whole, nothing is decided; damaged or cut by the end, it loses.
        {"a run inside a sound first section", runInside, InputKind::Sections, InputKind::Sections},
        {"a run inside a first section still to come",
         Bytes(runInside.begin(), runInside.begin() + 2000), InputKind::Undecided,
         InputKind::TransportStream},
        {"a run inside a damaged first section", withBadCrc(runInside), InputKind::TransportStream,
         InputKind::TransportStream},
        // A live pipe that delivers one section need not wait for more.
        {"one sound section", sampleSections()[0], InputKind::Sections, InputKind::Sections},
        {"one section with a bad CRC", withBadCrc(sampleSections()[0]), InputKind::Undecided,
         InputKind::Sections},
        {"a few bytes", Bytes{0x47, 0x00}, InputKind::Undecided, InputKind::Sections},
        {"nothing", Bytes{}, InputKind::Undecided, InputKind::Sections},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(detectAtOnce(c.data, false), c.goingOn);
        EXPECT_EQ(detectAtOnce(c.data, true), c.ended);
    }
    // A packet cut by the start of the recording.
    Bytes cut = packets(6, 188, 0);
    cut.erase(cut.begin(), cut.begin() + 100);
    EXPECT_EQ(detectAtOnce(cut, true), InputKind::TransportStream);
}

// Bytes that come a piece at a time, as from a live pipe: each answer, from what
// the calls before settled, is the one that the bytes held so far give at once,
// so nothing is decided before the bytes that decide it have come.
TEST(InputDetection, BytesThatComeInPiecesAreToldAsWhenHeldAtOnce) {
    struct Case {
        const char* name;
        Bytes data;
        InputKind told;
        std::vector<size_t> pieces;
    };
    Bytes brokenThird = packets(20, 188, 0);
    brokenThird[2 * 188] = 0x00;
    std::vector<Bytes> sections = sampleSections();
    sections[0] = withBadCrc(sections[0]);
    const std::vector<size_t> small = {1, 7, 188, 1000};
    const std::vector<size_t> large = {188, 1000, 4096};
    const std::vector<Case> cases = {
        {"a broken sync byte in the third packet", brokenThird, InputKind::TransportStream, small},
        {"garbage before 192-byte packets", concat({garbageBytes(2500, 3), packets(8, 192, 0)}),
         InputKind::TransportStream, small},
        {"a damaged first section", sectionStreamOf(sections), InputKind::Sections, large},
        {"a run at the end of 64 KiB", packets(5, 188, (1 << 16) - 4 * 188 - 1),
         InputKind::TransportStream, large},
        {"a run beyond 64 KiB", packets(5, 188, 1 << 16), InputKind::Sections, large},
    };
    for (const Case& c : cases) {
        for (size_t piece : c.pieces) {
            SCOPED_TRACE(std::string(c.name) + " in pieces of " + std::to_string(piece));
            InputDetection detection;
            InputKind told = InputKind::Undecided;
            size_t held = 0;
            while (told == InputKind::Undecided && held < c.data.size()) {
                held = std::min(held + piece, c.data.size());
                told = detectInputKind(c.data.data(), held, false, detection);
                Bytes sofar(c.data.begin(), c.data.begin() + static_cast<long>(held));
                ASSERT_EQ(told, detectAtOnce(sofar, false)) << held;
            }
            if (told == InputKind::Undecided)
                told = detectInputKind(c.data.data(), held, true, detection);
            EXPECT_EQ(told, c.told);
        }
    }
}

// ---- in-process reading, fed as reads would deliver it ----

struct Reading {
    std::string out;
    std::string err;
    RunCounters counters;
};

Reading readInProcess(const Bytes& stream, bool transport, size_t piece) {
    RunState& run = freshRun();
    RunContext& context = run.context;
    context.settings.inputPath = nullptr;
    context.settings.timeoutSeconds = 0;
    SectionReader& reader = run.reader;
    CapturedOutput output = captureRun([&] {
        bool going = true;
        for (size_t at = 0; at < stream.size() && going; at += piece) {
            size_t count = std::min(piece, stream.size() - at);
            going = transport
                        ? feedTransportBytes(context, reader.transport, stream.data() + at, count)
                        : feedSectionBytes(context, reader, stream.data() + at, count);
        }
        if (transport)
            endTransportStream(context, reader.transport, reader.end);
        else
            endSectionFraming(context, reader);
        reportReaderStop(reader);
    });
    return Reading{output.out, output.err, context.counters};
}

void expectSameReading(const Reading& ts, const Reading& sections) {
    EXPECT_EQ(ts.out, sections.out);
    EXPECT_EQ(withLastStatusLineOnly(ts.err), withLastStatusLineOnly(sections.err));
    EXPECT_EQ(ts.counters.sectionCount, sections.counters.sectionCount);
    EXPECT_EQ(ts.counters.programmeCount, sections.counters.programmeCount);
    EXPECT_EQ(ts.counters.crcErrorCount, sections.counters.crcErrorCount);
}

TEST(TransportStreamReading, SectionsAreTakenWhateverTheReadsCut) {
    const std::vector<Bytes> sections = sampleSections();
    Reading reference = readInProcess(sectionStreamOf(sections), false, 1 << 20);
    EXPECT_EQ(reference.counters.sectionCount, 8);
    for (size_t packetSize : {size_t{188}, size_t{192}, size_t{204}}) {
        TsMuxOptions options;
        options.packetSize = packetSize;
        options.backToBack = true;
        options.otherPacketsBetween = 1;
        Bytes ts = muxSections(sections, options);
        for (size_t piece : {size_t{1}, size_t{7}, size_t{188}, size_t{1000}, ts.size()}) {
            SCOPED_TRACE(std::to_string(packetSize) + " in pieces of " + std::to_string(piece));
            expectSameReading(readInProcess(ts, true, piece), reference);
        }
    }
}

// A section header split over two packets in every way: the first section's
// size moves the second one's start over the end of the first packet.
TEST(TransportStreamReading, HeadersSplitAcrossPackets) {
    for (size_t firstSize = 170; firstSize <= 195; ++firstSize) {
        SCOPED_TRACE(firstSize);
        std::vector<Bytes> sections = {rawSection(0x70, Bytes(firstSize - 7, 0x00)),
                                       eventsSection(1, 0x4E, 0, 1, 10),
                                       eventsSection(2, 0x4E, 0, 2, 90)};
        TsMuxOptions options;
        options.backToBack = true;
        Reading reference = readInProcess(sectionStreamOf(sections), false, 1 << 20);
        Reading reading = readInProcess(muxSections(sections, options), true, 1 << 20);
        expectSameReading(reading, reference);
        EXPECT_EQ(reading.counters.sectionCount, 3);
    }
}

TEST(TransportStreamReading, BadLengthsInAPacketAreDamage) {
    // The first section fills packets 0 and 1, the second packet 2.
    const std::vector<Bytes> sections = {eventsSection(1, 0x4E, 0, 2, 120),
                                         eventsSection(2, 0x4E, 0, 1, 10)};
    Bytes ts = muxSections(sections);
    ASSERT_EQ(ts.size(), 3u * 188);
    struct Edit {
        size_t at;
        uint8_t value;
    };
    struct Case {
        const char* name;
        std::vector<Edit> edits;
        int sections;
        int dropped;
    };
    const std::vector<Case> cases = {
        {"adaptation_field_length past the packet", {{188 + 3, 0x31}, {188 + 4, 184}}, 1, 1},
        {"pointer_field past the payload", {{2 * 188 + 4, 184}}, 1, 0},
        {"a unit start without payload", {{2 * 188 + 3, 0x32}, {2 * 188 + 4, 183}}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes broken = ts;
        for (const Edit& edit : c.edits)
            broken[edit.at] = edit.value;
        Reading reading = readInProcess(broken, true, 1 << 20);
        EXPECT_EQ(reading.counters.sectionCount, c.sections);
        EXPECT_EQ(currentRun().reader.transport.events.trouble.damagedPackets, 1);
        EXPECT_EQ(currentRun().reader.transport.events.trouble.damageDrops, c.dropped);
        EXPECT_EQ(currentRun().reader.transport.events.trouble.continuityGaps, 0);
    }
}

// ---- the real recording ----

TEST(TransportStream, RealRecordingGivesTheProgrammesOfItsSections) {
    const std::string tsPath = capturesDir + "/fr-dttv-2019.ts";
    const std::string eitPath = capturesDir + "/fr-dttv-2019.eit";
    if (!std::filesystem::exists(tsPath) || !std::filesystem::exists(eitPath))
        GTEST_SKIP() << "no recording in " << capturesDir << "";
    Bytes ts = bytesOf(readFile(tsPath));
    Bytes eit = bytesOf(readFile(eitPath));
    RunResult fromSections = runOn(eit, {"-d"});
    ASSERT_EQ(fromSections.status, 0);
    ASSERT_NE(fromSections.out.find("<programme "), std::string::npos);
    const std::string cutShort =
        "Transport stream: 27 sections on PID 0x12 cut short by the start of the next, dropped\n";
    // The 27 sections cut short are dropped before they are counted; the one with
    // a bad CRC is counted as a section and as a CRC error.
    std::string sectionsEnd = fromSections.err.substr(fromSections.err.rfind("Status: "));
    std::string sectionsStatus = sectionsEnd.substr(0, sectionsEnd.find('\n') + 1);
    const std::string report = "Schedule (actual): 5 services, 95 of 95 sections\n"
                               "Schedule (other): 26 services, 52 of 52 sections\n";
    EXPECT_EQ(sectionsEnd.substr(sectionsStatus.size()), report);
    // The recording's SDT of the other transport streams flags 38 services for
    // schedules that the recording does not carry: they count as missing.
    const std::string tsReport =
        "Schedule (actual): 5 services, 95 of 95 sections\n"
        "Schedule (other): 26 services, 52 of 90 sections\n"
        "  Most missing: service 769 of TS 3 (1), service 770 of TS 3 (1), service 771 of TS 3 "
        "(1), service 772 of TS 3 (1), service 777 of TS 3 (1)\n"
        "  Awaiting: the schedule of service 769 of TS 3, flagged in the SDT, not met\n"
        "  Awaiting: the schedule of service 770 of TS 3, flagged in the SDT, not met\n"
        "  Awaiting: the schedule of service 771 of TS 3, flagged in the SDT, not met\n"
        "  Awaiting: the schedule of service 772 of TS 3, flagged in the SDT, not met\n"
        "  Awaiting: the schedule of service 777 of TS 3, flagged in the SDT, not met\n"
        "  Awaiting: 37 more\n";
    const std::string sectionsHead = "Status: 1438 pkts, ";
    const std::string sectionsTail = " 0 CRC err 100% of the schedule\n";
    ASSERT_EQ(sectionsStatus.rfind(sectionsHead, 0), 0u);
    ASSERT_EQ(sectionsStatus.substr(sectionsStatus.size() - sectionsTail.size()), sectionsTail);
    std::string middle = sectionsStatus.substr(
        sectionsHead.size(), sectionsStatus.size() - sectionsHead.size() - sectionsTail.size());
    // The recording's 70 SDT sections are counted too. The section stream has no
    // clock: against the system clock its events of 2019 lie outside the date
    // window, but -d writes them, so none counts as invalid; the recording's own
    // clock holds them inside the window.
    std::string tsMiddle = middle;
    ASSERT_NE(tsMiddle.find("346 prgms, 21 updates, 0 invalid,"), std::string::npos) << middle;
    std::string tsEnd =
        "Status: 1509 pkts, " + tsMiddle + " 1 CRC err 79% of the schedule\n" + tsReport;
    struct Case {
        const char* name;
        Bytes stream;
        std::vector<std::string> extra;
        bool pipe;
    };
    Bytes m2ts;
    Bytes withReedSolomon;
    for (size_t at = 0; at + 188 <= ts.size(); at += 188) {
        Bytes packet(ts.begin() + static_cast<long>(at), ts.begin() + static_cast<long>(at + 188));
        append(m2ts, framedPacket(packet, 192, static_cast<uint32_t>(at / 188)));
        append(withReedSolomon, framedPacket(packet, 204, static_cast<uint32_t>(at / 188)));
    }
    const std::vector<Case> cases = {
        {"a file", ts, {"-d"}, false},
        {"forced", ts, {"-d", "--input-format=ts"}, false},
        {"as 192-byte packets", m2ts, {"-d"}, false},
        {"as 204-byte packets", withReedSolomon, {"-d"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult run = runOn(c.stream, c.extra, c.pipe);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(programmesByChannel(run.out), programmesByChannel(fromSections.out));
        EXPECT_EQ(run.err.substr(run.err.rfind("Status: ")), tsEnd + cutShort);
    }
    RunResult silent = runOn(ts, {"-d", "-s"});
    EXPECT_EQ(programmesByChannel(silent.out), programmesByChannel(fromSections.out));
    EXPECT_EQ(silent.err, cutShort);
    // From a pipe, with the document in a file: the runner feeds standard input
    // in one blocking write, so nothing it must read may fill a pipe meanwhile.
    RunOptions piped;
    piped.workDir = makeTempDir();
    piped.args = {"-d", "-s", "-i", "-", "-f", "guide.xml"};
    piped.input = ts;
    piped.files = {{"channels.conf", channelsConf}};
    RunResult fromPipe = runNightjar(piped);
    EXPECT_EQ(fromPipe.status, 0);
    // The schedules that the SDT flags and the recording lacks never come, so no
    // complete schedule ends the live run: the pipe is read whole.
    EXPECT_EQ(fromPipe.err, cutShort);
    EXPECT_EQ(programmesByChannel(readFile(piped.workDir + "/guide.xml")),
              programmesByChannel(fromSections.out));
    std::filesystem::remove_all(piped.workDir);
}

// The third packet's sync byte set to 0: the first run of packets begins at the
// fourth, and the three before it (service information) are skipped as a sync
// loss; the programmes are those of the undamaged recording.
TEST(TransportStream, RealRecordingWithADamagedThirdPacket) {
    const std::string tsPath = capturesDir + "/fr-dttv-2019.ts";
    if (!std::filesystem::exists(tsPath)) GTEST_SKIP() << "no recording in " << capturesDir << "";
    Bytes ts = bytesOf(readFile(tsPath));
    Bytes damaged = ts;
    damaged[376] = 0x00;
    const std::string cutShort =
        "Transport stream: 27 sections on PID 0x12 cut short by the start of the next, dropped\n";
    const std::string syncLoss =
        "Transport stream: 1 sync losses (the first at byte 0), 564 bytes skipped\n";
    RunResult undamaged = runOn(ts, {"-d"});
    ASSERT_EQ(undamaged.status, 0);
    ASSERT_NE(undamaged.out.find("<programme "), std::string::npos);
    std::string statusEnd = undamaged.err.substr(undamaged.err.rfind("Status: "));
    ASSERT_EQ(statusEnd.substr(statusEnd.size() - cutShort.size()), cutShort);
    statusEnd.resize(statusEnd.size() - cutShort.size());
    // The packets skipped carry two SDT sections, which are not counted: the 11
    // services they name are named by their service_id instead, and the 15
    // services of other transport streams that they flag for a schedule the
    // recording lacks are not expected, so less of the schedule is missing.
    RunResult run = runOn(damaged, {"-d"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(programmesByChannel(run.out), programmesByChannel(undamaged.out));
    auto replace = [&statusEnd](const std::string& from, const std::string& to) {
        size_t at = statusEnd.find(from);
        ASSERT_NE(at, std::string::npos) << from << " in " << statusEnd;
        statusEnd.replace(at, from.size(), to);
    };
    replace("1509 pkts", "1507 pkts");
    replace(" 79% of the schedule", " 86% of the schedule");
    std::string awaited;
    for (const char* service : {"769", "770", "771", "772", "777"})
        awaited += "  Awaiting: the schedule of service " + std::string(service) +
                   " of TS 3, flagged in the SDT, not met\n";
    std::string damagedAwaited;
    for (const char* service :
         {"100 of TS 15", "200 of TS 15", "300 of TS 15", "2050 of TS 8", "2051 of TS 8"})
        damagedAwaited += "  Awaiting: the present/following of service " + std::string(service) +
                          ", flagged in the SDT, not met\n";
    replace("52 of 90 sections\n  Most missing: service 769 of TS 3 (1), service 770 of TS 3 (1), "
            "service 771 of TS 3 (1), service 772 of TS 3 (1), service 777 of TS 3 (1)\n" +
                awaited + "  Awaiting: 37 more\n",
            "52 of 75 sections\n  Most missing: service 100 of TS 15 (1), service 200 of TS 15 "
            "(1), service 300 of TS 15 (1), service 2050 of TS 8 (1), service 2051 of TS 8 (1)\n" +
                damagedAwaited + "  Awaiting: 21 more\n");
    EXPECT_EQ(run.err.substr(run.err.rfind("Status: ")), statusEnd + syncLoss + cutShort);
    for (bool pipe : {false, true}) {
        SCOPED_TRACE(pipe);
        RunResult silent = runOn(damaged, {"-d", "-s"}, pipe);
        EXPECT_EQ(silent.status, 0);
        EXPECT_EQ(programmesByChannel(silent.out), programmesByChannel(undamaged.out));
        EXPECT_EQ(silent.err, syncLoss + cutShort);
    }
    // From a live pipe whose first piece ends after the damaged byte, before the
    // run that follows it is whole.
    RunResult slow = runOnSlowPipe({Bytes(damaged.begin(), damaged.begin() + 400),
                                    Bytes(damaged.begin() + 400, damaged.end())},
                                   "-d");
    EXPECT_EQ(slow.status, 0);
    EXPECT_EQ(programmesByChannel(slow.out), programmesByChannel(undamaged.out));
    EXPECT_EQ(slow.err, syncLoss + cutShort);
}

// ---- the manual page and the installation ----

const std::string manualPage = NIGHTJAR_SOURCE_DIR "/nightjar.1";

TEST(ManualPage, CoversEveryOptionTheFilesAndTheExitStatus) {
    std::string page = readFile(manualPage);
    ASSERT_FALSE(page.empty());
    // Every option of the command line, in the page's escaped form.
    for (const char* option : {".B \\-d",
                               ".B \\-u",
                               ".BR \\-c",
                               ".B \\-n",
                               ".B \\-m",
                               ".B \\-p",
                               ".B \\-s",
                               ".BR \\-h",
                               ".BI \\-t",
                               ".BI \\-o",
                               ".BI \\-f",
                               ".BI \\-i",
                               ".BI \\-e",
                               "\\-\\-help",
                               "\\-\\-timeout=",
                               "\\-\\-chanidents=",
                               ".BI \\-\\-input\\-format=",
                               ".BI \\-\\-max\\-time=",

                               ".BR \\-a",
                               "\\-\\-all\\-multiplexes",
                               ".BI \\-\\-adapter",
                               ".BI \\-\\-lock\\-timeout"}) {
        SCOPED_TRACE(option);
        // A macro line opens an option's entry; the long forms follow inside it.
        std::string needle = option[0] == '.' ? "\n" + std::string(option) : option;
        EXPECT_NE(page.find(needle), std::string::npos);
    }
    for (const char* part : {".SH FILES", ".I channels.conf", ".I chanidents", ".SH EXIT STATUS",
                             ".SH ENVIRONMENT", ".B TZ", ".SH EXAMPLES", ".SH TRANSPORT STREAMS",
                             "nightjar \\-i recording.ts", "\\-f guide.xml"}) {
        SCOPED_TRACE(part);
        EXPECT_NE(page.find(part), std::string::npos);
    }
}

TEST(ManualPage, FormatsWithoutWarnings) {
    if (system("command -v groff > /dev/null 2>&1") != 0) GTEST_SKIP() << "groff is not installed";
    std::string command = "groff -ww -z -man " + manualPage + " 2>&1";
    ShellResult run = runShell(command);
    std::string warnings = run.out;
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(warnings, "");
}

TEST(Installation, PutsTheProgramAndTheManualPageUnderThePrefix) {
    std::string prefix = makeTempDir();
    std::string command =
        "cmake --install " NIGHTJAR_BUILD_DIR " --prefix " + prefix + " > /dev/null 2>&1";
    ASSERT_EQ(system(command.c_str()), 0);
    std::string installedPage;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(prefix))
        if (entry.path().filename() == "nightjar.1") installedPage = entry.path().string();
    EXPECT_NE(installedPage.find("/man1/nightjar.1"), std::string::npos);
    EXPECT_EQ(readFile(installedPage), readFile(manualPage));
    bool program = false;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(prefix))
        if (entry.path().filename() == "nightjar" && entry.is_regular_file()) program = true;
    EXPECT_TRUE(program);
    std::filesystem::remove_all(prefix);
}

} // namespace
