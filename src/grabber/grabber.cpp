// SPDX-License-Identifier: GPL-2.0-or-later
// The XMLTV grabber interface: the options of tv_grab_zz_nightjar (baseline and
// manualconfig) into RunSettings, its usage text, and the days it is asked for.
#include "grabber/grabber.h"
#include "driver/driver.h"
#include "driver/guide_document.h"
#include "driver/run_state.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <getopt.h>
#include <pwd.h>
#include <unistd.h>

namespace {

// The options have long names only; their codes lie outside the characters.
enum GrabberOption : int {
    descriptionOption = 0x100,
    capabilitiesOption,
    versionOption,
    helpOption,
    configFileOption,
    configureOption,
    outputOption,
    quietOption,
    daysOption,
    offsetOption,
};

constexpr option grabberOptions[] = {
    {"description", no_argument, nullptr, descriptionOption},
    {"capabilities", no_argument, nullptr, capabilitiesOption},
    {"version", no_argument, nullptr, versionOption},
    {"help", no_argument, nullptr, helpOption},
    {"config-file", required_argument, nullptr, configFileOption},
    {"configure", no_argument, nullptr, configureOption},
    {"output", required_argument, nullptr, outputOption},
    {"quiet", no_argument, nullptr, quietOption},
    {"days", required_argument, nullptr, daysOption},
    {"offset", required_argument, nullptr, offsetOption},
    {nullptr, 0, nullptr, 0},
};

// The capabilities: the baseline options, and a configuration that the user
// edits (no questions asked by --configure).
constexpr const char* grabberCapabilities = "baseline\nmanualconfig\n";

// Days reach ten years at most either way, so the dates stay well inside what
// mktime can tell.
constexpr int32_t maxDays = 3650;

constexpr int32_t goOn = -1;
constexpr int32_t refused = 1;

// What the command line asks for, taken whole before anything is done, so a
// later option (--config-file after --configure) still counts.
struct GrabberRequest {
    bool describe = false;
    bool listCapabilities = false;
    bool showVersion = false;
    bool showHelp = false;
    bool configure = false;
    const char* configPath = nullptr; // nullptr: the default in the home folder
    const char* outputPath = nullptr;
    int32_t days = 0; // 0: no end
    int32_t offsetDays = 0;
    bool daysGiven = false;
    bool offsetGiven = false;
};

int32_t refuse(const RunSettings& settings, const char* message) {
    fprintf(stderr, message, settings.programName);
    printGrabberUsage(settings, stderr);
    return refused;
}

int32_t applyGrabberOption(RunSettings& settings, int option, const char* argument,
                           GrabberRequest& request) {
    switch (option) {
    case descriptionOption:
        request.describe = true;
        break;
    case capabilitiesOption:
        request.listCapabilities = true;
        break;
    case versionOption:
        request.showVersion = true;
        break;
    case helpOption:
        request.showHelp = true;
        break;
    case configFileOption:
        request.configPath = argument;
        break;
    case configureOption:
        request.configure = true;
        break;
    case outputOption:
        request.outputPath = argument;
        break;
    case quietOption:
        settings.silent = true;
        settings.quiet = true;
        break;
    case daysOption:
        if (!parseWholeNumber(argument, 1, maxDays, request.days))
            return refuse(settings, "%s: Invalid days value\n");
        request.daysGiven = true;
        break;
    case offsetOption:
        if (!parseWholeNumber(argument, -maxDays, maxDays, request.offsetDays))
            return refuse(settings, "%s: Invalid offset value\n");
        request.offsetGiven = true;
        break;
    default: // '?': the scanner has written its own message
        printGrabberUsage(settings, stderr);
        return refused;
    }
    return goOn;
}

// The answers that end the run at once, in the order the interface lists them.
// Standard output is unbuffered: the writes themselves tell the outcome.
int32_t answer(const RunSettings& settings, const GrabberRequest& request) {
    if (request.showHelp)
        printGrabberUsage(settings, stdout);
    else if (request.describe)
        printf("%s\n", grabberDescription);
    else if (request.listCapabilities)
        fputs(grabberCapabilities, stdout);
    else if (request.showVersion)
        fputs("nightjar " NIGHTJAR_VERSION "\n", stdout);
    else
        return goOn;
    return fflush(stdout) == 0 && ferror(stdout) == 0 ? 0 : 1;
}

// ~/.xmltv/tv_grab_zz_nightjar.conf, with the home folder from HOME or, where
// that is unset, from the password database. False after a message.
bool defaultConfigPath(const RunSettings& settings, char (&path)[PATH_MAX]) {
    const char* home = getenv("HOME");
    if (home == nullptr || *home == 0) {
        const passwd* user = getpwuid(getuid());
        home = user != nullptr ? user->pw_dir : nullptr;
    }
    int length =
        home == nullptr ? -1 : snprintf(path, sizeof path, "%s/.xmltv/%s.conf", home, grabberName);
    if (length > 0 && static_cast<size_t>(length) < sizeof path) return true;
    fprintf(stderr, "%s: no home folder for the configuration; name one with --config-file\n",
            settings.programName);
    return false;
}

// The configuration into the settings. The default file may be missing (the
// defaults then hold); a file named with --config-file must be there.
int32_t readConfiguration(RunState& run, const char* path, bool named) {
    RunSettings& settings = run.context.settings;
    ConfigReading reading = readGrabberConfig(path, settings, run.grabberConfig);
    if (reading == ConfigReading::Refused) return refused;
    if (reading == ConfigReading::Missing) {
        if (named) {
            fprintf(stderr, "%s: Can't read %s: no such file\n", settings.programName, path);
            return refused;
        }
        if (!settings.quiet)
            fprintf(stderr, "%s: no %s, so the defaults hold (--configure writes it)\n",
                    settings.programName, path);
    }
    return goOn;
}

// The days asked for replace the date window; with "dates = all" every event
// is written, whatever the days. The window counts from the system clock until
// the run's own "now" is chosen at its end (selectGuide).
void setGrabberDays(RunSettings& settings, const GrabberRequest& request) {
    if ((!request.daysGiven && !request.offsetGiven) || settings.allDates) return;
    settings.daysAsked = true;
    settings.offsetDays = request.offsetDays;
    settings.days = request.days;
    settings.skipInvalidDates = false;
    ProgrammeWindow window = grabberWindow(settings, time(nullptr));
    settings.programmeWindowStart = window.start;
    settings.programmeWindowEnd = window.end;
}

// The grabber's document keeps to the XMLTV DTD, and its messages name its own
// keys and options.
void setGrabberDocument(RunSettings& settings) {
    settings.grabber = true;
    settings.writeCrids = false;
    settings.channelsWithProgrammesOnly = true;
}

// An argument that is no option is refused: the grabber reads the input that
// its configuration names.
int32_t refuseOperands(const RunSettings& settings, int count, char** operands) {
    if (count == 0) return goOn;
    fprintf(stderr, "%s: unexpected argument %s\n", settings.programName, operands[0]);
    printGrabberUsage(settings, stderr);
    return refused;
}

} // namespace

