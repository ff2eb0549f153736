// SPDX-License-Identifier: GPL-2.0-or-later
// The fuzz targets' shared pieces: output in memory, the per-input reset and the
// checks of well-formed XML and UTF-8.
#include "fuzz_support.h"

#include "driver/driver.h"
#include "driver/run_state.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <libxml/parser.h>
#include <memory>
#include <string>

namespace {

// Owns the one run at a time; freeRun releases it. It stays null until fuzzRun or resetFuzzRun
// first makes a run.
std::unique_ptr<RunState, void (*)(RunState*)> current(nullptr, freeRun);
FILE* realStderr = nullptr;
FILE* captureStream = nullptr;
FILE* nullSink = nullptr;
// open_memstream allocates this buffer and sets pointer and size when the stream is flushed or
// closed. It outlives the stream, so beginCapture has to free the previous one.
char* capturedText = nullptr;
size_t capturedSize = 0;
std::string documentHead;

// The code point of the UTF-8 sequence at text[at], which isValidUtf8 accepted,
// and its length in bytes.
uint32_t decodeUtf8(std::string_view text, size_t at, size_t& length) {
    uint8_t lead = static_cast<uint8_t>(text[at]);
    if (lead < 0x80) {
        length = 1;
        return lead;
    }
    length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    // Keeps only the payload bits of the lead byte: the mask is 0x1F for two bytes, 0x0F for
    // three, 0x07 for four. E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    uint32_t point = lead & (0x3F >> (length - 1));
    for (size_t i = 1; i < length; ++i)
        point = point << 6 | (static_cast<uint8_t>(text[at + i]) & 0x3F);
    return point;
}

// The gaps between the ranges shut out most control characters, the surrogates, and U+FFFE and
// U+FFFF.
bool isXmlChar(uint32_t point) {
    if (point == 0x09 || point == 0x0A || point == 0x0D) return true;
    if (point >= 0x20 && point <= 0xD7FF) return true;
    if (point >= 0xE000 && point <= 0xFFFD) return true;
    return point >= 0x10000 && point <= 0x10FFFF;
}

void ignoreXmlMessage(void*, const char*, ...) {}

} // namespace

void initFuzzSupport() {
    setenv("TZ", "UTC", 1);
    tzset();
    xmlInitParser();
    xmlSetGenericErrorFunc(nullptr, ignoreXmlMessage);
    // Saved before the first capture, because endCapture restores stderr from it and failCheck
    // writes to it.
    realStderr = stderr;
    nullSink = fopen("/dev/null", "w");
    if (nullSink == nullptr) abort();
    beginCapture();
    // The head lines are captured once here, so that checkDocumentBody can put them before each
    // body.
    writeDocumentHead(fuzzRun().document.out);
    documentHead = std::string(endCapture());
}

void beginCapture() {
    free(capturedText);
    capturedText = nullptr;
    capturedSize = 0;
    captureStream = open_memstream(&capturedText, &capturedSize);
    if (captureStream == nullptr) abort();
    // The stream belongs to the run current at this moment, so resetFuzzRun has to come before
    // beginCapture; a reset during a capture would leave the new run without it.
    fuzzRun().document.out.stream = captureStream;
    stderr = nullSink;
}

std::string_view endCapture() {
    OutputBuffer& out = fuzzRun().document.out;
    // Flushed while the capture stream is still attached, and before fclose settles capturedText
    // and capturedSize, which the returned view uses.
    flushOutput(out);
    out.stream = stdout;
    fclose(captureStream);
    fflush(nullSink);
    stderr = realStderr;
    return std::string_view(capturedText, capturedSize);
}

RunState& fuzzRun() {
    if (current == nullptr) resetFuzzRun();
    return *current;
}

RunState& resetFuzzRun() {
    // Frees the old run before the next is made, so two never exist together. References taken
    // from the earlier run dangle after this.
    current.reset();
    current.reset(makeRun());
    RunSettings& settings = current->context.settings;
    settings.programName = "nightjar";
    settings.inputPath = nullptr;
    settings.timeoutSeconds = 0;
    return *current;
}

