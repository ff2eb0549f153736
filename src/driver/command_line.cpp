// SPDX-License-Identifier: GPL-2.0-or-later
// The command line: options into RunSettings, the usage text and the messages of
// a command line that cannot be used.
#include "driver/driver.h"
#include "text/charset_selectors.h"
#include "text/keyed_text.h"
#include "tuning/tuner.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>

namespace {

// Turns argv into RunSettings and reports a command line that cannot be used. parseCommandLine
// takes one option at a time from getopt_long, and applyOption changes the settings or returns an
// exit status that ends the parsing. The bool setters between the two unnamed namespaces check a
// value and store it, while the wrappers after them add the message and the usage text. Input and
// output paths also pass through a CommandLine, since a second input and the opening of the -f
// file are decided only after the last option. In the string below, a colon marks a letter that
// takes an argument.
constexpr const char* shortOptions = "audscmpnht:o:f:i:e:";

// --input-format and --version have no short form: their codes lie outside the
// characters, so the short options stay as they are.
constexpr int inputFormatOption = 0x100;
constexpr int versionOption = 0x101;
// These codes must differ from each other and from every letter in use, because applyOption tells
// options apart by the code alone.
constexpr int maxTimeOption = 0x102;
constexpr int adapterOption = 0x103;
constexpr int lockTimeoutOption = 0x104;
constexpr int shortTextOption = 0x105;

// With a null third member, getopt_long returns the fourth, so a long option shares the case of
// its letter: --timeout=5 arrives as 't' with "5" in optarg. The all-zero entry ends the table and
// must stay last.
constexpr option longOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"timeout", required_argument, nullptr, 't'},
    {"chanidents", required_argument, nullptr, 'c'},
    {"input-format", required_argument, nullptr, inputFormatOption},
    {"version", no_argument, nullptr, versionOption},
    {"max-time", required_argument, nullptr, maxTimeOption},
    {"all-multiplexes", no_argument, nullptr, 'a'},
    {"adapter", required_argument, nullptr, adapterOption},
    {"lock-timeout", required_argument, nullptr, lockTimeoutOption},
    {"short-text", required_argument, nullptr, shortTextOption},
    {nullptr, 0, nullptr, 0},
};

// The options give no further run: the status the process ends with.
constexpr int32_t goOn = -1;
// Also the process's exit status. goOn is negative so that it cannot be mistaken for this or for
// the 0 that -h and --version return.
constexpr int32_t refused = 1;

// What the command line names beside the settings: the -f file, opened once
// the whole line is known to be sound, and the input as -i gave it.
struct CommandLine {
    // Options write through this reference as they are read, so a line refused halfway leaves the
    // earlier options' values in the settings.
    RunSettings& settings;
    // Points into argv and is not a copy. When -f is repeated, the last one counts.
    const char* outputPath = nullptr;
    // Kept beside settings.inputPath because that turns "-" into null. Here null means only that
    // no -i was given, so "-i - file" is still refused as two inputs.
    const char* inputOption = nullptr;
};

// The message is itself the format string and must hold exactly one %s, for the program name. A
// message that also quotes the user's argument needs its own fprintf, as in setEncoding.
int32_t refuse(const RunSettings& settings, const char* message) {
    fprintf(stderr, message, settings.programName);
    printUsage(settings, stderr);
    return refused;
}

// One argument that is not an option is the input, as -i gives it; a second
// input is refused.
int32_t takeOperands(CommandLine& line, int count, char** operands) {
    if (count == 0) return goOn;
    if (count == 1 && line.inputOption == nullptr) {
        setInputPath(line.settings, operands[0]);
        return goOn;
    }
    // Names the first two inputs: "-i A B" reports A and B, and "B C" without -i reports B and C.
    // operands[1] is read only without -i, where the count is at least two by now.
    const char* first = line.inputOption != nullptr ? line.inputOption : operands[0];
    const char* second = line.inputOption != nullptr ? operands[0] : operands[1];
    fprintf(stderr, "%s: more than one input: %s and %s\n", line.settings.programName, first,
            second);
    printUsage(line.settings, stderr);
    return refused;
}

} // namespace

// A whole number in the range, in decimal with an optional sign, and nothing
// else: "5abc", "12.9" and values beyond the range are refused.
bool parseWholeNumber(const char* text, long long low, long long high, int32_t& value) {
    // strtoll would turn an empty text into 0 with its end at the NUL, which the test below would
    // accept.
    if (*text == 0) return false;
    // strtoll sets errno on overflow but does not clear it, so a value left by an earlier call
    // would refuse a good number.
    errno = 0;
    char* end = nullptr;
    long long number = strtoll(text, &end, 10);
    // For "12.9" the end stops at the point, so the text is refused. A refusal leaves value
    // untouched, and callers rely on that to keep their earlier setting.
    if (errno != 0 || *end != 0 || number < low || number > high) return false;
    // The cast loses nothing as long as callers pass bounds that fit in 32 bits.
    value = static_cast<int32_t>(number);
    return true;
}

