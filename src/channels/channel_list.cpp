// SPDX-License-Identifier: GPL-2.0-or-later
// The channel list: one channel element per service of the zap-style
// "channels.conf" in the working directory.
#include "channels/channels.h"

#include "channels/utf8_chars.h"
#include "channels/working_file.h"
#include "text/dvb_text.h"
#include "text/output.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* confPath = "channels.conf";

// The service id is the ninth field, after the eighth colon.
constexpr int serviceIdColons = 8;

// The longest line taken, its line end not counted. The line buffer holds one
// read of at most 255 bytes and the zero byte.
constexpr size_t lineLimit = 255;
constexpr size_t lineBytes = lineLimit + 1;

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
        else if (xmlAllowsChar(point) && (point < 0x80 || point > 0x9F))
            writeBytes(out, reinterpret_cast<const char*>(at), length);
        at += length;
    }
}

void writeChannelName(OutputBuffer& out, ConverterCache& texts, const char* name) {
    if (isUtf8BeyondAscii(name))
        writeUtf8Name(out, name);
    else
        writeText(out, dvbTextToXml(texts, reinterpret_cast<const uint8_t*>(name), 0));
}

// What writing the channel elements takes.
struct ChannelWriting {
    OutputBuffer& out;
    ConverterCache& texts;
    ChannelIdentifiers& idents;
};

// Cuts the line at every colon and writes the element of its service, if it
// names one. The channel name is the first field, now ended by a zero byte.
void writeChannelLine(const ChannelWriting& writing, char* line) {
    OutputBuffer& out = writing.out;
    int colons = 0;
    char* serviceField = nullptr;
    for (char* at = line; *at != 0; ++at) {
        if (*at != ':') continue;
        *at = 0;
        colons += 1;
        if (colons == serviceIdColons) serviceField = at + 1;
    }
    if (serviceField == nullptr || *serviceField == 0) return;
    int serviceId = atoi(serviceField);
    if (serviceId == 0) return;
    // "<channel id=\"%s\">\n"
    writeLiteral(out, "<channel id=\"");
    writeText(out, channelIdForService(writing.idents, serviceId));
    writeLiteral(out, "\">\n");
    // "\t<display-name>%s</display-name>\n"
    writeLiteral(out, "\t<display-name>");
    writeChannelName(out, writing.texts, line);
    writeLiteral(out, "</display-name>\n");
    writeLiteral(out, "</channel>\n");
}

// How one line read ended.
enum class LineRead : uint8_t { Line, TooLong, End };

// Reads the next line into line. A line of more than lineLimit bytes before its
// line end is read on to its line end and given as TooLong, so that no piece of
// it is taken for a line of its own. The last byte of the buffer tells whether
// a read filled it: fgets puts its zero byte there only then.
LineRead readLine(FILE* stream, char (&line)[lineBytes]) {
    line[lineLimit] = 1;
    if (fgets_unlocked(line, lineBytes, stream) == nullptr) return LineRead::End;
    if (line[lineLimit] != 0 || line[lineLimit - 1] == '\n') return LineRead::Line;
    // lineLimit bytes and no line end yet: whole only if the line end or the end
    // of the file comes next.
    int next = getc_unlocked(stream);
    if (next == '\n' || next == EOF) return LineRead::Line;
    while (next != '\n' && next != EOF)
        next = getc_unlocked(stream);
    return LineRead::TooLong;
}

} // namespace

// A read error counts as the end of the file. A stop ends the reading before
// the line it cut short is taken, so a cut service id never names a channel.
FileReading writeChannelList(OutputBuffer& out, ConverterCache& texts, ChannelIdentifiers& idents,
                             const StopSignal& stop) {
    const ChannelWriting writing{out, texts, idents};
    WorkingFile file;
    FileReading opened = openWorkingFile(file, confPath, stop);
    if (opened == FileReading::Absent)
        fputs("No [cst]zap channels.conf to produce channel info\n", stderr);
    if (opened != FileReading::Read) return opened;
    char line[lineBytes];
    long long tooLong = 0;
    for (;;) {
        LineRead read = readLine(file.stream, line);
        if (stopArrived(stop) || read == LineRead::End) break;
        if (read == LineRead::TooLong)
            tooLong += 1;
        else
            writeChannelLine(writing, line);
    }
    closeWorkingFile(file);
    if (tooLong > 0)
        fprintf(stderr, "%s: %lld lines longer than %zu bytes passed over\n", confPath, tooLong,
                lineLimit);
    return stopArrived(stop) ? FileReading::Stopped : FileReading::Read;
}

bool channelListPresent() {
    struct stat status {};
    return stat(confPath, &status) == 0 && S_ISREG(status.st_mode) && access(confPath, R_OK) == 0;
}
