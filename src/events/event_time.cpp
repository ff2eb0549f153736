// Placeholder event times, until the real decoding lands.
#include "events/event_time.h"

int32_t decodeBcd(uint8_t byte) { return (byte >> 4) * 10 + (byte & 0x0F); }
void mjdToDate(int32_t, struct tm&) {}
EventTimes decodeEventTimes(const uint8_t*, const uint8_t*) { return {0, 0}; }
bool isOutsideDateWindow(time_t) { return false; }
bool isOutsideDateWindowAt(time_t, time_t) { return false; }
void formatEventTime(char* buffer, const char*, time_t) { buffer[0] = 0; }
