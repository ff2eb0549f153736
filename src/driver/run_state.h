// SPDX-License-Identifier: GPL-2.0-or-later
// The run: one record that owns the context and every subsystem's state, made
// fresh for each run; the signal flags and handlers that end a run.
#pragma once

#include "channels/channel_merge.h"
#include "channels/channels.h"
#include "channels/service_names.h"
#include "driver/multiplex_run.h"
#include "events/event_section.h"
#include "events/event_time.h"
#include "events/guide_store.h"
#include "events/recording_clock.h"
#include "events/schedule_bitmaps.h"
#include "events/seen_events.h"
#include "input/section_reader.h"
#include "run/run_context.h"
#include "text/dvb_text.h"
#include "text/output.h"

#include <atomic>
#include <climits>
#include <csignal>
#include <cstdint>

// The configuration file's text, in one block that the settings read from it
// point into. The run holds it and gives it back at its end.
struct GrabberConfig {
    char* text = nullptr;
};
void freeGrabberConfig(GrabberConfig& config);

// The -f file and the temporary file that takes the document until it is whole.
struct OutputFile {
    char target[PATH_MAX];
    char temporary[PATH_MAX + 32];
    bool active = false;
};

// Large: the document is written in big blocks.
constexpr size_t documentBufferBytes = 1 << 20;

// The document: its output buffer and the array behind it, and the -f file.
struct Document {
    OutputBuffer out;
    OutputFile file;
    char bytes[documentBufferBytes];
};

// Everything a run holds. main owns one; a test or a fuzz target makes one per
// run. Each subsystem is handed the records it uses.
struct RunState {
    RunContext context;          // settings, counters, signal flags, the section sink
    SectionReader reader;        // framing of the input, the transport stream reader
    SeenIndex seen;              // every (service_id, event_id) taken
    GuideStore store;            // the programme elements, kept until the document is written
    RecordingClock clock;        // a recording's TDT and TOT times
    ScheduleBitmaps schedule;    // the sections of each event sub-table received
    EventTimeCache times;        // the time conversions' caches
    ServiceNames services;       // the SDT's service names and sub-tables
    ChannelList listed;          // the services of channels.conf
    ChannelRoster roster;        // services with programmes, with elements, their order
    ChannelIdentifiers channels; // the chanidents map and the default identifier
    ConverterCache texts;        // the text converters and their buffers
    Document document;           // the output buffer and the -f file
    GrabberConfig grabberConfig; // the grabber's configuration text
    MultiplexRun multiplexes;    // --all-multiplexes: the list, the frontend, the outcomes
};

// A fresh run: settings at their defaults, the signal flags clear and the
// context pointing at them, the section sink pointing at the router, and the
// document going to standard output.
RunState* makeRun();
// Gives back the run and what its records hold (memory, converters, the SDT
// filter). nullptr is no run.
void freeRun(RunState* run);

// Set by onTimerExpired when no new section has arrived for timeoutSeconds.
extern volatile sig_atomic_t timerExpired;
// Set when SIGINT, SIGTERM or SIGHUP asks the run to end as an expired timer does.
extern volatile sig_atomic_t stopRequested;

// Every byte of the document written to standard output so far, which the
// guard for a blocked standard output watches grow.
extern std::atomic<uint64_t> documentBytesWritten;

void onTimerExpired(int signalNumber);
void onStopSignal(int signalNumber);

// Installs the stop signals' handler (a stop signal that the process was started
// with ignored stays ignored) and the guard that ends a stopped run whose
// standard output stays blocked. Called before any file is read.
void prepareRunSignals(const RunSettings& settings);

// A file to remove should the process end early from a signal handler (the
// document's temporary file); nullptr for none.
void setFileToRemoveOnAbort(const char* path);
