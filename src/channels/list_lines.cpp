// SPDX-License-Identifier: GPL-2.0-or-later
// The lines of a channel list: the line reader, the cut at the colons and the
// tests that tell a VDR line and a dvbv5 block.
#include "channels/list_lines.h"

#include <cstring>

namespace {

// The one-letter sources of VDR besides the satellites' "S19.2E": terrestrial,
// cable, ATSC, IPTV and PVR.
constexpr char vdrSourceLetters[] = "TCAIP";

} // namespace

LineRead readLine(FILE* stream, char (&line)[lineBytes]) {
    int next = getc_unlocked(stream);
    // Only an end of file before the first byte gives End, so a last line without "\n" is still
    // taken.
    if (next == EOF) return LineRead::End;
    size_t length = 0;
    for (; next != '\n' && next != EOF; next = getc_unlocked(stream)) {
        // Bytes past the buffer are counted but not stored; index 255 is the last one written.
        if (length <= lineLimit) line[length] = static_cast<char>(next);
        length += 1;
    }
    // The upper bound keeps the look at the last byte inside the buffer: 255 bytes and a CR make
    // 256, cut back to 255, which still fits.
    if (length > 0 && length <= lineLimit + 1 && line[length - 1] == '\r') length -= 1;
    if (length > lineLimit) {
        line[lineLimit] = 0;
        return LineRead::TooLong;
    }
    line[length] = 0;
    return LineRead::Line;
}

const char* skipBlanks(const char* at) {
    while (*at == ' ' || *at == '\t')
        ++at;
    return at;
}

int serviceIdOf(const char* field) {
    const char* at = skipBlanks(field);
    bool negative = *at == '-';
    if (*at == '-' || *at == '+') ++at;
    int value = 0;
    // Digits stop counting once the value is past 65535, so it peaks at 655359 and cannot overflow
    // however long the field is.
    for (; *at >= '0' && *at <= '9'; ++at)
        if (value <= 0xFFFF) value = value * 10 + (*at - '0');
    // "-0" is still 0, while "-5" is refused.
    if (value > 0xFFFF || (negative && value != 0)) return notAServiceId;
    return value;
}

bool isBlankOrComment(const char* line) {
    const char* at = skipBlanks(line);
    return *at == 0 || *at == '#';
}

bool opensDvbv5Block(const char* line) {
    return *skipBlanks(line) == '[';
}

LineFields cutFields(char* line) {
    LineFields fields;
    char* start = line;
    for (char* at = line;; ++at) {
        if (*at != ':' && *at != 0) continue;
        bool end = *at == 0;
        *at = 0;
        // Later fields are only counted: "a:b::c" gives a count of 4, the third field empty.
        if (fields.count < vdrFieldsAtLeast) fields.field[fields.count] = start;
        fields.count += 1;
        fields.last = start;
        if (end) return fields;
        start = at + 1;
    }
}

bool isVdrSource(const char* field) {
    // strchr also finds the closing zero byte, so an empty field has to be ruled out first.
    if (field[0] != 0 && field[1] == 0 && strchr(vdrSourceLetters, field[0]) != nullptr)
        return true;
    if (*field++ != 'S') return false;
    const char* digits = field;
    while (*field >= '0' && *field <= '9')
        ++field;
    if (field == digits) return false;
    if (*field == '.') {
        digits = ++field;
        while (*field >= '0' && *field <= '9')
            ++field;
        if (field == digits) return false;
    }
    return (*field == 'E' || *field == 'W') && field[1] == 0;
}

bool isVdrLine(const LineFields& fields) {
    // The count is tested first because a shorter line can leave the source field null.
    return fields.count >= vdrFieldsAtLeast && isVdrSource(fields.field[vdrSourceField]);
}
