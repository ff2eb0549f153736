// SPDX-License-Identifier: GPL-2.0-or-later
// The grabber's configuration file: its "key = value" lines into RunSettings,
// and the commented file of the defaults that --configure writes.
#include "driver/driver.h"
#include "grabber/grabber.h"
#include "text/dvb_text.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A configuration is a few lines; anything larger is not one.
constexpr size_t configLimitBytes = 64 * 1024;

bool setDevice(char* value, RunSettings& settings) {
    setInputPath(settings, value);
    return true;
}

// A whole number above 0: a grab from a device always ends.
bool setTimeout(char* value, RunSettings& settings) {
    int32_t seconds = 0;
    return parseWholeNumber(value, 1, INT32_MAX, seconds) && setTimeoutSeconds(settings, value);
}

bool setChannelList(char* value, RunSettings& settings) {
    settings.channelListPath = value;
    settings.channelListNamed = true;
    return true;
}

// Told here, so that the message names the line: a name that iconv cannot
// open would otherwise end the run later.
// A table other than the default is the user's: no text is read in another.
bool setEncoding(char* value, RunSettings& settings) {
    if (!charsetOpens(value)) return false;
    if (strcmp(value, RunSettings{}.encoding) != 0) settings.guessLatinTexts = false;
    return setEncodingName(settings, value);
}

bool setShortText(char* value, RunSettings& settings) {
    return setShortTextChoice(settings, value);
}

// "all": every event, as nightjar's -d; "window": the date window (the default).
bool setDates(char* value, RunSettings& settings) {
    bool all = strcmp(value, "all") == 0;
    if (!all && strcmp(value, "window") != 0) return false;
    settings.allDates = all;
    settings.skipInvalidDates = !all;
    return true;
}

bool setChannelIdents(char* value, RunSettings& settings) {
    settings.channelIdentsPath = value;
    settings.useChannelIdents = true;
    return true;
}

// "yes" or "no".
bool setAllMultiplexesKey(char* value, RunSettings& settings) {
    if (strcmp(value, "no") == 0) {
        settings.allMultiplexes = false;
        return true;
    }
    return strcmp(value, "yes") == 0 && setAllMultiplexes(settings);
}

bool setAdaptersKey(char* value, RunSettings& settings) {
    return setAdapters(settings, value);
}

bool setLockTimeoutKey(char* value, RunSettings& settings) {
    return setLockTimeout(settings, value);
}

struct ConfigKey {
    const char* name;
    const char* expected; // what a good value is, for the message that refuses one
    bool (*apply)(char* value, RunSettings& settings);
};

constexpr ConfigKey configKeys[] = {
    {"device", "a demux device or a recording (- for standard input)", setDevice},
    {"timeout", "a whole number of seconds above 0", setTimeout},
    {"channels", "the path of a channel list", setChannelList},
    {"encoding", "a character set that iconv knows, named in at most 15 characters", setEncoding},
    {"chanidents", "the path of a channel identifier file", setChannelIdents},
    {"dates", "all, or window", setDates},
    {"all-multiplexes", "yes or no", setAllMultiplexesKey},
    {"adapters", "adapter numbers from 0 to 255 separated by commas, each once", setAdaptersKey},
    {"lock-timeout", "whole seconds from 1 to 600", setLockTimeoutKey},
    {"short-text", "sub-title, desc or auto", setShortText},
};

