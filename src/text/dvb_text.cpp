// SPDX-License-Identifier: GPL-2.0-or-later
// DVB text conversion: the selector, the iconv converters kept for the run, and
// the escape pass that makes the converted text fit for XML element content.
#include "text/dvb_text.h"

#include "text/charset_selectors.h"
#include "text/latin_guess.h"
#include "text/table_converter.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iconv.h>
#include <strings.h>
// A build for measurement may leave the 16-byte scan out (NIGHTJAR_REFERENCE in
// CMake), to time it against the scan byte by byte.
#if defined(__SSE2__) && !defined(NIGHTJAR_REFERENCE_ESCAPE_SCALAR)
#define NIGHTJAR_SSE2_ESCAPE 1
#include <emmintrin.h>
#else
#define NIGHTJAR_SSE2_ESCAPE 0
#endif

namespace {

const iconv_t noConverter = reinterpret_cast<iconv_t>(-1);
constexpr const char* wideCharset = "WCHAR_T";

// Names of the selector table that glibc knows under another name only.
struct CharsetFallback {
    const char* name;
    const char* fallback;
};
constexpr CharsetFallback charsetFallbacks[] = {
    {"KSC_5601", "EUC-KR"},
    {"GB_2312-80", "GB2312"},
};

// glibc's names for its ISO 6937 converter.
constexpr const char* iso6937Names[] = {"ISO6937", "ISO_6937", "ISO_6937:1992", "ISO-IR-156"};

bool namesIso6937(const char* name) {
    for (const char* known : iso6937Names)
        if (strcasecmp(name, known) == 0) return true;
    return false;
}

const char* fallbackFor(const char* name) {
    for (const CharsetFallback& known : charsetFallbacks)
        if (strcmp(name, known.name) == 0) return known.fallback;
    return nullptr;
}

// Opens a converter from name to the host's wide characters, trying the name's
// fallback when glibc does not know the name itself; errno is that of the first
// failure.
iconv_t openNamed(const char* name) {
    iconv_t converter = iconv_open(wideCharset, name);
    const char* fallback = fallbackFor(name);
    if (converter == noConverter && fallback != nullptr) {
        int firstError = errno;
        converter = iconv_open(wideCharset, fallback);
        errno = firstError;
    }
    return converter;
}

iconv_t openConverter(ConverterCache& cache, const char* name) {
    iconv_t converter = openNamed(name);
    if (converter != noConverter) ++cache.openCount;
    return converter;
}

// Families of stateless character sets in which printable ASCII could map to
// itself; a stateful one (ISO-2022-JP, say) may read the same bytes otherwise
// after an earlier text has shifted it.
constexpr const char* statelessPrefixes[] = {
    "ISO6937", "ISO_6937",   "ISO-IR-156", "ISO-8859-",      "ISO8859-", "ISO_8859-",
    "LATIN",   "UTF-8",      "UTF8",       "ISO-10646/UTF8", "EUC-KR",   "KSC_5601",
    "GB2312",  "GB_2312-80", "ASCII",      "US-ASCII"};

bool isStatelessFamily(const char* name) {
    for (const char* prefix : statelessPrefixes)
        if (strncasecmp(name, prefix, strlen(prefix)) == 0) return true;
    return false;
}

// Asks the converter itself whether printable ASCII comes out unchanged.
bool convertsAsciiToItself(iconv_t converter, const char* name) {
    if (!isStatelessFamily(name)) return false;
    char ascii[0x7F - 0x20];
    for (int byte = 0x20; byte < 0x7F; ++byte)
        ascii[byte - 0x20] = static_cast<char>(byte);
    char32_t converted[sizeof ascii];
    char* in = ascii;
    size_t inLeft = sizeof ascii;
    char* out = reinterpret_cast<char*>(converted);
    size_t outLeft = sizeof converted;
    size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    if (result != 0 || inLeft != 0 || outLeft != 0) return false;
    for (size_t at = 0; at < sizeof ascii; ++at)
        if (converted[at] != static_cast<char32_t>(ascii[at])) return false;
    return true;
}

void fillByteWrites(KeptConverter& charset);

bool sameName(const CharsetName& a, const CharsetName& b) {
    // Both are padded with NUL bytes to their end, so comparing all 16 bytes
    // is comparing the names.
    return memcmp(a, b, charsetNameSize) == 0;
}

// The part number of a name as the 0x10 selector writes it ("ISO-8859-" and the
// number in decimal without leading zeros); false for any other name.
bool partNumberOf(const CharsetName& name, uint32_t& part) {
    constexpr char prefix[] = "ISO-8859-";
    constexpr size_t prefixSize = sizeof prefix - 1;
    if (memcmp(name, prefix, prefixSize) != 0) return false;
    const char* digits = name + prefixSize;
    size_t count = 0;
    uint32_t value = 0;
    while (count < 6 && digits[count] >= '0' && digits[count] <= '9')
        value = value * 10 + static_cast<uint32_t>(digits[count++] - '0');
    if (count == 0 || count > 5 || digits[count] != 0 || (digits[0] == '0' && count > 1) ||
        value >= iso8859PartNumbers)
        return false;
    part = value;
    return true;
}

bool hasFailed(const ConverterCache& cache, const CharsetName& name) {
    uint32_t part = 0;
    if (partNumberOf(name, part)) return (cache.failedParts[part / 64] >> (part % 64) & 1) != 0;
    for (int at = 0; at < cache.failedNameCount; ++at)
        if (sameName(cache.failedNames[at], name)) return true;
    return false;
}

// Keeps the name as failed; a name the list has no room for is reported and
// tried again each time it is met.
void recordFailure(ConverterCache& cache, const CharsetName& name) {
    uint32_t part = 0;
    if (partNumberOf(name, part)) {
        cache.failedParts[part / 64] |= uint64_t{1} << (part % 64);
    } else if (cache.failedNameCount < failedNameSlots) {
        memcpy(cache.failedNames[cache.failedNameCount++], name, charsetNameSize);
    }
}

// Names of UTF-8, and of the two-byte tables whose characters are a lead byte
// from 0x80 up and a second byte (EUC-KR, EUC-CN), with their fallbacks.
constexpr const char* utf8Names[] = {"ISO-10646/UTF8", "UTF-8", "UTF8"};
constexpr const char* pairTableNames[] = {"KSC_5601", "EUC-KR", "GB_2312-80", "GB2312"};

template <size_t count> bool isNamed(const char* name, const char* const (&names)[count]) {
    for (const char* known : names)
        if (strcasecmp(name, known) == 0) return true;
    return false;
}

CutForm cutFormOf(const KeptConverter& charset) {
    if (isNamed(charset.name, utf8Names)) return CutForm::Utf8;
    if (isNamed(charset.name, pairTableNames)) return CutForm::LeadBytePairs;
    return charset.table != nullptr ? CutForm::TablePairs : CutForm::None;
}

// A slot for a new converter: a free one, or the oldest, its converter closed.
KeptConverter& freeSlot(ConverterCache& cache) {
    if (cache.keptCount < keptConverterSlots) return cache.kept[cache.keptCount++];
    KeptConverter& slot = cache.kept[cache.nextEvicted];
    cache.nextEvicted = (cache.nextEvicted + 1) % keptConverterSlots;
    iconv_close(slot.converter);
    return slot;
}

// Whether a name that cannot be opened is reported here, or by the caller.
enum class Failure : uint8_t { Reported, Quiet };

// Opens the converter of a name not kept yet. A name that cannot be opened is
// reported the first time (unless quiet) and leaves nothing open.
const KeptConverter* openKept(ConverterCache& cache, const CharsetName& name, Failure failure) {
    if (hasFailed(cache, name)) return nullptr;
    iconv_t converter = openConverter(cache, name);
    if (converter == noConverter) {
        if (failure == Failure::Quiet) {
            // The caller says what the name is and what to do.
        } else if (cache.reportedFailures < reportedFailureLines) {
            if (!cache.quiet)
                fprintf(stderr, "iconv_open() failed for %s: %s\n", name, strerror(errno));
            cache.reportedFailures += 1;
        } else {
            cache.unreportedFailures += 1;
        }
        recordFailure(cache, name);
        return nullptr;
    }
    KeptConverter& slot = freeSlot(cache);
    memcpy(slot.name, name, charsetNameSize);
    slot.converter = converter;
    slot.euroAtA4 = namesIso6937(name);
    slot.asciiIdentity = convertsAsciiToItself(converter, name);
    slot.table =
        readConversionTable(name, converter, slot.tableStorage) ? &slot.tableStorage : nullptr;
    fillByteWrites(slot);
    slot.cutForm = cutFormOf(slot);
    return &slot;
}

// The kept converter for name, opened the first time the name is met; nullptr
// when the name cannot be opened.
const KeptConverter* converterFor(ConverterCache& cache, const CharsetName& name,
                                  Failure failure = Failure::Reported) {
    if (cache.active != nullptr && sameName(cache.active->name, name)) return cache.active;
    for (int at = 0; at < cache.keptCount; ++at)
        if (sameName(cache.kept[at].name, name)) return cache.active = &cache.kept[at];
    const KeptConverter* opened = openKept(cache, name, failure);
    if (opened != nullptr) cache.active = opened;
    return opened;
}

// The number of UTF-8 bytes of a character up to U+10FFFF.
size_t utf8Length(char32_t c) {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

// Writes the character's UTF-8 bytes and gives the position after them.
char* putUtf8(char* out, char32_t c) {
    size_t bytes = utf8Length(c);
    if (bytes == 1) {
        *out = static_cast<char>(c);
        return out + 1;
    }
    static constexpr uint8_t leads[5] = {0, 0, 0xC0, 0xE0, 0xF0};
    for (size_t i = bytes - 1; i > 0; --i) {
        out[i] = static_cast<char>(0x80 | (c & 0x3F));
        c >>= 6;
    }
    out[0] = static_cast<char>(leads[bytes] | c);
    return out + bytes;
}

// Encodes the characters as UTF-8 into the cache's converted room and gives the number of
// bytes made. Like a converter to UTF-8, it stops at the first character that
// does not fit the room, and at one that UTF-8 cannot carry (a surrogate, or
// beyond U+10FFFF). U+FFFE and U+FFFF, which two-byte and UTF-8 texts can
// hold but XML 1.0 does not allow in a document, are left out.
size_t encodeUtf8(ConverterCache& cache, const char32_t* chars, size_t count) {
    char* out = cache.converted;
    const char* const end = cache.converted + textRoom;
    for (size_t at = 0; at < count; ++at) {
        char32_t c = chars[at];
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) break;
        if (c == 0xFFFE || c == 0xFFFF) continue;
        if (utf8Length(c) > static_cast<size_t>(end - out)) break;
        out = putUtf8(out, c);
    }
    return static_cast<size_t>(out - cache.converted);
}

// Converts the input into the cache's converted room and gives the number of bytes made.
// The converter stops at an invalid or incomplete sequence or a full room, and
// the rest of the input is dropped. For ISO 6937 each 0xA4 becomes the euro
// sign, and the runs between them are converted one by one; a text without
// 0xA4 is still one iconv call. The converter starts each text in its initial
// shift state, so a stateful character set converts every text on its own.
size_t convertText(ConverterCache& cache, const KeptConverter& charset, const uint8_t* input,
                   size_t size) {
    if (charset.table != nullptr && cache.fastPaths)
        return encodeUtf8(
            cache, cache.wide,
            convertWithTable(*charset.table, input, size, cache.wide, textRoom, charset.euroAtA4));
    iconv(charset.converter, nullptr, nullptr, nullptr, nullptr);
    // glibc's iconv takes a pointer to non-const input, which it only reads.
    char* in = reinterpret_cast<char*>(const_cast<uint8_t*>(input));
    size_t inLeft = size;
    char* out = reinterpret_cast<char*>(cache.wide);
    size_t outLeft = sizeof cache.wide;
    while (inLeft > 0) {
        const void* euro = charset.euroAtA4 ? memchr(in, 0xA4, inLeft) : nullptr;
        size_t run = euro ? static_cast<size_t>(static_cast<const char*>(euro) - in) : inLeft;
        size_t runLeft = run;
        if (run > 0) iconv(charset.converter, &in, &runLeft, &out, &outLeft);
        if (runLeft != 0 || euro == nullptr || outLeft < sizeof(char32_t)) break;
        char32_t euroSign = 0x20AC;
        memcpy(out, &euroSign, sizeof euroSign);
        out += sizeof euroSign;
        outLeft -= sizeof euroSign;
        in += 1;
        inLeft -= run + 1;
    }
    size_t chars =
        static_cast<size_t>(out - reinterpret_cast<char*>(cache.wide)) / sizeof(char32_t);
    return encodeUtf8(cache, cache.wide, chars);
}

// The notes on a text (a forbidden character, a reserved selector) are left
// out under --quiet, and while a text is converted only to be looked at.
bool notesHeld(const ConverterCache& cache) {
    return cache.quiet || cache.lookingOnly;
}

// What the escape pass does with a converted byte.
enum ByteClass : uint8_t {
    plainByte,     // copied
    entityByte,    // & < >: written as an entity
    forbiddenByte, // a control that XML 1.0 forbids: reported and left out
    reportedByte,  // 0x0D, 0x7F: reported and kept
    c1LeadByte,    // 0xC2: may start U+0080..U+009F
    privateLead,   // 0xEE: may start U+E080..U+E09F
};

constexpr std::array<ByteClass, 256> makeByteClasses() {
    std::array<ByteClass, 256> classes{};
    for (int byte = 0; byte < 0x20; ++byte)
        classes[byte] = forbiddenByte;
    classes['\t'] = plainByte;
    classes['\n'] = plainByte;
    classes['\r'] = reportedByte;
    classes[0x7F] = reportedByte;
    classes['&'] = entityByte;
    classes['<'] = entityByte;
    classes['>'] = entityByte;
    classes[0xC2] = c1LeadByte;
    classes[0xEE] = privateLead;
    return classes;
}

constexpr std::array<ByteClass, 256> byteClasses = makeByteClasses();

bool isC1Trail(uint8_t byte) {
    return byte >= 0x80 && byte <= 0x9F;
}

// A DVB control code (C1, or its private-use form in two-byte and UTF-8 text):
// the line break 0x8A becomes a line feed, every other one is left out.
char* writeControlCode(char* out, uint8_t code) {
    if (code == 0x8A) *out++ = '\n';
    return out;
}

char* writeEntity(char* out, uint8_t byte) {
    const char* entity = byte == '&' ? "&amp;" : byte == '<' ? "&lt;" : "&gt;";
    size_t size = byte == '&' ? 5 : 4;
    memcpy(out, entity, size);
    return out + size;
}

// Handles the byte at in[at] that is not plain, stepping at over the bytes of a
// control code that it takes with it; gives the new output position.
char* escapeSpecial(const uint8_t* in, size_t size, size_t& at, char* out, bool quiet) {
    uint8_t byte = in[at];
    switch (byteClasses[byte]) {
    case plainByte:
        *out++ = static_cast<char>(byte);
        break;
    case entityByte:
        out = writeEntity(out, byte);
        break;
    case forbiddenByte:
        if (!quiet) fprintf(stderr, "Forbidden char %02x\n", byte);
        break;
    case reportedByte:
        if (!quiet) fprintf(stderr, "Forbidden char %02x\n", byte);
        *out++ = static_cast<char>(byte);
        break;
    case c1LeadByte:
        if (at + 1 < size && isC1Trail(in[at + 1])) {
            out = writeControlCode(out, in[at + 1]);
            at += 1;
        } else {
            *out++ = static_cast<char>(byte);
        }
        break;
    case privateLead:
        if (at + 2 < size && in[at + 1] == 0x82 && isC1Trail(in[at + 2])) {
            out = writeControlCode(out, in[at + 2]);
            at += 2;
        } else {
            *out++ = static_cast<char>(byte);
        }
        break;
    }
    return out;
}

// The escape loop. When bounded, it stops at the first character that starts
// at or after stop, so it never cuts a character in two.
template <bool bounded>
char* escapeBytes(const uint8_t* in, size_t size, char* out, const char* stop, bool quiet) {
    for (size_t at = 0; at < size; ++at) {
        uint8_t byte = in[at];
        if (bounded && out >= stop && (byte & 0xC0) != 0x80) break;
        if (byteClasses[byte] == plainByte)
            *out++ = static_cast<char>(byte);
        else
            out = escapeSpecial(in, size, at, out, quiet);
    }
    return out;
}

// Escapes the converted bytes into the cache's escaped room. No byte grows beyond five, so
// a text of up to 1228 bytes needs no bound; a longer one stops where the
// longest piece (an entity of five bytes) and the NUL byte might not fit.
void escapeText(ConverterCache& cache, const uint8_t* in, size_t size) {
    char* escaped = cache.escaped;
    const char* stop = escaped + textRoom - 6;
    bool quiet = notesHeld(cache);
    char* end = size * 5 < textRoom ? escapeBytes<false>(in, size, escaped, stop, quiet)
                                    : escapeBytes<true>(in, size, escaped, stop, quiet);
    *end = '\0';
    cache.escapedLength = static_cast<size_t>(end - escaped);
}

// Plain bytes are printable ASCII other than & < >, which the escape pass copies
// as they stand.
#if NIGHTJAR_SSE2_ESCAPE
// One bit for each of the 16 bytes that is not plain.
int specialMaskOf(__m128i bytes) {
    // A signed comparison: bytes from 0x80 up count as below the space too.
    __m128i special = _mm_or_si128(_mm_cmplt_epi8(bytes, _mm_set1_epi8(0x20)),
                                   _mm_cmpeq_epi8(bytes, _mm_set1_epi8(0x7F)));
    special = _mm_or_si128(special, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('&')));
    special = _mm_or_si128(special, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('<')));
    special = _mm_or_si128(special, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('>')));
    return _mm_movemask_epi8(special);
}
#endif

