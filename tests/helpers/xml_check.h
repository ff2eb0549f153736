// SPDX-License-Identifier: GPL-2.0-or-later
// Checks of a whole XMLTV document with xmllint: well-formedness, and validity
// against the XMLTV DTD with the crid elements (which it lacks) taken out.
#pragma once

#include <string>

struct XmlCheck {
    int status = -1;      // xmllint's exit status; 0 when the document passed
    std::string messages; // what xmllint wrote
};

// Where Debian's xmltv-util installs the DTD.
extern const char* const xmltvDtdPath;

bool haveXmllint();
bool haveXmltvDtd();

XmlCheck checkWellFormed(const std::string& document);
XmlCheck checkValidWithoutCrids(const std::string& document);

// The document without its crid elements.
std::string withoutCrids(const std::string& document);

// The document with every rating element of a programme moved to the end of
// that programme, where the DTD wants it; moved counts the programmes in which
// a rating stood before a subtitles element.
std::string withRatingsLast(const std::string& document, int& moved);
