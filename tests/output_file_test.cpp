// SPDX-License-Identifier: GPL-2.0-or-later
// The -f file end to end: paths that cannot be written are refused before the
// run, links are followed to the file they name (created when missing), the
// new file keeps the old one's owner, group and mode where the run may, and a
// run without EIT, or without a programme, leaves a guide as it was.
#include "helpers/fixtures.h"
#include "helpers/run_nightjar.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string oldGuide = "yesterday's guide";

// A run on one titled event, its document to the -f path, in dir.
RunResult runToFile(const std::string& dir, const std::string& path) {
    RunOptions options;
    options.workDir = dir;
    options.inputIsFile = true;
    options.input = titledEventSection(1, 1, "News");
    options.files = {{"channels.conf", ""}};
    options.args = {"-i", "-", "-s", "-d", "-f", path};
    return runNightjar(options);
}

bool isDocument(const std::string& text) {
    return text.find("News</title>") != std::string::npos &&
           text.size() >= std::string(documentTail).size() &&
           text.substr(text.size() - std::string(documentTail).size()) == documentTail;
}

// No ".NAME.XXXXXX" is left in the directory.
void expectNoTemporaryFiles(const std::string& dir) {
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        EXPECT_FALSE(name.size() > 7 && name[0] == '.' && name[name.size() - 7] == '.')
            << "a temporary file was left behind: " << name;
    }
}

struct UnwritableCase {
    const char* name;
    std::string path;
    std::vector<std::pair<std::string, std::string>> links; // name, link text
    int reason;
    std::string folder; // the folder that cannot take the temporary file, if that failed
};

// The line for a path that cannot be written: the folder is named where the
// temporary file could not be made there.
std::string cannotWrite(const std::string& path, int reason, const std::string& folder) {
    if (folder.empty())
        return "nightjar: Can't write file " + path + ": " + strerror(reason) + "\n";
    return "nightjar: Can't write file " + path + ": folder " + folder + ": " + strerror(reason) +
           " (the new guide is written there first, then renamed over the file)\n";
}

// Refused before the run: one line that names the path and the reason, no
// usage text, nothing on standard output, and the input is never opened (the
// missing input would say so otherwise).
TEST(OutputFile, PathsThatCannotBeWrittenAreRefusedBeforeTheRun) {
    const std::vector<UnwritableCase> cases = {
        {"missing directory", "/nonexistent-dir/out.xml", {}, ENOENT, "/nonexistent-dir"},
        {"empty", "", {}, ENOENT, ""},
        {"link to itself", "self.xml", {{"self.xml", "self.xml"}}, ELOOP, ""},
        {"two links in a loop", "a.xml", {{"a.xml", "b.xml"}, {"b.xml", "a.xml"}}, ELOOP, ""},
        {"link into a missing directory",
         "link.xml",
         {{"link.xml", "nodir/guide.xml"}},
         ENOENT,
         "nodir"},
    };
    for (const UnwritableCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = makeTempDir();
        for (const auto& [name, text] : c.links)
            ASSERT_EQ(symlink(text.c_str(), (dir + "/" + name).c_str()), 0);
        RunOptions options;
        options.workDir = dir;
        options.args = {"-s", "-f", c.path, "-i", "missing.eit"};
        RunResult run = runNightjar(options);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, cannotWrite(c.path, c.reason, c.folder));
        for (const auto& [name, text] : c.links)
            EXPECT_TRUE(std::filesystem::is_symlink(dir + "/" + name)) << name;
        expectNoTemporaryFiles(dir);
        std::filesystem::remove_all(dir);
    }
}

struct DanglingCase {
    const char* name;
    std::string path;                                       // given to -f
    std::vector<std::pair<std::string, std::string>> links; // name, link text
    std::string target;                                     // the file that must be made
};

