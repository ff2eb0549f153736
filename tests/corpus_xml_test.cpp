// SPDX-License-Identifier: GPL-2.0-or-later
// The fuzz corpus through the built program: every seed and regression input,
// with and without -u and -d, must give a well-formed document (xmllint), and
// one that the XMLTV DTD accepts wherever it holds no crid element.
#include "../fuzz/pipeline_input.h"
#include "helpers/fixtures.h"
#include "helpers/run_nightjar.h"
#include "helpers/xml_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct CorpusFile {
    std::string target; // fuzz_pipeline, fuzz_section, fuzz_text or fuzz_channels
    fs::path path;
    std::string name; // for the test's name
};

// Test names and messages show the file, not the record's bytes.
void PrintTo(const CorpusFile& file, std::ostream* out) {
    *out << file.path.string();
}

std::vector<CorpusFile> corpusFiles() {
    std::vector<CorpusFile> files;
    const fs::path fuzzDir = fs::path(NIGHTJAR_SOURCE_DIR) / "fuzz";
    for (const char* kind : {"corpus", "regressions"})
        for (const char* target : {"fuzz_pipeline", "fuzz_section", "fuzz_text", "fuzz_channels"}) {
            fs::path dir = fuzzDir / kind / target;
            if (!fs::is_directory(dir)) continue;
            for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
                if (!entry.is_regular_file()) continue;
                std::string name =
                    std::string(kind) + "_" + (target + 5) + "_" + entry.path().filename().string();
                std::replace_if(
                    name.begin(), name.end(),
                    [](char c) { return !isalnum(static_cast<unsigned char>(c)); }, '_');
                files.push_back({target, entry.path(), name});
            }
        }
    std::sort(files.begin(), files.end(),
              [](const CorpusFile& a, const CorpusFile& b) { return a.name < b.name; });
    return files;
}

Bytes fileBytes(const fs::path& path) {
    return bytesOf(readFile(path.string()));
}

// What the program is run with for one corpus file: the stream, the settings the
// input chose, and the files of the working directory.
struct ProgramInput {
    Bytes stream;
    std::vector<std::string> args;
    std::map<std::string, std::string> files;
    std::map<std::string, std::string> env;
};

// A fuzz_text input becomes the title and the sub-title of one event (as much
// of it as a short event descriptor holds twice).
Bytes textEventStream(const Bytes& text) {
    Bytes field(text.begin(), text.begin() + static_cast<long>(std::min<size_t>(text.size(), 120)));
    SectionFixture header;
    EventFixture event;
    event.startTime = startTimeOf(1548188100);
    event.descriptors = shortEvent("eng", field.empty() ? bytesOf("-") : field, field);
    return eitSection(header, {event});
}

ProgramInput programInputFor(const CorpusFile& file) {
    Bytes data = fileBytes(file.path);
    ProgramInput input;
    if (file.target == "fuzz_pipeline") {
        PipelineRun run = readPipelineInput(data.data(), data.size());
        input.stream = run.stream;
        input.args = pipelineArguments(run);
        input.env["TZ"] = run.zone;
    } else if (file.target == "fuzz_section" && !data.empty()) {
        // Mode byte: 0x01 -u, 0x02 -d, 0x30 the encoding; the section follows.
        input.stream.assign(data.begin() + 1, data.end());
        makeSectionCrcsSound(input.stream);
        PipelineRun run;
        run.keepUpdates = data[0] & 0x01;
        run.allDates = data[0] & 0x02;
        run.encoding = pipelineEncodings[(data[0] & 0x30) >> 4];
        input.args = pipelineArguments(run);
    } else if (file.target == "fuzz_text" && !data.empty()) {
        input.stream = textEventStream(Bytes(data.begin() + 1, data.end()));
        PipelineRun run;
        run.allDates = true;
        run.encoding = pipelineEncodings[data[0] & 0x03];
        input.args = pipelineArguments(run);
    } else if (file.target == "fuzz_channels" && !data.empty()) {
        // Mode byte: 0x01 no chanidents, 0x02 no channels.conf, 0x04 no -c; then
        // the chanidents text, a NUL byte and the channels.conf text.
        std::string rest(data.begin() + 1, data.end());
        size_t nul = rest.find('\0');
        std::string idents = rest.substr(0, nul);
        std::string conf = nul == std::string::npos ? "" : rest.substr(nul + 1);
        if (!(data[0] & 0x01)) input.files["chanidents"] = idents;
        if (!(data[0] & 0x02)) input.files["channels.conf"] = conf;
        if (!(data[0] & 0x04)) input.args.push_back("-c");
        // One programme, so that the run has a guide whose channels are checked.
        input.stream = titledEventSection(1, 1, "Channels");
    }
    return input;
}

// The settings of the input, then the same with -u, with -d and with both.
std::vector<std::vector<std::string>> argumentSets(const std::vector<std::string>& base) {
    std::vector<std::vector<std::string>> sets;
    for (int extra = 0; extra < 4; ++extra) {
        std::vector<std::string> args = base;
        if ((extra & 1) && std::find(args.begin(), args.end(), "-u") == args.end())
            args.push_back("-u");
        if ((extra & 2) && std::find(args.begin(), args.end(), "-d") == args.end())
            args.push_back("-d");
        if (std::find(sets.begin(), sets.end(), args) == sets.end()) sets.push_back(args);
    }
    return sets;
}

std::string joined(const std::vector<std::string>& args) {
    std::string text;
    for (const std::string& arg : args)
        text += arg + " ";
    return text;
}

class CorpusXml : public testing::TestWithParam<CorpusFile> {};

TEST_P(CorpusXml, DocumentIsWellFormedAndValid) {
    if (!haveXmllint()) GTEST_SKIP() << "xmllint is not installed";
    static bool dtdMessageShown = false;
    if (!haveXmltvDtd() && !dtdMessageShown) {
        std::cout << "[ corpus   ] " << xmltvDtdPath
                  << " is missing (Debian's xmltv-util): DTD validation skipped\n";
        dtdMessageShown = true;
    }
    ProgramInput input = programInputFor(GetParam());
    for (std::vector<std::string> args : argumentSets(input.args)) {
        SCOPED_TRACE("nightjar " + joined(args));
        args.insert(args.begin(), {"-s", "-i", "-"});
        RunOptions options;
        options.args = args;
        options.input = input.stream;
        options.inputIsFile = true;
        options.files = input.files;
        options.env = input.env;
        RunResult run = runNightjar(options);
        // An input without a sound EIT section has no guide: status 1, nothing written.
        if (run.err.find("nightjar: standard input holds no EIT section\n") != std::string::npos) {
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.out, "");
            continue;
        }
        ASSERT_EQ(run.status, 0) << run.err.substr(0, 2000);
        ASSERT_EQ(run.out.rfind(documentHead, 0), 0u);
        XmlCheck wellFormed = checkWellFormed(run.out);
        EXPECT_EQ(wellFormed.status, 0) << wellFormed.messages.substr(0, 2000);
        if (!haveXmltvDtd() || run.out.find("<crid") != std::string::npos) continue;
        // Ratings go after subtitles for the DTD, each pass in the loop's order.
        int moved = 0;
        XmlCheck valid = checkValidWithoutCrids(withRatingsLast(run.out, moved));
        EXPECT_EQ(valid.status, 0) << valid.messages.substr(0, 2000);
    }
}

INSTANTIATE_TEST_SUITE_P(FuzzCorpus, CorpusXml, testing::ValuesIn(corpusFiles()),
                         [](const testing::TestParamInfo<CorpusFile>& info) {
                             return info.param.name;
                         });

} // namespace
