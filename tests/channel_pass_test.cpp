// SPDX-License-Identifier: GPL-2.0-or-later
// Whole runs of the channel list: the names that channels.conf and the SDT
// give a recording, a pipe that gives the document of its file, a recording's
// own clock, the hint of a run that the date window left empty, a stop while
// the document is written out at the end, and the SDT names' own limit.
#include "helpers/fixtures.h"
#include "helpers/run_nightjar.h"
#include "helpers/ts_mux.h"

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string capturesDir = NIGHTJAR_SOURCE_DIR "/tests/data/captures";
const std::string frenchRecording = capturesDir + "/fr-dttv-2019.ts";
const std::string frenchSections = capturesDir + "/fr-dttv-2019.eit";

size_t countOf(const std::string& text, const std::string& piece) {
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}

// Each channel element's identifier and display name.
std::map<std::string, std::string> channelNames(const std::string& document) {
    static const std::regex element(
        "<channel id=\"([^\"]+)\">\n\t<display-name>([^<]*)</display-name>");
    std::map<std::string, std::string> names;
    for (std::sregex_iterator it(document.begin(), document.end(), element), end; it != end; ++it)
        names[(*it)[1].str()] = (*it)[2].str();
    return names;
}

RunResult runFile(const std::string& path, std::vector<std::string> args,
                  std::map<std::string, std::string> files = {}) {
    RunOptions options;
    options.args = std::move(args);
    options.args.insert(options.args.end(), {"-i", path});
    options.files = std::move(files);
    return runNightjar(options);
}

RunResult runPipe(const Bytes& input, std::vector<std::string> args) {
    RunOptions options;
    options.args = std::move(args);
    options.args.insert(options.args.end(), {"-i", "-"});
    options.input = input;
    return runNightjar(options);
}

#define SKIP_WITHOUT_FRENCH_CAPTURES()                                                             \
    if (!std::filesystem::exists(frenchRecording) || !std::filesystem::exists(frenchSections))     \
    GTEST_SKIP() << "no French recording in " << capturesDir

// Two services in channels.conf: they keep the file's names, and the 29 other
// services with programmes get the SDT's, as a run without the file names them.
TEST(ChannelNames, TwoLinesOfChannelsConfBesideTheFrenchRecording) {
    SKIP_WITHOUT_FRENCH_CAPTURES();
    RunResult plain = runFile(frenchRecording, {"-s", "-d"});
    ASSERT_EQ(plain.status, 0);
    std::map<std::string, std::string> broadcast = channelNames(plain.out);
    ASSERT_EQ(broadcast.size(), 31u);
    EXPECT_EQ(broadcast["1031.dvb.guide"], "Arte");
    const std::string conf = "Six:586166000:INVERSION_AUTO:8:FEC_AUTO:QAM_64:120:130:1025\n"
                             "Sept:586166000:INVERSION_AUTO:8:FEC_AUTO:QAM_64:120:130:1031\n";
    RunResult listed = runFile(frenchRecording, {"-s", "-d"}, {{"channels.conf", conf}});
    ASSERT_EQ(listed.status, 0);
    EXPECT_EQ(listed.err.find("No [cst]zap"), std::string::npos) << listed.err;
    std::map<std::string, std::string> names = channelNames(listed.out);
    EXPECT_EQ(names.size(), 31u);
    EXPECT_EQ(names["1025.dvb.guide"], "Six");
    EXPECT_EQ(names["1031.dvb.guide"], "Sept");
    int fromTheSdt = 0;
    for (const auto& [ident, name] : names)
        if (ident != "1025.dvb.guide" && ident != "1031.dvb.guide") {
            EXPECT_EQ(name, broadcast[ident]) << ident;
            fromTheSdt += name == broadcast[ident] && name + ".dvb.guide" != ident;
        }
    EXPECT_EQ(fromTheSdt, 29);
    // The file's order first, then the SDT's.
    EXPECT_EQ(listed.out.find("<channel id=\"1025.dvb.guide\">\n\t<display-name>Six"),
              std::string(documentHead).size());
}

// Standard error with the moment of the date window's hint (the run's own
// clock, to the second) as "NOW": two runs a second apart tell the same.
std::string withHintTimeHidden(const std::string& err) {
    static const std::regex moment("ahead of [0-9]{14} [+-][0-9]{4}\\)");
    return std::regex_replace(err, moment, "ahead of NOW)");
}