const ConfigKey* findConfigKey(const char* name) {
    for (const ConfigKey& key : configKeys)
        if (strcmp(key.name, name) == 0) return &key;
    return nullptr;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// The text without the blanks around it, cut in place.
char* trimmed(char* text) {
    while (isBlank(*text))
        ++text;
    char* end = text + strlen(text);
    while (end > text && isBlank(end[-1]))
        --end;
    *end = 0;
    return text;
}

// Where a message about a line of the file starts: "NAME: PATH line N: ".
void writeLinePrefix(const RunSettings& settings, const char* path, int32_t lineNumber) {
    fprintf(stderr, "%s: %s line %d: ", settings.programName, path, lineNumber);
}

void refuseUnknownKey(const RunSettings& settings, const char* path, int32_t lineNumber,
                      const char* name) {
    writeLinePrefix(settings, path, lineNumber);
    fprintf(stderr, "unknown key \"%s\"; the keys are", name);
    const char* separator = " ";
    for (const ConfigKey& key : configKeys) {
        fprintf(stderr, "%s%s", separator, key.name);
        separator = ", ";
    }
    fputc('\n', stderr);
}

// Takes one line, ended by a zero byte where its line end was; length counts
// its bytes, so a zero byte inside it shows. False after a message.
bool takeConfigLine(char* line, size_t length, const char* path, int32_t lineNumber,
                    RunSettings& settings) {
    if (strlen(line) != length) {
        writeLinePrefix(settings, path, lineNumber);
        fputs("a zero byte in the line\n", stderr);
        return false;
    }
    char* text = trimmed(line);
    if (*text == 0 || *text == '#') return true;
    char* equals = strchr(text, '=');
    if (equals == nullptr) {
        writeLinePrefix(settings, path, lineNumber);
        fputs("not a \"key = value\" line\n", stderr);
        return false;
    }
    *equals = 0;
    char* name = trimmed(text);
    char* value = trimmed(equals + 1);
    const ConfigKey* key = findConfigKey(name);
    if (key == nullptr) {
        refuseUnknownKey(settings, path, lineNumber, name);
        return false;
    }
    if (*value == 0 || !key->apply(value, settings)) {
        writeLinePrefix(settings, path, lineNumber);
        fprintf(stderr, "bad value \"%s\" for %s (%s)\n", value, key->name, key->expected);
        return false;
    }
    return true;
}

// Reads up to limit + 1 bytes of fd into text: one byte more than a
// configuration may hold tells that the file is larger. -1 after a read error.
ssize_t readUpTo(int fd, char* text, size_t limit) {
    size_t size = 0;
    while (size <= limit) {
        ssize_t count = read(fd, text + size, limit + 1 - size);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return -1;
        if (count == 0) break;
        size += static_cast<size_t>(count);
    }
    return static_cast<ssize_t>(size);
}

// The whole file in a block of its own, ended by a zero byte; nullptr after a
// message, or with missing set when there is no such file. A FIFO or a device
// is never read: it could block the run.
char* readConfigText(const char* path, const RunSettings& settings, bool& missing, size_t& size) {
    missing = false;
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        missing = errno == ENOENT;
        if (!missing)
            fprintf(stderr, "%s: Can't read %s: %s\n", settings.programName, path, strerror(errno));
        return nullptr;
    }
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        fprintf(stderr, "%s: %s is not a regular file\n", settings.programName, path);
        close(fd);
        return nullptr;
    }
    char* text = static_cast<char*>(malloc(configLimitBytes + 1));
    ssize_t length = text != nullptr ? readUpTo(fd, text, configLimitBytes) : 0;
    int readError = errno;
    close(fd);
    if (text == nullptr || length < 0) {
        fprintf(stderr, "%s: Can't read %s: %s\n", settings.programName, path,
                strerror(text == nullptr ? ENOMEM : readError));
    } else if (static_cast<size_t>(length) > configLimitBytes) {
        fprintf(stderr, "%s: %s is larger than %zu bytes\n", settings.programName, path,
                configLimitBytes);
    } else {
        size = static_cast<size_t>(length);
        text[size] = 0;
        return text;
    }
    free(text);
    return nullptr;
}

