// SPDX-License-Identifier: GPL-2.0-or-later
// The document frame: output buffering, the head lines, the -f file written
// beside its place and put there only when complete, and the orderly end that
// writes the document from the guide store.
#include "driver/driver.h"
#include "driver/guide_document.h"
#include "events/schedule_bitmaps.h"
#include "input/section_reader.h"
#include "text/dvb_text.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A large buffer: the status line after every section costs no system call of
// its own.
constexpr size_t errorBufferBytes = 1 << 16;
char errorBuffer[errorBufferBytes];

// The links a path may pass through before it counts as a loop, as the kernel
// allows (MAXSYMLINKS).
constexpr int maxLinkHops = 40;

// A temporary file of an earlier run untouched for this long, and locked by no
// run, is left from a run that died.
constexpr time_t staleAfterSeconds = 60;

// The path that a link's text names: as it stands when absolute, else beside
// the link. False when it does not fit.
bool linkedPath(const char* link, const char* text, char* path, size_t size) {
    const char* slash = strrchr(link, '/');
    int directoryBytes = text[0] != '/' && slash ? static_cast<int>(slash - link + 1) : 0;
    int length = snprintf(path, size, "%.*s%s", directoryBytes, link, text);
    return length >= 0 && static_cast<size_t>(length) < size;
}

// Links are followed to the file they name, which is the one replaced; a link
// whose target does not exist yet has it created. False (with errno) for a link
// loop or a path too long.
bool resolveTarget(OutputFile& output, const char* path) {
    char current[PATH_MAX];
    if (snprintf(current, sizeof current, "%s", path) >= static_cast<int>(sizeof current)) {
        errno = ENAMETOOLONG;
        return false;
    }
    for (int hops = 0;; ++hops) {
        struct stat status {};
        if (lstat(current, &status) != 0 || !S_ISLNK(status.st_mode)) break;
        if (hops == maxLinkHops) {
            errno = ELOOP;
            return false;
        }
        char text[PATH_MAX];
        ssize_t length = readlink(current, text, sizeof text - 1);
        if (length < 0) return false;
        text[length] = 0;
        char next[PATH_MAX];
        if (!linkedPath(current, text, next, sizeof next)) {
            errno = ENAMETOOLONG;
            return false;
        }
        memcpy(current, next, strlen(next) + 1);
    }
    memcpy(output.target, current, strlen(current) + 1);
    return true;
}

// The temporary file in the target's directory, so the rename stays on one file
// system: ".NAME.XXXXXX" beside NAME.
int createTemporary(OutputFile& output) {
    const char* slash = strrchr(output.target, '/');
    int directoryBytes = slash ? static_cast<int>(slash - output.target + 1) : 0;
    const char* name = slash ? slash + 1 : output.target;
    snprintf(output.temporary, sizeof output.temporary, "%.*s.%s.XXXXXX", directoryBytes,
             output.target, name);
    return mkstemp(output.temporary);
}

// The six characters that mkstemp puts in place of "XXXXXX".
bool isTemporarySuffix(const char* suffix) {
    for (int at = 0; at < 6; ++at)
        if (!isalnum(static_cast<unsigned char>(suffix[at]))) return false;
    return suffix[6] == 0;
}