size_t findInvalidUtf8(std::string_view text) {
    size_t at = 0;
    while (at < text.size()) {
        uint8_t lead = static_cast<uint8_t>(text[at]);
        size_t length = 0;
        uint32_t least = 0;
        if (lead < 0x80) {
            at += 1;
            continue;
        }
        // C0 and C1 are left out because they could only begin overlong forms of ASCII: C1 BF
        // would decode to 0x7F.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            least = 0x10000;
        } else {
            return at;
        }
        // A sequence cut off by the end of the text is a fault at its lead byte. This check keeps
        // the reads below within bounds.
        if (text.size() - at < length) return at;
        for (size_t i = 1; i < length; ++i)
            if ((static_cast<uint8_t>(text[at + i]) & 0xC0) != 0x80) return at;
        size_t decoded = 0;
        uint32_t point = decodeUtf8(text, at, decoded);
        // E0 9F BF has the right shape but decodes to 0x7FF, below 0x800, so it is overlong. F4 90
        // 80 80 gives 0x110000, just past the limit.
        if (point < least || point > 0x10FFFF) return at;
        if (point >= 0xD800 && point <= 0xDFFF) return at;
        at += length;
    }
    return noFault;
}

// Run findInvalidUtf8 first: decodeUtf8 trusts the lead byte and would read past the end of a
// truncated sequence.
size_t findNonXmlChar(std::string_view text) {
    size_t at = 0;
    while (at < text.size()) {
        size_t length = 0;
        if (!isXmlChar(decodeUtf8(text, at, length))) return at;
        at += length;
    }
    return noFault;
}

size_t findUnknownEntity(std::string_view text) {
    static constexpr std::string_view entities[] = {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"};
    for (size_t at = text.find('&'); at != std::string_view::npos; at = text.find('&', at + 1)) {
        std::string_view rest = text.substr(at);
        bool known = false;
        for (std::string_view entity : entities)
            if (rest.substr(0, entity.size()) == entity) known = true;
        if (known) continue;
        // &#digits; or &#xhex;
        size_t end = rest.find(';');
        // The shortest reference, such as "&#9;", has four characters. The limit on end allows ten
        // decimal or nine hex digits, so a distant semicolon does not count.
        if (rest.size() < 4 || rest[1] != '#' || end == std::string_view::npos || end > 12)
            return at;
        bool hex = rest[2] == 'x';
        // For "&#x41;" end is 5, so two characters are taken from index 3: "41". "&#x;" leaves
        // nothing and is a fault.
        std::string_view digits = rest.substr(hex ? 3 : 2, end - (hex ? 3 : 2));
        if (digits.empty()) return at;
        for (char c : digits)
            if (hex ? !isxdigit(static_cast<unsigned char>(c))
                    : !isdigit(static_cast<unsigned char>(c)))
                return at;
    }
    return noFault;
}

bool isWellFormedXml(std::string_view document) {
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    if (context == nullptr) abort();
    xmlDocPtr doc =
        xmlCtxtReadMemory(context, document.data(), static_cast<int>(document.size()), "guide.xml",
                          nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    bool wellFormed = doc != nullptr && context->wellFormed != 0;
    // The document is freed separately because freeing the parser context does not release it;
    // xmlFreeDoc accepts null after a failed parse.
    xmlFreeDoc(doc);
    xmlFreeParserCtxt(context);
    return wellFormed;
}

void failCheck(const char* what, std::string_view text, size_t at) {
    fprintf(realStderr, "\n*** check failed: %s\n", what);
    if (at != noFault) {
        fprintf(realStderr, "*** at byte %zu:", at);
        // Starts up to 16 bytes before the fault, clamped to 0 so that the unsigned subtraction
        // cannot wrap.
        size_t from = at < 16 ? 0 : at - 16;
        for (size_t i = from; i < text.size() && i < at + 16; ++i)
            fprintf(realStderr, i == at ? " [%02x]" : " %02x", static_cast<uint8_t>(text[i]));
        fputc('\n', realStderr);
    }
    constexpr size_t shown = 4096;
    fwrite(text.data(), 1, text.size() < shown ? text.size() : shown, realStderr);
    fprintf(realStderr, "\n*** (%zu bytes)\n", text.size());
    fflush(realStderr);
    abort();
}

// The order matters: the character check decodes without bounds checks and needs valid UTF-8. The
// full parse comes last because it yields no offset to report.
void checkDocument(std::string_view document) {
    size_t at = findInvalidUtf8(document);
    if (at != noFault) failCheck("the document is not valid UTF-8", document, at);
    at = findNonXmlChar(document);
    if (at != noFault) failCheck("the document holds a non-XML character", document, at);
    at = findUnknownEntity(document);
    if (at != noFault)
        failCheck("the document holds an unknown entity or a bare '&'", document, at);
    if (!isWellFormedXml(document)) failCheck("the document is not well-formed XML", document);
}

void checkDocumentBody(std::string_view body) {
    // Offsets that failCheck reports count from the start of this joined text, head lines
    // included, not from the start of body.
    std::string document = documentHead;
    document.append(body);
    document.append("</tv>\n");
    checkDocument(document);
}