// A section stream from a pipe is read to its end and gives the document of
// the file: the same channels, the same programmes.
TEST(ChannelNames, APipeOfTheSectionStreamGivesTheDocumentOfTheFile) {
    SKIP_WITHOUT_FRENCH_CAPTURES();
    Bytes stream = bytesOf(readFile(frenchSections));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-s", "-d"}, std::vector<std::string>{"-s"}}) {
        SCOPED_TRACE(args.size());
        RunResult file = runFile(frenchSections, args);
        RunResult pipe = runPipe(stream, args);
        EXPECT_EQ(pipe.status, 0);
        EXPECT_EQ(pipe.out, file.out);
        EXPECT_EQ(withHintTimeHidden(withLastStatusLineOnly(pipe.err)),
                  withHintTimeHidden(withLastStatusLineOnly(file.err)));
    }
    RunResult file = runFile(frenchSections, {"-s", "-d"});
    EXPECT_EQ(countOf(file.out, "<channel "), 31u);
    EXPECT_EQ(countOf(file.out, "<programme "), 346u);
}

const std::regex hint("([0-9]+) events lie outside the date window \\(a day back to 14 days "
                      "ahead of ([0-9]{14} [+-][0-9]{4})\\); -d writes them\n");

// A recording's first TDT or TOT is "now" for the date window: the French
// recording of January 2019 gives its guide without -d, from a file and from a
// pipe. The section stream of the same sections carries no clock.
TEST(RecordingClock, TheFrenchRecordingGivesItsGuideWithoutDashD) {
    SKIP_WITHOUT_FRENCH_CAPTURES();
    RunResult file = runFile(frenchRecording, {"-s"});
    EXPECT_EQ(file.status, 0);
    EXPECT_EQ(countOf(file.out, "<programme "), 346u);
    EXPECT_EQ(countOf(file.out, "<channel "), 31u);
    EXPECT_FALSE(std::regex_search(file.err, hint)) << file.err;
    RunResult pipe = runPipe(bytesOf(readFile(frenchRecording)), {"-s"});
    EXPECT_EQ(countOf(pipe.out, "<programme "), 346u);
    RunResult sections = runFile(frenchSections, {"-s"});
    EXPECT_EQ(sections.status, 0);
    EXPECT_EQ(countOf(sections.out, "<programme "), 0u);
    EXPECT_EQ(countOf(sections.out, "<channel "), 0u);
    std::smatch found;
    ASSERT_TRUE(std::regex_search(sections.err, found, hint)) << sections.err;
    EXPECT_EQ(found[1].str(), "346");
}

const time_t recordedAt = 1548158400; // 2019-01-22 12:00:00 UTC

// The recording with the section of each of its PID 0x14 packets (a TDT or a
// TOT at the packet's start) replaced by the one given: every packet, or the
// first only.
Bytes withClock(const Bytes& recording, const Bytes& section, bool every) {
    Bytes rewritten = recording;
    for (size_t at = 0; at + 188 <= rewritten.size(); at += 188) {
        uint8_t* packet = rewritten.data() + at;
        uint16_t pid = static_cast<uint16_t>((packet[1] & 0x1F) << 8 | packet[2]);
        bool unitStart = (packet[1] & 0x40) != 0;
        bool payloadOnly = (packet[3] & 0x30) == 0x10;
        if (pid != 0x14 || !unitStart || !payloadOnly || packet[4] != 0) continue;
        Bytes payload = concat({{0x00}, section});
        payload.resize(184, 0xFF);
        std::copy(payload.begin(), payload.end(), packet + 4);
        if (!every) break;
    }
    return rewritten;
}

// A recording's first clock that cannot be its own (the MJD of 0, 1858; 2038;
// a year early; a TOT of 1990 with a sound CRC) is passed over for a later one
// that agrees with its events: the French recording still gives its 346
// programmes without -d. With every clock of the recording so, the start of its
// present event gives "now", and says so.
TEST(RecordingClock, AnImplausibleClockIsPassedOver) {
    SKIP_WITHOUT_FRENCH_CAPTURES();
    const Bytes recording = bytesOf(readFile(frenchRecording));
    const time_t mjdZero = -3506716800; // 1858-11-17 00:00:00 UTC
    struct Case {
        const char* name;
        Bytes section;
    };
    const std::vector<Case> cases = {
        {"a TDT of 1858", tdtSection(mjdZero)},
        {"a TDT of 2038", tdtSection(2147483648)},
        {"a TOT a year early", totSection(recordedAt - 365 * 86400)},
        {"a TOT of 1990", totSection(631152000)},
    };
    const std::string passedOver = "nightjar: the recording's clock (";
    const std::string fromPresent =
        ") does not agree with its events: the date window counts from the start of its "
        "present event, ";
    for (const Case& c : cases) {
        for (bool every : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (every ? ", every clock" : ", the first"));
            RunOptions options;
            options.args = {"-i", "-"};
            options.input = withClock(recording, c.section, every);
            options.inputIsFile = true;
            RunResult run = runNightjar(options);
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(countOf(run.out, "<programme "), 346u);
            EXPECT_FALSE(std::regex_search(run.err, hint)) << run.err;
            EXPECT_EQ(run.err.find(passedOver) != std::string::npos, every) << run.err;
            EXPECT_EQ(run.err.find(fromPresent) != std::string::npos, every) << run.err;
        }
    }
}

