// SPDX-License-Identifier: GPL-2.0-or-later
// The words a run says: each message names the program, the thing and what to
// do; the counts agree with what -d writes; -o keeps every start at its
// moment.
#include "helpers/fixtures.h"
#include "helpers/run_nightjar.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string grabberProgram = NIGHTJAR_BUILD_DIR "/tv_grab_zz_nightjar";
const std::string examplesDir = NIGHTJAR_SOURCE_DIR "/examples";
const std::string capturesDir = NIGHTJAR_SOURCE_DIR "/tests/data/captures";

struct MessageCase {
    const char* name;
    std::vector<std::string> args;
    std::map<std::string, std::string> files;
    std::string err; // the whole of standard error, or its first line
    int status;
    bool grabber = false;
    Bytes input = {}; // standard input, a pipe unless inputIsFile
    bool inputIsFile = true;
    bool firstLineOnly = false; // the status lines and the report follow
};

RunResult runCase(const MessageCase& c) {
    RunOptions options;
    options.args = c.args;
    options.files = c.files;
    options.input = c.input;
    options.inputIsFile = c.inputIsFile;
    if (c.grabber) options.program = grabberProgram;
    return runNightjar(options);
}

std::string eventStream() {
    Bytes stream = titledEventSection(1, 1, "News");
    return std::string(stream.begin(), stream.end());
}

const std::string noSuchFile = strerror(ENOENT);

} // namespace

// Each message whole, as standard error carries it, and the exit status.
TEST(Messages, EachSaysTheProgramTheThingAndWhatToDo) {
    const std::string device = "/dev/dvb/adapter0/demux0";
    const bool noDevice = !std::filesystem::exists(device);
    std::vector<MessageCase> cases = {
        // A missing file or a directory is one line: no word of a multiplex.
        {"a missing file",
         {"-s", "-i", "missing.eit"},
         {},
         "nightjar: cannot open missing.eit: " + noSuchFile + "\n",
         1},
        {"a directory",
         {"-s", "-i", "."},
         {},
         "nightjar: cannot open .: " + std::string(strerror(EISDIR)) + "\n",
         1},
        // A device's trouble keeps the line that the guide cannot come.
        {"no demux",
         {"-s", "-i", "/dev/null"},
         {},
         "nightjar: /dev/null is not a DVB demux device (DMX_SET_FILTER: " +
             std::string(strerror(ENOTTY)) + ")\nUnable to get event data from multiplex.\n",
         1},
        {"an unknown -e",
         {"-s", "-e", "FOO", "-i", "-"},
         {},
         "nightjar: -e FOO: no such character set (iconv -l lists them)\n",
         1},
        // The -f file's folder must take the temporary file.
        {"a folder that is a file",
         {"-s", "-f", "shared/guide.xml", "-i", "-"},
         {{"shared", "a file"}},
         "nightjar: Can't write file shared/guide.xml: folder shared: " +
             std::string(strerror(ENOTDIR)) +
             " (the new guide is written there first, then renamed over the file)\n",
         1},
        {"a configured channel list that is missing",
         {"--config-file", "grabber.conf"},
         {{"grabber.conf", "device = events.eit\nchannels = my.list\n"},
          {"events.eit", eventStream()}},
         "tv_grab_zz_nightjar: channel list my.list: " + noSuchFile + "\n",
         0,
         true,
         {},
         true,
         true},
    };
    MessageCase idents{"chanidents that is missing",
                       {"-s", "-c", "-i", "-"},
                       {{"channels.conf", ""}},
                       "nightjar: cannot load chanidents: " + noSuchFile +
                           "; the channels keep their SERVICE_ID.dvb.guide identifiers\n",
                       0};
    idents.input = bytesOf(eventStream());
    cases.push_back(idents);
    if (noDevice) {
        const std::string hint = "nightjar: cannot open " + device + ": " + noSuchFile +
                                 " (to read standard input, give -)\n";
        MessageCase piped{"the default device, a pipe on standard input", {"-s"}, {}, hint, 1};
        piped.input = bytesOf("sections");
        piped.inputIsFile = false;
        MessageCase file{"the default device, a file on standard input", {"-s"}, {}, hint, 1};
        cases.push_back(piped);
        cases.push_back(file);
        // Another device gets no hint: it was named.
        const std::string other = "/dev/dvb/adapter1/demux0";
        MessageCase named{"another device",
                          {"-s", "-i", other},
                          {},
                          "nightjar: cannot open " + other + ": " + noSuchFile + "\n",
                          1};
        cases.push_back(named);
    }
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.name);
        RunResult run = runCase(c);
        EXPECT_EQ(c.firstLineOnly ? run.err.substr(0, run.err.find('\n') + 1) : run.err, c.err);
        EXPECT_EQ(run.status, c.status);
    }
}

// A file that may be written in a folder that takes no new file: the folder is
// named, since the file itself is not the trouble. Root may write any folder.
TEST(Messages, AFolderThatTakesNoNewFileIsNamed) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
    std::string dir = makeTempDir();
    std::filesystem::create_directory(dir + "/shared");
    writeFile(dir + "/shared/guide.xml", bytesOf("yesterday"));
    chmod((dir + "/shared").c_str(), 0555);
    RunOptions options;
    options.workDir = dir;
    options.args = {"-s", "-f", "shared/guide.xml", "-i", "-"};
    options.inputIsFile = true;
    RunResult run = runNightjar(options);
    chmod((dir + "/shared").c_str(), 0755);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "nightjar: Can't write file shared/guide.xml: folder shared: " +
                           std::string(strerror(EACCES)) +
                           " (the new guide is written there first, then renamed over the "
                           "file)\n");
    EXPECT_EQ(readFile(dir + "/shared/guide.xml"), "yesterday");
    std::filesystem::remove_all(dir);
}

