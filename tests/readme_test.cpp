// SPDX-License-Identifier: GPL-2.0-or-later
// The words a newcomer reads first: the README's set-up commands, its sample
// of the output, which must be what the sample stream really gives, and its
// length; the manual page's sections and an example for every option.
#include "helpers/run_nightjar.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string readmePath = NIGHTJAR_SOURCE_DIR "/README.md";
const std::string examplesDir = NIGHTJAR_SOURCE_DIR "/examples";

// The fenced code blocks of the README, each with its info string.
struct CodeBlock {
    std::string language;
    std::string text;
};

std::vector<CodeBlock> codeBlocks(const std::string& readme) {
    std::vector<CodeBlock> blocks;
    std::istringstream lines(readme);
    std::string line;
    bool inside = false;
    while (std::getline(lines, line)) {
        if (line.rfind("```", 0) == 0) {
            if (!inside) blocks.push_back({line.substr(3), ""});
            inside = !inside;
            continue;
        }
        if (inside) blocks.back().text += line + "\n";
    }
    return blocks;
}

// What make demo prints: cd examples && nightjar -d -i sample.eit.
std::string demoOutput() {
    RunOptions options;
    options.args = {"-d", "-s", "-i", examplesDir + "/sample.eit"};
    options.files = {{"channels.conf", readFile(examplesDir + "/channels.conf")}};
    return runNightjar(options).out;
}

} // namespace

TEST(Readme, TheFirstCodeBlockHoldsTheTwoSetUpCommands) {
    std::vector<CodeBlock> blocks = codeBlocks(readFile(readmePath));
    ASSERT_FALSE(blocks.empty());
    EXPECT_NE(blocks[0].text.find("make demo"), std::string::npos) << blocks[0].text;
    EXPECT_NE(blocks[0].text.find("make test"), std::string::npos) << blocks[0].text;
}

// The sample is pieces of the real output, cut where a line says "...": each
// piece stands in the demo's document as it is, in the README's order.
TEST(Readme, TheSampleIsTheSampleStreamsRealOutput) {
    std::vector<CodeBlock> blocks = codeBlocks(readFile(readmePath));
    std::string sample;
    for (const CodeBlock& block : blocks)
        if (block.language == "xml") sample = block.text;
    ASSERT_FALSE(sample.empty()) << "no xml block in the README";
    EXPECT_NE(sample.find("<channel id="), std::string::npos);
    EXPECT_NE(sample.find("<programme "), std::string::npos);
    std::string document = demoOutput();
    ASSERT_FALSE(document.empty());
    size_t from = 0;
    size_t start = 0;
    while (start < sample.size()) {
        size_t cut = sample.find("...\n", start);
        std::string piece = sample.substr(start, cut == std::string::npos ? cut : cut - start);
        size_t at = document.find(piece, from);
        EXPECT_NE(at, std::string::npos) << "not in the demo's output, or out of order:\n"
                                         << piece << "\nthe output:\n"
                                         << document;
        if (at == std::string::npos || cut == std::string::npos) break;
        from = at + piece.size();
        start = cut + 4;
    }
}

// One screenful per task: the rules are the manual's.
TEST(Readme, StaysShortAndNamesFilesThatExist) {
    std::string readme = readFile(readmePath);
    size_t lines = 0;
    for (char c : readme)
        if (c == '\n') ++lines;
    EXPECT_LE(lines, 150u);
    static const std::regex path("`((examples|bench|fuzz|src|tests)/[A-Za-z0-9_./-]+)`");
    for (std::sregex_iterator it(readme.begin(), readme.end(), path), end; it != end; ++it) {
        std::string named = (*it)[1].str();
        EXPECT_TRUE(std::filesystem::exists(NIGHTJAR_SOURCE_DIR "/" + named)) << named;
    }
}

namespace {

const std::string manualPath = NIGHTJAR_SOURCE_DIR "/nightjar.1";

// The text of a section of the page, from its .SH line to the next.
std::string manualSection(const std::string& page, const std::string& name) {
    size_t start = page.find("\n.SH " + name + "\n");
    if (start == std::string::npos) return "";
    size_t end = page.find("\n.SH ", start + 1);
    return page.substr(start, end == std::string::npos ? end : end - start);
}

} // namespace

TEST(ManualPage, HasTheSectionsAReaderLooksFor) {
    std::string page = readFile(manualPath);
    for (const char* name :
         {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "INPUTS", "\"TRANSPORT STREAMS\"",
          "CHANNELS", "\"THE GUIDE\"", "\"ENDING A RUN\"", "\"THE GRABBER\"", "DIAGNOSTICS",
          "\"EXIT STATUS\"", "ENVIRONMENT", "FILES", "EXAMPLES", "\"SEE ALSO\""}) {
        SCOPED_TRACE(name);
        std::string plain = name;
        if (plain.front() == '"') plain = plain.substr(1, plain.size() - 2);
        EXPECT_FALSE(manualSection(page, plain).empty());
    }
    std::string environment = manualSection(page, "ENVIRONMENT");
    EXPECT_NE(environment.find("\n.B TZ\n"), std::string::npos);
    EXPECT_NE(environment.find("\n.B TMPDIR\n"), std::string::npos);
    std::string guide = manualSection(page, "THE GUIDE");
    EXPECT_NE(guide.find("Unknown_Please_Report"), std::string::npos);
    std::string options = manualSection(page, "OPTIONS");
    EXPECT_NE(options.find("It is needed when a broadcaster writes its texts in another table"),
              std::string::npos);
}

// Every entry of OPTIONS (a .TP paragraph) holds an example block.
TEST(ManualPage, EveryOptionHasAnExample) {
    std::string options = manualSection(readFile(manualPath), "OPTIONS");
    ASSERT_FALSE(options.empty());
    size_t entries = 0;
    for (size_t at = options.find("\n.TP\n"); at != std::string::npos;) {
        size_t next = options.find("\n.TP\n", at + 1);
        std::string entry = options.substr(at, next == std::string::npos ? next : next - at);
        std::string tag = entry.substr(5, entry.find('\n', 5) - 5);
        EXPECT_NE(entry.find("\n.EX\n"), std::string::npos) << tag;
        entries += 1;
        at = next;
    }
    EXPECT_GE(entries, 16u);
}

// man renders the page at 80 columns without a warning.
TEST(ManualPage, RendersAtEightyColumnsWithoutWarnings) {
    if (system("command -v man > /dev/null 2>&1") != 0) GTEST_SKIP() << "man is not installed";
    // The warnings of groff, not a note of man's own on the locale.
    ShellResult run = runShell("MANWIDTH=80 man --warnings -l " + manualPath +
                               " 2>&1 >/dev/null | grep -i warning");
    EXPECT_EQ(run.out, "");
}
