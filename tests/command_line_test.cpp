// SPDX-License-Identifier: GPL-2.0-or-later
// The command line through the real binary: every refusal gives its message, the
// usage text and exit status 1 with nothing on standard output; help goes to
// standard output; an argument is the input; a run that cannot start writes
// nothing; accepted options reach the run.
#include "helpers/run_nightjar.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <ostream>
#include <regex>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string usageFor(const std::string& program, const std::string& input) {
    return "Usage: " + program +
           " [-d] [-u] [-c] [-n|m|p] [-s] [-t timeout]\n\t[-e encoding] [-o offset] [-i file] [-f "
           "file]\n\t[--input-format=auto|sections|ts] "
           "[--max-time=secs]\n\t[--short-text=sub-title|desc|auto] [file]\n       " +
           program + " -a [--adapter N[,M]] [--lock-timeout seconds] [options]\n       " + program +
           " --version\n\n\t-i file - Read from file/device instead of " + input +
           "\n\t     ('-' is standard input; a file argument is the same as -i file)\n"
           "\t-f file - Write output to file instead of stdout\n"
           "\t-t timeout, --timeout=timeout - Stop after timeout seconds of no new data\n"
           "\t-o offset  - time offset in hours from -12 to 12\n"
           "\t-c, --chanidents=x - Use Channel Identifiers from file 'chanidents'\n"
           "\t     (rather than sidnumber.dvb.guide)\n"
           "\t-d - output events outside the date window\n"
           "\t     (a day back to 14 days ahead), as recordings of the past need\n"
           "\t-n - now next info only\n"
           "\t-m - current multiplex now_next only\n"
           "\t-p - other multiplex now_next only\n"
           "\t-s - silent - no status output\n"
           "\t-u - output updated info - will result in repeated information\n"
           "\t-e encoding - Use other than ISO-6937 default encoding\n"
           "\t--input-format=auto|sections|ts - how a file or standard input is read\n"
           "\t     (default auto: told from its first bytes)\n"
           "\t--max-time=secs - end a live run after secs seconds (default 600, 0: none)\n"
           "\t--short-text=sub-title|desc|auto - where the short event text goes\n"
           "\t     (auto: a synopsis-like one as the first desc; default sub-title)\n"
           "\t-a, --all-multiplexes - tune the card to every multiplex of channels.conf\n"
           "\t     in turn and write the guide of them all" +
           std::string(NIGHTJAR_HAVE_DVBV5 ? "" : " (this build cannot tune)") +
           "\n"
           "\t--adapter N[,M] - the adapters to tune (default: that of -i, else 0)\n"
           "\t--lock-timeout seconds - how long a multiplex may take to lock (default 5)\n"
           "\t-h, --help - this text\n"
           "\t--version - print the version and exit\n\n";
}

const std::string defaultDevice = "/dev/dvb/adapter0/demux0";
const std::string adapterRefusal =
    "nightjar: Invalid adapter list (numbers from 0 to 255, separated by commas)\n";
const std::string lockTimeoutRefusal =
    "nightjar: Invalid lock timeout (whole seconds from 1 to 600)\n";

struct RefusalCase {
    std::vector<std::string> args;
    std::string messageBeforeUsage;         // exact text before the usage text
    std::string usageInput = defaultDevice; // the input that the usage text names
};