// ".NAME.XXXXXX": a temporary file of a run on the target NAME.
bool isTemporaryOf(const char* entry, const char* name) {
    size_t length = strlen(name);
    return entry[0] == '.' && strncmp(entry + 1, name, length) == 0 && entry[length + 1] == '.' &&
           isTemporarySuffix(entry + length + 2);
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A temporary file left by a run that ended without removing it (SIGKILL, a
// crash, a power loss): a regular file of the run's own user, untouched for
// staleAfterSeconds, whose lock no live run holds. The lock is a run's sign of
// life, taken just after its file is made; the wait covers the moment between
// the two. Only a regular file is opened (opening a device can have effects of
// its own), and the name is removed only while it is still the file locked.
void removeIfStale(int directory, const char* entry, time_t now) {
    struct stat named {};
    if (fstatat(directory, entry, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode) ||
        named.st_uid != geteuid() || now - named.st_mtime < staleAfterSeconds)
        return;
    constexpr int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = openat(directory, entry, O_RDONLY | flags);
    if (fd < 0) fd = openat(directory, entry, O_WRONLY | flags);
    if (fd < 0) return;
    struct stat opened {};
    struct stat again {};
    if (fstat(fd, &opened) == 0 && sameFile(opened, named) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        fstatat(directory, entry, &again, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(again, opened))
        unlinkat(directory, entry, 0);
    close(fd);
}

// The temporary files of earlier runs on the same target that are stale go
// before this run makes its own, so that runs that died do not fill the disk.
void removeStaleTemporaries(const OutputFile& output) {
    const char* slash = strrchr(output.target, '/');
    const char* name = slash ? slash + 1 : output.target;
    char directoryPath[PATH_MAX];
    int directoryBytes = slash ? static_cast<int>(slash - output.target + 1) : 0;
    snprintf(directoryPath, sizeof directoryPath, "%.*s", directoryBytes, output.target);
    DIR* directory = opendir(directoryBytes > 0 ? directoryPath : ".");
    if (directory == nullptr) return;
    time_t now = time(nullptr);
    while (const dirent* entry = readdir(directory))
        if (isTemporaryOf(entry->d_name, name)) removeIfStale(dirfd(directory), entry->d_name, now);
    closedir(directory);
}

// The new file gets the owner, group and mode the old one had, or the mode of
// a new file. An owner or a group that the run may not give is left, as cp
// leaves it; the mode comes after, since a change of owner clears set-id bits.
void setTemporaryMode(const OutputFile& output, int fd) {
    struct stat status {};
    if (stat(output.target, &status) == 0) {
        if (fchown(fd, status.st_uid, status.st_gid) != 0 &&
            fchown(fd, static_cast<uid_t>(-1), status.st_gid) != 0) {
            // Neither may be given: the file keeps the run's own.
        }
        fchmod(fd, status.st_mode & 07777);
        return;
    }
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
}

bool moveToStandardOutput(int fd) {
    if (fd == 1) return true;
    bool moved = dup2(fd, 1) == 1;
    close(fd);
    return moved;
}

// Puts the complete document in place of the -f file.
bool placeOutputFile(OutputFile& output, const RunSettings& settings) {
    if (!output.active) return true;
    output.active = false;
    setFileToRemoveOnAbort(nullptr);
    if (rename(output.temporary, output.target) == 0) return true;
    fprintf(stderr, "%s: Can't write file %s: %s\n", settings.programName, output.target,
            strerror(errno));
    unlink(output.temporary);
    return false;
}

// Why a live run ended before its schedule was complete.
const char* incompleteCause(const RunContext& context) {
    bool grabber = context.settings.grabber;
    if (context.end == RunEnd::MaxTime)
        return grabber ? "the run's time limit ended it"
                       : "--max-time ended the run (--max-time sets a longer limit)";
    if (timerExpired != 0 || context.end == RunEnd::NoNews)
        return grabber ? "the timeout ended the run (timeout in the configuration sets a longer "
                         "wait)"
                       : "the timeout ended the run (-t sets a longer wait)";
    return nullptr;
}

// How the schedule stood when a live run ended, and the report of its ranges
// (the timeout's message also with -s, not with the grabber's --quiet).
void reportSchedule(const RunState& run) {
    const RunContext& context = run.context;
    const ScheduleBitmaps& bitmaps = run.schedule;
    const char* cause = incompleteCause(context);
    if (context.end == RunEnd::ScheduleComplete) {
        if (!context.settings.silent)
            fprintf(stderr, "Schedule complete after %lld s\n", context.completedAfterMs / 1000);
    } else if (cause != nullptr && !context.settings.quiet && scheduleKnown(bitmaps) &&
               !bitmaps.overflowed) {
        fprintf(stderr, "Schedule %d%% complete when %s\n", context.counters.schedulePercent,
                cause);
    }
    if (!context.settings.silent) writeScheduleReport(bitmaps, stderr);
}

void removeOutputFile(OutputFile& output) {
    if (!output.active) return;
    output.active = false;
    setFileToRemoveOnAbort(nullptr);
    unlink(output.temporary);
}

void reportUnreadableTitles(const RunContext& context) {
    int32_t count = context.counters.unreadableTitleCount;
    if (count > 0 && !context.settings.quiet)
        fprintf(stderr, "%d events without a readable title passed over\n", count);
}

// Whether the file holds a programme element: a guide that a run without
// programmes must not replace. Read in blocks, each searched with the end of
// the one before it, so that a tag across two blocks is found.
bool holdsProgrammes(const char* path) {
    static constexpr char tag[] = "<programme";
    constexpr size_t tagBytes = sizeof tag - 1;
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat status {};
    bool found = false;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        constexpr size_t blockBytes = 1 << 16;
        char block[tagBytes - 1 + blockBytes];
        size_t kept = 0;
        for (;;) {
            ssize_t count = read(fd, block + kept, blockBytes);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0) break;
            size_t size = kept + static_cast<size_t>(count);
            if (memmem(block, size, tag, tagBytes) != nullptr) {
                found = true;
                break;
            }
            kept = size < tagBytes - 1 ? size : tagBytes - 1;
            memmove(block, block + size - kept, kept);
        }
    }
    close(fd);
    return found;
}

// A run without a sound EIT section has no guide to give: nothing goes to
// standard output (the document's buffer is dropped, and nothing of it has
// gone out before its end), and the -f file stays as it was.
int endWithoutEventSections(RunState& run) {
    const RunSettings& settings = run.context.settings;
    fprintf(stderr, "%s: %s holds no EIT section\n", settings.programName,
            settings.inputPath != nullptr ? settings.inputPath : "standard input");
    run.document.out.next = run.document.out.start;
    return abandonOutput(run);
}

// A run with no programme to write leaves a -f file that holds a guide as it
// was: an unattended run never puts an empty guide in place of a good one.
bool keepsExistingGuide(RunState& run) {
    const OutputFile& output = run.document.file;
    if (run.context.counters.programmeCount > 0 || !output.active) return false;
    if (!holdsProgrammes(output.target)) return false;
    if (!run.context.settings.quiet)
        fprintf(stderr, "%s kept: this run has no programme to write\n", output.target);
    return true;
}

// The document goes, the -f file stays: a run without programmes ends well.
int endKeepingTheGuide(RunState& run) {
    run.document.out.next = run.document.out.start;
    removeOutputFile(run.document.file);
    fflush(stderr);
    return 0;
}

} // namespace