// Five titled events of service 1 at the recording's time, more than 14 days
// before any run of these tests.
std::vector<Bytes> pastEvents(const SectionFixture& header = {}) {
    std::vector<Bytes> sections;
    for (uint16_t i = 0; i < 5; ++i) {
        EventFixture event;
        event.eventId = static_cast<uint16_t>(100 + i);
        event.startTime = startTimeOf(recordedAt + 3600 * i);
        event.descriptors = shortEvent("fra", bytesOf("Show " + std::to_string(i)), {});
        sections.push_back(eitSection(header, {event}));
    }
    return sections;
}

Bytes onPid(const std::vector<Bytes>& sections, uint16_t pid) {
    TsMuxOptions options;
    options.pid = pid;
    return muxSections(sections, options);
}

struct ClockCase {
    const char* name;
    std::vector<Bytes> timeSections; // on PID 0x14, after the events
    size_t programmes;
};

// The events come before the first time: the store keeps them, and the date
// window is applied at the end against it. A time whose BCD fields hold
// no time of day is passed over for the next one.
TEST(RecordingClock, SectionsBeforeTheFirstTimeWaitForIt) {
    Bytes badTime = tdtSection(recordedAt);
    badTime[5] = 0x25; // hour 25
    const std::vector<ClockCase> cases = {
        {"a TDT", {tdtSection(recordedAt + 1800)}, 5},
        {"a TOT", {totSection(recordedAt + 1800)}, 5},
        {"a time of no day, then a TOT", {badTime, totSection(recordedAt)}, 5},
        {"no time: the system clock", {}, 0},
    };
    for (const ClockCase& c : cases) {
        Bytes stream = concat({onPid(pastEvents(), 0x12), onPid(c.timeSections, 0x14)});
        for (bool pipe : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (pipe ? ", pipe" : ", file"));
            RunOptions options;
            options.args = {"-s", "-i", "-"};
            options.input = stream;
            options.inputIsFile = !pipe;
            RunResult run = runNightjar(options);
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(countOf(run.out, "<programme "), c.programmes);
            EXPECT_EQ(countOf(run.out, "<channel id=\"1.dvb.guide\">"), c.programmes > 0 ? 1u : 0u);
            std::smatch found;
            EXPECT_EQ(std::regex_search(run.err, found, hint), c.programmes == 0) << run.err;
        }
    }
}

// The hint's time is written as the programme times are, in the zone of TZ;
// a run that writes a programme gives no hint, however many events it left out.
TEST(DateWindowHint, OnlyARunThatWroteNothingSaysWhy) {
    Bytes past = sectionStreamOf(pastEvents());
    RunOptions options;
    options.args = {"-i", "-"};
    options.input = past;
    options.inputIsFile = true;
    options.env = {{"TZ", "Europe/Paris"}};
    time_t before = time(nullptr);
    RunResult run = runNightjar(options);
    time_t after = time(nullptr);
    std::smatch found;
    ASSERT_TRUE(std::regex_search(run.err, found, hint)) << run.err;
    EXPECT_EQ(found[1].str(), "5");
    bool matches = false;
    for (time_t at = before; at <= after; ++at) {
        char text[64];
        setenv("TZ", "Europe/Paris", 1);
        tzset();
        strftime(text, sizeof text, "%Y%m%d%H%M%S %z", localtime(&at));
        matches = matches || found[2].str() == text;
    }
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_TRUE(matches) << found[2].str();
    EXPECT_EQ(countOf(run.out, "<programme "), 0u);
    // One event inside the window, and the hint is gone.
    options.input = concat({past, titledEventSection(2, 1, "Now")});
    RunResult one = runNightjar(options);
    EXPECT_EQ(countOf(one.out, "<programme "), 1u);
    EXPECT_FALSE(std::regex_search(one.err, hint)) << one.err;
    // With -d every event is written.
    options.args = {"-d", "-i", "-"};
    RunResult all = runNightjar(options);
    EXPECT_EQ(countOf(all.out, "<programme "), 6u);
    EXPECT_FALSE(std::regex_search(all.err, hint)) << all.err;
}

