// SPDX-License-Identifier: GPL-2.0-or-later
// nightjar under its grabber name, end to end: the answers of the XMLTV grabber
// interface, its refusals, tv_find_grabbers on the installed link, the days
// asked for in two zones, the configuration file and --configure.
#include "driver/guide_document.h"
#include "grabber/grabber.h"
#include "helpers/demux_helpers.h"
#include "helpers/fixtures.h"
#include "helpers/run_nightjar.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <sys/stat.h>

namespace {

// The link that the build makes beside the program.
const std::string grabber = NIGHTJAR_BUILD_DIR "/tv_grab_zz_nightjar";

RunResult runGrabber(RunOptions options) {
    options.program = grabber;
    return runNightjar(options);
}

RunResult runGrabber(const std::vector<std::string>& args) {
    RunOptions options;
    options.args = args;
    return runGrabber(options);
}

const std::string usage =
    "Usage: tv_grab_zz_nightjar [--config-file FILE] [--output FILE] [--days N] [--offset N] "
    "[--quiet]\n"
    "       tv_grab_zz_nightjar --configure [--config-file FILE]\n"
    "       tv_grab_zz_nightjar --description | --capabilities | --version | --help\n\n"
    "\t--config-file FILE - the configuration\n"
    "\t                     (default ~/.xmltv/tv_grab_zz_nightjar.conf)\n"
    "\t--configure - write a commented configuration file with the defaults\n"
    "\t--output FILE - write the guide to FILE instead of stdout\n"
    "\t--days N - only programmes that start within N days (1 to 3650)\n"
    "\t--offset N - starting N days after today (-3650 to 3650, default 0)\n"
    "\t--quiet - no status line and no messages but errors\n\n";

TEST(Grabber, TheBuildMakesTheLinkBesideTheProgram) {
    std::error_code error;
    EXPECT_EQ(std::filesystem::read_symlink(grabber, error), "nightjar") << error.message();
}

// ---- the answers and the refusals ----

// A command line and the text it gives: the answer on standard output, or the
// message before the usage on standard error.
struct GrabberCase {
    std::vector<std::string> args;
    std::string text;
};

void PrintTo(const GrabberCase& c, std::ostream* out) {
    for (const std::string& arg : c.args)
        *out << arg << ' ';
}

using AnswerCase = GrabberCase;

class GrabberAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(GrabberAnswer, IsWrittenToStandardOutputWithStatusZero) {
    const AnswerCase& c = GetParam();
    RunResult run = runGrabber(c.args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, c.text);
    EXPECT_EQ(run.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    Options, GrabberAnswer,
    ::testing::Values(
        AnswerCase{{"--description"},
                   "DVB over-the-air guide (EIT) from a tuned DVB card or a recording\n"},
        AnswerCase{{"--capabilities"}, "baseline\nmanualconfig\n"},
        AnswerCase{{"--version"}, "nightjar " NIGHTJAR_VERSION "\n"}, AnswerCase{{"--help"}, usage},
        // As nightjar's own -h: the usage on standard output.
        AnswerCase{{"-h"}, usage},
        // XMLTV's own grabbers take single-dash long options too.
        AnswerCase{{"-capabilities"}, "baseline\nmanualconfig\n"},
        // The answer comes before the configuration is looked at.
        AnswerCase{{"--config-file", "/nonexistent/x.conf", "--description"},
                   "DVB over-the-air guide (EIT) from a tuned DVB card or a recording\n"}));

// The scanner's own messages name the program by the path it was run under.
using GrabberRefusalCase = GrabberCase;

class GrabberRefusal : public ::testing::TestWithParam<GrabberRefusalCase> {};

TEST_P(GrabberRefusal, GivesMessageUsageAndStatusOne) {
    const GrabberRefusalCase& c = GetParam();
    RunResult run = runGrabber(c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.text + usage);
}

INSTANTIATE_TEST_SUITE_P(
    Options, GrabberRefusal,
    ::testing::Values(
        GrabberRefusalCase{{"--list-channels"},
                           grabber + ": unrecognized option '--list-channels'\n"},
        // nightjar's own options belong to its own name.
        GrabberRefusalCase{{"-i", "-"}, grabber + ": unrecognized option '-i'\n"},
        GrabberRefusalCase{{"--output"}, grabber + ": option '--output' requires an argument\n"},
        GrabberRefusalCase{{"--days", "0"}, "tv_grab_zz_nightjar: Invalid days value\n"},
        GrabberRefusalCase{{"--days", "2x"}, "tv_grab_zz_nightjar: Invalid days value\n"},
        GrabberRefusalCase{{"--days", "3651"}, "tv_grab_zz_nightjar: Invalid days value\n"},
        GrabberRefusalCase{{"--offset", "-3651"}, "tv_grab_zz_nightjar: Invalid offset value\n"},
        GrabberRefusalCase{{"--offset", ""}, "tv_grab_zz_nightjar: Invalid offset value\n"},
        // The input is the configuration's device, never an argument.
        GrabberRefusalCase{{"--quiet", "events.eit"},
                           "tv_grab_zz_nightjar: unexpected argument events.eit\n"}));

TEST(Grabber, UnderItsOwnNameNightjarKnowsNoGrabberOption) {
    RunOptions options;
    options.args = {"--capabilities"};
    RunResult run = runNightjar(options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.substr(0, run.err.find('\n') + 1),
              NIGHTJAR_BINARY ": unrecognized option '--capabilities'\n");
    EXPECT_NE(run.err.find("Usage: nightjar [-d]"), std::string::npos);
}

// ---- tv_find_grabbers on the installed link ----

bool haveCommand(const std::string& name) {
    return runShell("command -v " + name + " > /dev/null 2>&1").status == 0;
}

TEST(Grabber, TvFindGrabbersListsTheInstalledLink) {
    if (!haveCommand("tv_find_grabbers"))
        GTEST_SKIP() << "tv_find_grabbers is not installed (Debian's xmltv-util)";
    std::string prefix = makeTempDir();
    ShellResult install = runShell("cmake --install " NIGHTJAR_BUILD_DIR " --prefix '" + prefix +
                                   "' --component program 2>&1");
    ASSERT_EQ(install.status, 0) << install.out;
    std::string link = prefix + "/bin/tv_grab_zz_nightjar";
    std::error_code error;
    EXPECT_EQ(std::filesystem::read_symlink(link, error), "nightjar") << error.message();

    std::string line =
        link + "|DVB over-the-air guide (EIT) from a tuned DVB card or a recording\n";
    auto find = [&](const std::string& capabilities) {
        return runShell("PATH='" + prefix + "/bin':\"$PATH\" tv_find_grabbers " + capabilities +
                        " 2>/dev/null");
    };
    // Listed by the capabilities it answers...
    ShellResult listed = find("baseline manualconfig");
    EXPECT_EQ(listed.status, 0);
    EXPECT_NE(listed.out.find(line), std::string::npos) << listed.out;
    // ...and left out for one it does not have.
    ShellResult api = find("apiconfig");
    EXPECT_EQ(api.out.find(link), std::string::npos) << api.out;
    std::filesystem::remove_all(prefix);
}

// ---- the days asked for ----

// Runs body with TZ set to zone in this process, and puts the zone back.
template <typename Body> auto inZone(const std::string& zone, Body body) {
    const char* old = getenv("TZ");
    std::string saved = old != nullptr ? old : "";
    setenv("TZ", zone.c_str(), 1);
    tzset();
    auto result = body();
    if (old != nullptr)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    return result;
}

// The instant of the local time hours:minutes on the day that lies days after
// the day of now, in the zone of the process.
time_t localTimeOnDay(time_t now, int days, int hours, int minutes) {
    struct tm date {};
    localtime_r(&now, &date);
    date.tm_mday += days;
    date.tm_hour = hours;
    date.tm_min = minutes;
    date.tm_sec = 0;
    date.tm_isdst = -1;
    return mktime(&date);
}

struct DayEvent {
    const char* title;
    int day; // after today
    int hours;
    int minutes;
    int durationMinutes;
};

// Events over a week, at the edges of the days: the first starts before
// midnight and ends after it, two start at midnight itself. Z and H lie
// outside the date window: the days asked for replace it.
constexpr DayEvent weekEvents[] = {
    {"Z", -3, 12, 0, 60}, {"A", -1, 23, 30, 120}, {"B", 0, 0, 0, 30},
    {"C", 0, 12, 0, 60},  {"D", 1, 0, 0, 60},     {"E", 2, 8, 0, 60},
    {"F", 3, 20, 0, 60},  {"G", 5, 12, 0, 60},    {"H", 16, 12, 0, 60},
};

Bytes weekSection(time_t now) {
    std::vector<EventFixture> events;
    uint16_t eventId = 1;
    for (const DayEvent& e : weekEvents) {
        EventFixture event;
        event.eventId = eventId++;
        event.startTime = startTimeOf(localTimeOnDay(now, e.day, e.hours, e.minutes));
        event.duration = durationOf(e.durationMinutes / 60, e.durationMinutes % 60, 0);
        event.descriptors = shortEvent("eng", bytesOf(e.title), {});
        events.push_back(event);
    }
    SectionFixture header;
    header.tableId = 0x50;
    header.lastTableId = 0x50;
    return eitSection(header, events);
}

// The titles of the guide, in order.
std::string titlesOf(const std::string& document) {
    static const std::regex title("<title[^>]*>([^<]*)</title>");
    std::string titles;
    for (std::sregex_iterator it(document.begin(), document.end(), title), end; it != end; ++it)
        titles += (*it)[1].str();
    return titles;
}

int localDay(time_t now) {
    struct tm date {};
    localtime_r(&now, &date);
    return date.tm_yday;
}

struct DaysCase {
    std::vector<std::string> args;
    std::string titles;
};

void PrintTo(const DaysCase& c, std::ostream* out) {
    for (const std::string& arg : c.args)
        *out << arg << ' ';
}

const DaysCase daysCases[] = {
    {{}, "ABCDEFG"},
    {{"--days", "1"}, "BC"},
    {{"--days", "3"}, "BCDE"},
    {{"--offset", "1"}, "DEFGH"},
    {{"--offset", "1", "--days", "2"}, "DE"},
    {{"--offset", "-1", "--days", "1"}, "A"},
    {{"--offset", "2", "--days", "1"}, "E"},
    {{"--offset", "4", "--days", "1"}, ""},
    {{"-offset", "3", "-days", "3"}, "FG"},
    {{"--offset", "-3", "--days", "1"}, "Z"},
    {{"--offset", "16", "--days", "1"}, "H"},
};

// A zone west of UTC with summer time, and one far east of it: the local day
// differs from the UTC day for part of every day in both.
class GrabberDays : public ::testing::TestWithParam<std::string> {};

TEST_P(GrabberDays, TakeTheProgrammesThatStartInThem) {
    const std::string zone = GetParam();
    for (const DaysCase& c : daysCases) {
        SCOPED_TRACE(::testing::PrintToString(c));
        // Should midnight pass during the run, the days moved under it: once more.
        for (int attempt = 0; attempt < 2; ++attempt) {
            time_t now = time(nullptr);
            Bytes section = inZone(zone, [&] { return weekSection(now); });
            RunOptions options;
            options.args = {"--config-file", "grabber.conf", "--quiet"};
            options.args.insert(options.args.end(), c.args.begin(), c.args.end());
            options.files = {{"grabber.conf", "device = week.eit\n"},
                             {"week.eit", std::string(section.begin(), section.end())}};
            options.env = {{"TZ", zone}};
            RunResult run = runGrabber(options);
            time_t after = time(nullptr);
            if (attempt == 0 && inZone(zone, [&] { return localDay(now) != localDay(after); }))
                continue;
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.err, "");
            EXPECT_EQ(titlesOf(run.out), c.titles) << run.out;
            // The first pass leaves out the events outside the days too: a
            // service with no programme in them has no channel element.
            EXPECT_EQ(run.out.find("<channel ") != std::string::npos, !c.titles.empty()) << run.out;
            break;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Zones, GrabberDays, ::testing::Values("EST5EDT,M3.2.0,M11.1.0", "JST-9"));

// The window itself, on the days of a change of summer time: a day is from
// midnight to midnight, 23 or 25 hours then.
TEST(GrabberDays, RunFromLocalMidnightToLocalMidnight) {
    struct WindowCase {
        time_t now;
        int32_t offset;
        int32_t days;
        time_t start;
        time_t end;
    };
    const time_t open = std::numeric_limits<time_t>::max();
    const WindowCase cases[] = {
        // 2024-03-31 10:00 UTC, the day summer time starts in central Europe.
        {1711879200, 0, 1, 1711839600, 1711922400},
        // The day before: 24 hours, up to the midnight of the short day.
        {1711879200, -1, 1, 1711753200, 1711839600},
        // 2024-10-27 10:00 UTC, the day it ends: 25 hours.
        {1730023200, 0, 1, 1729980000, 1730070000},
        {1730023200, 1, 0, 1730070000, open},
        {1730023200, 0, 7, 1729980000, 1730588400},
    };
    for (const WindowCase& c : cases) {
        SCOPED_TRACE(c.now + c.offset * 1000 + c.days);
        ProgrammeWindow window = inZone("CET-1CEST,M3.5.0,M10.5.0/3",
                                        [&] { return programmeWindowOf(c.now, c.offset, c.days); });
        EXPECT_EQ(window.start, c.start);
        EXPECT_EQ(window.end, c.end);
    }
}

// ---- the configuration file ----

// One titled event an hour from now on service 1, in the given title bytes.
std::string eventStream(const Bytes& title) {
    SectionFixture header;
    EventFixture event;
    event.descriptors = shortEvent("eng", title, {});
    Bytes section = eitSection(header, {event});
    return std::string(section.begin(), section.end());
}

struct ConfigCase {
    const char* name;
    std::string config;
    std::map<std::string, std::string> files; // beside it in the working directory
    std::string expectedInOut;                // a piece of the document
};

void PrintTo(const ConfigCase& c, std::ostream* out) {
    *out << c.name;
}

class GrabberConfig : public ::testing::TestWithParam<ConfigCase> {};

TEST_P(GrabberConfig, KeyReachesTheRun) {
    const ConfigCase& c = GetParam();
    RunOptions options;
    options.args = {"--config-file", "grabber.conf", "--quiet"};
    options.files = c.files;
    options.files["grabber.conf"] = c.config;
    if (!options.files.count("events.eit")) options.files["events.eit"] = eventStream(bytesOf("T"));
    RunResult run = runGrabber(options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find(c.expectedInOut), std::string::npos) << run.out;
}

const std::string channelLine = "Zero:1:2:3:4:5:6:7:1\n";

INSTANTIATE_TEST_SUITE_P(
    Keys, GrabberConfig,
    ::testing::Values(
        ConfigCase{"device", "device = events.eit\n", {}, "<title lang=\"en\">T</title>"},
        // Blanks around the key and the value, comments, empty lines and CR LF
        // line ends change nothing.
        ConfigCase{"layout",
                   "# the guide\r\n\r\n  \tdevice\t=   events.eit  \r\n# end\r\n",
                   {},
                   "<title lang=\"en\">T</title>"},
        ConfigCase{"channels",
                   "device = events.eit\nchannels = my channels.list\n",
                   {{"my channels.list", "One:1:2:3:4:5:6:7:1\n"}, {"channels.conf", channelLine}},
                   "<channel id=\"1.dvb.guide\">\n\t<display-name>One</display-name>"},
        // Without the key, channels.conf of the working directory.
        ConfigCase{"no channels",
                   "device = events.eit\n",
                   {{"channels.conf", channelLine}},
                   "<display-name>Zero</display-name>"},
        // 0xB0 is the degree sign in ISO 6937 and CYRILLIC CAPITAL LETTER A in
        // ISO 8859-5.
        ConfigCase{"encoding",
                   "device = events.eit\nencoding = ISO-8859-5\n",
                   {{"events.eit", eventStream(Bytes{0xB0})}},
                   "<title lang=\"en\">\xD0\x90</title>"},
        ConfigCase{"chanidents",
                   "device = events.eit\nchanidents = map.ids\n",
                   {{"map.ids", "1 first-channel\n"}},
                   "<programme channel=\"first-channel\""},
        // A key given twice: the last one holds.
        ConfigCase{"twice",
                   "device = missing.eit\ndevice = events.eit\n",
                   {},
                   "<title lang=\"en\">T</title>"}));

TEST(GrabberConfig, DeviceDashIsStandardInput) {
    RunOptions options;
    options.args = {"--config-file", "grabber.conf", "--quiet"};
    options.files = {{"grabber.conf", "device = -\n"}};
    Bytes stream = bytesOf(eventStream(bytesOf("Piped")));
    options.input = stream;
    options.inputIsFile = true;
    RunResult run = runGrabber(options);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find(">Piped</title>"), std::string::npos) << run.out;
}

// The timeout of the configuration is the one the demux run arms; --quiet
// leaves out the waiting dots, which a run without it writes.
TEST(GrabberConfig, TimeoutArmsTheTimerAndQuietDropsTheDots) {
    for (bool quiet : {false, true}) {
        SCOPED_TRACE(quiet);
        StandInOptions options;
        options.files = {{"grabber.conf", std::string("device = ") + standInDemuxPath +
                                              "\ntimeout = 2\nchannels = list\n"},
                         {"list", channelLine}};
        options.args = {"--config-file", "grabber.conf"};
        if (quiet) options.args.push_back("--quiet");
        // The data after one empty second; the stop once the timer is armed.
        options.feed = {{1100, bytesOf(eventStream(bytesOf("Live")))}};
        options.signal = SIGTERM;
        options.signalAtMs = 1500;
        std::string dir = makeTempDir();
        RunOptions run = standInRunOptions(options, dir);
        run.program = grabber;
        RunResult result = runNightjar(run);
        std::vector<std::string> trace = standInTrace(dir);
        std::filesystem::remove_all(dir);
        EXPECT_EQ(result.status, 0);
        EXPECT_NE(result.out.find(">Live</title>"), std::string::npos) << result.out;
        EXPECT_NE(std::find(trace.begin(), trace.end(), "alarm 2"), trace.end());
        if (quiet)
            EXPECT_EQ(result.err, "");
        else
            EXPECT_EQ(result.err.substr(0, 2), ".\n") << result.err;
    }
}

const std::string encodingExpected =
    "a character set that iconv knows, named in at most 15 characters";

struct ConfigRefusalCase {
    const char* name;
    std::string config;
    std::string message; // after "tv_grab_zz_nightjar: grabber.conf line N: "
};

void PrintTo(const ConfigRefusalCase& c, std::ostream* out) {
    *out << c.name;
}

class GrabberConfigRefusal : public ::testing::TestWithParam<ConfigRefusalCase> {};

// A refused configuration ends the run before the document and before the
// --output file is touched.
TEST_P(GrabberConfigRefusal, NamesTheLineAndEndsTheRun) {
    const ConfigRefusalCase& c = GetParam();
    RunOptions options;
    options.workDir = makeTempDir();
    options.args = {"--config-file", "grabber.conf", "--output", "guide.xml"};
    options.files = {{"grabber.conf", c.config}, {"guide.xml", "yesterday"}};
    RunResult run = runGrabber(options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "tv_grab_zz_nightjar: grabber.conf " + c.message);
    EXPECT_EQ(readFile(options.workDir + "/guide.xml"), "yesterday");
    std::filesystem::remove_all(options.workDir);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, GrabberConfigRefusal,
    ::testing::Values(
        ConfigRefusalCase{
            "unknown key", "# a comment\ndevice = x\n\nadapter = 1\n",
            "line 4: unknown key \"adapter\"; the keys are device, timeout, "
            "channels, encoding, chanidents, dates, all-multiplexes, adapters, lock-timeout, short-text\n"},
        ConfigRefusalCase{
            "key case", "Device = x\n",
            "line 1: unknown key \"Device\"; the keys are device, timeout, "
            "channels, encoding, chanidents, dates, all-multiplexes, adapters, lock-timeout, short-text\n"},
        ConfigRefusalCase{"all-multiplexes word", "all-multiplexes = 1\n",
                          "line 1: bad value \"1\" for all-multiplexes (yes or no)\n"},
        ConfigRefusalCase{"adapters twice", "adapters = 1,1\n",
                          "line 1: bad value \"1,1\" for adapters (adapter numbers from 0 to "
                          "255 separated by commas, each once)\n"},
        ConfigRefusalCase{"lock-timeout zero", "lock-timeout = 0\n",
                          "line 1: bad value \"0\" for lock-timeout (whole seconds from 1 to "
                          "600)\n"},
        ConfigRefusalCase{"short text place", "device = x\nshort-text = synopsis\n",
                          "line 2: bad value \"synopsis\" for short-text (sub-title, desc or "
                          "auto)\n"},
        ConfigRefusalCase{"timeout word", "device = x\ntimeout = ten\n",
                          "line 2: bad value \"ten\" for timeout (a whole number of seconds "
                          "above 0)\n"},
        ConfigRefusalCase{"timeout zero", "timeout = 0\n",
                          "line 1: bad value \"0\" for timeout (a whole number of seconds "
                          "above 0)\n"},
        ConfigRefusalCase{"timeout comment", "timeout = 10 # seconds\n",
                          "line 1: bad value \"10 # seconds\" for timeout (a whole number of "
                          "seconds above 0)\n"},
        ConfigRefusalCase{"encoding too long", "\n\n\nencoding = ISO-8859-15-EXTENDED\n",
                          "line 4: bad value \"ISO-8859-15-EXTENDED\" for encoding (" +
                              encodingExpected + ")\n"},
        // A name that iconv cannot open is refused here, with its line.
        ConfigRefusalCase{"encoding unknown", "device = x\nencoding = NOSUCHSET\n",
                          "line 2: bad value \"NOSUCHSET\" for encoding (" + encodingExpected +
                              ")\n"},
        ConfigRefusalCase{"timeout negative", "timeout = -5\n",
                          "line 1: bad value \"-5\" for timeout (a whole number of seconds "
                          "above 0)\n"},
        ConfigRefusalCase{"dates", "dates = some\n",
                          "line 1: bad value \"some\" for dates (all, or window)\n"},
        ConfigRefusalCase{"empty device", "device =\n",
                          "line 1: bad value \"\" for device (a demux device or a recording (- "
                          "for standard input))\n"},
        ConfigRefusalCase{"empty channels", "channels = \t\n",
                          "line 1: bad value \"\" for channels (the path of a channel list)\n"},
        ConfigRefusalCase{"no equals", "device /dev/dvb/adapter0/demux0\n",
                          "line 1: not a \"key = value\" line\n"},
        ConfigRefusalCase{"zero byte", std::string("device = a\0b\n", 13),
                          "line 1: a zero byte in the line\n"}));

TEST(GrabberConfig, ANamedFileThatIsMissingEndsTheRun) {
    RunResult run = runGrabber({"--config-file", "nowhere.conf"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "tv_grab_zz_nightjar: Can't read nowhere.conf: no such file\n");
}

TEST(GrabberConfig, AFolderIsNoConfigurationFile) {
    std::string dir = makeTempDir();
    std::filesystem::create_directory(dir + "/grabber.conf");
    RunOptions options;
    options.workDir = dir;
    options.args = {"--config-file", "grabber.conf"};
    RunResult run = runGrabber(options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "tv_grab_zz_nightjar: grabber.conf is not a regular file\n");
    std::filesystem::remove_all(dir);
}

// A configuration is a few lines: a file beyond 64 KiB is none, even of comments.
TEST(GrabberConfig, AFileLargerThan64KiBIsRefused) {
    for (size_t size : {size_t{65536}, size_t{65537}}) {
        SCOPED_TRACE(size);
        std::string config = "device = events.eit\n";
        config += std::string(size - config.size() - 1, '#') + "\n";
        RunOptions options;
        options.args = {"--config-file", "grabber.conf", "--quiet"};
        options.files = {{"grabber.conf", config}, {"events.eit", eventStream(bytesOf("T"))}};
        RunResult run = runGrabber(options);
        if (size == 65536) {
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.err, "tv_grab_zz_nightjar: grabber.conf is larger than 65536 bytes\n");
        }
    }
}

// Without a file in the home folder the defaults hold: the default device.
TEST(GrabberConfig, TheDefaultFileMayBeMissing) {
    std::string home = makeTempDir();
    for (bool quiet : {false, true}) {
        SCOPED_TRACE(quiet);
        StandInOptions options;
        options.demuxPath = "/dev/dvb/adapter0/demux0";
        options.files = {{"channels.conf", channelLine}};
        if (quiet) options.args = {"--quiet"};
        options.feed = {{0, bytesOf(eventStream(bytesOf("Default")))}};
        options.signal = SIGTERM;
        options.signalAtMs = 300;
        std::string dir = makeTempDir();
        RunOptions run = standInRunOptions(options, dir);
        run.program = grabber;
        run.env["HOME"] = home;
        RunResult result = runNightjar(run);
        std::filesystem::remove_all(dir);
        EXPECT_EQ(result.status, 0);
        EXPECT_NE(result.out.find(">Default</title>"), std::string::npos) << result.out;
        std::string note = "tv_grab_zz_nightjar: no " + home +
                           "/.xmltv/tv_grab_zz_nightjar.conf, so the defaults hold (--configure "
                           "writes it)\n";
        if (quiet)
            EXPECT_EQ(result.err, "");
        else
            EXPECT_EQ(result.err.substr(0, note.size()), note);
    }
    std::filesystem::remove_all(home);
}

// ---- --configure ----

TEST(GrabberConfigure, WritesTheDefaultsThatTheGrabberThenReads) {
    std::string home = makeTempDir();
    std::string path = home + "/.xmltv/tv_grab_zz_nightjar.conf";
    RunOptions configure;
    configure.args = {"--configure"};
    configure.env = {{"HOME", home}};
    RunResult made = runGrabber(configure);
    EXPECT_EQ(made.status, 0);
    EXPECT_EQ(made.out, "");
    EXPECT_EQ(made.err, "tv_grab_zz_nightjar: wrote " + path +
                            " with the defaults: edit it to choose the device, the timeout, the "
                            "channel list and the character table\n");
    std::string written = readFile(path);
    for (const char* line :
         {"\ndevice = /dev/dvb/adapter0/demux0\n", "\ntimeout = 10\n",
          "\nchannels = channels.conf\n", "\nencoding = ISO6937\n", "\n# chanidents = chanidents\n",
          "\n# all-multiplexes = yes\n", "\n# adapters = 0\n", "\n# lock-timeout = 5\n"}) {
        SCOPED_TRACE(line);
        EXPECT_NE(written.find(line), std::string::npos) << written;
    }

    // As written: the default device, whose timer is the file's 10 seconds.
    StandInOptions options;
    options.demuxPath = "/dev/dvb/adapter0/demux0";
    options.files = {{"channels.conf", channelLine}};
    options.feed = {{0, bytesOf(eventStream(bytesOf("Configured")))}};
    options.signal = SIGTERM;
    options.signalAtMs = 300;
    std::string dir = makeTempDir();
    RunOptions run = standInRunOptions(options, dir);
    run.program = grabber;
    run.env["HOME"] = home;
    RunResult result = runNightjar(run);
    std::vector<std::string> trace = standInTrace(dir);
    std::filesystem::remove_all(dir);
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.out.find(">Configured</title>"), std::string::npos) << result.out;
    EXPECT_NE(std::find(trace.begin(), trace.end(), "alarm 10"), trace.end());
    EXPECT_EQ(result.err.find("line"), std::string::npos) << result.err;

