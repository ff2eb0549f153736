// SPDX-License-Identifier: GPL-2.0-or-later
// The Debian package: cpack builds it from this build directory into a fresh
// directory, dpkg-deb unpacks it into a temporary root, and what it holds runs.
// Skipped with a message when dpkg-deb, dpkg-shlibdeps or file is missing.
#include "helpers/run_nightjar.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sstream>
#include <sys/wait.h>

namespace {

// The first tool that packaging needs and the machine lacks, or "".
std::string missingTool() {
    for (const char* tool : {"dpkg-deb", "dpkg-shlibdeps", "file"})
        if (runShell(std::string("command -v ") + tool + " > /dev/null 2>&1").status != 0)
            return tool;
    return "";
}

std::string trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

const std::string examplesDir = NIGHTJAR_SOURCE_DIR "/examples";

class Package : public ::testing::Test {
  protected:
    // Builds the package into a fresh directory and unpacks it into root.
    void SetUp() override {
        std::string tool = missingTool();
        if (!tool.empty()) GTEST_SKIP() << tool << " is not installed (dpkg-dev, file)";
        dir = makeTempDir();
        root = dir + "/root";
        ShellResult cpack = runShell(
            "cd " NIGHTJAR_BUILD_DIR " && '" NIGHTJAR_CPACK "' -G DEB -B '" + dir + "' 2>&1");
        ASSERT_EQ(cpack.status, 0) << cpack.out;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            if (entry.path().extension() == ".deb") debs.insert(entry.path().filename().string());
        ASSERT_EQ(debs.size(), 1u) << cpack.out;
        deb = dir + "/" + *debs.begin();
        ShellResult unpack = runShell("dpkg-deb -x '" + deb + "' '" + root + "' 2>&1");
        ASSERT_EQ(unpack.status, 0) << unpack.out;
    }

    void TearDown() override {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }

    std::string field(const std::string& name) const {
        return trimmed(runShell("dpkg-deb -f '" + deb + "' " + name).out);
    }