// The document goes out at the end of the run into a standard output that
// nobody reads: the writing lets the stop signals through, so a stop ends the
// run through the blocked-output guard, within two seconds, status 1. Each
// event is section 0 of a table of two whose section 1 never comes, of a
// service of its own, so that every section is news, no complete schedule ends
// the run, and only the quiet pipe's -t 2 does, after the last section.
TEST(GuideAtTheEnd, AStopWhileTheDocumentIsWrittenIntoAnUnreadPipe) {
    Bytes stream;
    for (int i = 0; i < 6000; ++i) {
        SectionFixture header;
        header.serviceId = static_cast<uint16_t>(1 + i);
        header.lastSectionNumber = 1;
        header.segmentLastSectionNumber = 1;
        append(stream, titledEventSection(header, static_cast<uint16_t>(i),
                                          "Programme " + std::string(240, 'x')));
    }
    std::string dir = makeTempDir();
    int input[2], output[2];
    ASSERT_EQ(pipe(input), 0);
    ASSERT_EQ(pipe(output), 0);
    int err = open((dir + "/err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t child = startNightjar({input[0], output[1], err}, dir, {"-s", "-t", "2", "-i", "-"});
    ASSERT_GE(child, 0);
    close(input[0]);
    close(output[1]);
    close(err);
    // The sections go in and the pipe stays open: only the timer ends the run.
    fcntl(input[1], F_SETPIPE_SZ, 1 << 20);
    ssize_t written = 0;
    for (size_t at = 0; at < stream.size(); at += static_cast<size_t>(written)) {
        written = write(input[1], stream.data() + at, stream.size() - at);
        ASSERT_GT(written, 0);
    }
    // The timer's 2 s, then the document fills the pipe and the write blocks.
    sleep(5);
    timespec start{}, now{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    kill(child, SIGTERM);
    int status = 0;
    pid_t ended = 0;
    for (int waited = 0; waited < 100 && ended == 0; ++waited) {
        ended = waitpid(child, &status, WNOHANG);
        if (ended == 0) usleep(50 * 1000);
    }
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        ADD_FAILURE() << "the run did not end within 5 s of the stop signal";
    } else {
        EXPECT_LE(now.tv_sec - start.tv_sec, 2);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_NE(readFile(dir + "/err.txt")
                      .find("nightjar: standard output is blocked: the document cannot be "
                            "completed\n"),
                  std::string::npos);
    }
    close(input[1]);
    close(output[0]);
    std::filesystem::remove_all(dir);
}

// 65,536 services named with 252 '&' each would take 87 MB: the SDT's names
// have a limit of their own (serviceNameLimitBytes, 16 MiB), and the names that
// come after it add nothing: their services are named by their service_id.
// The events are section 0 of a table of two whose section 1 never comes, so
// that no complete schedule ends the pipe's run before its end.
TEST(ServiceNameBounds, TheSdtNamesStopAtTheirOwnLimit) {
    SectionFixture header;
    header.lastSectionNumber = 1;
    header.segmentLastSectionNumber = 1;
    std::vector<Bytes> sections;
    const std::string name(252, '&');
    uint16_t serviceId = 0;
    for (int table = 0; serviceId < 65535 && table < 64; ++table)
        for (int number = 0; number < 255 && serviceId < 65535; ++number) {
            std::vector<ServiceFixture> services;
            for (int i = 0; i < 15 && serviceId < 65535; ++i)
                services.push_back({++serviceId, serviceDescriptor({}, bytesOf(name)), 2});
            sections.push_back(sdtSection({.tableId = 0x46,
                                           .transportStreamId = static_cast<uint16_t>(table + 2),
                                           .sectionNumber = static_cast<uint8_t>(number),
                                           .lastSectionNumber = 255},
                                          services));
        }
    // Services met in the first SDT sections, and far past the limit.
    std::vector<Bytes> events;
    for (uint16_t service : {1, 12000, 14000, 20000, 65535}) {
        header.serviceId = service;
        events.push_back(titledEventSection(header, 1, "Show"));
    }
    Bytes stream = concat({onPid(sections, 0x11), onPid(events, 0x12)});
    RunResult run = runPipe(stream, {"-s", "-d"});
    EXPECT_EQ(run.status, 0);
    // Each name is 1260 bytes once escaped: some 13,000 of them fill 16 MiB.
    std::string escaped;
    for (int i = 0; i < 252; ++i)
        escaped += "&amp;";
    std::map<std::string, std::string> names = channelNames(run.out);
    EXPECT_EQ(names, (std::map<std::string, std::string>{{"1.dvb.guide", escaped},
                                                         {"12000.dvb.guide", escaped},
                                                         {"14000.dvb.guide", "14000"},
                                                         {"20000.dvb.guide", "20000"},
                                                         {"65535.dvb.guide", "65535"}}));
    EXPECT_EQ(countOf(run.out, "<channel "), 5u);
    EXPECT_EQ(countOf(run.out, "<programme "), 5u);
}

} // namespace
