// SPDX-License-Identifier: GPL-2.0-or-later
// The program driver: command line, usage text, document frame and orderly end.
#pragma once

#include "driver/run_state.h"
#include "run/run_context.h"
#include "text/output.h"

#include <cstdint>
#include <cstdio>

// Fills the run's settings from the options, and opens the -f file of the
// document. -1 when the run goes on; otherwise the exit status of a command
// line that ends the run (its message and the usage text written; 0 after
// --help and --version).
int32_t parseCommandLine(int argc, char** argv, RunSettings& settings, OutputFile& file);
// The usage text: to standard output when asked for, to standard error beside
// the message of a refused command line.
void printUsage(const RunSettings& settings, FILE* stream);
// A whole number from low to high, in decimal with an optional sign and
// nothing else, into value; false (value unchanged) for any other text.
bool parseWholeNumber(const char* text, long long low, long long high, int32_t& value);
// The settings that the command line and the grabber's configuration file both
// give, read by the same rules. The input path: "-" is standard input.
void setInputPath(RunSettings& settings, const char* path);
// The timeout: a whole number, not 0. False (settings unchanged) for any other.
bool setTimeoutSeconds(RunSettings& settings, const char* text);
// The longest live run, in seconds: a whole number from 0 (no limit).
bool setMaxTimeSeconds(RunSettings& settings, const char* text);
// The character set of texts without a selector: a name of at most
// maxEncodingLength characters. False (settings unchanged) for a longer one.
constexpr size_t maxEncodingLength = 15;
bool setEncodingName(RunSettings& settings, const char* name);
// "PROGRAM: -e NAME: no such character set (iconv -l lists them)", for a name
// that iconv cannot open.
void reportUnknownEncoding(const RunSettings& settings);
// sub-title, desc or auto as settings.shortText; false for any other name.
bool setShortTextChoice(RunSettings& settings, const char* name);

// The adapters to tune, "0" or "0,1" (at most maxTuningAdapters, each once).
// False (settings unchanged) for any other text.
bool setAdapters(RunSettings& settings, const char* text);
// Seconds a multiplex may take to lock, from 1 to 600.
bool setLockTimeout(RunSettings& settings, const char* text);
// --all-multiplexes; false after "this build cannot tune" when built without
// libdvbv5.
bool setAllMultiplexes(RunSettings& settings);

// Standard error fully buffered with a large buffer, and standard output
// unbuffered, since the document has its own buffer; called before any output.
void setUpOutputBuffers();
// How the opening of the -f file went: standard output points at a temporary
// file beside it, which replaces the file once the document is complete; or the
// path cannot be written (errno tells why); or its folder takes no temporary
// file (errno tells why), although the file itself may be writable; or it names
// something other than a regular file, which the document never replaces.
enum class OutputOpening : uint8_t { Opened, CannotWrite, FolderRefuses, NotRegularFile };
// Opens the document's file. The stale temporary files of earlier runs on the
// same file that died go first.
OutputOpening openOutputFile(OutputFile& file, const char* path);
// The same, with the message of a path that cannot be used, the option that
// gave it named ("PROGRAM: OPTION PATH: not a regular file"), or the folder
// that takes no temporary file. False after the message.
bool openOutputOption(OutputFile& file, const RunSettings& settings, const char* option,
                      const char* path);
// The guide store's temporary file goes beside the -f file, where the
// document's own goes: on that file system there is room for the guide.
void keepStoreBesideOutput(GuideStore& store, const OutputFile& file);
// Writes the three head lines of the document.
void writeDocumentHead(OutputBuffer& out);
// Closes the document: the end-of-run lines, "</tv>", the flush, and the -f
// file put in place. The exit status: 0, or 1 when the document could not be
// written whole.
int finishOutput(RunState& run);
// Ends a run that failed before its document was complete: the temporary file
// of -f goes, and the old file stays as it was. The exit status, 1.
int abandonOutput(RunState& run);