bool invokedAsGrabber(const char* programName) {
    return strcmp(programName, grabberName) == 0;
}

int32_t parseGrabberCommandLine(int argc, char** argv, RunState& run) {
    RunSettings& settings = run.context.settings;
    setGrabberDocument(settings);
    GrabberRequest request;
    for (;;) {
        // Single-dash long options too (-days 2), as XMLTV's own grabbers take them.
        int option = getopt_long_only(argc, argv, "", grabberOptions, nullptr);
        if (option == -1) break;
        int32_t status = applyGrabberOption(settings, option, optarg, request);
        if (status != goOn) return status;
    }
    int32_t status = refuseOperands(settings, argc - optind, argv + optind);
    if (status != goOn) return status;
    status = answer(settings, request);
    if (status != goOn) return status;
    char defaultPath[PATH_MAX];
    const char* configPath = request.configPath;
    if (configPath == nullptr) {
        if (!defaultConfigPath(settings, defaultPath)) return refused;
        configPath = defaultPath;
    }
    if (request.configure) return writeGrabberConfig(configPath, settings);
    status = readConfiguration(run, configPath, request.configPath != nullptr);
    if (status != goOn) return status;
    setGrabberDays(settings, request);
    // The output is opened last, so a refused run leaves the file as it was.
    if (request.outputPath != nullptr &&
        !openOutputOption(run.document.file, settings, "--output", request.outputPath))
        return refused;
    return goOn;
}

void printGrabberUsage(const RunSettings& settings, FILE* stream) {
    const char* name = settings.programName;
    fprintf(stream,
            "Usage: %s [--config-file FILE] [--output FILE] [--days N] [--offset N] [--quiet]\n"
            "       %s --configure [--config-file FILE]\n"
            "       %s --description | --capabilities | --version | --help\n\n"
            "\t--config-file FILE - the configuration\n"
            "\t                     (default ~/.xmltv/%s.conf)\n"
            "\t--configure - write a commented configuration file with the defaults\n"
            "\t--output FILE - write the guide to FILE instead of stdout\n"
            "\t--days N - only programmes that start within N days (1 to %d)\n"
            "\t--offset N - starting N days after today (-%d to %d, default 0)\n"
            "\t--quiet - no status line and no messages but errors\n\n",
            name, name, name, grabberName, maxDays, maxDays, maxDays);
}
