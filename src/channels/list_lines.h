// SPDX-License-Identifier: GPL-2.0-or-later
// The lines of a channel list: read one at a time, cut at their colons, and
// told apart by layout (zap, VDR, dvbv5), for the names and the tuning alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The zap tools write 6 (azap) to 13 (tzap) fields and end every line with the
// service id.
constexpr int zapFieldsAtLeast = 6;

// VDR: Name,Short;Provider:Frequency:Parameters:Source:Srate:VPID:APID:TPID:
// CAID:SID:NID:TID:RID. Fields are counted from 0.
constexpr int vdrFieldsAtLeast = 13;
constexpr int vdrFrequencyField = 1;
constexpr int vdrParametersField = 2;
constexpr int vdrSourceField = 3;
constexpr int vdrSymbolRateField = 4;
constexpr int vdrServiceField = 9;

// The longest line taken, its line end ("\r\n" or "\n") not counted. The line
// buffer holds that many bytes and one more: the zero byte, or first the CR of
// a line end, which the zero byte then replaces.
constexpr size_t lineLimit = 255;
constexpr size_t lineBytes = lineLimit + 1;

// How one line read ended.
enum class LineRead : uint8_t { Line, TooLong, End };

// Reads the next line into line, without its line end, and ends it with a zero
// byte. A line of more than lineLimit bytes before its line end is read on to
// its line end and given as TooLong, with its first lineLimit bytes in line, so
// that no piece of it is taken for a line of its own. A zero byte in the line
// ends its text there.
LineRead readLine(FILE* stream, char (&line)[lineBytes]);

const char* skipBlanks(const char* at);

// A service id field whose number lies outside 0 to 65535: it names nothing,
// and its line is counted with those of no known layout.
constexpr int notAServiceId = -1;
// The number that a service id field opens with, read as atoi reads it (blanks
// before it, an optional sign, what follows the digits left alone): 0, as for
// a field without digits, names no service; notAServiceId past 65535 or below
// 0.
int serviceIdOf(const char* field);
// A blank line or a "#" comment: part of every layout, and names nothing.
bool isBlankOrComment(const char* line);
// The "[NAME]" line that opens a dvbv5 block.
bool opensDvbv5Block(const char* line);

// The fields of a line, cut at its colons: each now ends with a zero byte. The
// first vdrFieldsAtLeast are kept, and the last.
struct LineFields {
    char* field[vdrFieldsAtLeast] = {};
    int count = 0;
    char* last = nullptr;
};
LineFields cutFields(char* line);

// VDR's source field: "S" with an orbital position in degrees and E or W
// ("S19.2E", "S0.8W"), or one of the one-letter sources.
bool isVdrSource(const char* field);
// A line cut into fields is a VDR line: enough fields and a source fourth.
bool isVdrLine(const LineFields& fields);