void setUpOutputBuffers() {
    setvbuf(stdout, nullptr, _IONBF, 0);
    setvbuf(stderr, errorBuffer, _IOFBF, errorBufferBytes);
}

// An empty path names no file. The target (the file a link names) must be a
// regular file or not exist yet: the document replaces it by a rename, which
// would put a file in place of a device or a pipe.
OutputOpening openOutputFile(OutputFile& output, const char* path) {
    if (path[0] == 0) {
        errno = ENOENT;
        return OutputOpening::CannotWrite;
    }
    if (!resolveTarget(output, path)) return OutputOpening::CannotWrite;
    struct stat status {};
    if (stat(output.target, &status) == 0 && !S_ISREG(status.st_mode))
        return OutputOpening::NotRegularFile;
    removeStaleTemporaries(output);
    int fd = createTemporary(output);
    if (fd < 0) return OutputOpening::FolderRefuses;
    // Held for the whole run, and let go by the kernel however the run ends:
    // a later run removes the file only once no run holds it.
    flock(fd, LOCK_EX | LOCK_NB);
    setTemporaryMode(output, fd);
    output.active = true;
    setFileToRemoveOnAbort(output.temporary);
    if (moveToStandardOutput(fd)) return OutputOpening::Opened;
    removeOutputFile(output);
    return OutputOpening::CannotWrite;
}