bool isPlainAscii(uint8_t byte) {
    return byte >= 0x20 && byte < 0x7F && byteClasses[byte] == plainByte;
}

// The length of the run of plain bytes at the start of the text, byte by byte.
size_t plainRunLength(const uint8_t* text, size_t size) {
    size_t at = 0;
    while (at < size && isPlainAscii(text[at]))
        ++at;
    return at;
}

// Copies the run of plain bytes at the start of the text to out and gives its
// length. Whole blocks of 16 are stored as they are scanned, and the last bytes
// as the block that ends the text, so out must have room for size bytes; bytes
// stored past the run are written over by what follows it.
size_t copyPlainRun(const uint8_t* text, size_t size, char* out) {
#if NIGHTJAR_SSE2_ESCAPE
    if (size >= 16) {
        size_t at = 0;
        for (; at + 16 <= size; at += 16) {
            __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + at));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), bytes);
            int mask = specialMaskOf(bytes);
            if (mask != 0)
                return at + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        }
        if (at == size) return size;
        __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + size - 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + size - 16), last);
        unsigned mask = static_cast<unsigned>(specialMaskOf(last)) >> (16 - (size - at));
        return mask != 0 ? at + static_cast<size_t>(__builtin_ctz(mask)) : size;
    }
#endif
    size_t run = plainRunLength(text, size);
    memcpy(out, text, run);
    return run;
}

