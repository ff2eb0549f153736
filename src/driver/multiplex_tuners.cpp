// SPDX-License-Identifier: GPL-2.0-or-later
// Several adapters at once: one process per adapter tunes, locks and reads the
// multiplexes this process hands it, and sends back every sound section; this
// process alone routes them, so the store, the seen events and the bitmaps
// have one owner and need no lock.
#include "driver/multiplex_run.h"

#include "driver/run_state.h"
#include "driver/section_router.h"
#include "input/section_reader.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The messages: from a tuner, a section ('S', its PID, its bytes), a request
// for the next multiplex ('N') and the outcome of one ('O'); to a tuner, the
// multiplex to take ('M') or the end ('E'). A socket of packets keeps each
// message whole.
constexpr uint8_t sectionMessage = 'S';
constexpr uint8_t nextMessage = 'N';
constexpr uint8_t outcomeMessage = 'O';
constexpr uint8_t takeMessage = 'M';
constexpr uint8_t endMessage = 'E';

constexpr size_t messageBytes = 3 + 4096;

struct TakeOrder {
    uint8_t type;
    uint32_t position;
    uint32_t index;
};

struct OutcomeReport {
    uint8_t type;
    uint32_t index;
    MultiplexOutcome outcome;
};

// A tuner's sink: the section goes to the run's process, and through this
// process's own router too, whose bitmaps and timer end each multiplex.
void forwardSection(void* target, uint16_t pid, const uint8_t* section, int32_t length) {
    RunState& run = *static_cast<RunState*>(target);
    uint8_t message[messageBytes];
    size_t size = static_cast<size_t>(length);
    if (size + 3 <= sizeof message) {
        message[0] = sectionMessage;
        message[1] = static_cast<uint8_t>(pid >> 8);
        message[2] = static_cast<uint8_t>(pid);
        memcpy(message + 3, section, size);
        send(run.multiplexes.parentSocket, message, size + 3, MSG_NOSIGNAL);
    }
    routeSection(target, pid, section, length);
}

void sendByte(int socket, uint8_t type) {
    send(socket, &type, 1, MSG_NOSIGNAL);
}

// A tuner's process: the document goes nowhere (this process writes it), the
// status line and the waits' dots are the run's process's; it takes the
// multiplexes it is handed until there are none or a stop came.
[[noreturn]] void runTuner(RunState& run, int socket, int32_t tunerIndex) {
    MultiplexRun& multiplexes = run.multiplexes;
    multiplexes.parentSocket = socket;
    multiplexes.tuner = &multiplexes.tuners[tunerIndex];
    int nowhere = open("/dev/null", O_WRONLY);
    if (nowhere >= 0) dup2(nowhere, 1);
    run.context.settings.silent = true;
    run.context.settings.quiet = true;
    run.context.sink.deliver = forwardSection;
    while (stopRequested == 0) {
        sendByte(socket, nextMessage);
        TakeOrder order{};
        ssize_t got = recv(socket, &order, sizeof order, 0);
        if (got != static_cast<ssize_t>(sizeof order) || order.type != takeMessage) break;
        if (order.position >= multiplexes.list.count || order.index >= multiplexes.list.count)
            break;
        multiplexes.order[order.position] = order.index;
        takeMultiplex(run, order.position);
        OutcomeReport report{outcomeMessage, order.index, multiplexes.outcomes[order.index]};
        send(socket, &report, sizeof report, MSG_NOSIGNAL);
    }
    fflush(stderr);
    _exit(0);
}

// Starts one process per tuner, each with a socket of its own. Standard error
// is flushed first, so that no process writes this one's lines again.
bool startTuners(RunState& run) {
    MultiplexRun& multiplexes = run.multiplexes;
    fflush(stderr);
    for (int32_t i = 0; i < multiplexes.tunerCount; ++i) {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) return false;
        pid_t process = fork();
        if (process < 0) {
            close(pair[0]);
            close(pair[1]);
            return false;
        }
        if (process == 0) {
            close(pair[0]);
            for (int32_t before = 0; before < i; ++before)
                close(multiplexes.tunerSockets[before]);
            runTuner(run, pair[1], i);
        }
        close(pair[1]);
        multiplexes.tunerSockets[i] = pair[0];
        multiplexes.tunerProcesses[i] = process;
        multiplexes.tunerMultiplex[i] = -1;
    }
    return true;
}

// The tuner asks for the next multiplex: the next one not yet whole, or the end.
void handOut(RunState& run, int32_t tuner) {
    MultiplexRun& multiplexes = run.multiplexes;
    uint32_t position = 0;
    int socket = multiplexes.tunerSockets[tuner];
    if (stopRequested != 0 || !nextMultiplex(run, position)) {
        sendByte(socket, endMessage);
        return;
    }
    TakeOrder order{takeMessage, position, multiplexes.order[position]};
    multiplexes.tunerMultiplex[tuner] = order.index;
    labelOf(multiplexes, position, run.context.statusLabel, sizeof run.context.statusLabel);
    send(socket, &order, sizeof order, MSG_NOSIGNAL);
}

