// The command line: options into RunSettings, the usage text and the messages of
// a command line that cannot be used.
#include "driver/driver.h"
#include "driver/run_state.h"
#include "text/keyed_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>

namespace {

constexpr const char* shortOptions = "udscmpnht:o:f:i:e:";

// --input-format and --version have no short form: their codes lie outside the
// characters, so the short options stay as they are.
constexpr int inputFormatOption = 0x100;
constexpr int versionOption = 0x101;

constexpr option longOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"timeout", required_argument, nullptr, 't'},
    {"chanidents", required_argument, nullptr, 'c'},
    {"input-format", required_argument, nullptr, inputFormatOption},
    {"version", no_argument, nullptr, versionOption},
    {nullptr, 0, nullptr, 0},
};

// The name setting feeds a 16-byte field: 15 characters and its NUL.
constexpr size_t maxEncodingLength = 15;

[[noreturn]] void refuse(const char* message) {
    fprintf(stderr, message, settings.programName);
    printUsage();
}

void setTimeout(const char* argument) {
    settings.timeoutSeconds = atoi(argument);
    if (settings.timeoutSeconds == 0) refuse("%s: Invalid timeout value\n");
}

void setTimeOffset(const char* argument) {
    settings.timeOffsetHours = atoi(argument);
    if (settings.timeOffsetHours < -12 || settings.timeOffsetHours > 12)
        refuse("%s: Invalid time offset\n");
}

void setEncoding(const char* argument) {
    if (strlen(argument) > maxEncodingLength) {
        fprintf(stderr, "%s: Encoding name %s is longer than %zu characters\n",
                settings.programName, argument, maxEncodingLength);
        printUsage();
    }
    settings.encoding = argument;
}

// The named file becomes descriptor 1, so the whole document goes there.
void redirectOutput(const char* path) {
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (fd < 0) {
        fprintf(stderr, "%s: Can't write file %s\n", settings.programName, path);
        printUsage();
    }
    if (fd != 1) {
        dup2(fd, 1);
        close(fd);
    }
}

// The values of --input-format, keyed by InputFormat.
constexpr KeyedText inputFormatNames[] = {
    {static_cast<int32_t>(InputFormat::Auto), "auto"},
    {static_cast<int32_t>(InputFormat::Sections), "sections"},
    {static_cast<int32_t>(InputFormat::TransportStream), "ts"},
    {-1, nullptr},
};

void setInputFormat(const char* argument) {
    for (const KeyedText* name = inputFormatNames; name->key != -1; ++name) {
        if (strcmp(argument, name->text) != 0) continue;
        settings.inputFormat = static_cast<InputFormat>(name->key);
        return;
    }
    fprintf(stderr, "%s: Invalid input format %s (auto, sections or ts)\n", settings.programName,
            argument);
    printUsage();
}

void setFilter(int32_t filter, int32_t mask) {
    settings.tableIdFilter = filter;
    settings.tableIdMask = mask;
}

void applyOption(int option, const char* argument) {
    switch (option) {
    case 'u':
        settings.skipUpdates = false;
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
        setFilter(0x4E, 0xFF);
        break;
    case 'p':
        setFilter(0x4F, 0xFF);
        break;
    case 'n':
        setFilter(0x4E, 0xFE);
        break;
    case 'h':
        printUsage();
    case 't':
        setTimeout(argument);
        break;
    case 'o':
        setTimeOffset(argument);
        break;
    case 'f':
        redirectOutput(argument);
        break;
    case 'i':
        settings.inputPath = strcmp(argument, "-") == 0 ? nullptr : argument;
        break;
    case 'e':
        setEncoding(argument);
        break;
    case inputFormatOption:
        setInputFormat(argument);
        break;
    case versionOption:
        fputs("nightjar " NIGHTJAR_VERSION "\n", stdout);
        exit(fflush(stdout) == 0 ? 0 : 1);
    case '?':
        printUsage();
    default:
        fprintf(stderr, "%s: unknown getopt error - returned code %02x\n", settings.programName,
                option);
        exit(1);
    }
}

} // namespace

int32_t parseCommandLine(int argc, char** argv) {
    for (;;) {
        int option = getopt_long(argc, argv, shortOptions, longOptions, nullptr);
        if (option == -1) return 0;
        applyOption(option, optarg);
    }
}

void printUsage() {
    fprintf(stderr,
            "Usage: %s [-d] [-u] [-c] [-n|m|p] [-s] [-t timeout]\n"
            "\t[-e encoding] [-o offset] [-i file] [-f file]\n\n"
            "\t-i file - Read from file/device instead of %s\n"
            "\t-f file - Write output to file instead of stdout\n"
            "\t-t timeout - Stop after timeout seconds of no new data\n"
            "\t-o offset  - time offset in hours from -12 to 12\n"
            "\t-c - Use Channel Identifiers from file 'chanidents'\n"
            "\t     (rather than sidnumber.dvb.guide)\n"
            "\t-d - output invalid dates\n"
            "\t-n - now next info only\n"
            "\t-m - current multiplex now_next only\n"
            "\t-p - other multiplex now_next only\n"
            "\t-s - silent - no status ouput\n"
            "\t-u - output updated info - will result in repeated information\n"
            "\t-e encoding - Use other than ISO-6937 default encoding\n\n",
            settings.programName, settings.inputPath ? settings.inputPath : "standard input");
    exit(1);
}