// Writes one converted character as the escape pass would write its UTF-8 bytes.
char* writeCharacter(char* out, char32_t c, bool quiet) {
    if (c < 0x80) {
        uint8_t byte = static_cast<uint8_t>(c);
        size_t at = 0;
        return escapeSpecial(&byte, 1, at, out, quiet);
    }
    if (c <= 0x9F || (c >= 0xE080 && c <= 0xE09F)) return writeControlCode(out, c & 0xFF);
    return putUtf8(out, c);
}

// Fills in what the escape pass writes for each byte that is not plain: the
// entities, and for a set with a table every byte that stands alone for a
// character that needs no message.
void fillByteWrites(KeptConverter& charset) {
    for (int byte = 0; byte < 256; ++byte) {
        ByteWrite& write = charset.writes[byte];
        write = ByteWrite{};
        uint8_t one = static_cast<uint8_t>(byte);
        char32_t c = one;
        if (charset.table != nullptr)
            if (tableCharacter(*charset.table, &one, 1, c, charset.euroAtA4) != 1) continue;
        if (charset.table == nullptr && byteClasses[one] != entityByte) continue;
        if (isPlainAscii(one) ||
            (c < 0x80 && byteClasses[c] != plainByte && byteClasses[c] != entityByte))
            continue;
        char* end = writeCharacter(write.bytes, c, false); // a character without a message
        write.size = static_cast<uint8_t>(end - write.bytes);
        write.direct = true;
    }
}