// A section from a tuner is taken as the reader takes one, and its programmes
// count for the tuner's multiplex.
void takeForwarded(RunState& run, int32_t tuner, const uint8_t* message, size_t size) {
    if (size < 6) return;
    uint16_t pid = static_cast<uint16_t>((message[1] << 8) | message[2]);
    int32_t before = run.context.counters.programmeCount;
    takeSection(run.context, pid, message + 3, static_cast<int32_t>(size - 3));
    int64_t index = run.multiplexes.tunerMultiplex[tuner];
    if (index >= 0)
        run.multiplexes.outcomes[index].programmes += run.context.counters.programmeCount - before;
}

// A multiplex is done: its outcome (the programmes as counted here), and the
// rest put in order.
void takeOutcome(RunState& run, const uint8_t* message, size_t size) {
    MultiplexRun& multiplexes = run.multiplexes;
    OutcomeReport report{};
    if (size != sizeof report) return;
    memcpy(&report, message, sizeof report);
    if (report.index >= multiplexes.list.count) return;
    MultiplexOutcome& outcome = multiplexes.outcomes[report.index];
    int32_t programmes = outcome.programmes;
    outcome = report.outcome;
    outcome.programmes = programmes;
    if (multiplexes.nextPosition > 0) orderRemaining(run, multiplexes.nextPosition - 1);
}

// One message from the tuner; false once its socket is closed.
bool readTuner(RunState& run, int32_t tuner) {
    uint8_t message[messageBytes];
    ssize_t got = recv(run.multiplexes.tunerSockets[tuner], message, sizeof message, 0);
    if (got < 0 && errno == EINTR) return true;
    if (got <= 0) return false;
    size_t size = static_cast<size_t>(got);
    if (message[0] == sectionMessage) takeForwarded(run, tuner, message, size);
    if (message[0] == nextMessage) handOut(run, tuner);
    if (message[0] == outcomeMessage) takeOutcome(run, message, size);
    return true;
}

// A stop reaches every tuner, each of which then ends its multiplex.
void passOnStop(const MultiplexRun& multiplexes) {
    for (int32_t i = 0; i < multiplexes.tunerCount; ++i)
        if (multiplexes.tunerSockets[i] >= 0) kill(multiplexes.tunerProcesses[i], SIGTERM);
}

// Reads the tuners' messages until every tuner has ended.
void collect(RunState& run) {
    MultiplexRun& multiplexes = run.multiplexes;
    bool stopPassed = false;
    for (;;) {
        if (stopRequested != 0 && !stopPassed) {
            passOnStop(multiplexes);
            stopPassed = true;
        }
        pollfd sockets[maxTuningAdapters];
        int32_t open = 0;
        for (int32_t i = 0; i < multiplexes.tunerCount; ++i) {
            sockets[i] = pollfd{multiplexes.tunerSockets[i], POLLIN, 0};
            if (multiplexes.tunerSockets[i] >= 0) open += 1;
        }
        if (open == 0) return;
        if (poll(sockets, static_cast<nfds_t>(multiplexes.tunerCount), 200) <= 0) continue;
        for (int32_t i = 0; i < multiplexes.tunerCount; ++i) {
            if (sockets[i].fd < 0 || sockets[i].revents == 0) continue;
            if (readTuner(run, i)) continue;
            close(multiplexes.tunerSockets[i]);
            multiplexes.tunerSockets[i] = -1;
        }
    }
}

} // namespace

// This process counts the sections it is sent and routes them into the one
// store; it never ends by a schedule of its own (each tuner ends its
// multiplex), and writes the document once every tuner has ended.
void runTunerProcesses(RunState& run) {
    MultiplexRun& multiplexes = run.multiplexes;
    for (int32_t i = 0; i < maxTuningAdapters; ++i)
        multiplexes.tunerSockets[i] = -1;
    run.context.source.carriesServices = true;
    run.context.source.live = false;
    if (!startTuners(run)) {
        fprintf(stderr, "%s: cannot start a process for each adapter: %s\n",
                run.context.settings.programName, strerror(errno));
        passOnStop(multiplexes);
    }
    collect(run);
    for (int32_t i = 0; i < multiplexes.tunerCount; ++i)
        if (multiplexes.tunerProcesses[i] > 0) waitpid(multiplexes.tunerProcesses[i], nullptr, 0);
    run.context.statusLabel[0] = 0;
}