// Null stands for standard input. The pointer itself is stored, so the text must live as long as
// the settings are used.
void setInputPath(RunSettings& settings, const char* path) {
    settings.inputPath = strcmp(path, "-") == 0 ? nullptr : path;
}

// Accepts negative numbers and refuses zero. The local variable keeps a "0", which parses well,
// from reaching the settings.
bool setTimeoutSeconds(RunSettings& settings, const char* text) {
    int32_t seconds = 0;
    if (!parseWholeNumber(text, INT32_MIN, INT32_MAX, seconds) || seconds == 0) return false;
    settings.timeoutSeconds = seconds;
    return true;
}

bool setMaxTimeSeconds(RunSettings& settings, const char* text) {
    // The upper bound is 2147483, so the limit still fits in 32 bits when counted in milliseconds:
    // 2147483000 against a maximum of 2147483647.
    return parseWholeNumber(text, 0, INT32_MAX / 1000, settings.maxTimeSeconds);
}

// "0" or "0,1": at most maxTuningAdapters adapter numbers from 0 to 255, each
// once.
bool setAdapters(RunSettings& settings, const char* text) {
    // The list is gathered here and copied only when all of it is sound, so a bad entry leaves the
    // settings as they were.
    int32_t adapters[maxTuningAdapters];
    int32_t count = 0;
    char number[8];
    for (const char* at = text;;) {
        // For "0,1" the first pass copies "0" and steps two characters on, and the second copies
        // "1" and meets the NUL. An empty entry, as in "0,,1" or after the comma of "0,", has
        // length 0 and is refused.
        size_t length = strcspn(at, ",");
        // The length test leaves room for the NUL in number, and the count test comes before
        // another entry could be written past the array.
        if (length == 0 || length >= sizeof number || count == maxTuningAdapters) return false;
        memcpy(number, at, length);
        number[length] = 0;
        int32_t adapter = 0;
        if (!parseWholeNumber(number, 0, 255, adapter)) return false;
        for (int32_t i = 0; i < count; ++i)
            if (adapters[i] == adapter) return false;
        adapters[count++] = adapter;
        if (at[length] == 0) break;
        at += length + 1;
    }
    // Copies the whole array, but only the first adapterCount entries have been given a value, so
    // readers must stop there.
    memcpy(settings.adapters, adapters, sizeof adapters);
    settings.adapterCount = count;
    return true;
}

bool setLockTimeout(RunSettings& settings, const char* text) {
    return parseWholeNumber(text, 1, 600, settings.lockTimeoutSeconds);
}

// Prints its own message, so applyOption returns refused without adding the usage text.
bool setAllMultiplexes(RunSettings& settings) {
    if (!tuningBuilt) {
        fprintf(stderr,
                "%s: this build cannot tune: it was built without libdvbv5, which "
                "--all-multiplexes needs\n",
                settings.programName);
        return false;
    }
    settings.allMultiplexes = true;
    return true;
}

// The name setting feeds a 16-byte field: 15 characters and its NUL.
static_assert(maxEncodingLength < charsetNameSize);

// A name of exactly maxEncodingLength characters passes. Only the pointer is stored, and whether
// the character set exists is not tested here.
bool setEncodingName(RunSettings& settings, const char* name) {
    if (strlen(name) > maxEncodingLength) return false;
    settings.encoding = name;
    return true;
}

// The grabber's configuration tests its encoding as it reads it; what comes
// here is -e's.
void reportUnknownEncoding(const RunSettings& settings) {
    fprintf(stderr, "%s: -e %s: no such character set (iconv -l lists them)\n",
            settings.programName, settings.encoding);
}

// The values of --short-text and of the grabber's short-text key.
constexpr KeyedText shortTextNames[] = {
    {static_cast<int32_t>(ShortTextChoice::subTitle), "sub-title"},
    {static_cast<int32_t>(ShortTextChoice::description), "desc"},
    {static_cast<int32_t>(ShortTextChoice::automatic), "auto"},
    {-1, nullptr},
};

