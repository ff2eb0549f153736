// SPDX-License-Identifier: GPL-2.0-or-later
// The -f file end to end: paths that cannot be written are refused before the
// run, links are followed to the file they name (created when missing), and the
// new file keeps the old one's owner, group and mode where the run may.
#include "helpers/fixtures.h"
#include "helpers/run_nightjar.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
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
};

// Refused before the run: one line that names the path and the reason, no
// usage text, nothing on standard output, and the input is never opened (the
// missing input would say so otherwise).
TEST(OutputFile, PathsThatCannotBeWrittenAreRefusedBeforeTheRun) {
    const std::vector<UnwritableCase> cases = {
        {"missing directory", "/nonexistent-dir/out.xml", {}, ENOENT},
        {"empty", "", {}, ENOENT},
        {"link to itself", "self.xml", {{"self.xml", "self.xml"}}, ELOOP},
        {"two links in a loop", "a.xml", {{"a.xml", "b.xml"}, {"b.xml", "a.xml"}}, ELOOP},
        {"link into a missing directory", "link.xml", {{"link.xml", "nodir/guide.xml"}}, ENOENT},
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
        EXPECT_EQ(run.err,
                  "nightjar: Can't write file " + c.path + ": " + strerror(c.reason) + "\n");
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

} // namespace