namespace {

// The counters of the last status line.
struct StatusCounts {
    int programmes = -1;
    int invalid = -1;
};

StatusCounts lastCounts(const std::string& err) {
    static const std::regex line("Status: [0-9]+ pkts, ([0-9]+) prgms, [0-9]+ updates, ([0-9]+) "
                                 "invalid");
    StatusCounts counts;
    for (std::sregex_iterator it(err.begin(), err.end(), line), end; it != end; ++it) {
        counts.programmes = std::stoi((*it)[1].str());
        counts.invalid = std::stoi((*it)[2].str());
    }
    return counts;
}

int programmesIn(const std::string& document) {
    int count = 0;
    for (size_t at = document.find("<programme "); at != std::string::npos;
         at = document.find("<programme ", at + 1))
        ++count;
    return count;
}

} // namespace

// A section stream carries no clock: its events of 2019 lie outside the window
// of today. Without -d they are invalid and the end says so; with -d they are
// written, and counted as programmes only, never as invalid.
TEST(Counts, WithMinusDAnEventOutsideTheWindowIsNotInvalid) {
    const Bytes stream = bytesOf(readFile(capturesDir + "/fr-dttv-2019.eit"));
    ASSERT_FALSE(stream.empty());
    RunResult windowed = runOnStream(stream, {"-i", "-"});
    RunResult whole = runOnStream(stream, {"-d", "-i", "-"});
    StatusCounts left = lastCounts(windowed.err);
    StatusCounts written = lastCounts(whole.err);
    EXPECT_EQ(left.programmes, 0) << windowed.err;
    EXPECT_GT(left.invalid, 300) << windowed.err;
    EXPECT_NE(windowed.err.find("events lie outside the date window"), std::string::npos);
    EXPECT_EQ(written.programmes, programmesIn(whole.out)) << whole.err;
    EXPECT_GE(written.programmes, left.invalid) << whole.err;
    EXPECT_EQ(written.invalid, 0) << whole.err;
}

namespace {

struct ProgrammeTime {
    long long moment; // seconds since the epoch
    int offset;       // seconds east of UTC, as written
    std::string digits;
};

// Every start attribute as the moment it names, the offset and the digits.
std::vector<ProgrammeTime> startTimes(const std::string& document) {
    static const std::regex start(
        "start=\"([0-9]{4})([0-9]{2})([0-9]{2})([0-9]{2})([0-9]{2})([0-9]{2}) ([-+])([0-9]{2})"
        "([0-9]{2})\"");
    std::vector<ProgrammeTime> times;
    for (std::sregex_iterator it(document.begin(), document.end(), start), end; it != end; ++it) {
        const std::smatch& m = *it;
        struct tm fields {};
        fields.tm_year = std::stoi(m[1].str()) - 1900;
        fields.tm_mon = std::stoi(m[2].str()) - 1;
        fields.tm_mday = std::stoi(m[3].str());
        fields.tm_hour = std::stoi(m[4].str());
        fields.tm_min = std::stoi(m[5].str());
        fields.tm_sec = std::stoi(m[6].str());
        int offset = (std::stoi(m[8].str()) * 3600 + std::stoi(m[9].str()) * 60) *
                     (m[7].str() == "-" ? -1 : 1);
        times.push_back({static_cast<long long>(timegm(&fields)) - offset, offset,
                         m[1].str() + m[2].str() + m[3].str() + m[4].str() + m[5].str()});
    }
    return times;
}

// The sample's guide, with TZ as given ("" leaves it unset) and -o as given.
std::string sampleGuide(const std::string& zone, const std::string& offset) {
    std::string command = "cd " + examplesDir + " && " +
                          (zone.empty() ? "env -u TZ " : "env TZ=" + zone + " ") +
                          NIGHTJAR_BINARY " -s -d" + (offset.empty() ? "" : " -o " + offset) +
                          " -i sample.eit 2>/dev/null";
    return runShell(command).out;
}

} // namespace

// -o moves the digits and the offset written with them alike: every programme
// starts at the moment it starts without -o, in either zone.
TEST(TimeOffset, TheStartsAreTheSameMoments) {
    for (const std::string zone : {"", "Europe/Paris"}) {
        SCOPED_TRACE(zone.empty() ? "TZ unset" : zone);
        std::vector<ProgrammeTime> plain = startTimes(sampleGuide(zone, ""));
        ASSERT_FALSE(plain.empty());
        for (int hours : {1, -3}) {
            SCOPED_TRACE(hours);
            std::vector<ProgrammeTime> shifted =
                startTimes(sampleGuide(zone, std::to_string(hours)));
            ASSERT_EQ(shifted.size(), plain.size());
            for (size_t i = 0; i < plain.size(); ++i) {
                EXPECT_EQ(shifted[i].moment, plain[i].moment) << i;
                EXPECT_EQ(shifted[i].offset, plain[i].offset + hours * 3600) << i;
                EXPECT_NE(shifted[i].digits, plain[i].digits) << i;
            }
        }
    }
}

// With TZ unset on a system whose zone is UTC, -o 1 writes "+0100".
TEST(TimeOffset, OneHourWithoutAZoneIsPlusOneHundred) {
    std::vector<ProgrammeTime> plain = startTimes(sampleGuide("", ""));
    ASSERT_FALSE(plain.empty());
    if (plain[0].offset != 0) GTEST_SKIP() << "the system's zone is not UTC";
    std::string guide = sampleGuide("", "1");
    EXPECT_NE(guide.find("start=\"20240601190000 +0100\""), std::string::npos) << guide;
}