// The conversion and the escape pass in one go, for a converter that copies
// printable ASCII unchanged: plain runs are copied, other characters come from
// the converter's table. False, with nothing of use written, when a byte needs
// the converter itself, or when the text is so long that the rooms could fill.
// A character's converted bytes never outnumber five per input byte, so below
// that length neither room can fill.
bool escapeDirect(ConverterCache& cache, const KeptConverter& charset, const uint8_t* in,
                  size_t size) {
    cache.loneHighByte = true; // unless the direct pass below tells otherwise
    if (!cache.fastPaths || !charset.asciiIdentity || size * 5 >= textRoom) return false;
    char* out = cache.escaped;
    size_t at = 0;
    bool lone = false;
    while (at < size) {
        // The room below holds five bytes for each input byte, so the stores
        // of the remaining input bytes always fit.
        size_t run = copyPlainRun(in + at, size - at, out);
        out += run;
        at += run;
        // The bytes after the run that are written whole, up to the next plain
        // byte or the next byte that needs more.
        for (; at < size && charset.writes[in[at]].direct; ++at) {
            const ByteWrite& write = charset.writes[in[at]];
            memcpy(out, write.bytes, pieceBytes);
            out += write.size;
            lone = lone || in[at] >= 0xA0;
        }
        if (at == size) break;
        if (isPlainAscii(in[at])) continue;
        if (charset.table == nullptr) return false;
        char32_t c = 0;
        size_t used = tableCharacter(*charset.table, in + at, size - at, c, charset.euroAtA4);
        if (used == 0) { // the converter stops here and drops the rest
            lone = true;
            break;
        }
        lone = lone || (used == 1 && in[at] >= 0xA0);
        out = writeCharacter(out, c, notesHeld(cache));
        at += used;
    }
    *out = '\0';
    cache.escapedLength = static_cast<size_t>(out - cache.escaped);
    cache.loneHighByte = lone;
    return true;
}

