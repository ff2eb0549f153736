// SPDX-License-Identifier: GPL-2.0-or-later
// nightjar as an XMLTV grabber (tv_grab_zz_nightjar): its command line, its
// configuration file and the days it is asked for.
#pragma once

#include "driver/run_state.h"
#include "run/run_context.h"

#include <cstdint>
#include <cstdio>
#include <ctime>

// The name the grabber is installed under (zz: XMLTV's code for a grabber tied
// to no country); invoked under it, nightjar speaks the grabber interface.
constexpr const char* grabberName = "tv_grab_zz_nightjar";
constexpr const char* grabberDescription =
    "DVB over-the-air guide (EIT) from a tuned DVB card or a recording";

struct RunState;

bool invokedAsGrabber(const char* programName);

// Fills the run's settings from the grabber's options and its configuration
// file, and opens the --output file of the document. -1 when the run goes on;
// otherwise the exit status of a command line that ends the run (its answer or
// its message written; 0 after --help, --description, --capabilities and
// --version).
int32_t parseGrabberCommandLine(int argc, char** argv, RunState& run);
// The usage text: to standard output for --help, to standard error beside the
// message of a refused command line.
void printGrabberUsage(const RunSettings& settings, FILE* stream);

// How the configuration file was read.
enum class ConfigReading : uint8_t {
    Read,    // every line taken into the settings
    Missing, // there is no such file
    Refused, // it could not be read, or a line was refused (the message written)
};

// Reads the "key = value" lines of the file at path into settings. The values
// stay in the block that config holds for the run.
ConfigReading readGrabberConfig(const char* path, RunSettings& settings, GrabberConfig& config);
// Writes a commented configuration file of the defaults at path, making its
// folder when missing; an existing file is left as it is. The exit status.
int32_t writeGrabberConfig(const char* path, const RunSettings& settings);
