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
    if (!openDefaultCharset(settings.encoding)) exit(1);
    if (settings.useChannelIdents && loadChannelIdents(&channelIdentMap, "chanidents") != 0)
        fprintf(stderr, "Error loading %s, continuing.\n", "chanidents");
    if (!settings.silent) fputc('\n', stderr);
    writeDocumentHead();
    if (openEventSource() != 0) {
        fprintf(stderr, "Unable to get event data from multiplex.\n");
        fflush(stdout);
        exit(1);
    }
    writeChannelList();
    readSectionStream();
    finishOutput();
}