// The pairs of a two-byte text after its selector, swapped into the host's
// order; an odd last byte is copied as it stands. The converter's wide room
// takes at most sizeof swapped bytes of such a text, so the rest is never read.
const uint8_t* swapPairs(ConverterCache& cache, const uint8_t* pairs, size_t& size) {
    if (size > sizeof cache.swapped) size = sizeof cache.swapped;
    size_t at = 0;
    for (; at + 1 < size; at += 2) {
        cache.swapped[at] = pairs[at + 1];
        cache.swapped[at + 1] = pairs[at];
    }
    if (at < size) cache.swapped[at] = pairs[at];
    return cache.swapped;
}

// The bytes of a UTF-8 sequence cut at the end: a lead byte followed by fewer
// continuation bytes than it announces.
uint32_t cutUtf8Length(const uint8_t* text, size_t size) {
    size_t trail = 0;
    while (trail < 3 && trail < size && (text[size - 1 - trail] & 0xC0) == 0x80)
        ++trail;
    if (trail == size) return 0;
    uint8_t lead = text[size - 1 - trail];
    size_t needed = lead >= 0xC2 && lead <= 0xDF   ? 2
                    : lead >= 0xE0 && lead <= 0xEF ? 3
                    : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                   : 0;
    return needed > trail + 1 ? static_cast<uint32_t>(trail + 1) : 0;
}

