// Channel identifiers: the "%d.dvb.guide" form and the optional "chanidents" map.
#include "channels/channels.h"

#include <cstdio>

KeyedText* channelIdentMap = nullptr;

int32_t loadChannelIdents(KeyedText**, const char*) { return -1; }

const char* channelIdForService(int32_t serviceId) {
    static char defaultIdent[256];
    snprintf(defaultIdent, sizeof defaultIdent, "%d.dvb.guide", serviceId);
    return defaultIdent;
}
