// SPDX-License-Identifier: GPL-2.0-or-later
// A fresh run and what it gives back at its end, the signal handlers that end
// a run, and the guard for a stop while standard output is blocked.
#include "driver/run_state.h"

#include "driver/section_router.h"
#include "input/event_source.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <poll.h>
#include <type_traits>
#include <unistd.h>

volatile sig_atomic_t timerExpired = 0;
volatile sig_atomic_t stopRequested = 0;
std::atomic<uint64_t> documentBytesWritten{0};

namespace {

// After a stop signal the run closes its document at once. Should standard
// output stay blocked (a reader that stopped reading), the document cannot be
// completed: the guard then ends the process with a message and status 1. It
// looks every guardSeconds, and lets the run go on while the document's
// written count grows or standard output can take more: a slow reader that
// still reads gets the whole document.
constexpr time_t guardSeconds = 1;
timer_t blockedOutputGuard;
bool guardReady = false;
// The written count when the guard last looked.
std::atomic<uint64_t> countAtLastLook{0};
char blockedMessage[256];
size_t blockedMessageLength = 0;
char fileToRemove[4096];

void armGuard() {
    if (!guardReady) return;
    itimerspec when{};
    when.it_value.tv_sec = guardSeconds;
    timer_settime(blockedOutputGuard, 0, &when, nullptr);
}

// Whether a byte of the document went out since the guard last looked, or
// standard output can take one now.
bool outputMoved() {
    uint64_t count = documentBytesWritten.load(std::memory_order_relaxed);
    if (count != countAtLastLook.exchange(count, std::memory_order_relaxed)) return true;
    pollfd output{1, POLLOUT, 0};
    return poll(&output, 1, 0) == 1 && (output.revents & POLLOUT) != 0;
}

// Runs from the guard's timer signal: only async-signal-safe calls.
void onGuardExpired(int) {
    int savedErrno = errno;
    if (outputMoved()) {
        armGuard(); // the document is still going out: look again later
        errno = savedErrno;
        return;
    }
    ssize_t written = write(2, blockedMessage, blockedMessageLength);
    (void)written;
    if (fileToRemove[0] != 0) unlink(fileToRemove);
    _exit(1);
}

// With SA_RESTART: a stop signal that arrives inside a read or a write of the
// document lets it go on; the waits for input (ppoll) return at once anyway.
void installHandler(int number, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(number, &action, nullptr);
}

void prepareGuard(const RunSettings& settings) {
    int length = snprintf(blockedMessage, sizeof blockedMessage,
                          "%s: standard output is blocked: the document cannot be completed\n",
                          settings.programName);
    blockedMessageLength = length > 0 ? static_cast<size_t>(length) : 0;
    if (blockedMessageLength >= sizeof blockedMessage) blockedMessageLength = 0;
    int guardSignal = SIGRTMIN;
    installHandler(guardSignal, onGuardExpired);
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = guardSignal;
    guardReady = timer_create(CLOCK_MONOTONIC, &event, &blockedOutputGuard) == 0;
}

// A write to a pipe whose reader has gone, or past the file size limit, fails
// with its error instead of ending the process: a diagnostic that cannot be
// written costs nothing, a document that cannot be written ends the run with
// status 1, and either way the temporary file of -f is removed.
void ignoreWriteSignals() {
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}

} // namespace

void onTimerExpired(int) {
    timerExpired = 1;
}

void onStopSignal(int) {
    int savedErrno = errno;
    if (stopRequested == 0) {
        countAtLastLook.store(documentBytesWritten.load(std::memory_order_relaxed),
                              std::memory_order_relaxed);
        armGuard();
    }
    stopRequested = 1;
    errno = savedErrno;
}

void prepareRunSignals(const RunSettings& settings) {
    ignoreWriteSignals();
    prepareGuard(settings);
    for (int number : runStopSignals) {
        struct sigaction current {};
        sigaction(number, nullptr, &current);
        if (current.sa_handler != SIG_IGN) installHandler(number, onStopSignal);
    }
}

void setFileToRemoveOnAbort(const char* path) {
    fileToRemove[0] = 0;
    if (path == nullptr || strlen(path) >= sizeof fileToRemove) return;
    memcpy(fileToRemove, path, strlen(path) + 1);
}

static_assert(std::is_trivially_destructible_v<RunState>);

RunState* makeRun() {
    // Default-initialised in memory from malloc: the records' fields start as
    // their declarations say, and their large arrays are left untouched until
    // used. (malloc, not new: the program needs no C++ runtime library.)
    void* memory = malloc(sizeof(RunState));
    if (memory == nullptr) {
        fputs("nightjar: out of memory for the run\n", stderr);
        exit(1);
    }
    RunState* run = new (memory) RunState;
    timerExpired = 0;
    stopRequested = 0;
    run->context.timerExpired = &timerExpired;
    run->context.stopRequested = &stopRequested;
    run->context.timerHandler = onTimerExpired;
    run->context.startMs = monotonicMs();
    run->context.startTime = time(nullptr);
    run->context.statusOnEverySection = isatty(2) == 1;
    run->context.nextStatusMs = run->context.startMs + 1000;
    startSectionRouting(*run);
    startOutput(run->document.out, run->document.bytes, sizeof run->document.bytes, stdout);
    run->document.out.writtenCount = &documentBytesWritten;
    return run;
}

void freeGrabberConfig(GrabberConfig& config) {
    free(config.text);
    config.text = nullptr;
}

void freeRun(RunState* run) {
    if (run == nullptr) return;
    freeSeenEvents(run->seen);
    freeGuideStore(run->store);
    freeScheduleBitmaps(run->schedule);
    freeServiceNames(run->services);
    freeChannelList(run->listed);
    freeChannelIdentifiers(run->channels);
    closeConverters(run->texts);
    closeServiceSource(run->context);
    freeGrabberConfig(run->grabberConfig);
    freeMultiplexRun(run->multiplexes);
    free(run); // every record is plain: nothing to destroy
}
