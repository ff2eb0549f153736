// The channel list: one channel element per service of "channels.conf".
#include "channels/channels.h"

void writeChannelList() {}
