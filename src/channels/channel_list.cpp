// SPDX-License-Identifier: GPL-2.0-or-later
// The channel list: the services of the "channels.conf" in the working
// directory (or of the file configured instead), written by a zap tool, by VDR
// (w_scan) or by dvbv5, and their names.
#include "channels/channels.h"

#include "channels/list_lines.h"
#include "channels/utf8_chars.h"
#include "channels/working_file.h"
#include "text/dvb_text.h"
#include "text/output.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// dvbv5: blocks that open with "[NAME]" and hold "KEY = value" lines.
constexpr char dvbv5ServiceKey[] = "SERVICE_ID";

// Today's scanning tools write the names in UTF-8: a name that is whole UTF-8
// and holds a byte from 0x80 up is one of those. A name of ASCII alone, or one
// in another encoding, is taken as broadcast text in the default table.
bool isUtf8BeyondAscii(const char* name) {
    const unsigned char* at = reinterpret_cast<const unsigned char*>(name);
    while (*at != 0 && *at < 0x80)
        ++at;
    if (*at == 0) return false;
    while (*at != 0) {
        uint32_t point = 0;
        size_t length = utf8CharBytes(at, point);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

// A character of a UTF-8 name that is written: one that XML allows, other than
// the C1 controls.
bool keepsUtf8Char(uint32_t point) {
    return xmlAllowsChar(point) && (point < 0x80 || point > 0x9F);
}

// Writes a UTF-8 name as element content: & < > as entities, every character
// that XML does not allow left out, and so are the C1 controls, as the escape
// pass of broadcast text leaves them out (scanning tools copy the DVB emphasis
// codes into names).
void writeUtf8Name(OutputBuffer& out, const char* name) {
    const unsigned char* at = reinterpret_cast<const unsigned char*>(name);
    while (*at != 0) {
        uint32_t point = 0;
        size_t length = utf8CharBytes(at, point);
        if (point == '&')
            writeLiteral(out, "&amp;");
        else if (point == '<')
            writeLiteral(out, "&lt;");
        else if (point == '>')
            writeLiteral(out, "&gt;");
        else if (keepsUtf8Char(point))
            writeBytes(out, reinterpret_cast<const char*>(at), length);
        at += length;
    }
}

// Whether a UTF-8 name writes a character at all.
bool utf8NameKeepsAChar(const char* name) {
    const unsigned char* at = reinterpret_cast<const unsigned char*>(name);
    while (*at != 0) {
        uint32_t point = 0;
        at += utf8CharBytes(at, point);
        if (keepsUtf8Char(point)) return true;
    }
    return false;
}

// What a line or a block names is added to the list; a list that cannot grow
// keeps what it holds.
void addListed(ChannelList& list, int serviceId, const char* name) {
    if (list.count == list.room) {
        uint32_t room = list.room == 0 ? 64 : list.room * 2;
        void* grown = realloc(list.entries, room * sizeof(ListedChannel));
        if (grown == nullptr) return;
        list.entries = static_cast<ListedChannel*>(grown);
        list.room = room;
    }
    size_t length = strlen(name);
    char* copy = static_cast<char*>(malloc(length + 1));
    if (copy == nullptr) return;
    memcpy(copy, name, length + 1);
    list.entries[list.count++] = ListedChannel{serviceId, copy};
}

// A service id of 0 and an empty name name nothing: the service is left to the
// other sources of names.
void takeListed(ChannelList& list, int serviceId, const char* name) {
    if (serviceId == 0 || *name == 0) return;
    addListed(list, serviceId, name);
}

// VDR's name field is "Name,Short;Provider": the name is what comes before the
// first ";", and of that before the first ",".
char* vdrName(char* field) {
    field[strcspn(field, ";")] = 0;
    field[strcspn(field, ",")] = 0;
    return field;
}

// What the reading has found so far.
enum class Layout : uint8_t { Unknown, Lines, Dvbv5 };

// The dvbv5 block being read: its name, once its "[NAME]" line was whole, and
// its service id, once a SERVICE_ID line gave one.
struct Dvbv5Block {
    char name[lineBytes] = {};
    bool named = false;
    int serviceId = 0;
    bool hasServiceId = false;
};

struct ListReading {
    Layout layout = Layout::Unknown;
    Dvbv5Block block;
    long long tooLong = 0;
    long long noLayout = 0;
    ChannelList* list = nullptr;
};

// A line whose service id lies outside 0 to 65535 names nothing, and is counted
// with the lines of no known layout.
void takeListedLine(ListReading& reading, const char* serviceIdField, const char* name) {
    int serviceId = serviceIdOf(serviceIdField);
    if (serviceId == notAServiceId)
        reading.noLayout += 1;
    else
        takeListed(*reading.list, serviceId, name);
}

// A zap or VDR line. A line that opens with ":" is a group separator of VDR.
void readListLine(char* line, ListReading& reading) {
    if (*line == ':') return;
    LineFields fields = cutFields(line);
    if (isVdrLine(fields))
        takeListedLine(reading, fields.field[vdrServiceField], vdrName(fields.field[0]));
    else if (fields.count >= zapFieldsAtLeast)
        takeListedLine(reading, fields.last, fields.field[0]);
    else
        reading.noLayout += 1;
}

// Takes the block read so far, if it named a service, and opens the next one
// without a name.
void closeDvbv5Block(ListReading& reading) {
    Dvbv5Block& block = reading.block;
    if (block.named && block.hasServiceId) takeListed(*reading.list, block.serviceId, block.name);
    block.named = false;
    block.hasServiceId = false;
}

// "[NAME]": the name is the text between the first "[" and the last "]". A
// line without the "]" opens a block without a name.
void openDvbv5Block(const char* line, ListReading& reading) {
    closeDvbv5Block(reading);
    const char* name = skipBlanks(line) + 1;
    const char* close = strrchr(name, ']');
    if (close == nullptr) {
        reading.noLayout += 1;
        return;
    }
    size_t length = static_cast<size_t>(close - name);
    memcpy(reading.block.name, name, length);
    reading.block.name[length] = 0;
    reading.block.named = true;
}

// The key of a "KEY = value" line, blanks around it left out.
bool keyIs(const char* line, const char* equals, const char* key) {
    const char* start = skipBlanks(line);
    const char* end = equals;
    while (end > start && (end[-1] == ' ' || end[-1] == '\t'))
        --end;
    size_t length = static_cast<size_t>(end - start);
    return length == strlen(key) && memcmp(start, key, length) == 0;
}

// A dvbv5 line: a block's "[NAME]", or one of its "KEY = value" lines. The
// first SERVICE_ID of a block is its service id.
void readDvbv5Line(const char* line, ListReading& reading) {
    if (opensDvbv5Block(line)) return openDvbv5Block(line, reading);
    const char* equals = strchr(line, '=');
    if (equals == nullptr) {
        reading.noLayout += 1;
        return;
    }
    Dvbv5Block& block = reading.block;
    if (block.hasServiceId || !keyIs(line, equals, dvbv5ServiceKey)) return;
    block.serviceId = serviceIdOf(equals + 1);
    block.hasServiceId = true;
    if (block.serviceId != notAServiceId) return;
    block.serviceId = 0; // the block names nothing
    reading.noLayout += 1;
}

// The first line that is neither blank nor a comment tells the layout: dvbv5
// when it opens a block, else zap and VDR lines.
void takeLine(char* line, ListReading& reading) {
    if (isBlankOrComment(line)) return;
    if (reading.layout == Layout::Unknown)
        reading.layout = opensDvbv5Block(line) ? Layout::Dvbv5 : Layout::Lines;
    if (reading.layout == Layout::Dvbv5)
        readDvbv5Line(line, reading);
    else
        readListLine(line, reading);
}

// A line too long to take. In a dvbv5 list, one that opens a block still ends
// the block before it, so that its keys are not taken for that block's.
void passOverLongLine(const char* start, ListReading& reading) {
    reading.tooLong += 1;
    if (reading.layout == Layout::Unknown && !isBlankOrComment(start))
        reading.layout = opensDvbv5Block(start) ? Layout::Dvbv5 : Layout::Lines;
    if (reading.layout == Layout::Dvbv5 && opensDvbv5Block(start)) closeDvbv5Block(reading);
}

} // namespace

ListedName prepareListedName(ConverterCache& texts, const char* name) {
    if (isUtf8BeyondAscii(name)) return {name, true, !utf8NameKeepsAChar(name)};
    const char* text = dvbTextToXml(texts, reinterpret_cast<const uint8_t*>(name), 0);
    return {text, false, *text == 0};
}

void writeListedName(OutputBuffer& out, const ListedName& name) {
    if (name.utf8)
        writeUtf8Name(out, name.text);
    else
        writeText(out, name.text);
}

// A read error counts as the end of the file. A stop ends the reading before
// the line it cut short is taken, so a cut service id never names a channel; a
// dvbv5 block that the stop cut short names nothing either.
FileReading readChannelList(ChannelList& list, const char* path, const StopSignal& stop,
                            bool quiet) {
    WorkingFile file;
    list.reading = openWorkingFile(file, path, stop, quiet);
    if (list.reading == FileReading::Absent) list.openError = errno;
    if (list.reading != FileReading::Read) return list.reading;
    char line[lineBytes];
    ListReading reading;
    reading.list = &list;
    for (;;) {
        LineRead read = readLine(file.stream, line);
        if (stopArrived(stop) || read == LineRead::End) break;
        if (read == LineRead::TooLong)
            passOverLongLine(line, reading);
        else
            takeLine(line, reading);
    }
    closeWorkingFile(file);
    bool stopped = stopArrived(stop);
    if (!stopped) closeDvbv5Block(reading);
    if (reading.tooLong > 0 && !quiet)
        fprintf(stderr, "%s: %lld lines longer than %zu bytes passed over\n", path, reading.tooLong,
                lineLimit);
    if (reading.noLayout > 0 && !quiet)
        fprintf(stderr, "%s: %lld lines of no known layout passed over\n", path, reading.noLayout);
    list.reading = stopped ? FileReading::Stopped : FileReading::Read;
    return list.reading;
}

void freeChannelList(ChannelList& list) {
    for (uint32_t i = 0; i < list.count; ++i)
        free(list.entries[i].name);
    free(list.entries);
    list = ChannelList{};
}
