// Channel identities: the identifier of a service, the optional "chanidents" map
// and the channel list of "channels.conf".
#pragma once

#include "text/keyed_text.h"

#include <cstdint>

extern KeyedText* channelIdentMap;

int32_t loadChannelIdents(KeyedText** map, const char* path);
const char* channelIdForService(int32_t serviceId);
void writeChannelList();
// Whether the working directory holds a channels.conf to read.
bool channelListPresent();