// A lone lead byte at the end of a two-byte table's text. A byte below 0x80
// always ends a character, so the run of lead and second bytes at the end
// pairs up from its start.
uint32_t cutPairLength(const uint8_t* text, size_t size) {
    size_t run = 0;
    while (run < size && text[size - 1 - run] >= 0x80)
        ++run;
    return static_cast<uint32_t>(run % 2);
}

// A byte that needs a second one at the end of a table's text. A byte that
// needs none ends a character (alone or as a pair's second byte), so only the
// run of such bytes at the end is read, from its start, as the converter reads
// it; a run it stops in before its end has no cut.
uint32_t cutTableLength(const KeptConverter& charset, const uint8_t* text, size_t size) {
    size_t start = size;
    while (start > 0 && opensPair(*charset.table, text[start - 1], charset.euroAtA4))
        --start;
    for (size_t at = start; at < size;) {
        char32_t c = 0;
        size_t used = tableCharacter(*charset.table, text + at, size - at, c, charset.euroAtA4);
        if (used == 0) return at + 1 == size ? 1 : 0;
        at += used;
    }
    return 0;
}

// The escaped text of the bytes after the selector, in the character set.
XmlText convertWith(ConverterCache& cache, const KeptConverter& charset, const uint8_t* bytes,
                    size_t size) {
    if (!escapeDirect(cache, charset, bytes, size))
        escapeText(cache, reinterpret_cast<const uint8_t*>(cache.converted),
                   convertText(cache, charset, bytes, size));
    return {cache.escaped, cache.escapedLength};
}

} // namespace

