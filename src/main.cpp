// SPDX-License-Identifier: GPL-2.0-or-later
// nightjar's entry point: the start-up sequence of a run.
#include "channels/channels.h"
#include "driver/driver.h"
#include "driver/run_state.h"
#include "driver/section_router.h"
#include "grabber/grabber.h"
#include "input/event_source.h"
#include "input/section_reader.h"
#include "text/dvb_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The run from the command line to the end of the document; the exit status.
int runProgram(RunState& run, int argc, char** argv) {
    RunSettings& settings = run.context.settings;
    const char* name = argc > 0 && argv[0] ? argv[0] : "nightjar";
    const char* slash = strrchr(name, '/');
    settings.programName = slash ? slash + 1 : name;
    // The stop signals are caught before any file is opened or read.
    prepareRunSignals(settings);
    // Under the grabber's name, the XMLTV grabber interface takes the command line.
    int32_t status = invokedAsGrabber(settings.programName)
                         ? parseGrabberCommandLine(argc, argv, run)
                         : parseCommandLine(argc, argv, settings, run.document.file);
    if (status >= 0) return status;
    keepStoreBesideOutput(run.store, run.document.file);
    // A character set that cannot be opened ends the run with its message.
    if (!openDefaultCharset(run.texts, settings.encoding)) {
        reportUnknownEncoding(settings);
        return abandonOutput(run);
    }
    run.texts.quiet = settings.quiet;
    run.texts.guessLatinTexts = settings.guessLatinTexts;
    // A stop signal that comes while a working-directory file is read ends the
    // reading, and the run then closes the document at once.
    const StopSignal stop = {&stopRequested};
    FileReading idents = FileReading::Absent;
    if (settings.useChannelIdents) {
        idents =
            loadChannelIdents(&run.channels.map, settings.channelIdentsPath, stop, settings.quiet);
        if (idents == FileReading::Absent && !settings.quiet)
            fprintf(stderr,
                    "%s: cannot load %s: %s; the channels keep their SERVICE_ID.dvb.guide "
                    "identifiers\n",
                    settings.programName, settings.channelIdentsPath, strerror(errno));
    }
    if (idents == FileReading::Stopped) {
        // The channel list was never looked at: not a missing list to report.
        run.listed.reading = FileReading::Stopped;
        return finishOutput(run);
    }
    if (settings.allMultiplexes) return runAllMultiplexes(run, stop);
    run.context.readServiceNames = true;
    // The input is opened and set up before anything is written, so a run that
    // cannot start writes nothing to standard output.
    if (openEventSource(run.context) != 0) return abandonOutput(run);
    // After the source is open: the schedule counts the tables that it
    // delivers, and a live run's limits count from here.
    startSectionRouting(run);
    if (readChannelList(run.listed, settings.channelListPath, stop, settings.quiet) ==
        FileReading::Stopped)
        return finishOutput(run);
    run.context.inputRead = true;
    // One pass over the input; the document is written at its end.
    readSectionStream(run.context, run.reader);
    return finishOutput(run);
}

} // namespace

int main(int argc, char** argv) {
    setUpOutputBuffers();
    RunState* run = makeRun();
    int status = runProgram(*run, argc, argv);
    freeRun(run);
    return status;
}