    // Edited as a user would: another device and a shorter timeout.
    std::string edited =
        std::regex_replace(written, std::regex("\ndevice = [^\n]*"), "\ndevice = events.eit");
    writeFile(path, bytesOf(edited));
    RunOptions grab;
    grab.args = {"--quiet"};
    grab.env = {{"HOME", home}};
    grab.files = {{"events.eit", eventStream(bytesOf("Edited"))}};
    RunResult grabbed = runGrabber(grab);
    EXPECT_EQ(grabbed.status, 0);
    EXPECT_EQ(grabbed.err, "");
    EXPECT_NE(grabbed.out.find(">Edited</title>"), std::string::npos) << grabbed.out;

    // A second --configure leaves the edited file as it is.
    RunResult again = runGrabber(configure);
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err, "tv_grab_zz_nightjar: " + path +
                             " exists already: edit it, or remove it to have a new one written\n");
    EXPECT_EQ(readFile(path), edited);
    std::filesystem::remove_all(home);
}

TEST(GrabberConfigure, WritesTheNamedFileQuietly) {
    std::string dir = makeTempDir();
    RunOptions options;
    options.workDir = dir;
    options.args = {"--quiet", "--configure", "--config-file", "new/grabber.conf"};
    RunResult run = runGrabber(options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_NE(readFile(dir + "/new/grabber.conf").find("\ntimeout = 10\n"), std::string::npos);
    struct stat status {};
    ASSERT_EQ(stat((dir + "/new/grabber.conf").c_str(), &status), 0);
    EXPECT_EQ(
        status.st_mode & 0777, 0666u & ~[] {
            mode_t mask = umask(0);
            umask(mask);
            return mask;
        }());
    std::filesystem::remove_all(dir);
}

TEST(GrabberConfigure, SaysWhyAFileCannotBeWritten) {
    RunResult run = runGrabber({"--configure", "--config-file", "/nonexistent/a/b.conf"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              "tv_grab_zz_nightjar: Can't write file /nonexistent/a/b.conf: No such file or "
              "directory\n");
}

// ---- --output and --quiet ----

TEST(Grabber, OutputWritesTheGuideToTheFileAndQuietSaysNothing) {
    std::string dir = makeTempDir();
    RunOptions options;
    options.workDir = dir;
    options.args = {"--config-file", "grabber.conf", "--output", "guide.xml", "--quiet"};
    options.files = {{"grabber.conf", "device = events.eit\n"},
                     {"events.eit", eventStream(bytesOf("Filed"))}};
    RunResult run = runGrabber(options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    std::string guide = readFile(dir + "/guide.xml");
    EXPECT_EQ(guide.substr(0, std::string(documentHead).size()), documentHead);
    EXPECT_NE(guide.find(">Filed</title>"), std::string::npos) << guide;
    std::filesystem::remove_all(dir);

    // Without --quiet: the status line and the note on the missing channel list.
    options.workDir.clear();
    options.args = {"--config-file", "grabber.conf"};
    RunResult loud = runGrabber(options);
    EXPECT_EQ(loud.status, 0);
    EXPECT_NE(loud.err.find("No [cst]zap channels.conf to produce channel info\n"),
              std::string::npos)
        << loud.err;
    EXPECT_NE(loud.err.find("prgms"), std::string::npos) << loud.err;
}

// The note on a missing channel list names the configured file, which the first
// pass looks for, and --quiet leaves it out.
TEST(Grabber, TheNoteOnAMissingListNamesTheConfiguredFile) {
    RunOptions options;
    options.files = {{"grabber.conf", "device = events.eit\nchannels = my.list\n"},
                     {"channels.conf", channelLine},
                     {"events.eit", eventStream(bytesOf("Listed"))}};
    options.args = {"--config-file", "grabber.conf"};
    RunResult loud = runGrabber(options);
    EXPECT_EQ(loud.status, 0);
    EXPECT_EQ(
        loud.err.rfind(
            "tv_grab_zz_nightjar: channel list my.list: No such file or directory\nStatus: ", 0),
        0u)
        << loud.err;
    EXPECT_NE(loud.out.find("<channel id=\"1.dvb.guide\">\n\t<display-name>1</display-name>"),
              std::string::npos)
        << loud.out;
    options.args.push_back("--quiet");
    RunResult quiet = runGrabber(options);
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
    EXPECT_EQ(quiet.out, loud.out);
}

TEST(Grabber, AnOutputFileThatCannotBeWrittenEndsTheRun) {
    RunOptions options;
    options.args = {"--config-file", "grabber.conf", "--output", "/nonexistent/guide.xml"};
    options.files = {{"grabber.conf", "device = events.eit\n"}};
    RunResult run = runGrabber(options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "tv_grab_zz_nightjar: Can't write file /nonexistent/guide.xml: folder "
                       "/nonexistent: No such file or directory (the new guide is written there "
                       "first, then renamed over the file)\n");
}

// The guide replaces its file by a rename: --output names a regular file or
// none yet, as -f does.
TEST(Grabber, AnOutputThatIsNoRegularFileIsRefused) {
    RunOptions options;
    options.args = {"--config-file", "grabber.conf", "--output", "/dev/null"};
    options.files = {{"grabber.conf", "device = events.eit\n"}};
    RunResult run = runGrabber(options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "tv_grab_zz_nightjar: --output /dev/null: not a regular file\n");
}

TEST(Grabber, TheManualPageHasASectionOnTheGrabberName) {
    std::string page = readFile(NIGHTJAR_SOURCE_DIR "/nightjar.1");
    size_t section = page.find("\n.SH THE GRABBER\n");
    ASSERT_NE(section, std::string::npos);
    std::string text = page.substr(section, page.find("\n.SH ", section + 1) - section);
    for (const char* option : {"\\-\\-description", "\\-\\-capabilities", "\\-\\-version",
                               "\\-\\-help", "\\-\\-config\\-file", "\\-\\-configure",
                               "\\-\\-output", "\\-\\-quiet", "\\-\\-days", "\\-\\-offset"}) {
        SCOPED_TRACE(option);
        EXPECT_NE(text.find(option), std::string::npos);
    }
    for (const char* key :
         {".B device", ".B timeout", ".B channels", ".B encoding", ".B chanidents",
          ".B all\\-multiplexes", ".B adapters", ".B lock\\-timeout"}) {
        SCOPED_TRACE(key);
        EXPECT_NE(text.find(std::string("\n") + key + "\n"), std::string::npos);
    }
}

// ---- the daily units of examples/ ----

const std::string examplesDir = NIGHTJAR_SOURCE_DIR "/examples";

// The value of the unit file's first "KEY=" line.
std::string unitValue(const std::string& unit, const std::string& key) {
    std::smatch found;
    if (!std::regex_search(unit, found, std::regex("(^|\n)" + key + "=([^\n]*)"))) return "";
    return found[2].str();
}

// The service as an installation under /usr writes it from its template.
std::string installedService() {
    return std::regex_replace(readFile(examplesDir + "/nightjar-guide.service.in"),
                              std::regex("@NIGHTJAR_BINDIR@"), "/usr/bin");
}

// The service's command, run as systemd would for a user whose home is home:
// %h is the home folder, the working directory the service's own.
TEST(GrabberUnits, TheServiceWritesTheGuideWhereItSays) {
    std::string unit = installedService();
    std::string home = makeTempDir();
    auto expanded = [&](std::string text) {
        return std::regex_replace(text, std::regex("%h"), home);
    };
    std::string folder = expanded(unitValue(unit, "WorkingDirectory"));
    EXPECT_EQ(folder, home + "/.xmltv");
    std::filesystem::create_directories(folder);
    writeFile(folder + "/tv_grab_zz_nightjar.conf", bytesOf("device = events.eit\n"));
    writeFile(folder + "/events.eit", bytesOf(eventStream(bytesOf("Daily"))));

    std::istringstream words(expanded(unitValue(unit, "ExecStart")));
    std::string program;
    words >> program;
    EXPECT_EQ(program, "/usr/bin/tv_grab_zz_nightjar");
    RunOptions options;
    for (std::string word; words >> word;)
        options.args.push_back(word);
    options.workDir = folder;
    options.env = {{"HOME", home}};
    RunResult run = runGrabber(options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_NE(readFile(folder + "/guide.xml").find(">Daily</title>"), std::string::npos);
    std::filesystem::remove_all(home);
}

TEST(GrabberUnits, PassSystemdAnalyzeVerify) {
    if (!haveCommand("systemd-analyze")) GTEST_SKIP() << "systemd-analyze is not installed";
    // The command must exist for the check: the link of the build stands in. The
    // manual page need not be installed (--man=no).
    std::string dir = makeTempDir();
    for (const char* name : {"nightjar-guide.service", "nightjar-guide.timer"}) {
        std::string unit = std::string(name) == "nightjar-guide.service"
                               ? installedService()
                               : readFile(examplesDir + "/" + name);
        unit = std::regex_replace(unit, std::regex("/usr/bin/tv_grab_zz_nightjar"), grabber);
        writeFile(dir + "/" + name, bytesOf(unit));
    }
    ShellResult verify =
        runShell("systemd-analyze verify --man=no '" + dir + "/nightjar-guide.service' '" + dir +
                 "/nightjar-guide.timer' 2>&1");
    std::filesystem::remove_all(dir);
    if (verify.out.find("Failed to initialize manager") != std::string::npos)
        GTEST_SKIP() << "systemd-analyze cannot run here: " << verify.out;
    EXPECT_EQ(verify.status, 0) << verify.out;
    EXPECT_EQ(verify.out, "");
}

// ---- recordings, the document's contract and the end of the run ----

const std::string capturesDir = NIGHTJAR_SOURCE_DIR "/tests/data/captures";

// The grabber on a configuration of its own in a fresh folder, with TZ=UTC.
RunResult grabWith(const std::string& config, std::vector<std::string> args,
                   std::map<std::string, std::string> files = {}) {
    RunOptions options;
    options.args = {"--config-file", "grabber.conf"};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.files = std::move(files);
    options.files["grabber.conf"] = config;
    return runGrabber(options);
}

size_t count(const std::string& text, const std::string& piece) {
    size_t found = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++found;
    return found;
}

// The recording of 22 January 2019 carries its clock: the days count from it.
// Its 346 events lie on the 22nd (198) and the 23rd (148).
struct RecordingDaysCase {
    std::vector<std::string> args;
    size_t programmes;
    const char* day; // the date of every start, or ""
};

TEST(GrabberRecording, TheDaysCountFromTheRecordingsClockAndQuietSaysNothing) {
    const std::string config = "device = " + capturesDir + "/fr-dttv-2019.ts\n";
    const RecordingDaysCase cases[] = {
        {{}, 346, ""},
        {{"--days", "1"}, 198, "20190122"},
        {{"--offset", "1", "--days", "1"}, 148, "20190123"},
        {{"--offset", "1", "--days", "2"}, 148, "20190123"},
        {{"--offset", "2", "--days", "1"}, 0, ""},
        {{"--offset", "-3", "--days", "1"}, 0, ""},
        {{"--offset", "16"}, 0, ""},
    };
    for (const RecordingDaysCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        std::vector<std::string> args = c.args;
        args.push_back("--quiet");
        RunResult run = grabWith(config, args);
        EXPECT_EQ(run.status, 0);
        // Without --quiet the transport stream's trouble would be reported.
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(count(run.out, "<programme "), c.programmes);
        if (*c.day != 0) {
            EXPECT_EQ(count(run.out, std::string("start=\"") + c.day), c.programmes);
        }
        // Only the channels with a programme in the document are declared.
        std::set<std::string> declared, named;
        static const std::regex channel("<channel id=\"([^\"]+)\">");
        static const std::regex programme("<programme channel=\"([^\"]+)\"");
        for (std::sregex_iterator it(run.out.begin(), run.out.end(), channel), end; it != end; ++it)
            declared.insert((*it)[1].str());
        for (std::sregex_iterator it(run.out.begin(), run.out.end(), programme), end; it != end;
             ++it)
            named.insert((*it)[1].str());
        EXPECT_EQ(declared, named);
    }
    // Without --quiet: the hint names the grabber's own options and keys.
    RunResult loud = grabWith(config, {"--offset", "-3", "--days", "1"});
    EXPECT_EQ(loud.status, 0);
    EXPECT_NE(loud.err.find("Transport stream: 27 sections on PID 0x12 cut short"),
              std::string::npos);
    EXPECT_NE(loud.err.find("346 events lie outside the days asked for (--offset -3 --days 1, "
                            "counted from 20190122"),
              std::string::npos)
        << loud.err;
    EXPECT_NE(loud.err.find("\"dates = all\" in the configuration writes every event\n"),
              std::string::npos);
    EXPECT_EQ(loud.err.find("-d "), std::string::npos) << loud.err;
}

// A recording of sections has no clock: "dates = all" writes it whole, whatever
// the days; without it the date window's hint names the key.
TEST(GrabberRecording, DatesAllWritesEveryEvent) {
    const std::string device = "device = " + capturesDir + "/fr-dttv-2019.eit\n";
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{}, {"--offset", "1", "--days", "1"}}) {
        SCOPED_TRACE(::testing::PrintToString(args));
        std::vector<std::string> quiet = args;
        quiet.push_back("--quiet");
        RunResult all = grabWith(device + "dates = all\n", quiet);
        EXPECT_EQ(all.status, 0);
        EXPECT_EQ(all.err, "");
        EXPECT_EQ(count(all.out, "<programme "), 346u);
    }
    RunResult window = grabWith(device, {});
    EXPECT_EQ(window.status, 0);
    EXPECT_EQ(count(window.out, "<programme "), 0u);
    EXPECT_NE(window.err.find("346 events lie outside the date window (a day back to 14 days "
                              "ahead of "),
              std::string::npos)
        << window.err;
    EXPECT_NE(window.err.find("; \"dates = all\" in the configuration writes them\n"),
              std::string::npos)
        << window.err;
    // The same stream under nightjar's own name names -d.
    RunOptions options;
    options.args = {"-s", capturesDir + "/fr-dttv-2019.eit"};
    RunResult own = runNightjar(options);
    EXPECT_NE(own.err.find("; -d writes them\n"), std::string::npos) << own.err;
}

TEST(GrabberConfigure, TheWrittenFileShowsDatesAllCommented) {
    std::string dir = makeTempDir();
    RunOptions options;
    options.workDir = dir;
    options.args = {"--quiet", "--configure", "--config-file", "grabber.conf"};
    ASSERT_EQ(runGrabber(options).status, 0);
    std::string written = readFile(dir + "/grabber.conf");
    EXPECT_NE(written.find("\n# dates = all\n"), std::string::npos) << written;
    EXPECT_NE(written.find("(a whole number above 0)"), std::string::npos) << written;
    std::filesystem::remove_all(dir);
}

// The grabber's document keeps to the DTD: no crid, and a channel element only
// for a service with a programme; nightjar keeps both as they are.
TEST(GrabberDocument, HasNoCridAndOnlyTheChannelsWithProgrammes) {
    EventFixture event;
    event.descriptors = concat({shortEvent("eng", bytesOf("Film"), {}),
                                descriptor(0x76, cridEntry(0x31, bytesOf("/2019/1234")))});
    Bytes stream = eitSection(SectionFixture{}, {event});
    std::map<std::string, std::string> files = {
        {"events.eit", std::string(stream.begin(), stream.end())},
        {"channels.conf", "One:1:2:3:4:5:6:7:1\nTwo:1:2:3:4:5:6:7:2\n"}};
    RunResult grabbed = grabWith("device = events.eit\n", {"--quiet"}, files);
    EXPECT_EQ(grabbed.status, 0);
    EXPECT_NE(grabbed.out.find(">Film</title>"), std::string::npos) << grabbed.out;
    EXPECT_EQ(grabbed.out.find("<crid"), std::string::npos) << grabbed.out;
    EXPECT_NE(grabbed.out.find("<display-name>One</display-name>"), std::string::npos);
    EXPECT_EQ(grabbed.out.find("<display-name>Two</display-name>"), std::string::npos);
    RunOptions options;
    options.args = {"-s", "events.eit"};
    options.files = files;
    RunResult own = runNightjar(options);
    EXPECT_NE(own.out.find("<crid"), std::string::npos) << own.out;
    EXPECT_NE(own.out.find("<display-name>Two</display-name>"), std::string::npos);
}

// A device that holds no EIT: its one message, also with --quiet, status 1, and
// the --output file as it was; a run without programmes keeps it too.
TEST(GrabberDocument, AnUnattendedRunNeverReplacesAGuideWithAnEmptyOne) {
    const std::string good = std::string(documentHead) +
                             "<programme channel=\"1.dvb.guide\" start=\"20190122200000 +0000\">\n"
                             "\t<title lang=\"en\">News</title>\n</programme>\n" +
                             documentTail;
    EventFixture past;
    past.startTime = startTimeOf(1548187200); // 22 January 2019
    past.descriptors = shortEvent("eng", bytesOf("Past"), {});
    Bytes pastStream = eitSection(SectionFixture{}, {past});
    struct Case {
        const char* device;
        Bytes bytes;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {"photo.jpg", Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0xFF, 0xD9}, 1,
         "tv_grab_zz_nightjar: photo.jpg holds no EIT section\n"},
        {"past.eit", pastStream, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        std::string dir = makeTempDir();
        writeFile(dir + "/guide.xml", bytesOf(good));
        writeFile(dir + "/" + c.device, c.bytes);
        RunOptions options;
        options.workDir = dir;
        options.args = {"--config-file", "grabber.conf", "--quiet", "--output", "guide.xml"};
        options.files = {{"grabber.conf", std::string("device = ") + c.device + "\n"}};
        RunResult run = runGrabber(options);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(readFile(dir + "/guide.xml"), good);
        std::filesystem::remove_all(dir);
    }
}

} // namespace