XmlText convertDvbText(ConverterCache& cache, const uint8_t* text, uint32_t length) {
    constexpr XmlText empty = {"", 0};
    if (text == nullptr) return empty;
    uint32_t fieldSize =
        length != 0 ? length : static_cast<uint32_t>(strlen(reinterpret_cast<const char*>(text)));
    const CharsetSelector& row = charsetSelectors[text[0]];
    CharsetName name;
    const uint8_t* cursor = text;
    const char* argument = row.argument != nullptr ? row.argument : cache.defaultCharset;
    if (row.select(name, cursor, argument, fieldSize) != 0) {
        if (row.select == rejectReservedSelector && !notesHeld(cache))
            fprintf(stderr, "Reserved encoding: %02x\n", text[0]);
        return empty;
    }
    const KeptConverter* charset = converterFor(cache, name);
    if (charset == nullptr) return empty;
    size_t size = fieldSize - static_cast<size_t>(cursor - text);
    if (row.select == selectSwappedUcs2) cursor = swapPairs(cache, cursor, size);
    return convertWith(cache, *charset, cursor, size);
}

XmlText convertEventText(ConverterCache& cache, const uint8_t* text, uint32_t length,
                         const uint8_t* language) {
    if (text == nullptr || length == 0 || text[0] < 0x20 || !cache.guessLatinTexts ||
        language == nullptr)
        return convertDvbText(cache, text, length);
    const KeptConverter* standard = converterFor(cache, cache.defaultCharset);
    if (standard == nullptr || !standard->euroAtA4 || standard->table == nullptr)
        return convertDvbText(cache, text, length);
    // A text without a selector is read from its first byte in the default
    // table, as convertDvbText would read it; most need no more.
    XmlText sent = convertWith(cache, *standard, text, length);
    if (!cache.loneHighByte) return sent;
    LatinReading reading = judgeUndeclaredText(*standard->table, text, length, language);
    if (reading == LatinReading::asSent) return sent;
    CharsetName name;
    copyCharsetName(name, latinReadingName(reading));
    const KeptConverter* latin = converterFor(cache, name);
    if (latin == nullptr) return convertDvbText(cache, text, length);
    (reading == LatinReading::iso8859_9 ? cache.readAsIso8859_9 : cache.readAsIso8859_15) += 1;
    return convertWith(cache, *latin, text, length);
}

const char* dvbTextToXml(ConverterCache& cache, const uint8_t* text, uint32_t length) {
    return convertDvbText(cache, text, length).text;
}