namespace {

// A folder that takes no new file is named: the file itself may be writable.
// The folder as the target names it: up to its last slash, "/" at the root,
// "." for a bare name.
void reportFolderRefusal(const OutputFile& output, const RunSettings& settings, const char* path) {
    const char* reason = strerror(errno);
    const char* slash = strrchr(output.target, '/');
    const char* folder = slash == nullptr ? "." : output.target;
    int folderBytes = slash == nullptr         ? 1
                      : slash == output.target ? 1
                                               : static_cast<int>(slash - output.target);
    fprintf(stderr,
            "%s: Can't write file %s: folder %.*s: %s (the new guide is written there first, "
            "then renamed over the file)\n",
            settings.programName, path, folderBytes, folder, reason);
}

} // namespace

bool openOutputOption(OutputFile& output, const RunSettings& settings, const char* option,
                      const char* path) {
    OutputOpening opening = openOutputFile(output, path);
    if (opening == OutputOpening::NotRegularFile)
        fprintf(stderr, "%s: %s %s: not a regular file\n", settings.programName, option, path);
    else if (opening == OutputOpening::CannotWrite)
        fprintf(stderr, "%s: Can't write file %s: %s\n", settings.programName, path,
                strerror(errno));
    else if (opening == OutputOpening::FolderRefuses)
        reportFolderRefusal(output, settings, path);
    return opening == OutputOpening::Opened;
}

void keepStoreBesideOutput(GuideStore& store, const OutputFile& file) {
    store.directory[0] = 0;
    if (!file.active) return;
    const char* slash = strrchr(file.target, '/');
    int length = slash == nullptr ? 1 : static_cast<int>(slash - file.target);
    const char* directory = slash == nullptr ? "." : file.target;
    if (slash == file.target) length = 1; // a file in the root directory
    if (length < static_cast<int>(sizeof store.directory))
        snprintf(store.directory, sizeof store.directory, "%.*s", length, directory);
}

void writeDocumentHead(OutputBuffer& out) {
    writeLiteral(out, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<!DOCTYPE tv SYSTEM \"xmltv.dtd\">\n"
                      "<tv generator-info-name=\"nightjar\">\n");
}

// The document is written once, here, from the guide store: the end-of-run
// lines come first, so that a reader of standard error sees them while the
// document goes out.
int finishOutput(RunState& run) {
    const RunSettings& settings = run.context.settings;
    OutputBuffer& out = run.document.out;
    OutputFile& output = run.document.file;
    selectGuide(run);
    reportMissingChannelList(run);
    // The last figures; a run that took no section writes no status line.
    if (!settings.silent) {
        if (run.context.counters.sectionCount > 0) printStatusLine(run.context);
        closeStatusLine(run.context);
    }
    reportSchedule(run);
    if (!settings.quiet) reportReaderStop(run.reader);
    if (!settings.quiet) reportGuideEnd(run);
    reportUnopenedCharsets(run.texts);
    reportGuessedLatinTexts(run.texts);
    reportUnreadableTitles(run.context);
    if (run.context.inputRead && run.context.counters.eitSectionCount == 0)
        return endWithoutEventSections(run);
    if (keepsExistingGuide(run)) return endKeepingTheGuide(run);
    fflush(stderr);
    bool readBack = writeGuide(run);
    int readError = errno;
    writeLiteral(out, "</tv>\n");
    if (!readBack) {
        fprintf(stderr, "%s: cannot read back the guide's temporary file: %s\n",
                settings.programName, strerror(readError));
        return abandonOutput(run);
    }
    // A document that could not be written whole must not end as a success.
    bool written = flushOutput(out);
    if (!written) errno = out.error;
    if (written && output.active && fsync(1) != 0 && errno != EINVAL) written = false;
    if (!written) {
        fprintf(stderr, "%s: error writing the document: %s\n", settings.programName,
                strerror(errno));
        fflush(stderr);
        return abandonOutput(run);
    }
    int status = placeOutputFile(output, settings) ? 0 : 1;
    fflush(stderr);
    return status;
}

int abandonOutput(RunState& run) {
    flushOutput(run.document.out);
    removeOutputFile(run.document.file);
    fflush(stderr);
    return 1;
}
