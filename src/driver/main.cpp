// nightjar's entry point: the start-up sequence of a run.
#include "channels/channels.h"
#include "driver/driver.h"
#include "driver/run_state.h"
#include "input/event_source.h"
#include "input/section_reader.h"
#include "text/dvb_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    setUpOutputBuffers();
    const char* name = argc > 0 && argv[0] ? argv[0] : "nightjar";
    const char* slash = strrchr(name, '/');
    settings.programName = slash ? slash + 1 : name;
    parseCommandLine(argc, argv);
    checkDefaultEncoding();
    // A stop signal that comes while a working-directory file is read ends the
    // reading, and the run then closes the document at once.
    setUpRunSignals();
    const sigset_t readingMask = fileReadingMask();
    const StopSignal stop = {&stopRequested, &readingMask};
    FileReading idents = FileReading::Absent;
    if (settings.useChannelIdents) {
        idents = loadChannelIdents(&channelIdentMap, "chanidents", stop);
        if (idents == FileReading::Absent)
            fprintf(stderr, "Error loading %s, continuing.\n", "chanidents");
    }
    if (!settings.silent) fputc('\n', stderr);
    writeDocumentHead();
    if (idents == FileReading::Stopped) finishOutput();
    if (openEventSource() != 0) {
        fprintf(stderr, "Unable to get event data from multiplex.\n");
        fflush(stdout);
        exit(1);
    }
    if (writeChannelList(stop) == FileReading::Stopped) finishOutput();
    readSectionStream();
    finishOutput();
}