const uint8_t* joinText(ConverterCache& cache, const TextPiece (&pieces)[3], uint32_t& length) {
    size_t at = 0;
    for (const TextPiece& piece : pieces) {
        size_t size = piece.length < joinedRoom - at ? piece.length : joinedRoom - at;
        if (size != 0) memcpy(cache.joined + at, piece.bytes, size);
        at += size;
    }
    length = static_cast<uint32_t>(at);
    return cache.joined;
}

uint32_t cutCharacterLength(ConverterCache& cache, const uint8_t* text, uint32_t length) {
    if (length == 0) return 0;
    const CharsetSelector& row = charsetSelectors[text[0]];
    if (row.select == rejectReservedSelector) return 0; // refused, and reported when converted
    CharsetName name;
    const uint8_t* cursor = text;
    const char* argument = row.argument != nullptr ? row.argument : cache.defaultCharset;
    if (row.select(name, cursor, argument, length) != 0) return 0;
    size_t size = length - static_cast<size_t>(cursor - text);
    if (row.select == selectSwappedUcs2) return static_cast<uint32_t>(size % 2);
    const KeptConverter* charset = converterFor(cache, name);
    if (charset == nullptr) return 0;
    switch (charset->cutForm) {
    case CutForm::Utf8:
        return cutUtf8Length(cursor, size);
    case CutForm::LeadBytePairs:
        return cutPairLength(cursor, size);
    case CutForm::TablePairs:
        return cutTableLength(*charset, cursor, size);
    case CutForm::None:
        break;
    }
    return 0;
}

// Printable ASCII other than the space at the start of a text in a set that
// keeps ASCII as it is: a character, known without converting the text.
bool startsWithCharacter(ConverterCache& cache, const uint8_t* text, uint32_t length) {
    if (length == 0 || text[0] < 0x20) return false;
    const KeptConverter* charset = converterFor(cache, cache.defaultCharset);
    if (charset == nullptr || !charset->asciiIdentity) return false;
    for (uint32_t at = 0; at < length && text[at] >= 0x20 && text[at] < 0x7F; ++at)
        if (text[at] != ' ') return true;
    return false;
}

bool hasCharacterAfterConversion(ConverterCache& cache, const uint8_t* text, uint32_t length) {
    if (startsWithCharacter(cache, text, length)) return true;
    bool looking = cache.lookingOnly;
    cache.lookingOnly = true;
    XmlText converted = convertDvbText(cache, text, length);
    cache.lookingOnly = looking;
    for (size_t at = 0; at < converted.length; ++at) {
        char c = converted.text[at];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return true;
    }
    return false;
}

bool charsetOpens(const char* name) {
    if (name[0] == 0) return false;
    iconv_t converter = openNamed(name);
    if (converter == noConverter) return false;
    iconv_close(converter);
    return true;
}

bool openDefaultCharset(ConverterCache& cache, const char* encoding) {
    // An empty name would give iconv the locale's own set: refused like an
    // unknown one.
    if (encoding[0] == 0) return false;
    copyCharsetName(cache.defaultCharset, encoding);
    return converterFor(cache, cache.defaultCharset, Failure::Quiet) != nullptr;
}

void reportUnopenedCharsets(const ConverterCache& cache) {
    if (cache.unreportedFailures > 0 && !cache.quiet)
        fprintf(stderr, "%d more character sets could not be opened\n", cache.unreportedFailures);
}

void reportGuessedLatinTexts(const ConverterCache& cache) {
    if (cache.readAsIso8859_15 > 0)
        fprintf(stderr, "%u texts without a table byte read as ISO-8859-15\n",
                cache.readAsIso8859_15);
    if (cache.readAsIso8859_9 > 0)
        fprintf(stderr, "%u texts without a table byte read as ISO-8859-9\n",
                cache.readAsIso8859_9);
}

void closeConverters(ConverterCache& cache) {
    for (int at = 0; at < cache.keptCount; ++at)
        iconv_close(cache.kept[at].converter);
    cache.keptCount = 0;
    cache.nextEvicted = 0;
    cache.active = nullptr;
}
