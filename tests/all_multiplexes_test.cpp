// SPDX-License-Identifier: GPL-2.0-or-later
// Every multiplex of the channel list, end to end on the stand-in card: each
// tuned and read in turn, one that never locks passed over, one that another
// multiplex's EIT made whole skipped, the report and its order, a stop during
// the second multiplex, a busy or missing frontend, and a list without tuning.
#include "helpers/card_helpers.h"
#include "helpers/fixtures.h"
#include "helpers/run_nightjar.h"
#include "helpers/xml_check.h"

#include <csignal>
#include <gtest/gtest.h>
#include <regex>
#include <string>
#include <vector>

namespace {

std::string tzapLine(const std::string& name, uint32_t frequency, uint16_t serviceId) {
    return name + ":" + std::to_string(frequency) +
           ":INVERSION_AUTO:BANDWIDTH_8_MHZ:FEC_2_3:FEC_NONE:QAM_16:TRANSMISSION_MODE_8K:"
           "GUARD_INTERVAL_1_4:HIERARCHY_NONE:257:258:" +
           std::to_string(serviceId) + "\n";
}

// One event section of a service: present/following (0x4E, or 0x4F for another
// transport stream) or its schedule (0x50, 0x60), one titled event.
struct EventOf {
    uint16_t serviceId;
    uint8_t tableId;
    uint16_t streamId;
};

Bytes sectionOf(const EventOf& event) {
    SectionFixture header;
    header.tableId = event.tableId;
    header.serviceId = event.serviceId;
    header.transportStreamId = event.streamId;
    bool other = event.tableId == 0x4F || event.tableId >= 0x60;
    header.lastTableId = event.tableId >= 0x50 ? event.tableId : (other ? 0x4F : 0x4E);
    uint16_t eventId = static_cast<uint16_t>(event.tableId);
    return titledEventSection(header, eventId,
                              "Service " + std::to_string(event.serviceId) + " table " +
                                  std::to_string(event.tableId));
}

// An SDT that settles at once, then the carousel three times round, a section
// every 20 ms; a section on PID 0x1FFF (the signal's number) after the first
// round when asked.
std::vector<FeedRecord> feedOf(const std::vector<EventOf>& carousel, int stopSignal = 0) {
    std::vector<FeedRecord> feed = {{100, settlingSdt(), 0x11}, {0, settlingSdt(), 0x11}};
    for (int round = 0; round < 3; ++round) {
        for (const EventOf& event : carousel)
            feed.push_back({20, sectionOf(event)});
        if (round == 0 && stopSignal != 0)
            feed.push_back({10, Bytes{static_cast<uint8_t>(stopSignal)}, 0x1FFF});
    }
    return feed;
}

constexpr uint32_t muxA = 522000000, muxB = 530000000, muxC = 538000000, muxD = 546000000,
                   muxE = 554000000;

// A carries its own services and, in the tables of other transport streams,
// the whole schedule of E's service; D never locks.
const std::vector<EventOf> carouselA = {{101, 0x4E, 1}, {101, 0x50, 1}, {102, 0x4E, 1},
                                        {102, 0x50, 1}, {501, 0x4F, 5}, {501, 0x60, 5}};
const std::vector<EventOf> carouselB = {{201, 0x4E, 2}, {201, 0x50, 2}};
const std::vector<EventOf> carouselC = {{301, 0x4E, 3}, {301, 0x50, 3}};

// The list names E second: tuned after the multiplexes that no EIT showed yet,
// and then found whole.
std::string fiveMultiplexList() {
    return tzapLine("A1", muxA, 101) + tzapLine("A2", muxA, 102) + tzapLine("E1", muxE, 501) +
           tzapLine("B1", muxB, 201) + tzapLine("C1", muxC, 301) + tzapLine("D1", muxD, 401);
}

CardOptions fiveMultiplexes() {
    CardOptions options;
    options.args = {"--all-multiplexes", "-t", "3", "--lock-timeout", "1"};
    options.files["channels.conf"] = fiveMultiplexList();
    // Each tuning's SDT filter starts just after its event filter: the SDT's
    // first sections wait for it, however slow the machine.
    options.awaitFilterMs = 2000;
    options.multiplexes = {{muxA, 100, feedOf(carouselA)},
                           {muxB, 100, feedOf(carouselB)},
                           {muxC, 100, feedOf(carouselC)},
                           {muxE, 100, feedOf({{501, 0x4E, 5}})}};
    return options;
}

std::vector<std::string> reportLines(const std::string& err) {
    std::vector<std::string> lines;
    std::regex line(R"(\n(mux \d/\d [^\r\n]*))");
    for (std::sregex_iterator at(err.begin(), err.end(), line), end; at != end; ++at)
        if ((*at)[1].str().find("pkts") == std::string::npos) lines.push_back((*at)[1].str());
    return lines;
}

size_t countOf(const std::string& text, const std::string& piece) {
    size_t count = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++count;
    return count;
}

} // namespace

