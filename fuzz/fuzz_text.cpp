// SPDX-License-Identifier: GPL-2.0-or-later
// libFuzzer target: the DVB text conversion alone, once with the field's length
// and once as a terminated text, each from a heap block of exactly its size.
#include "fuzz_support.h"
#include "pipeline_input.h"
#include "text/dvb_text.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    initFuzzSupport();
    return 0;
}

namespace {

// The longest result the conversion may give: its 6144-byte buffer less the NUL.
constexpr size_t longestResult = 6143;

void checkResult(const char* result) {
    if (result == nullptr) failCheck("the conversion gave no text", {});
    size_t length = strnlen(result, longestResult + 1);
    if (length > longestResult) failCheck("the result overruns its buffer", {});
    std::string_view text(result, length);
    size_t at = findInvalidUtf8(text);
    if (at != noFault) failCheck("the result is not valid UTF-8", text, at);
    at = findNonXmlChar(text);
    if (at != noFault) failCheck("the result holds a non-XML character", text, at);
    at = text.find_first_of("<>");
    if (at != std::string_view::npos)
        failCheck("the result holds an unescaped '<' or '>'", text, at);
    at = findUnknownEntity(text);
    if (at != noFault) failCheck("the result holds a bare '&'", text, at);
}

} // namespace

// Byte 0: the encoding setting (low two bits) and whether the converter is reset
// first (0x04); the field follows.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    uint8_t mode = data[0];
    const uint8_t* field = data + 1;
    size_t length = size - 1;
    if (mode & 0x04) resetFuzzRun();
    ConverterCache& texts = fuzzRun().texts;
    openDefaultCharset(texts, pipelineEncodings[mode & 0x03]);
    beginCapture();
    if (length > 0) {
        std::unique_ptr<uint8_t[]> sized(new uint8_t[length]);
        memcpy(sized.get(), field, length);
        checkResult(dvbTextToXml(texts, sized.get(), static_cast<uint32_t>(length)));
    }
    std::unique_ptr<uint8_t[]> terminated(new uint8_t[length + 1]);
    memcpy(terminated.get(), field, length);
    terminated[length] = 0;
    checkResult(dvbTextToXml(texts, terminated.get(), 0));
    endCapture();
    return 0;
}