bool setShortTextChoice(RunSettings& settings, const char* name) {
    // The entry with key -1 ends the table, so no ShortTextChoice may have that value. Names must
    // match exactly, and an unknown one leaves the setting alone.
    for (const KeyedText* choice = shortTextNames; choice->key != -1; ++choice) {
        if (strcmp(name, choice->text) != 0) continue;
        settings.shortText = static_cast<ShortTextChoice>(choice->key);
        return true;
    }
    return false;
}

namespace {

// Turns the setter's bool into a status. The setter prints nothing, so the message for the command
// line is chosen here.
int32_t setTimeout(RunSettings& settings, const char* argument) {
    if (!setTimeoutSeconds(settings, argument))
        return refuse(settings, "%s: Invalid timeout value\n");
    return goOn;
}

int32_t setMaxTime(RunSettings& settings, const char* argument) {
    if (!setMaxTimeSeconds(settings, argument))
        return refuse(settings, "%s: Invalid --max-time value (whole seconds, 0 for no limit)\n");
    return goOn;
}

int32_t setTimeOffset(RunSettings& settings, const char* argument) {
    if (!parseWholeNumber(argument, -12, 12, settings.timeOffsetHours))
        return refuse(settings, "%s: Invalid time offset\n");
    return goOn;
}

// The table named by -e is the user's: no text is read in another.
int32_t setEncoding(RunSettings& settings, const char* argument) {
    settings.guessLatinTexts = false;
    if (!setEncodingName(settings, argument)) {
        fprintf(stderr, "%s: Encoding name %s is longer than %zu characters\n",
                settings.programName, argument, maxEncodingLength);
        printUsage(settings, stderr);
        return refused;
    }
    return goOn;
}

// The values of --input-format, keyed by InputFormat.
constexpr KeyedText inputFormatNames[] = {
    {static_cast<int32_t>(InputFormat::Auto), "auto"},
    {static_cast<int32_t>(InputFormat::Sections), "sections"},
    {static_cast<int32_t>(InputFormat::TransportStream), "ts"},
    {-1, nullptr},
};

int32_t setInputFormat(RunSettings& settings, const char* argument) {
    for (const KeyedText* name = inputFormatNames; name->key != -1; ++name) {
        if (strcmp(argument, name->text) != 0) continue;
        settings.inputFormat = static_cast<InputFormat>(name->key);
        return goOn;
    }
    fprintf(stderr, "%s: Invalid input format %s (auto, sections or ts)\n", settings.programName,
            argument);
    printUsage(settings, stderr);
    return refused;
}

// Both values are replaced together, so the last of -m, -p and -n on the line wins.
void setFilter(RunSettings& settings, int32_t filter, int32_t mask) {
    settings.tableIdFilter = filter;
    settings.tableIdMask = mask;
}

// The -f path is kept in the command line until the whole of it is read.
int32_t applyOption(CommandLine& line, int option, const char* argument) {
    RunSettings& settings = line.settings;
    switch (option) {
    case 'u':
        settings.skipUpdates = false;
        break;
    case 'a':
        if (!setAllMultiplexes(settings)) return refused;
        break;
    case adapterOption:
        if (!setAdapters(settings, argument))
            return refuse(settings, "%s: Invalid adapter list (numbers from 0 to 255, "
                                    "separated by commas)\n");
        break;
    case lockTimeoutOption:
        if (!setLockTimeout(settings, argument))
            return refuse(settings, "%s: Invalid lock timeout (whole seconds from 1 to 600)\n");
        break;
    case 'd':
        settings.skipInvalidDates = false;
        break;
    case 's':
        settings.silent = true;
        break;
    case 'c':
        settings.useChannelIdents = true;
        break;
    case 'm':
        setFilter(settings, 0x4E, 0xFF);
        break;
    case 'p':
        setFilter(settings, 0x4F, 0xFF);
        break;
    case 'n':
        // The mask drops the lowest bit: 0x4F & 0xFE is 0x4E, so this one pair covers the table
        // ids of both -m and -p.
        setFilter(settings, 0x4E, 0xFE);
        break;
    case 'h':
        printUsage(settings, stdout);
        // Help counts as a success only if it could be written: fflush reports a failure now,
        // ferror one from an earlier write. Options after -h are not read.
        return fflush(stdout) == 0 && ferror(stdout) == 0 ? 0 : 1;
    case 't':
        return setTimeout(settings, argument);
    case 'o':
        return setTimeOffset(settings, argument);
    case 'f':
        line.outputPath = argument;
        break;
    case 'i':
        line.inputOption = argument;
        setInputPath(settings, argument);
        break;
    case 'e':
        return setEncoding(settings, argument);
    case inputFormatOption:
        return setInputFormat(settings, argument);
    case maxTimeOption:
        return setMaxTime(settings, argument);
    case shortTextOption:
        if (setShortTextChoice(settings, argument)) break;
        fprintf(stderr, "%s: Invalid short text place %s (sub-title, desc or auto)\n",
                settings.programName, argument);
        printUsage(settings, stderr);
        return refused;
    case versionOption:
        // Standard output is unbuffered: the write itself tells the outcome.
        return fputs("nightjar " NIGHTJAR_VERSION "\n", stdout) >= 0 && fflush(stdout) == 0 ? 0 : 1;
    // getopt_long has already printed what was wrong with the option, so only the usage text is
    // added.
    case '?':
        printUsage(settings, stderr);
        return refused;
    // Reached by an option that is in the tables above but has no case here.
    default:
        fprintf(stderr, "%s: unknown getopt error - returned code %02x\n", settings.programName,
                option);
        return refused;
    }
    return goOn;
}

} // namespace