    std::string dir, root, deb;
    std::set<std::string> debs;
};

TEST_F(Package, NameAndControlFieldsComeFromTheProjectAndTheBinary) {
    std::string architecture = trimmed(runShell("dpkg --print-architecture").out);
    ASSERT_FALSE(architecture.empty());
    EXPECT_EQ(*debs.begin(), "nightjar_" NIGHTJAR_VERSION "_" + architecture + ".deb");
    EXPECT_EQ(field("Package"), "nightjar");
    EXPECT_EQ(field("Version"), NIGHTJAR_VERSION);
    EXPECT_EQ(field("Architecture"), architecture);
    // dpkg-shlibdeps read the binary: at least the libc it was linked against.
    EXPECT_TRUE(std::regex_search(field("Depends"), std::regex(R"(\blibc6 \(>= [0-9.]+\))")))
        << field("Depends");
    // A build that tunes links libdvbv5, and the package depends on it.
    if (NIGHTJAR_HAVE_DVBV5) {
        EXPECT_TRUE(std::regex_search(field("Depends"), std::regex(R"(\blibdvbv5-0\b)")))
            << field("Depends");
    }
    EXPECT_TRUE(std::regex_match(field("Maintainer"), std::regex(R"(.+ <[^ @]+@[^ @]+>)")))
        << field("Maintainer");
    std::string description = field("Description");
    EXPECT_EQ(description.substr(0, description.find('\n')),
              "collect the DVB electronic programme guide and write it as XMLTV");
    EXPECT_NE(description.find('\n'), std::string::npos) << "no long description";
}

TEST_F(Package, HoldsTheProgramTheGrabberLinkAndTheCompressedManualPage) {
    std::istringstream listing(runShell("dpkg-deb -c '" + deb + "'").out);
    std::set<std::string> files;
    std::string linkTarget;
    std::string line;
    while (std::getline(listing, line)) {
        if (line.empty() || line[0] == 'd') continue;
        // A link's line ends in "NAME -> TARGET".
        size_t arrow = line.find(" -> ");
        std::string name = line.substr(0, arrow);
        std::string path = name.substr(name.rfind(' ') + 1);
        files.insert(path);
        if (path == "./usr/bin/nightjar") {
            EXPECT_EQ(line.substr(0, 20), "-rwxr-xr-x root/root") << line;
        }
        if (path == "./usr/bin/tv_grab_zz_nightjar") {
            EXPECT_EQ(line[0], 'l') << line;
            if (arrow != std::string::npos) linkTarget = line.substr(arrow + 4);
        }
    }
    EXPECT_EQ(linkTarget, "nightjar");
    EXPECT_EQ(files,
              (std::set<std::string>{"./usr/bin/nightjar", "./usr/bin/tv_grab_zz_nightjar",
                                     "./usr/share/man/man1/nightjar.1.gz",
                                     "./usr/share/man/man1/tv_grab_zz_nightjar.1.gz",
                                     "./usr/share/doc/nightjar/copyright",
                                     "./usr/share/doc/nightjar/examples/nightjar-guide.service",
                                     "./usr/share/doc/nightjar/examples/nightjar-guide.timer",
                                     "./usr/share/doc/nightjar/examples/kodi-genres.xml"}));
    std::string copyright = readFile(root + "/usr/share/doc/nightjar/copyright");
    EXPECT_NE(copyright.find("License: GPL-2.0-or-later"), std::string::npos);
    EXPECT_NE(copyright.find("License: BSD-2-Clause"), std::string::npos);

    for (const char* name : {"nightjar.1", "tv_grab_zz_nightjar.1"}) {
        std::string page =
            runShell("gzip -dc '" + root + "/usr/share/man/man1/" + name + ".gz'").out;
        EXPECT_TRUE(page == readFile(NIGHTJAR_SOURCE_DIR "/" + std::string(name)))
            << "the packaged manual page is not " << name;
    }
    // The examples: the genre file as it is, the service naming the packaged grabber.
    std::string examples = root + "/usr/share/doc/nightjar/examples/";
    EXPECT_TRUE(readFile(examples + "kodi-genres.xml") ==
                readFile(examplesDir + "/kodi-genres.xml"));
    EXPECT_TRUE(readFile(examples + "nightjar-guide.timer") ==
                readFile(examplesDir + "/nightjar-guide.timer"));
    std::string service = readFile(examples + "nightjar-guide.service");
    EXPECT_NE(service.find("\nExecStart=/usr/bin/tv_grab_zz_nightjar --quiet --output "),
              std::string::npos)
        << service;
    EXPECT_EQ(service.find('@'), std::string::npos) << service;
}

TEST_F(Package, UnpackedProgramWritesTheSampleGuide) {
    std::string program = root + "/usr/bin/nightjar";
    EXPECT_EQ(runShell("'" + program + "' --version").out, "nightjar " NIGHTJAR_VERSION "\n");
    // The grabber name, the link beside it, answers as an XMLTV grabber.
    ShellResult capabilities =
        runShell("'" + root + "/usr/bin/tv_grab_zz_nightjar' --capabilities");
    EXPECT_EQ(capabilities.status, 0);
    EXPECT_EQ(capabilities.out, "baseline\nmanualconfig\n");

    // The README's demo, by the unpacked program and by the one just built.
    std::string work = dir + "/work";
    std::filesystem::create_directory(work);
    std::filesystem::copy_file(examplesDir + "/channels.conf", work + "/channels.conf");
    ShellResult unpacked = runShell("cd '" + work + "' && TZ=UTC '" + program + "' -d -s -i '" +
                                    examplesDir + "/sample.eit'");
    EXPECT_EQ(unpacked.status, 0);
    RunOptions options;
    options.args = {"-d", "-s", "-i", examplesDir + "/sample.eit"};
    options.files = {{"channels.conf", readFile(examplesDir + "/channels.conf")}};
    RunResult built = runNightjar(options);
    ASSERT_EQ(built.status, 0);
    EXPECT_NE(built.out.find("<programme "), std::string::npos);
    EXPECT_TRUE(unpacked.out == built.out) << unpacked.out;
}

// A plain installation under /usr/local (into a root of its own) writes the
// units with the grabber's path there, and systemd-analyze verify passes them
// as installed: placed in the root's /etc/systemd/system beside systemd's own
// targets, with the root's /usr/local/bin/tv_grab_zz_nightjar the command.
TEST(InstalledUnits, PassSystemdAnalyzeVerify) {
    if (runShell("command -v systemd-analyze > /dev/null 2>&1").status != 0)
        GTEST_SKIP() << "systemd-analyze is not installed";
    std::string root = makeTempDir();
    ShellResult install = runShell(
        "DESTDIR='" + root + "' cmake --install " NIGHTJAR_BUILD_DIR " --prefix /usr/local 2>&1");
    ASSERT_EQ(install.status, 0) << install.out;
    std::string examples = root + "/usr/local/share/doc/nightjar/examples/";
    std::string service = readFile(examples + "nightjar-guide.service");
    EXPECT_NE(service.find("\nExecStart=/usr/local/bin/tv_grab_zz_nightjar --quiet "),
              std::string::npos)
        << service;
    EXPECT_TRUE(std::filesystem::exists(root + "/usr/local/share/man/man1/tv_grab_zz_nightjar.1"));
    std::string units = root + "/etc/systemd/system";
    std::string targets = root + "/usr/lib/systemd/system";
    std::filesystem::create_directories(units);
    std::filesystem::create_directories(targets);
    for (const char* name : {"nightjar-guide.service", "nightjar-guide.timer"})
        std::filesystem::copy_file(examples + name, units + "/" + name);
    runShell("cp -P /usr/lib/systemd/system/*.target '" + targets + "/' 2>/dev/null");
    ShellResult verify = runShell("systemd-analyze verify --man=no --root='" + root +
                                  "' nightjar-guide.service nightjar-guide.timer 2>&1");
    std::filesystem::remove_all(root);
    if (verify.out.find("Failed to initialize manager") != std::string::npos)
        GTEST_SKIP() << "systemd-analyze cannot run here: " << verify.out;
    EXPECT_EQ(verify.status, 0) << verify.out;
    EXPECT_EQ(verify.out, "");
}

} // namespace