// A link whose target does not exist yet has the target made, and stays a link;
// a relative link text counts from the link's own directory.
TEST(OutputFile, DanglingLinkIsWrittenThroughToItsTarget) {
    const std::vector<DanglingCase> cases = {
        {"one link", "link.xml", {{"link.xml", "out/guide.xml"}}, "out/guide.xml"},
        {"from another directory",
         "sub/link.xml",
         {{"sub/link.xml", "../out/guide.xml"}},
         "out/guide.xml"},
        {"a chain",
         "first.xml",
         {{"first.xml", "sub/second.xml"}, {"sub/second.xml", "../out/g.xml"}},
         "out/g.xml"},
    };
    for (const DanglingCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = makeTempDir();
        std::filesystem::create_directory(dir + "/out");
        std::filesystem::create_directory(dir + "/sub");
        for (const auto& [name, text] : c.links)
            ASSERT_EQ(symlink(text.c_str(), (dir + "/" + name).c_str()), 0);
        RunResult run = runToFile(dir, c.path);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        for (const auto& [name, text] : c.links)
            EXPECT_TRUE(std::filesystem::is_symlink(dir + "/" + name)) << name;
        EXPECT_TRUE(std::filesystem::is_regular_file(dir + "/" + c.target));
        EXPECT_TRUE(isDocument(readFile(dir + "/" + c.target)));
        expectNoTemporaryFiles(dir);
        expectNoTemporaryFiles(dir + "/out");
        std::filesystem::remove_all(dir);
    }
}

// The file is replaced by a new one: a second hard link to the old file keeps
// the old guide.
TEST(OutputFile, HardLinkKeepsTheOldGuide) {
    std::string dir = makeTempDir();
    writeFile(dir + "/guide.xml", bytesOf(oldGuide));
    ASSERT_EQ(link((dir + "/guide.xml").c_str(), (dir + "/kept.xml").c_str()), 0);
    RunResult run = runToFile(dir, "guide.xml");
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(isDocument(readFile(dir + "/guide.xml")));
    EXPECT_EQ(readFile(dir + "/kept.xml"), oldGuide);
    std::filesystem::remove_all(dir);
}

struct Owner {
    uid_t uid;
    gid_t gid;
    mode_t mode;
};

Owner ownerOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return {status.st_uid, status.st_gid, status.st_mode & 07777};
}

constexpr uid_t nobody = 65534;
constexpr gid_t nogroup = 65534;

// A guide of nobody:nogroup, 0640, stays theirs after a root run (through a
// link too), so its owner can still read it.
TEST(OutputFile, RootRunKeepsTheOwnerAndGroup) {
    if (geteuid() != 0) GTEST_SKIP() << "giving a file away takes root";
    std::string dir = makeTempDir();
    for (const char* path : {"guide.xml", "linked.xml"}) {
        writeFile(dir + "/" + path, bytesOf(oldGuide));
        ASSERT_EQ(chown((dir + "/" + path).c_str(), nobody, nogroup), 0);
        ASSERT_EQ(chmod((dir + "/" + path).c_str(), 0640), 0);
    }
    ASSERT_EQ(symlink("linked.xml", (dir + "/link.xml").c_str()), 0);
    for (const char* path : {"guide.xml", "link.xml"}) {
        SCOPED_TRACE(path);
        RunResult run = runToFile(dir, path);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        std::string file = dir + "/" + (std::string(path) == "link.xml" ? "linked.xml" : path);
        EXPECT_TRUE(isDocument(readFile(file)));
        Owner owner = ownerOf(file);
        EXPECT_EQ(owner.uid, nobody);
        EXPECT_EQ(owner.gid, nogroup);
        EXPECT_EQ(owner.mode, 0640u);
    }
    std::filesystem::remove_all(dir);
}

