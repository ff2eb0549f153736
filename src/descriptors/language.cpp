// Placeholder language codes, until the real table lands.
#include "descriptors/language.h"

const char* languageCode(const uint8_t*) { return ""; }