// The file of the defaults, each key with a comment that says what it takes.
void writeConfigText(FILE* stream, const RunSettings& defaults) {
    fprintf(stream,
            "# The configuration of %s, nightjar as an XMLTV grabber.\n"
            "# Lines are \"key = value\"; a line that starts with # is a comment.\n"
            "# A relative path is taken from the folder the grabber runs in.\n"
            "\n"
            "# The demux device of a tuned DVB card, or a recording (a stream of\n"
            "# sections or a transport stream); - is standard input.\n"
            "device = %s\n"
            "\n"
            "# Seconds without a new section after which a grab from a device or a\n"
            "# pipe ends (a whole number above 0).\n"
            "timeout = %d\n"
            "\n"
            "# A zap-style channel list (channels.conf) naming the services. Without\n"
            "# one, the channels are named from the stream's service table.\n"
            "channels = %s\n"
            "\n"
            "# The character table of broadcast texts that name none.\n"
            "encoding = %s\n"
            "\n"
            "# Channel identifiers from a file of \"service_id word\" pairs, instead of\n"
            "# SERVICE_ID.dvb.guide:\n"
            "# chanidents = %s\n"
            "\n"
            "# The programmes written: by default those of the date window (a day\n"
            "# back to 14 days ahead of the recording's clock, or of today), or of the\n"
            "# days that --offset and --days ask for. \"all\" writes every event,\n"
            "# whatever the days, as a recording of sections from the past needs:\n"
            "# dates = all\n"
            "\n"
            "# Tune the card to every multiplex of the channel list in turn (a list\n"
            "# from dvbv5-scan, w_scan or a zap tool, which carries the tuning\n"
            "# parameters) and grab the guide of them all, instead of reading the\n"
            "# device as it is tuned:\n"
            "# all-multiplexes = yes\n"
            "# The adapters to tune, e.g. 0 or 0,1 (by default that of the device):\n"
            "# adapters = 0\n"
            "# Seconds a multiplex may take to lock before it is passed over:\n"
            "# lock-timeout = %d\n"
            "\n"
            "# Where the short event text goes: sub-title, desc, or auto (as the first\n"
            "# desc where it reads as a synopsis, as Kodi, Jellyfin and tvheadend want).\n"
            "# short-text = sub-title\n",
            grabberName, defaults.inputPath ? defaults.inputPath : "-", defaults.timeoutSeconds,
            defaults.channelListPath, defaults.encoding, defaults.channelIdentsPath,
            defaults.lockTimeoutSeconds);
}

// The folder of path, when it is missing (~/.xmltv the first time).
void makeConfigFolder(const char* path) {
    const char* slash = strrchr(path, '/');
    if (slash == nullptr || slash == path) return;
    char folder[PATH_MAX];
    int length = snprintf(folder, sizeof folder, "%.*s", static_cast<int>(slash - path), path);
    if (length < 0 || static_cast<size_t>(length) >= sizeof folder) return;
    mkdir(folder, 0777); // an existing folder stays as it is
}

} // namespace

ConfigReading readGrabberConfig(const char* path, RunSettings& settings, GrabberConfig& config) {
    bool missing = false;
    size_t size = 0;
    char* text = readConfigText(path, settings, missing, size);
    if (text == nullptr) return missing ? ConfigReading::Missing : ConfigReading::Refused;
    // The settings point into the block, which the run keeps.
    freeGrabberConfig(config);
    config.text = text;
    char* line = text;
    char* end = text + size;
    for (int32_t lineNumber = 1; line < end; ++lineNumber) {
        char* lineEnd = static_cast<char*>(memchr(line, '\n', static_cast<size_t>(end - line)));
        if (lineEnd == nullptr) lineEnd = end;
        *lineEnd = 0;
        size_t length = static_cast<size_t>(lineEnd - line);
        if (!takeConfigLine(line, length, path, lineNumber, settings))
            return ConfigReading::Refused;
        line = lineEnd + 1;
    }
    return ConfigReading::Read;
}

int32_t writeGrabberConfig(const char* path, const RunSettings& settings) {
    makeConfigFolder(path);
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno == EEXIST) {
        fprintf(stderr, "%s: %s exists already: edit it, or remove it to have a new one written\n",
                settings.programName, path);
        return 1;
    }
    FILE* stream = fd < 0 ? nullptr : fdopen(fd, "w");
    if (stream == nullptr) {
        fprintf(stderr, "%s: Can't write file %s: %s\n", settings.programName, path,
                strerror(errno));
        if (fd >= 0) close(fd);
        return 1;
    }
    writeConfigText(stream, RunSettings{});
    bool written = !ferror(stream);
    if (fclose(stream) != 0) written = false;
    if (!written) {
        fprintf(stderr, "%s: Can't write file %s: %s\n", settings.programName, path,
                strerror(errno));
        unlink(path);
        return 1;
    }
    if (!settings.quiet)
        fprintf(stderr,
                "%s: wrote %s with the defaults: edit it to choose the device, the timeout, "
                "the channel list and the character table\n",
                settings.programName, path);
    return 0;
}