// A run that may not give the file its old owner keeps going and says nothing;
// a group that the run belongs to is still given.
TEST(OutputFile, OwnerThatCannotBeGivenIsLeftSilently) {
    if (geteuid() != 0) GTEST_SKIP() << "running as another user takes root";
    if (runShell("command -v setpriv >/dev/null").status != 0) GTEST_SKIP() << "no setpriv";
    constexpr uid_t other = 1234;
    struct GroupCase {
        const char* name;
        std::string groups; // the run's supplementary groups
        gid_t expectedGroup;
    };
    const std::vector<GroupCase> cases = {
        {"neither", "--clear-groups", nogroup},
        {"the group alone", "--groups=1234", static_cast<gid_t>(other)},
    };
    for (const GroupCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = makeTempDir();
        std::filesystem::permissions(dir, std::filesystem::perms::all);
        writeFile(dir + "/stream.eit", titledEventSection(1, 1, "News"));
        writeFile(dir + "/channels.conf", Bytes{});
        writeFile(dir + "/guide.xml", bytesOf(oldGuide));
        ASSERT_EQ(chown((dir + "/guide.xml").c_str(), other, other), 0);
        ASSERT_EQ(chmod((dir + "/guide.xml").c_str(), 0644), 0);
        std::string command =
            "cd " + dir + " && TZ=UTC setpriv --reuid=65534 --regid=65534 " + c.groups +
            " " NIGHTJAR_BINARY " -s -d -f guide.xml stream.eit 2>&1; echo status=$?";
        ShellResult run = runShell(command);
        EXPECT_EQ(run.out, "status=0\n");
        EXPECT_TRUE(isDocument(readFile(dir + "/guide.xml")));
        Owner owner = ownerOf(dir + "/guide.xml");
        EXPECT_EQ(owner.uid, nobody);
        EXPECT_EQ(owner.gid, c.expectedGroup);
        EXPECT_EQ(owner.mode, 0644u);
        std::filesystem::remove_all(dir);
    }
}

// ---- runs without EIT, and runs without programmes ----

// A guide of a few hundred kilobytes, as yesterday's run left it.
std::string goodGuide() {
    std::string guide = std::string(documentHead) + "<channel id=\"1.dvb.guide\">\n"
                                                    "\t<display-name>One</display-name>\n"
                                                    "</channel>\n";
    while (guide.size() < (256u << 10))
        guide += "<programme channel=\"1.dvb.guide\" start=\"20190122200000 +0000\" "
                 "stop=\"20190122210000 +0000\">\n\t<title lang=\"en\">News</title>\n"
                 "</programme>\n";
    return guide + documentTail;
}

// One titled event of 22 January 2019: outside the date window today.
Bytes pastSection() {
    EventFixture event;
    event.startTime = startTimeOf(1548187200);
    event.descriptors = shortEvent("eng", bytesOf("Past"), {});
    return eitSection(SectionFixture{}, {event});
}

struct KeepCase {
    const char* name;
    Bytes input;
    bool holdsEit; // false: status 1, nothing written; true: status 0, no programme
};

// Where the -f file stands before the run.
enum class Before { NoOption, GoodGuide, Absent, Empty };

void PrintTo(const KeepCase& c, std::ostream* out) {
    *out << c.name;
}

class GuideKeeping : public ::testing::TestWithParam<KeepCase> {};

