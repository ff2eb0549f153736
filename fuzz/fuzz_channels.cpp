// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target: the "chanidents" loader and the "channels.conf" channel
// list, each fed from a file that the target writes in a directory of its own.
#include "channels/channel_merge.h"
#include "channels/channels.h"
#include "driver/run_state.h"
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// Each input gets a fresh directory, which the target enters for the run and
// removes before checking the output: libFuzzer's relative paths (corpus
// directories, artifacts) keep their meaning, and a failed check leaves nothing.
int startDir = -1;

std::string enterWorkDir() {
    char pattern[] = "/tmp/nightjar-fuzz-channels-XXXXXX";
    if (mkdtemp(pattern) == nullptr || chdir(pattern) != 0) abort();
    return pattern;
}

void leaveWorkDir(const std::string& dir) {
    unlink("chanidents");
    unlink("channels.conf");
    if (fchdir(startDir) != 0 || rmdir(dir.c_str()) != 0) abort();
}

// Writes the bytes to the file, or removes it when absent is set.
void putFile(const char* name, const uint8_t* data, size_t size, bool absent) {
    if (absent) {
        unlink(name);
        return;
    }
    FILE* file = fopen(name, "wb");
    if (file == nullptr) abort();
    if (size > 0 && fwrite(data, 1, size, file) != size) abort();
    fclose(file);
}

// Every identifier of the map, as the program puts it into an attribute value.
void writeMapIdents(RunState& run, const KeyedText* map) {
    OutputBuffer& out = run.document.out;
    for (const KeyedText* record = map; record->text != nullptr; ++record) {
        writeLiteral(out, "<channel id=\"");
        writeText(out, channelIdForService(run.channels, record->key));
        writeLiteral(out, "\"/>\n");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    initFuzzSupport();
    startDir = open(".", O_RDONLY | O_DIRECTORY);
    if (startDir < 0) abort();
    return 0;
}

// Byte 0: 0x01 no "chanidents", 0x02 no "channels.conf", 0x04 the map not used
// (-c not given). Then the "chanidents" text up to the first NUL byte, and the
// "channels.conf" text after it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    uint8_t mode = data[0];
    const uint8_t* rest = data + 1;
    size_t restSize = size - 1;
    const void* nul = memchr(rest, 0, restSize);
    size_t identSize =
        nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - rest) : restSize;
    size_t confStart = nul ? identSize + 1 : restSize;
    std::string dir = enterWorkDir();
    putFile("chanidents", rest, identSize, (mode & 0x01) != 0);
    putFile("channels.conf", rest + confStart, restSize - confStart, (mode & 0x02) != 0);
    RunState& run = resetFuzzRun();
    KeyedText* map = nullptr;
    FileReading loaded = loadChannelIdents(&map, "chanidents", StopSignal{});
    if ((loaded == FileReading::Read) != (map != nullptr)) abort();
    if (loaded == FileReading::Read && (mode & 0x04) == 0) {
        run.context.settings.useChannelIdents = true;
        run.channels.map = map; // the run gives it back
    }
    beginCapture();
    readChannelList(run.listed, "channels.conf", StopSignal{});
    writeMergedChannels({run.listed, run.services, run.roster.withProgrammes, false},
                        {run.document.out, run.texts, run.channels, run.roster.declared, {}});
    if (map != nullptr) writeMapIdents(run, map);
    std::string_view body = endCapture();
    leaveWorkDir(dir);
    checkDocumentBody(body);
    // The map is one block: records first, then the texts.
    if (run.channels.map != map) free(map);
    return 0;
}