// Names a case by its arguments in test reports.
void PrintTo(const RefusalCase& c, std::ostream* out) {
    for (const std::string& arg : c.args)
        *out << arg << ' ';
}

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, GivesMessageUsageAndStatusOne) {
    const RefusalCase& c = GetParam();
    RunOptions options;
    options.args = c.args;
    RunResult run = runNightjar(options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.messageBeforeUsage + usageFor("nightjar", c.usageInput));
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, Refusal,
    ::testing::Values(
        RefusalCase{{"-t", "0"}, "nightjar: Invalid timeout value\n"},
        RefusalCase{{"-t", "abc"}, "nightjar: Invalid timeout value\n"},
        RefusalCase{{"--timeout=0"}, "nightjar: Invalid timeout value\n"},
        RefusalCase{{"-o", "13"}, "nightjar: Invalid time offset\n"},
        RefusalCase{{"-o", "-13"}, "nightjar: Invalid time offset\n"},
        // Only whole numbers that fit: no wrap-around, no trailing characters.
        RefusalCase{{"-t", "3000000000"}, "nightjar: Invalid timeout value\n"},
        RefusalCase{{"-t", "10000000000"}, "nightjar: Invalid timeout value\n"},
        RefusalCase{{"-t", "5abc"}, "nightjar: Invalid timeout value\n"},
        RefusalCase{{"-t", "5s"}, "nightjar: Invalid timeout value\n"},
        RefusalCase{{"-t", ""}, "nightjar: Invalid timeout value\n"},
        RefusalCase{{"-o", "abc"}, "nightjar: Invalid time offset\n"},
        RefusalCase{{"-o", "12.9"}, "nightjar: Invalid time offset\n"},
        RefusalCase{{"-o", "4294967297"}, "nightjar: Invalid time offset\n"},
        RefusalCase{{"-o", ""}, "nightjar: Invalid time offset\n"},
        // Adapters: numbers from 0 to 255, each once, separated by commas.
        RefusalCase{{"--adapter", "x"}, adapterRefusal},
        RefusalCase{{"--adapter", "0,"}, adapterRefusal},
        RefusalCase{{"--adapter", "0,0"}, adapterRefusal},
        RefusalCase{{"--adapter", "256"}, adapterRefusal},
        RefusalCase{{"--adapter", ""}, adapterRefusal},
        RefusalCase{{"--adapter", "0,1,2,3,4,5,6,7,8"}, adapterRefusal},
        RefusalCase{{"--lock-timeout", "0"}, lockTimeoutRefusal},
        RefusalCase{{"--lock-timeout", "601"}, lockTimeoutRefusal},
        RefusalCase{{"--lock-timeout", "2s"}, lockTimeoutRefusal},
        // A second input, as an argument or beside -i.
        RefusalCase{{"a.eit", "b.eit"}, "nightjar: more than one input: a.eit and b.eit\n"},
        RefusalCase{
            {"-i", "a.eit", "b.eit"}, "nightjar: more than one input: a.eit and b.eit\n", "a.eit"},
        RefusalCase{
            {"b.eit", "-i", "-"}, "nightjar: more than one input: - and b.eit\n", "standard input"},
        RefusalCase{{"-s", "a.eit", "-d", "b.eit", "c.eit"},
                    "nightjar: more than one input: a.eit and b.eit\n"},
        // glibc's own diagnostics name the program as it was started.
        RefusalCase{{"-x"}, NIGHTJAR_BINARY ": invalid option -- 'x'\n"},
        RefusalCase{{"-t"}, NIGHTJAR_BINARY ": option requires an argument -- 't'\n"},
        RefusalCase{{"--chanidents"},
                    NIGHTJAR_BINARY ": option '--chanidents' requires an argument\n"},
        RefusalCase{{"--version=1"},
                    NIGHTJAR_BINARY ": option '--version' doesn't allow an argument\n"},
        RefusalCase{{"-e", "ABCDEFGHIJKLMNOP"},
                    "nightjar: Encoding name ABCDEFGHIJKLMNOP is longer than 15 characters\n"},
        RefusalCase{{"--short-text=synopsis"},
                    "nightjar: Invalid short text place synopsis (sub-title, desc or auto)\n"},
        RefusalCase{{"--short-text="},
                    "nightjar: Invalid short text place  (sub-title, desc or auto)\n"}));

// An empty input and an empty channel list: the run writes only the frame.
// The input is a file of the given bytes: by default one EIT section without
// events, so that the run has a guide to write and no programme in it.
RunResult runWithoutProgrammes(std::vector<std::string> args, Bytes input = eventlessSection()) {
    RunOptions options;
    options.args = {"-i", "-"};
    options.args.insert(options.args.end(), args.begin(), args.end());
    options.inputIsFile = true;
    options.input = input;
    options.files = {{"channels.conf", ""}};
    return runNightjar(options);
}

// Help asked for is the run's answer: on standard output, status 0, before any
// input is read or the -f file touched; a refused option after it is never met.
TEST(CommandLine, HelpWritesTheUsageToStandardOutput) {
    const std::vector<std::vector<std::string>> commands = {
        {"-h"},
        {"--help"},
        {"--he"},
        {"-s", "-h", "-t", "0"},
        {"-i", "/nonexistent", "-h"},
        {"-f", "/nonexistent-dir/guide.xml", "-h"}};
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0] + " " + (args.size() > 1 ? args[1] : ""));
        RunOptions options;
        options.args = args;
        RunResult run = runNightjar(options);
        EXPECT_EQ(run.status, 0);
        std::string input = args.size() > 1 && args[1] == "/nonexistent" ? args[1] : defaultDevice;
        EXPECT_EQ(run.out, usageFor("nightjar", input));
        EXPECT_EQ(run.err, "");
    }
    // Through a pipe, as `nightjar --help | less` reads it; a help that cannot be
    // written is no success.
    EXPECT_EQ(runShell(NIGHTJAR_BINARY " --help | head -n 1").out,
              "Usage: nightjar [-d] [-u] [-c] [-n|m|p] [-s] [-t timeout]\n");
    EXPECT_EQ(runShell(NIGHTJAR_BINARY " --help > /dev/full 2>/dev/null").status, 1);
}

