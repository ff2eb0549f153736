// The channel list: one channel element per service of the zap-style
// "channels.conf" in the working directory.
#include "channels/channels.h"

#include "text/dvb_text.h"
#include "text/output.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The service id is the ninth field, after the eighth colon.
constexpr int serviceIdColons = 8;

// Cuts the line at every colon and writes the element of its service, if it
// names one. The channel name is the first field, now ended by a zero byte.
void writeChannelLine(char* line) {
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
    writeLiteral("<channel id=\"");
    writeText(channelIdForService(serviceId));
    writeLiteral("\">\n");
    // "\t<display-name>%s</display-name>\n"
    writeLiteral("\t<display-name>");
    writeText(dvbTextToXml(reinterpret_cast<uint8_t*>(line), 0));
    writeLiteral("</display-name>\n");
    writeLiteral("</channel>\n");
}

} // namespace

// A line longer than the buffer is read in pieces, each handled as a line.
void writeChannelList() {
    FILE* file = fopen("channels.conf", "r");
    if (file == nullptr) {
        fputs("No [cst]zap channels.conf to produce channel info\n", stderr);
        return;
    }
    char line[256];
    while (fgets(line, sizeof line, file) != nullptr)
        writeChannelLine(line);
    fclose(file);
}

bool channelListPresent() {
    struct stat status {};
    return stat("channels.conf", &status) == 0 && S_ISREG(status.st_mode) &&
           access("channels.conf", R_OK) == 0;
}
