// DVB text conversion to escaped UTF-8.
#include "text/dvb_text.h"

const char* dvbTextToXml(uint8_t*, uint32_t) { return ""; }

void checkDefaultEncoding() {}

void resetConverterCache() {}