TEST(CommandLine, UsageShowsTheInputChosenEarlier) {
    RunOptions options;
    options.args = {"-i", "/tmp/some.eit", "-h"};
    EXPECT_EQ(runNightjar(options).out, usageFor("nightjar", "/tmp/some.eit"));
    options.args = {"-i", "-", "-h"};
    EXPECT_EQ(runNightjar(options).out, usageFor("nightjar", "standard input"));
}

// One argument that is not an option is the input, as -i gives it, wherever it
// stands among the options.
TEST(CommandLine, AnArgumentIsTheInputAsMinusIGivesIt) {
    std::string dir = makeTempDir();
    writeFile(dir + "/stream.eit", titledEventSection(1, 1, "News"));
    const std::vector<std::vector<std::string>> forms = {
        {"-s", "-d", "-i", "stream.eit"}, {"-s", "-d", "stream.eit"}, {"stream.eit", "-s", "-d"}};
    std::vector<RunResult> runs;
    for (const auto& args : forms) {
        RunOptions options;
        options.workDir = dir;
        options.files = {{"channels.conf", ""}};
        options.args = args;
        runs.push_back(runNightjar(options));
    }
    ASSERT_EQ(runs[0].status, 0);
    ASSERT_NE(runs[0].out.find("News</title>"), std::string::npos) << runs[0].out;
    for (const RunResult& run : runs) {
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, runs[0].out);
        EXPECT_EQ(run.err, runs[0].err);
    }
    // "-" as the argument is standard input, as after -i.
    RunOptions options;
    options.workDir = dir;
    options.args = {"-s", "-d", "-"};
    options.input = titledEventSection(1, 1, "News");
    options.inputIsFile = true;
    EXPECT_EQ(runNightjar(options).out, runs[0].out);
    // A missing file as the argument is named as after -i.
    options.args = {"-s", "missing.eit"};
    RunResult missing = runNightjar(options);
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err,
              "nightjar: cannot open missing.eit: " + std::string(strerror(ENOENT)) + "\n");
    std::filesystem::remove_all(dir);
}

// A run that cannot start writes nothing to standard output, not even the head,
// and says what failed; the -f file stays as it was.
TEST(CommandLine, FailedStartWritesNothingToStandardOutput) {
    struct FailedStart {
        std::vector<std::string> args;
        std::string err;
    };
    const std::string unable = "Unable to get event data from multiplex.\n";
    const std::vector<FailedStart> cases = {
        {{"-i", "/nonexistent/guide.eit"},
         "nightjar: cannot open /nonexistent/guide.eit: " + std::string(strerror(ENOENT)) + "\n"},
        {{"-i", "/dev/null"},
         "nightjar: /dev/null is not a DVB demux device (DMX_SET_FILTER: " +
             std::string(strerror(ENOTTY)) + ")\n" + unable},
        {{"-i", "-", "-e", "NOSUCH"},
         "nightjar: -e NOSUCH: no such character set (iconv -l lists them)\n"},
    };
    for (const FailedStart& c : cases) {
        SCOPED_TRACE(c.args[1]);
        for (bool toFile : {false, true}) {
            std::string dir = makeTempDir();
            writeFile(dir + "/guide.xml", bytesOf("yesterday"));
            RunOptions options;
            options.workDir = dir;
            options.inputIsFile = true;
            options.args = c.args;
            options.args.insert(options.args.end(), {"-s", "-t", "1"});
            if (toFile) options.args.insert(options.args.end(), {"-f", "guide.xml"});
            RunResult run = runNightjar(options);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, c.err);
            EXPECT_EQ(readFile(dir + "/guide.xml"), "yesterday");
            std::filesystem::remove_all(dir);
        }
    }
}