TEST_P(GuideKeeping, StatusOutputAndTheFileAfterwards) {
    const KeepCase& c = GetParam();
    const std::string good = goodGuide();
    const std::string empty = std::string(documentHead) + documentTail;
    for (Before before : {Before::NoOption, Before::GoodGuide, Before::Absent, Before::Empty}) {
        SCOPED_TRACE(static_cast<int>(before));
        std::string dir = makeTempDir();
        writeFile(dir + "/input.bin", c.input);
        if (before == Before::GoodGuide) writeFile(dir + "/guide.xml", bytesOf(good));
        if (before == Before::Empty) writeFile(dir + "/guide.xml", {});
        RunOptions options;
        options.workDir = dir;
        options.files = {{"channels.conf", ""}};
        options.args = {"-s", "input.bin"};
        if (before != Before::NoOption)
            options.args.insert(options.args.end(), {"-f", "guide.xml"});
        RunResult run = runNightjar(options);
        bool exists = std::filesystem::exists(dir + "/guide.xml");
        std::string file = exists ? readFile(dir + "/guide.xml") : "";
        expectNoTemporaryFiles(dir);
        std::filesystem::remove_all(dir);
        EXPECT_EQ(run.out, c.holdsEit && before == Before::NoOption ? empty : "");
        if (!c.holdsEit) {
            EXPECT_EQ(run.status, 1);
            // The last line, after what the reader says of the bytes.
            const std::string message = "nightjar: input.bin holds no EIT section\n";
            EXPECT_EQ(run.err.substr(
                          run.err.size() > message.size() ? run.err.size() - message.size() : 0),
                      message);
            EXPECT_EQ(exists, before == Before::GoodGuide || before == Before::Empty);
            EXPECT_TRUE(file == (before == Before::GoodGuide ? good : "")) << file.substr(0, 200);
            continue;
        }
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.err.find("1 events lie outside the date window"), std::string::npos)
            << run.err;
        if (before == Before::GoodGuide) {
            EXPECT_NE(run.err.find("guide.xml kept: this run has no programme to write\n"),
                      std::string::npos)
                << run.err;
            EXPECT_TRUE(file == good) << file.substr(0, 200);
        } else if (before != Before::NoOption) {
            EXPECT_EQ(run.err.find("kept"), std::string::npos) << run.err;
            EXPECT_EQ(file, empty);
        }
    }
}

const Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J',  'F',  'I',  'F',  0x00,
                    0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0xFF, 0xD9};

INSTANTIATE_TEST_SUITE_P(
    Inputs, GuideKeeping,
    ::testing::Values(KeepCase{"jpeg", jpeg, false},
                      KeepCase{"text", bytesOf("channels and programmes\n"), false},
                      KeepCase{"empty", {}, false},
                      // The SDT alone: sections, but none of an event table.
                      KeepCase{"service table only",
                               concat({sdtSection(SdtFixture{}, {namedService(1, "One")}),
                                       sdtSection(SdtFixture{}, {namedService(2, "Two")})}),
                               false},
                      // A CRC that does not hold: no sound EIT section.
                      KeepCase{"unsound event section",
                               [] {
                                   Bytes section = pastSection();
                                   section.back() ^= 0x01;
                                   return section;
                               }(),
                               false},
                      KeepCase{"past section stream without -d", pastSection(), true}),
    [](const ::testing::TestParamInfo<KeepCase>& info) {
        std::string name = info.param.name;
        for (char& c : name)
            if (c == ' ' || c == '-') c = '_';
        return name;
    });

// The old file is read in blocks of 64 KiB: a programme tag across two blocks
// still counts, and a file with no whole tag is replaced.
TEST(GuideKeeping, AProgrammeTagAcrossTwoBlocksIsFound) {
    const size_t block = 1 << 16;
    struct Case {
        size_t at; // where "<programme" starts
        std::string tag;
        bool kept;
    };
    const Case cases[] = {{block - 10, "<programme", true},
                          {block - 5, "<programme", true},
                          {block - 1, "<programme", true},
                          {block, "<programme", true},
                          {block - 5, "<programm", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        std::string dir = makeTempDir();
        std::string old = std::string(c.at, ' ') + c.tag + " channel=\"1.dvb.guide\">";
        writeFile(dir + "/guide.xml", bytesOf(old));
        RunOptions options;
        options.workDir = dir;
        options.inputIsFile = true;
        options.input = pastSection();
        options.args = {"-s", "-i", "-", "-f", "guide.xml"};
        RunResult run = runNightjar(options);
        EXPECT_EQ(run.status, 0);
        std::string after = readFile(dir + "/guide.xml");
        std::filesystem::remove_all(dir);
        EXPECT_EQ(after == old, c.kept);
        EXPECT_EQ(run.err.find("guide.xml kept") != std::string::npos, c.kept) << run.err;
    }
}

} // namespace