// Returns goOn when the run may start, otherwise the status to exit with. The first option that
// yields a status ends the parsing, so in "-h -t 0" the bad timeout is never seen.
int32_t parseCommandLine(int argc, char** argv, RunSettings& settings, OutputFile& file) {
    CommandLine line{settings};
    for (;;) {
        int option = getopt_long(argc, argv, shortOptions, longOptions, nullptr);
        if (option == -1) break;
        // optarg is null for an option without an argument, so applyOption may use it only in
        // cases whose table entry requires one.
        int32_t status = applyOption(line, option, optarg);
        if (status != goOn) return status;
    }
    // After the last option, optind is the index of the first argument that is not an option.
    int32_t status = takeOperands(line, argc - optind, argv + optind);
    if (status != goOn) return status;
    // The -f file is opened once the whole command line is known to be sound,
    // so a refused command line leaves it as it was.
    if (line.outputPath != nullptr && !openOutputOption(file, settings, "-f", line.outputPath))
        return refused;
    return goOn;
}

// Goes to standard output for -h and to standard error for a refusal. The input shown is the
// current setting, so after "-i x" the text names x. The arguments must keep the order of the %s
// marks: three program names, the input, then the tuning note.
void printUsage(const RunSettings& settings, FILE* stream) {
    fprintf(stream,
            "Usage: %s [-d] [-u] [-c] [-n|m|p] [-s] [-t timeout]\n"
            "\t[-e encoding] [-o offset] [-i file] [-f file]\n"
            "\t[--input-format=auto|sections|ts] [--max-time=secs]\n"
            "\t[--short-text=sub-title|desc|auto] [file]\n"
            "       %s -a [--adapter N[,M]] [--lock-timeout seconds] [options]\n"
            "       %s --version\n\n"
            "\t-i file - Read from file/device instead of %s\n"
            "\t     ('-' is standard input; a file argument is the same as -i file)\n"
            "\t-f file - Write output to file instead of stdout\n"
            "\t-t timeout, --timeout=timeout - Stop after timeout seconds of no new data\n"
            "\t-o offset  - time offset in hours from -12 to 12\n"
            "\t-c, --chanidents=x - Use Channel Identifiers from file 'chanidents'\n"
            "\t     (rather than sidnumber.dvb.guide)\n"
            "\t-d - output events outside the date window\n"
            "\t     (a day back to 14 days ahead), as recordings of the past need\n"
            "\t-n - now next info only\n"
            "\t-m - current multiplex now_next only\n"
            "\t-p - other multiplex now_next only\n"
            "\t-s - silent - no status output\n"
            "\t-u - output updated info - will result in repeated information\n"
            "\t-e encoding - Use other than ISO-6937 default encoding\n"
            "\t--input-format=auto|sections|ts - how a file or standard input is read\n"
            "\t     (default auto: told from its first bytes)\n"
            "\t--max-time=secs - end a live run after secs seconds (default 600, 0: none)\n"
            "\t--short-text=sub-title|desc|auto - where the short event text goes\n"
            "\t     (auto: a synopsis-like one as the first desc; default sub-title)\n"
            "\t-a, --all-multiplexes - tune the card to every multiplex of channels.conf\n"
            "\t     in turn and write the guide of them all%s\n"
            "\t--adapter N[,M] - the adapters to tune (default: that of -i, else 0)\n"
            "\t--lock-timeout seconds - how long a multiplex may take to lock (default 5)\n"
            "\t-h, --help - this text\n"
            "\t--version - print the version and exit\n\n",
            settings.programName, settings.programName, settings.programName,
            settings.inputPath ? settings.inputPath : "standard input",
            tuningBuilt ? "" : " (this build cannot tune)");
}