TEST(CommandLine, AcceptedValuesRunToTheEnd) {
    const std::vector<std::vector<std::string>> accepted = {{"-t", "5"},
                                                            {"-t", "-3"},
                                                            {"-o", "12"},
                                                            {"-o", "-12"},
                                                            {"-o", "+3"},
                                                            {"-n", "-p"},
                                                            {"-u", "-d"},
                                                            {"--chanidents=x"},
                                                            {"--timeout", "7"},
                                                            {"-e", "UTF-8"},
                                                            {"-e", "ABCDEFGHIJKLMNO"},
                                                            {"-t", "2147483647"}};
    for (const auto& args : accepted) {
        RunResult run = runWithoutProgrammes(args);
        SCOPED_TRACE(args[0]);
        if (args[0] == "-e" && args[1] != "UTF-8") continue; // an unknown name is refused later
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, std::string(documentHead) + documentTail);
    }
}

TEST(CommandLine, EmptyScheduleGivesHeadAndTailWithNewlines) {
    RunResult run = runWithoutProgrammes({});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, std::string(documentHead) + documentTail);
    // No empty line opens standard error: the status line comes first.
    EXPECT_EQ(run.err.rfind("Status: 1 pkts, 0 prgms, 0 updates, 0 invalid, 0 CRC err", 0), 0u)
        << run.err;
}

// An input without an EIT section has no guide: its message, status 1, and
// nothing on standard output.
TEST(CommandLine, EmptyInputGivesNoDocument) {
    RunResult run = runWithoutProgrammes({}, {});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "nightjar: standard input holds no EIT section\n");
}

TEST(CommandLine, SilentLeavesOutTheNewlines) {
    for (const Bytes& input : {eventlessSection(), Bytes{}}) {
        RunResult run = runWithoutProgrammes({"-s"}, input);
        EXPECT_EQ(run.status, input.empty() ? 1 : 0);
        EXPECT_EQ(run.err, input.empty() ? "nightjar: standard input holds no EIT section\n" : "");
    }
}

TEST(CommandLine, OutputFileTakesTheDocumentAndTheLastOneWins) {
    std::string dir = makeTempDir();
    writeFile(dir + "/first.xml", bytesOf("old content"));
    RunOptions options;
    options.workDir = dir;
    options.inputIsFile = true;
    options.input = eventlessSection();
    options.args = {"-i", "-", "-s", "-f", "first.xml", "-f", "second.xml"};
    RunResult run = runNightjar(options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(readFile(dir + "/first.xml"), "old content");
    EXPECT_EQ(readFile(dir + "/second.xml"), std::string(documentHead) + documentTail);
}

// The -f file is replaced only by a complete document: every run that fails
// leaves yesterday's guide as it was, and no temporary file behind.
TEST(CommandLine, FailedRunsLeaveTheOutputFileAsItWas) {
    const std::string old = "yesterday's guide";
    const std::vector<std::vector<std::string>> failing = {
        {"-t", "0"},  {"-e", "NOSUCH"}, {"-i", "/nonexistent"},
        {"-o", "99"}, {"-x"},           {"second.eit"}};
    std::string dir = makeTempDir();
    for (const auto& args : failing) {
        SCOPED_TRACE(args[0]);
        writeFile(dir + "/guide.xml", bytesOf(old));
        RunOptions options;
        options.workDir = dir;
        options.inputIsFile = true;
        options.args = {"-i", "-", "-s", "-f", "guide.xml"};
        options.args.insert(options.args.end(), args.begin(), args.end());
        RunResult run = runNightjar(options);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(readFile(dir + "/guide.xml"), old);
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            EXPECT_NE(entry.path().filename().string().rfind(".guide.xml.", 0), 0u)
                << "a temporary file was left behind: " << entry.path();
    }
    // A run that succeeds replaces it, and keeps the file's mode.
    writeFile(dir + "/guide.xml", bytesOf(old));
    std::filesystem::permissions(dir + "/guide.xml", std::filesystem::perms(0640));
    RunOptions options;
    options.workDir = dir;
    options.inputIsFile = true;
    options.input = titledEventSection(1, 1, "News");
    options.args = {"-i", "-", "-s", "-d", "-f", "guide.xml"};
    RunResult run = runNightjar(options);
    EXPECT_EQ(run.status, 0);
    std::string guide = readFile(dir + "/guide.xml");
    EXPECT_NE(guide.find("News</title>"), std::string::npos) << guide;
    EXPECT_EQ(guide.substr(guide.size() - 6), documentTail);
    EXPECT_EQ(std::filesystem::status(dir + "/guide.xml").permissions(),
              std::filesystem::perms(0640));
    std::filesystem::remove_all(dir);
}

// A link as -f: the file it names takes the document, and the link stays.
TEST(CommandLine, OutputFileThroughALinkReplacesTheFileItNames) {
    std::string dir = makeTempDir();
    writeFile(dir + "/real.xml", bytesOf("old"));
    ASSERT_EQ(symlink("real.xml", (dir + "/link.xml").c_str()), 0);
    RunOptions options;
    options.workDir = dir;
    options.inputIsFile = true;
    options.input = eventlessSection();
    options.args = {"-i", "-", "-s", "-f", "link.xml"};
    RunResult run = runNightjar(options);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(dir + "/link.xml"));
    EXPECT_EQ(readFile(dir + "/real.xml"), std::string(documentHead) + documentTail);
    std::filesystem::remove_all(dir);
}

