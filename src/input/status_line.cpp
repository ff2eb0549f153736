// SPDX-License-Identifier: GPL-2.0-or-later
// The status line: the run's counters on standard error, after every section on
// a terminal, at most once a second elsewhere.
#include "input/status_line.h"

#include "input/event_source.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <sys/ioctl.h>

namespace {

// The status line is written after every section, so it is put together by hand
// (the same text as "%d" would give) and handed to stderr's buffer in one piece.
char* appendText(char* out, const char* text) {
    size_t length = strlen(text);
    memcpy(out, text, length);
    return out + length;
}

char* appendDecimal(char* out, int32_t value) {
    uint32_t magnitude = static_cast<uint32_t>(value);
    if (value < 0) {
        *out++ = '-';
        magnitude = 0u - magnitude;
    }
    char digits[10];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    while (count > 0)
        *out++ = digits[--count];
    return out;
}

} // namespace

namespace {

// The counters of the status line, in the order shown.
enum StatusCounter : int { Sections, Programmes, Updates, Invalid, CrcErrors, StatusCounters };

// The words of the status line, from the widest form to the narrowest. A
// terminal takes the first form that fits its width less one; when even the
// narrowest does not, counters are left out in the order below.
struct StatusForm {
    const char* opening;
    const char* labels[StatusCounters];
    const char* shareOpening; // before the share's percent
    const char* shareLabel;
    const char* notFollowed;
};
constexpr StatusForm statusForms[] = {
    {"Status: ",
     {" pkts", " prgms", " updates", " invalid", " CRC err"},
     " ",
     "% of the schedule",
     " schedule not followed past 65,536 sub-tables"},
    {"Status: ",
     {" pkts", " prgms", " upd", " inv", " CRC err"},
     ", ",
     "% of the schedule",
     ", schedule not followed"},
    {"", {" pkts", " prgms", " upd", " inv", " CRC"}, ", ", "%", ", not followed"},
};
constexpr StatusCounter leftOutFirst[] = {Updates, Invalid, CrcErrors, Sections};
constexpr unsigned allCounters = (1u << StatusCounters) - 1;
// The widest line: the opening, five counters of 11 characters with their
// labels, and the longest share text.
constexpr size_t statusLineBytes = 256;

int32_t counterValue(const RunCounters& counters, int counter) {
    const int32_t values[StatusCounters] = {counters.sectionCount, counters.programmeCount,
                                            counters.updateCount, counters.invalidCount,
                                            counters.crcErrorCount};
    return values[counter];
}

// The line in one form, with the counters of the mask; its length.
size_t composeStatusLine(char* line, const RunCounters& counters, const StatusForm& form,
                         unsigned shown, const char* label) {
    // A run that names what it reads (the multiplex) says so in place of "Status".
    char* end = form.opening[0] != 0 && label[0] != 0 ? appendText(appendText(line, label), ": ")
                                                      : appendText(line, form.opening);
    const char* separator = "";
    for (int counter = 0; counter < StatusCounters; ++counter) {
        if ((shown & (1u << counter)) == 0) continue;
        end = appendText(appendDecimal(appendText(end, separator), counterValue(counters, counter)),
                         form.labels[counter]);
        separator = ", ";
    }
    if (counters.schedulePercent == scheduleShareNotFollowed)
        end = appendText(end, form.notFollowed);
    else if (counters.schedulePercent >= 0)
        end =
            appendText(appendDecimal(appendText(end, form.shareOpening), counters.schedulePercent),
                       form.shareLabel);
    return static_cast<size_t>(end - line);
}

// The widest form that fits in the columns less one; 0 columns take the widest.
size_t fitStatusLine(char* line, const RunCounters& counters, int32_t columns, const char* label) {
    size_t room = columns > 1 ? static_cast<size_t>(columns - 1) : 0;
    size_t length = 0;
    for (const StatusForm& form : statusForms) {
        length = composeStatusLine(line, counters, form, allCounters, label);
        if (columns <= 0 || length <= room) return length;
    }
    unsigned shown = allCounters;
    for (StatusCounter counter : leftOutFirst) {
        shown &= ~(1u << counter);
        length = composeStatusLine(line, counters, std::end(statusForms)[-1], shown, label);
        if (length <= room) return length;
    }
    return length < room ? length : room;
}

} // namespace

int32_t terminalColumns(int fd) {
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return defaultTerminalColumns;
    return size.ws_col;
}

// On a terminal the line is rewritten in place, as wide as the terminal allows,
// and padded over what the last one left; elsewhere (a log file, cron) each
// line is whole, ended by a line feed.
void printStatusLine(RunContext& run) {
    if (run.settings.silent) return;
    char line[statusLineBytes];
    if (!run.statusOnEverySection) {
        size_t length = fitStatusLine(line, run.counters, 0, run.statusLabel);
        line[length] = '\n';
        fwrite_unlocked(line, 1, length + 1, stderr);
        return;
    }
    long long now = monotonicMs();
    if (run.statusColumns == 0 || now >= run.nextColumnsMs) {
        run.statusColumns = terminalColumns(2);
        run.nextColumnsMs = now + 1000;
    }
    size_t length = fitStatusLine(line, run.counters, run.statusColumns, run.statusLabel);
    fputc_unlocked('\r', stderr);
    fwrite_unlocked(line, 1, length, stderr);
    // A narrower terminal wraps what the last line left in any case.
    size_t padded = run.statusLength;
    if (padded > static_cast<size_t>(run.statusColumns - 1)) padded = length;
    for (size_t pad = length; pad < padded; ++pad)
        fputc_unlocked(' ', stderr);
    run.statusLength = length;
    run.statusLineOpen = true;
}

void closeStatusLine(RunContext& run) {
    if (run.statusLineOpen) fputc('\n', stderr);
    run.statusLineOpen = false;
    run.statusLength = 0;
}

void refreshStatusLine(RunContext& run) {
    if (run.settings.silent) return;
    if (!run.statusOnEverySection) {
        long long now = monotonicMs();
        if (now < run.nextStatusMs) return;
        run.nextStatusMs = now + 1000;
    }
    printStatusLine(run);
}