TEST(AllMultiplexes, EveryMultiplexInTurnWithTheReport) {
    if (!NIGHTJAR_HAVE_DVBV5) GTEST_SKIP() << "built without libdvbv5";
    StandInResult result = runOnCard(fiveMultiplexes());
    const RunResult& run = result.run;
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(checkWellFormed(run.out).status, 0) << run.out;
    // Every programme of the multiplexes read, each once.
    for (const char* title :
         {"Service 101 table 78", "Service 101 table 80", "Service 102 table 80",
          "Service 201 table 80", "Service 301 table 80", "Service 501 table 96"})
        EXPECT_EQ(countOf(run.out, title), 1u) << title;
    // E was not tuned: its own feed's event never came.
    EXPECT_EQ(countOf(run.out, "Service 501 table 78"), 0u);
    EXPECT_NE(run.err.find("nightjar: no lock on 546 MHz after 1 s, passed over"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("mux 5/5 554 MHz: every service's schedule came whole from other "
                           "multiplexes, passed over"),
              std::string::npos)
        << run.err;
    std::vector<std::string> report = reportLines(run.err.substr(run.err.rfind("\nmux 1/5")));
    ASSERT_EQ(report.size(), 5u) << run.err;
    EXPECT_TRUE(std::regex_match(
        report[0],
        std::regex(
            R"(mux 1/5 522 MHz: locked after 0\.\d s, \d+ sections, 6 programmes in \d+ s)")))
        << report[0];
    EXPECT_TRUE(
        std::regex_match(report[1], std::regex(R"(mux 2/5 530 MHz: locked .*, 2 programmes .*)")))
        << report[1];
    EXPECT_TRUE(
        std::regex_match(report[2], std::regex(R"(mux 3/5 538 MHz: locked .*, 2 programmes .*)")))
        << report[2];
    EXPECT_TRUE(
        std::regex_match(report[3], std::regex(R"(mux 4/5 546 MHz: no lock after 1\.\d s)")))
        << report[3];
    EXPECT_EQ(report[4], "mux 5/5 554 MHz: passed over, whole from the others' EIT");
    // The status line names the multiplex; on a standard error that is no
    // terminal each status line is a whole line of its own.
    EXPECT_NE(run.err.find("\nmux 2/5 530 MHz: "), std::string::npos);
    // The tunings, in that order, on one frontend opened once.
    std::vector<std::string> tunes = traceLines(result, "frontend 0 tune ");
    ASSERT_EQ(tunes.size(), 4u);
    EXPECT_EQ(tunes[0], "frontend 0 tune 522000000 system 3");
    EXPECT_EQ(tunes[3], "frontend 0 tune 546000000 system 3");
    EXPECT_EQ(traceLines(result, "frontend 0 open").size(), 1u);
    EXPECT_EQ(traceLines(result, "frontend 0 closed").size(), 1u);
}

// A stop during the second multiplex ends it: the document is closed with the
// first multiplex's guide and what the second gave.
TEST(AllMultiplexes, AStopDuringTheSecondMultiplexWritesWhatCame) {
    if (!NIGHTJAR_HAVE_DVBV5) GTEST_SKIP() << "built without libdvbv5";
    CardOptions options = fiveMultiplexes();
    options.multiplexes[1].feed = feedOf(carouselB, SIGTERM);
    StandInResult result = runOnCard(options);
    const RunResult& run = result.run;
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(checkWellFormed(run.out).status, 0) << run.out;
    EXPECT_NE(run.out.find("Service 102 table 80"), std::string::npos);
    EXPECT_NE(run.out.find("Service 201 table 80"), std::string::npos);
    EXPECT_EQ(run.out.find("Service 301"), std::string::npos);
    EXPECT_EQ(traceLines(result, "frontend 0 tune ").size(), 2u);
    EXPECT_NE(run.err.find("mux 3/5 538 MHz: not reached"), std::string::npos) << run.err;
}

TEST(AllMultiplexes, ABusyOrMissingFrontendEndsTheRun) {
    if (!NIGHTJAR_HAVE_DVBV5) GTEST_SKIP() << "built without libdvbv5";
    CardOptions busy = fiveMultiplexes();
    busy.held = "0";
    RunResult held = runOnCard(busy).run;
    EXPECT_EQ(held.status, 1);
    EXPECT_EQ(held.out, "");
    EXPECT_NE(held.err.find("nightjar: /dev/dvb/adapter0/frontend0 is busy: another program "
                            "tunes that card"),
              std::string::npos)
        << held.err;
    CardOptions missing = fiveMultiplexes();
    missing.args.push_back("--adapter");
    missing.args.push_back("3");
    RunResult absent = runOnCard(missing).run;
    EXPECT_EQ(absent.status, 1);
    EXPECT_EQ(absent.out, "");
    EXPECT_NE(absent.err.find("nightjar: no DVB frontend /dev/dvb/adapter3/frontend0"),
              std::string::npos)
        << absent.err;
}

TEST(AllMultiplexes, AListWithoutTuningParametersIsRefused) {
    if (!NIGHTJAR_HAVE_DVBV5) GTEST_SKIP() << "built without libdvbv5";
    CardOptions options = fiveMultiplexes();
    options.files["channels.conf"] = "[One]\n\tSERVICE_ID = 101\n";
    RunResult run = runOnCard(options).run;
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("nightjar: channels.conf carries no tuning parameters: "
                           "--all-multiplexes needs a channel list in a layout that carries "
                           "them: dvbv5-scan's (dvbv5), w_scan's or VDR's, or that of czap, "
                           "tzap, szap or azap"),
              std::string::npos)
        << run.err;
}