TEST(CommandLine, ProgramNameIsTheBaseName) {
    std::string dir = makeTempDir();
    std::string link = dir + "/grabber";
    // A link under another name shows that messages take the name the program was
    // started by.
    ASSERT_EQ(symlink(NIGHTJAR_BINARY, link.c_str()), 0);
    std::string command = "cd " + dir + " && ./grabber -t 0 2>&1 >/dev/null; echo status=$?";
    std::string all = runShell(command).out;
    EXPECT_EQ(all, "grabber: Invalid timeout value\n" + usageFor("grabber", defaultDevice) +
                       "status=1\n");
    command = "cd " + dir + " && ./grabber -s missing.eit 2>&1; echo status=$?";
    EXPECT_EQ(runShell(command).out, "grabber: cannot open missing.eit: " +
                                         std::string(strerror(ENOENT)) + "\nstatus=1\n");
    std::filesystem::remove_all(dir);
}

// --version writes the version line alone to standard output and ends the run
// before any input is read, wherever it stands among the options.
TEST(CommandLine, VersionPrintsTheVersionAndSucceeds) {
    const std::string expected = "nightjar " NIGHTJAR_VERSION "\n";
    EXPECT_TRUE(std::regex_match(expected, std::regex("nightjar [0-9]+\\.[0-9]+\\.[0-9]+\n")));
    const std::vector<std::vector<std::string>> commands = {
        {"--version"}, {"--vers"}, {"-s", "-i", "-", "--version"}, {"--version", "-t", "0"}};
    for (const auto& args : commands) {
        RunOptions options;
        options.args = args;
        options.input = bytesOf("not a stream");
        options.inputIsFile = true;
        RunResult run = runNightjar(options);
        std::string command;
        for (const std::string& arg : args)
            command += arg + " ";
        SCOPED_TRACE(command);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, expected);
        EXPECT_EQ(run.err, "");
    }
}

// The version line goes to standard output whatever -f says: -f names the
// document's file, and --version writes no document.
TEST(CommandLine, VersionThatCannotBeWrittenIsNotASuccess) {
    int status = std::system(NIGHTJAR_BINARY " --version > /dev/full 2>/dev/null");
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::string dir = makeTempDir();
    std::string command = "cd " + dir + " && " NIGHTJAR_BINARY " -f guide.xml --version";
    status = std::system((command + " > /dev/null").c_str());
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(std::filesystem::exists(dir + "/guide.xml"));
    std::filesystem::remove_all(dir);
}

// Standard output on a device that takes no byte (-f names regular files only).
TEST(CommandLine, WriteErrorIsNotASuccess) {
    std::string dir = makeTempDir();
    // One EIT section without events: a guide to write, with no programme.
    writeFile(dir + "/empty.eit", eventlessSection());
    ShellResult run =
        runShell("cd " + dir +
                 " && " NIGHTJAR_BINARY
                 " -s -i empty.eit > /dev/full 2> err.txt; echo status=$?; cat err.txt");
    EXPECT_NE(run.out.find(
                  "nightjar: error writing the document: " + std::string(strerror(ENOSPC)) + "\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("status=1\n"), std::string::npos) << run.out;
    std::filesystem::remove_all(dir);
}

} // namespace

namespace {

// An empty -e would name the locale's own character set: refused like a name
// that iconv does not know, with its message and status 1.
TEST(CommandLine, EmptyEncodingIsRefusedLikeAnUnknownOne) {
    RunOptions options;
    options.args = {"-i", "-", "-s", "-e", ""};
    options.inputIsFile = true;
    RunResult run = runNightjar(options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "nightjar: -e : no such character set (iconv -l lists them)\n");
}

} // namespace