// Two adapters at once: each takes the next multiplex; every programme comes
// once into the one document, and each multiplex has its report line.
TEST(AllMultiplexes, TwoAdaptersShareTheMultiplexes) {
    if (!NIGHTJAR_HAVE_DVBV5) GTEST_SKIP() << "built without libdvbv5";
    CardOptions options = fiveMultiplexes();
    options.adapters = "0,1";
    options.args.push_back("--adapter");
    options.args.push_back("0,1");
    StandInResult result = runOnCard(options);
    const RunResult& run = result.run;
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(checkWellFormed(run.out).status, 0) << run.out;
    for (const char* title :
         {"Service 101 table 80", "Service 102 table 80", "Service 201 table 80",
          "Service 301 table 80", "Service 501 table 96"})
        EXPECT_EQ(countOf(run.out, title), 1u) << title;
    EXPECT_FALSE(traceLines(result, "frontend 0 tune ").empty());
    EXPECT_FALSE(traceLines(result, "frontend 1 tune ").empty());
    // Every multiplex tuned once, on one adapter or the other: E too, since it
    // was handed out beside A, before A's EIT made it whole.
    std::vector<std::string> tunes = traceLines(result, "frontend 0 tune ");
    for (const std::string& line : traceLines(result, "frontend 1 tune "))
        tunes.push_back(line);
    EXPECT_EQ(tunes.size(), 5u);
    for (uint32_t frequency : {muxA, muxB, muxC, muxD, muxE}) {
        size_t found = 0;
        for (const std::string& line : tunes)
            found += line.find(" tune " + std::to_string(frequency) + " ") != std::string::npos;
        EXPECT_EQ(found, 1u) << frequency;
    }
    EXPECT_NE(run.err.find("nightjar: no lock on 546 MHz after 1 s, passed over"),
              std::string::npos)
        << run.err;
    std::vector<std::string> report = reportLines(run.err.substr(run.err.rfind("\nmux 1/5")));
    ASSERT_EQ(report.size(), 5u) << run.err;
    EXPECT_EQ(countOf(run.err, ": locked after "), 4u) << run.err;
    EXPECT_NE(run.err.find("mux 1/5 522 MHz: locked after 0."), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("mux 2/5 554 MHz: locked after 0."), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("mux 5/5 546 MHz: no lock after 1."), std::string::npos) << run.err;
}

// The grabber takes the same run from its configuration's keys.
TEST(AllMultiplexes, TheGrabberTunesFromItsConfiguration) {
    if (!NIGHTJAR_HAVE_DVBV5) GTEST_SKIP() << "built without libdvbv5";
    CardOptions options = fiveMultiplexes();
    options.program = NIGHTJAR_BUILD_DIR "/tv_grab_zz_nightjar";
    options.args = {"--config-file", "grabber.conf"};
    options.files["grabber.conf"] =
        "all-multiplexes = yes\nadapters = 0\nlock-timeout = 1\ntimeout = 3\n";
    RunResult run = runOnCard(options).run;
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* title :
         {"Service 101 table 80", "Service 201 table 80", "Service 301 table 80"})
        EXPECT_EQ(countOf(run.out, title), 1u) << title;
    EXPECT_NE(run.err.find("tv_grab_zz_nightjar: no lock on 546 MHz after 1 s, passed over"),
              std::string::npos)
        << run.err;
}
