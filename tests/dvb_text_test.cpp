// SPDX-License-Identifier: GPL-2.0-or-later
// DVB text conversion: every selector row, the converters kept for the run, the
// escape pass, and the texts that must not break the run or the document
// (tables the platform lacks, forbidden bytes, the euro sign of the default
// table, DVB control codes).
#include "helpers/fixtures.h"
#include "helpers/test_run.h"
#include "text/charset_selectors.h"
#include "text/dvb_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// The converters of the test in hand: those of the current run.
ConverterCache& cache() {
    // Looked up at each call and not kept, so the helpers below follow the run in hand after a
    // test has started a fresh one.
    return currentRun().texts;
}

// Supplies the current run's cache. The leading :: is needed because this function has the same
// name as the one under test, and ordinary lookup would stop at this one.
const char* dvbTextToXml(const uint8_t* text, uint32_t length) {
    return ::dvbTextToXml(cache(), text, length);
}

// Sets the character set for texts without a selector in the current run, and tells whether it
// could be opened. The setting stays until the next call or a fresh run.
bool openDefaultCharset(const char* encoding) {
    return ::openDefaultCharset(cache(), encoding);
}

// A fresh run: no converter open, the default table for texts without a selector.
void freshConverters() {
    freshRun();
}

// Runs body with standard error going to a temporary file and gives what was
// written there.
template <typename Body> std::string captureStderr(Body&& body) {
    // Whatever is still buffered belongs to the time before body, so it has to leave for the real
    // standard error before the switch.
    fflush(stderr);
    FILE* sink = tmpfile();
    int saved = dup(2);
    // The switch is made on the descriptor and not on the stream, so output written straight to
    // descriptor 2 is caught as well as output through stderr.
    dup2(fileno(sink), 2);
    body();
    // Flushed before the old descriptor returns; otherwise buffered messages of body would go to
    // the real standard error and be missing from the result.
    fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string written;
    // The duplicated descriptor shares its file offset with the sink, which therefore stands at
    // the end of what body wrote.
    rewind(sink);
    // The character is held as an int so that a byte 0xFF is not mistaken for EOF.
    for (int c = fgetc(sink); c != EOF; c = fgetc(sink))
        written += static_cast<char>(c);
    fclose(sink);
    return written;
}

// Holds copies, so one result can still be compared after later conversions.
struct Conversion {
    std::string text; // the result
    std::string err;  // standard error during the call
    Bytes field;      // the caller's buffer afterwards
};

// Converts a copy of field held in a buffer of exactly its size, so that a read
// past the field shows under the address sanitizer.
Conversion convert(const Bytes& field, uint32_t length) {
    // The length is given apart from the buffer, so a test can state fewer bytes than the buffer
    // holds, or 0 for a text that ends at its NUL. The converter gets the copy kept in the result,
    // which lets the caller see whether its bytes were changed.
    Conversion result;
    result.field = field;
    result.err = captureStderr([&] { result.text = dvbTextToXml(result.field.data(), length); });
    return result;
}

// A field given with its length.
Conversion convert(const Bytes& field) {
    // Not meant for an empty field: its size, 0, would be taken to mean a text ended by a NUL
    // byte, and there is none in the buffer.
    return convert(field, static_cast<uint32_t>(field.size()));
}

// A terminated field given with length 0.
Conversion convertTerminated(const std::string& text) {
    // The NUL is added explicitly, as the buffer has exactly the size of its contents. An empty
    // string becomes the single byte 0.
    return convert(concat({bytesOf(text), Bytes{0}}), 0);
}

// The message for a character set that glibc does not know.
std::string openFailed(const std::string& name) {
    // "Invalid argument" is the C library's text for EINVAL, which iconv_open() sets when it does
    // not support a conversion.
    return "iconv_open() failed for " + name + ": Invalid argument\n";
}

// Starts a new run before and after each test. The default character set, the open converters and
// the names already reported all belong to the run, so none of them carries over into another
// test.
class DvbText : public ::testing::Test {
  protected:
    void SetUp() override { freshConverters(); }
    void TearDown() override { freshConverters(); }
};

struct SelectorCase {
    const char* what;
    Bytes field;
    const char* encoding; // the default character set
    std::string text;
    std::string err;
};

// Takes one text through each selector that names a character set, and through the default table,
// comparing both the text and standard error. The bytes after the selector are mostly ones that
// differ between the tables, so a wrong table shows in the result.
TEST_F(DvbText, EverySelectorRow) {
    // For the one-byte selectors 0x01 to 0x0B the part is the byte plus 4: 0x01 is ISO-8859-5.
    // With 0x10, the part is the big-endian number in the next two bytes, so 0x10 0x00 0x05 names
    // the same set, and 0xBA is "К" there. Two-byte text has its high byte first: 0x04 0x1A is
    // U+041A, again "К".
    const std::vector<SelectorCase> cases = {
        {"default table, first byte is text",
         bytesOf("Caf\xC2"
                 "e & <b>"),
         "ISO6937", "Café &amp; &lt;b&gt;", ""},
        {"default table from the encoding setting", bytesOf("\xA4 \xE9t\xE9"), "ISO-8859-15",
         "€ été", ""},
        {"0x01 ISO-8859-5", {0x01, 0xBA, 0xD0}, "ISO6937", "Ка", ""},
        {"0x02 ISO-8859-6", {0x02, 0xC7}, "ISO6937", "ا", ""},
        {"0x03 ISO-8859-7", {0x03, 0xC1}, "ISO6937", "Α", ""},
        {"0x04 ISO-8859-8", {0x04, 0xE0}, "ISO6937", "א", ""},
        {"0x05 ISO-8859-9", {0x05, 0xDD, 0xA4}, "ISO6937", "İ¤", ""},
        {"0x06 ISO-8859-10", {0x06, 0xA1}, "ISO6937", "Ą", ""},
        {"0x07 ISO-8859-11", {0x07, 0xA1}, "ISO6937", "ก", ""},
        {"0x08 ISO-8859-12, which glibc lacks",
         {0x08, 'a'},
         "ISO6937",
         "",
         openFailed("ISO-8859-12")},
        {"0x09 ISO-8859-13", {0x09, 0xC0}, "ISO6937", "Ą", ""},
        {"0x0A ISO-8859-14", {0x0A, 0xA1}, "ISO6937", "Ḃ", ""},
        {"0x0B ISO-8859-15", {0x0B, 0xA4}, "ISO6937", "€", ""},
        {"0x10 0x00 0x02 ISO-8859-2", {0x10, 0x00, 0x02, 0xB1}, "ISO6937", "ą", ""},
        {"0x10 0x00 0x05 ISO-8859-5 (real Russian title)",
         {0x10, 0x00, 0x05, 0xBA, 0xD0, 0xD6, 0xD4, 0xDE, 0xD5, 0x20, 0xE3, 0xE2, 0xE0, 0xDE},
         "ISO6937",
         "Каждое утро",
         ""},
        {"0x10 0x00 0x00 names no part",
         {0x10, 0x00, 0x00, 'a'},
         "ISO6937",
         "",
         openFailed("ISO-8859-0")},
        {"0x11 two-byte text", {0x11, 0x04, 0x1A, 0x00, 0x26}, "ISO6937", "К&amp;", ""},
        {"0x12 Korean through EUC-KR",
         {0x12, 0xC7, 0xD1, 0xB1, 0xB9, 0xBE, 0xEE},
         "ISO6937",
         "한국어",
         ""},
        {"0x13 Chinese through GB2312",
         {0x13, 0xB5, 0xE7, 0xCA, 0xD3, 0xD6, 0xD0, 0xCE, 0xC4},
         "ISO6937",
         "电视中文",
         ""},
        {"0x14 two-byte text", {0x14, 0x4E, 0x2D, 0x65, 0x87}, "ISO6937", "中文", ""},
        {"0x15 UTF-8", concat({{0x15}, bytesOf("Gr\xC3\xBC\xC3\x9F <x>")}), "ISO6937",
         "Grüß &lt;x&gt;", ""},
    };
    for (const SelectorCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Set again for each case, since the setting of the case before would otherwise stay in
        // force.
        ASSERT_TRUE(openDefaultCharset(c.encoding));
        Conversion result = convert(c.field);
        EXPECT_EQ(result.text, c.text);
        // A set that cannot be opened is reported once per run, and the cases share one run. So no
        // two cases here may name the same failing set.
        EXPECT_EQ(result.err, c.err);
    }
}

// The whole text is dropped, not just the selector: "ab" after a reserved byte does not come out.
// Byte 0x00 counts as a selector here because the length is stated, so it does not end the text.
TEST_F(DvbText, ReservedSelectorsGiveEmptyTextAndAMessage) {
    std::vector<uint8_t> reserved = {0x00, 0x0C, 0x0D, 0x0E, 0x0F};
    for (uint8_t byte = 0x16; byte <= 0x1F; ++byte)
        reserved.push_back(byte);
    for (uint8_t byte : reserved) {
        SCOPED_TRACE(byte);
        Conversion result = convert({byte, 'a', 'b'});
        EXPECT_EQ(result.text, "");
        char expected[32];
        snprintf(expected, sizeof expected, "Reserved encoding: %02x\n", byte);
        EXPECT_EQ(result.err, expected);
    }
}

// Reads the table directly, without converting anything, so a wrong row is found even where two
// character sets would give the same text.
TEST_F(DvbText, SelectorTableRows) {
    for (int byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        const CharsetSelector& row = charsetSelectors[byte];
        // The argument is the finished name: 0x01 gives "ISO-8859-5" and 0x0B gives "ISO-8859-15".
        if (byte >= 0x01 && byte <= 0x0B) {
            EXPECT_EQ(row.select, &selectNamedCharset);
            EXPECT_EQ(std::string(row.argument), "ISO-8859-" + std::to_string(byte + 4));
        } else if (byte == 0x00 || (byte >= 0x0C && byte <= 0x0F) ||
                   (byte >= 0x16 && byte <= 0x1F)) {
            EXPECT_EQ(row.select, &rejectReservedSelector);
        } else if (byte >= 0x20) {
            EXPECT_EQ(row.select, &selectDefaultCharset);
        }
    }
    // The rows 0x10 to 0x15 fall through the conditions in the loop and are checked here one by
    // one, some by their function and some by their argument.
    EXPECT_EQ(charsetSelectors[0x10].select, &selectIso8859Part);
    EXPECT_EQ(charsetSelectors[0x11].select, &selectSwappedUcs2);
    EXPECT_EQ(charsetSelectors[0x14].select, &selectSwappedUcs2);
    // These are the names under which the selectors ask for a converter. The converter that serves
    // them may be opened under another name, as the case titles for Korean and Chinese above show.
    EXPECT_STREQ(charsetSelectors[0x12].argument, "KSC_5601");
    EXPECT_STREQ(charsetSelectors[0x13].argument, "GB_2312-80");
    EXPECT_STREQ(charsetSelectors[0x15].argument, "ISO-10646/UTF8");
}

// The 0x10 selector names the part as snprintf would write "ISO-8859-%d", for
// every part number, and steps over its three bytes.
TEST_F(DvbText, PartSelectorNamesEveryPartAsPrintfWould) {
    // Calls the row's function directly, so no converter is opened for the 65536 names.
    const CharsetSelector& row = charsetSelectors[0x10];
    for (int part = 0; part < 65536; ++part) {
        uint8_t field[] = {0x10, static_cast<uint8_t>(part >> 8), static_cast<uint8_t>(part), 'a'};
        CharsetName name;
        // The buffer starts with bytes that are not zero, while the expected name is zeroed. As
        // memcmp compares the full array, the function has to clear the rest of the name and not
        // merely end it with one NUL.
        memset(name, 0x55, sizeof name);
        const uint8_t* cursor = field;
        ASSERT_EQ(row.select(name, cursor, row.argument, sizeof field), 0);
        // The cursor must stand on the "a", the first byte of text. For part 258 the field is 0x10
        // 0x01 0x02 "a" and the name "ISO-8859-258".
        EXPECT_EQ(cursor, field + 3);
        CharsetName expected = {};
        snprintf(expected, sizeof expected, "ISO-8859-%d", part);
        ASSERT_EQ(memcmp(name, expected, sizeof name), 0) << part;
    }
}

// The length stands apart from the field because some cases state fewer bytes than the buffer
// holds, or 0 for terminated text.
struct SwapCase {
    const char* what;
    Bytes field;
    uint32_t length;
    std::string text;
};

// The pairs are swapped into the converter's own buffer: the caller's bytes
// stay as they came, whatever the length.
TEST_F(DvbText, TwoByteTextLeavesTheCallersBufferAsItCame) {
    // The lengths include the selector: length 5 is two pairs, and length 6 leaves one byte
    // without a partner, which is dropped. In the terminated case, 0x41 0x42 is U+4142; the NUL
    // after 0x43 ends the text, so 0x43 has no partner either, and 0x44 0x45 are not reached.
    const std::vector<SwapCase> cases = {
        {"four bytes after the selector", {0x11, 0x00, 0x41, 0x00, 0x26}, 5, "A&amp;"},
        {"five bytes: the last is incomplete", {0x11, 0x00, 0x41, 0x00, 0x26, 0x00}, 6, "A&amp;"},
        {"0x14 alike", {0x14, 0x00, 0x42, 0x00, 0x43}, 5, "BC"},
        {"bytes past the length are not read", {0x11, 0x00, 0x41, 0x00, 0x42}, 3, "A"},
        {"terminated text: the pairs end at its NUL",
         {0x11, 0x41, 0x42, 0x43, 0x00, 0x44, 0x45},
         0,
         "䅂"},
        {"selector only", {0x11}, 1, ""},
    };
    for (const SwapCase& c : cases) {
        SCOPED_TRACE(c.what);
        Conversion result = convert(c.field, c.length);
        // Compares the whole buffer, including the bytes past the stated length.
        EXPECT_EQ(result.field, c.field);
        EXPECT_EQ(result.text, c.text);
        EXPECT_EQ(result.err, "");
    }
}

TEST_F(DvbText, LengthZeroEndsAtTheNulByte) {
    // The text has no selector: "a" is 0x61, and a first byte from 0x20 up belongs to the text
    // itself.
    Conversion three = convertTerminated("abc");
    EXPECT_EQ(three.text, "abc");
    EXPECT_EQ(three.err, "");

    // The first byte is looked at as a selector before the end of the text is considered, so an
    // empty terminated text reports its own NUL as reserved selector 00.
    Conversion empty = convertTerminated("");
    EXPECT_EQ(empty.text, "");
    EXPECT_EQ(empty.err, "Reserved encoding: 00\n");

    // The literal is split after \x05 because "C", "a" and "f" are hexadecimal digits and would be
    // read as part of the escape.
    Conversion selected = convertTerminated("\x05"
                                            "Caf\xE9");
    EXPECT_EQ(selected.text, "Café");
}

// The length counts the selector: five bytes are 0x05 and "abcd". The "X" behind them would come
// out if the text ran on to the NUL.
TEST_F(DvbText, StatedLengthIsNotPassed) {
    // The caller's copy holds more bytes and a NUL after the field.
    Conversion result = convert({0x05, 'a', 'b', 'c', 'd', 'X', 0x00}, 5);
    EXPECT_EQ(result.text, "abcd");
    EXPECT_EQ(result.err, "");
}

TEST_F(DvbText, SelectorOnlyGivesEmptyTextButSwitchesTheConverter) {
    // Counts are compared with a starting value, so the test depends only on the opens it causes
    // itself.
    uint32_t opens = cache().openCount;
    Conversion result = convert({0x05});
    EXPECT_EQ(result.text, "");
    EXPECT_EQ(result.err, "");
    // The converter is opened although no text follows the selector. The next text with 0x05 then
    // finds it open, and the count stays.
    EXPECT_EQ(cache().openCount, opens + 1);
    EXPECT_EQ(convert({0x05, 0xDD}).text, "İ");
    EXPECT_EQ(cache().openCount, opens + 1);
}

TEST_F(DvbText, ShortThreeByteSelectorReadsNothingPastTheField) {
    // The third field does hold a part number, but its last byte lies outside the stated length of
    // 2. In the fields of length 0, a NUL where a number byte should be ends the text, so 0x10
    // 0x05 0x00 does not name part 1280.
    const std::vector<std::pair<Bytes, uint32_t>> fields = {
        {{0x10}, 1},
        {{0x10, 0x00}, 2},
        {{0x10, 0x00, 0x05}, 2},
        {{0x10, 0x05, 0x00}, 0}, // terminated before the second number byte
        {{0x10, 0x00}, 0},
    };
    uint32_t opens = cache().openCount;
    for (const auto& [field, length] : fields) {
        Conversion result = convert(field, length);
        EXPECT_EQ(result.text, "");
        EXPECT_EQ(result.err, "");
    }
    // An incomplete number must not be turned into a name, so no converter is opened.
    EXPECT_EQ(cache().openCount, opens);
}

// One text of the cycle below, with the result it must give in each round.
struct SwitchCase {
    Bytes field;
    std::string text;
};

// Every converter opened stays open for the run: one open per character-set
// name, however often the texts switch between them.
TEST_F(DvbText, EachCharacterSetIsOpenedOncePerRun) {
    // Ten texts, but six converters: ISO 6937, ISO-8859-9, ISO-8859-2, ISO-8859-5, UTF-8 and
    // UCS-2. Three texts reach a set already open by another selector, and the reserved one needs
    // none.
    const std::vector<SwitchCase> cycle = {
        {bytesOf("Caf\xC2"
                 "e"),
         "Café"},
        {{0x05, 0xDD}, "İ"},
        {{0x10, 0x00, 0x02, 0xB1}, "ą"},
        {{0x10, 0x00, 0x05, 0xBA}, "К"},
        {{0x01, 0xD0}, "а"}, // ISO-8859-5 again, under its one-byte selector
        {{0x15, 0xC3, 0xBC}, "ü"},
        {{0x11, 0x04, 0x1A}, "К"},
        {{0x14, 0x04, 0x30}, "а"},       // ISO-10646/UCS2 again
        {{0x10, 0x00, 0x09, 0xFD}, "ı"}, // ISO-8859-9 again, through 0x10
        {{0x1F, 'x'}, ""},               // reserved: no converter asked for
    };
    uint32_t opens = cache().openCount;
    for (int round = 0; round < 50; ++round)
        for (const SwitchCase& c : cycle) {
            SCOPED_TRACE(c.text);
            Conversion result = convert(c.field);
            // An ASSERT, so that a broken converter ends the test at its first wrong text and does
            // not repeat the failure through 50 rounds.
            ASSERT_EQ(result.text, c.text);
        }
    EXPECT_EQ(cache().openCount, opens + 6);
    // The encoding setting naming a set already open opens nothing.
    ASSERT_TRUE(openDefaultCharset("ISO-8859-9"));
    // 0xDD without a selector now reads as it did after 0x05, so the setting took effect although
    // nothing was opened.
    EXPECT_EQ(convert(bytesOf("\xDD")).text, "İ");
    EXPECT_EQ(cache().openCount, opens + 6);
}

TEST_F(DvbText, OpenedDefaultCharsetServesTheTextsWithoutSelector) {
    uint32_t opens = cache().openCount;
    EXPECT_TRUE(openDefaultCharset("ISO6937"));
    // The setting opens its converter at once and does not wait for the first text; the text that
    // follows adds nothing to the count.
    EXPECT_EQ(cache().openCount, opens + 1);
    EXPECT_EQ(convert(bytesOf("News \xA4")).text, "News €");
    EXPECT_EQ(cache().openCount, opens + 1);
    EXPECT_TRUE(openDefaultCharset("ISO-8859-15"));
    // 0xA4 is the euro sign in both default tables used here, so it is 0xE9 that tells them apart:
    // "é" in ISO-8859-15, "Ø" in ISO 6937.
    EXPECT_EQ(convert(bytesOf("\xA4 \xE9t\xE9")).text, "€ été");
    EXPECT_EQ(cache().openCount, opens + 2);
    freshConverters();
    EXPECT_EQ(convert(bytesOf("\xE9")).text, "Ø"); // ISO 6937 again
}

// The caller says which setting named the set (the command line's message has
// tests of its own).
TEST_F(DvbText, UnknownDefaultCharsetLeavesTheMessageAndTheRunToTheCaller) {
    // Starts as true, so the check for false shows that the call really gave its result.
    bool opened = true;
    std::string err = captureStderr([&] { opened = openDefaultCharset("NO-SUCH-SET"); });
    EXPECT_FALSE(opened);
    EXPECT_EQ(err, "");
    // Asked a second time, the name must fail again; a remembered failure may not pass for an open
    // converter.
    err = captureStderr([&] { opened = openDefaultCharset("NO-SUCH-SET"); });
    EXPECT_FALSE(opened);
    EXPECT_EQ(err, "");
    // Texts without a selector are then empty and quiet; selectors still work.
    Conversion plain = convert(bytesOf("News"));
    // There is no silent return to ISO 6937, which would have given "News".
    EXPECT_EQ(plain.text, "");
    EXPECT_EQ(plain.err, "");
    EXPECT_EQ(convert({0x05, 'x'}).text, "x");
}

// More names than the converter slots hold, through the encoding setting: the
// oldest converters make room, and every name still converts as its own.
TEST_F(DvbText, NamesBeyondTheSlotsStillConvert) {
    // Each name's reading of the bytes A1 A4 E9, as iconv(1) gives it.
    const std::vector<std::pair<const char*, std::string>> names = {
        {"ISO-8859-1", "¡¤é"},   {"ISO-8859-2", "Ą¤é"},   {"ISO-8859-3", "Ħ¤é"},
        {"ISO-8859-4", "Ą¤é"},   {"ISO-8859-9", "¡¤é"},   {"ISO-8859-10", "ĄĪé"},
        {"ISO-8859-13", "”¤é"},  {"ISO-8859-14", "ḂĊé"},  {"ISO-8859-15", "¡€é"},
        {"ISO-8859-16", "Ą€é"},  {"LATIN1", "¡¤é"},       {"LATIN2", "Ą¤é"},
        {"LATIN3", "Ħ¤é"},       {"LATIN4", "Ą¤é"},       {"LATIN5", "¡¤é"},
        {"LATIN6", "ĄĪé"},       {"LATIN7", "”¤é"},       {"LATIN8", "ḂĊé"},
        {"LATIN9", "¡€é"},       {"LATIN10", "Ą€é"},      {"CP1250", "ˇ¤é"},
        {"CP1252", "¡¤é"},       {"CP1254", "¡¤é"},       {"CP1257", ""},
        {"WINDOWS-1250", "ˇ¤é"}, {"WINDOWS-1252", "¡¤é"}, {"WINDOWS-1254", "¡¤é"},
        {"WINDOWS-1257", ""},    {"ISO8859-1", "¡¤é"},    {"ISO8859-2", "Ą¤é"},
        {"ISO8859-9", "¡¤é"},    {"ISO8859-15", "¡€é"},   {"ISO_8859-1", "¡¤é"},
        {"ISO_8859-2", "Ą¤é"},   {"ISO_8859-9", "¡¤é"},   {"ISO_8859-15", "¡€é"},
        {"KOI8-R", "║╓И"},       {"CP1251", "Ў¤й"},       {"ISO-8859-5", "ЁЄщ"},
        {"ISO-8859-7", "‘€ι"},
    };
    // The second round comes back to names whose converters had to make room in the first, so they
    // must be opened again and not be confused with the set that took their slot. The texts
    // expected to be empty are those of CP1257 and WINDOWS-1257, where the first byte, 0xA1, has
    // no character and cuts the text at once.
    for (int round = 0; round < 2; ++round)
        for (const auto& [name, text] : names) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(openDefaultCharset(name));
            EXPECT_EQ(convert(bytesOf("\xA1\xA4\xE9")).text, text);
        }
}

TEST_F(DvbText, EscapesTheThreeReservedCharactersOnly) {
    // The quotes stay as they are. An "&amp;" already in the broadcast text is not recognised as
    // an entity: its ampersand is escaped like the first one, giving "&amp;amp;".
    Conversion result = convert(bytesOf("a&b<c>d\"e'f&amp;"));
    EXPECT_EQ(result.text, "a&amp;b&lt;c&gt;d\"e'f&amp;amp;");
    EXPECT_EQ(result.err, "");
}

TEST_F(DvbText, ControlBytesAreReportedAndForbiddenOnesLeftOut) {
    for (int byte = 0x00; byte <= 0x7F; ++byte) {
        // Leaves the control bytes 0x00 to 0x1F and 0x7F to be tested.
        if (byte >= 0x20 && byte < 0x7F) continue;
        SCOPED_TRACE(byte);
        // Through UTF-8 and the default table alike.
        for (const Bytes& field : {Bytes{'a', static_cast<uint8_t>(byte), 'z'},
                                   Bytes{0x15, 'a', static_cast<uint8_t>(byte), 'z'}}) {
            // The control byte stands behind an "a", since as the first byte it would be read as a
            // selector. With a stated length, 0x00 is a character like the others and does not end
            // the text.
            Conversion result = convert(field);
            char message[32];
            snprintf(message, sizeof message, "Forbidden char %02x\n", byte);
            // Tab and line feed are allowed in XML and pass without a message.
            if (byte == '\t' || byte == '\n') {
                EXPECT_EQ(result.text, std::string("a") + char(byte) + "z");
                EXPECT_EQ(result.err, "");
            } else if (byte == '\r' || byte == 0x7F) {
                // XML 1.0 allows carriage return and 0x7F too, so they stay in the text, but they
                // are still reported.
                EXPECT_EQ(result.text, std::string("a") + char(byte) + "z");
                EXPECT_EQ(result.err, message);
            } else {
                // The remaining control characters may not appear in an XML 1.0 document, even
                // escaped. Only the character itself is left out; the text after it goes on.
                EXPECT_EQ(result.text, "az");
                EXPECT_EQ(result.err, message);
            }
        }
    }
}

// A field and its text where no message is expected; also used by the tests of control codes and
// accents.
struct CutCase {
    const char* what;
    Bytes field;
    std::string text;
};

TEST_F(DvbText, TextIsCutWhereTheConverterStops) {
    // What was converted before the stop is kept, and what follows is lost even if it is valid:
    // after the surrogate 0xD800, the "B" at 0x00 0x42 does not come out. An accent byte in ISO
    // 6937 waits for its letter, so one at the end gives no character at all.
    const std::vector<CutCase> cases = {
        {"byte unknown to ISO 6937",
         bytesOf("ab\xC9"
                 "ecd"),
         "ab"},
        {"accent with nothing to combine with", bytesOf("ab\xC2"), "ab"},
        {"invalid UTF-8", {0x15, 'a', 'b', 0xFF, 'c'}, "ab"},
        {"UTF-8 ending inside a character", {0x15, 'a', 0xC3}, "a"},
        {"odd last byte in UCS-2", {0x11, 0x00, 0x41, 0x00}, "A"},
        {"UCS-2 surrogate", {0x11, 0x00, 0x41, 0xD8, 0x00, 0x00, 0x42}, "A"},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.what);
        Conversion result = convert(c.field);
        EXPECT_EQ(result.text, c.text);
        EXPECT_EQ(result.err, "");
    }
}

// A field whose selector leads to a name that cannot be opened.
struct FailedCase {
    Bytes field;
    std::string name;
};

TEST_F(DvbText, UnknownSelectorCharsetIsReportedOnceAndTheRunGoesOn) {
    // ISO-8859-12 is reached twice, through 0x08 and through 0x10 0x00 0x0C. The second time no
    // message is expected, as the failure is remembered by name and not by selector.
    const std::vector<FailedCase> cases = {{{0x08, 'a', 'b'}, "ISO-8859-12"},
                                           {{0x10, 0x00, 0x00, 'a'}, "ISO-8859-0"},
                                           {{0x10, 0x00, 0x0C, 'a'}, "ISO-8859-12"},
                                           {{0x10, 0xFF, 0xFF, 'a'}, "ISO-8859-65535"},
                                           {{0x10, 0x00, 0x11, 'a'}, "ISO-8859-17"}};
    // Opens the default converter before the count is taken, so the "after" texts in the loop add
    // no opens of their own.
    EXPECT_EQ(convert(bytesOf("before")).text, "before");
    uint32_t opens = cache().openCount;
    std::vector<std::string> reported;
    for (const FailedCase& c : cases) {
        SCOPED_TRACE(c.name);
        Conversion failed = convert(c.field);
        EXPECT_EQ(failed.text, "");
        // The message is expected when no earlier case has had the same name.
        bool first = std::find(reported.begin(), reported.end(), c.name) == reported.end();
        EXPECT_EQ(failed.err, first ? openFailed(c.name) : "");
        reported.push_back(c.name);
        // Met again, the name is refused quietly.
        Conversion again = convert(c.field);
        EXPECT_EQ(again.text, "");
        EXPECT_EQ(again.err, "");
        // A failed selector must not disturb the converter of the texts without one.
        Conversion after = convert(bytesOf("after"));
        EXPECT_EQ(after.text, "after");
        EXPECT_EQ(after.err, "");
    }
    // Failed attempts do not count as opens.
    EXPECT_EQ(cache().openCount, opens);
    // A fresh run reports again.
    freshConverters();
    EXPECT_EQ(convert(cases[0].field).err, openFailed(cases[0].name));
}

// The 0x10 selector names 65536 parts, nearly all unknown: each is reported or
// counted once, then never again, and only the parts glibc knows are opened.
TEST_F(DvbText, EveryPartNumberIsReportedOnceAtMost) {
    uint32_t opens = cache().openCount;
    // The two passes cover the same part numbers in the same run, so what the second one writes
    // would be a repeated report.
    std::string firstPass, secondPass;
    int converted = 0;
    int unreportedAfterFirst = 0;
    for (std::string* pass : {&firstPass, &secondPass}) {
        *pass = captureStderr([&] {
            for (uint32_t part = 0; part < 65536; ++part) {
                uint8_t field[] = {0x10, static_cast<uint8_t>(part >> 8),
                                   static_cast<uint8_t>(part), 'a'};
                // The text is "a" where the part's converter was opened and empty where it was
                // not, so this counts the conversions over both passes.
                if (std::string(dvbTextToXml(field, sizeof field)) == "a") ++converted;
            }
        });
        // Kept before the second pass starts, to show below that the second pass does not count
        // the failures again.
        if (pass == &firstPass) unreportedAfterFirst = cache().unreportedFailures;
    }
    EXPECT_EQ(secondPass, "");
    size_t lines = static_cast<size_t>(std::count(firstPass.begin(), firstPass.end(), '\n'));
    uint32_t known = cache().openCount - opens;
    EXPECT_GE(known, 14u); // parts 1 to 11 and 13 to 15 at least
    EXPECT_LE(known, 16u);
    // The first 16 parts that fail are reported on a line each; the others are
    // counted once each, for the one line at the end of the run.
    EXPECT_EQ(lines, static_cast<size_t>(reportedFailureLines));
    EXPECT_EQ(firstPass.find(openFailed("ISO-8859-0")), 0u);
    // With 15 known parts, for example, 65536 - 15 - 16 leaves 65505 failures that are counted
    // without a line of their own.
    EXPECT_EQ(unreportedAfterFirst, static_cast<int>(65536 - known - reportedFailureLines));
    EXPECT_EQ(cache().unreportedFailures, unreportedAfterFirst);
    // Each known part converts once in each pass: 15 known parts would give 30.
    EXPECT_EQ(converted, static_cast<int>(2 * known));
    // Part 65535 fails long after the lines have been used up, so it is found in the count but not
    // by name.
    EXPECT_EQ(firstPass.find(openFailed("ISO-8859-65535")), std::string::npos);
    std::string summary = captureStderr([&] { reportUnopenedCharsets(cache()); });
    EXPECT_EQ(summary,
              std::to_string(unreportedAfterFirst) + " more character sets could not be opened\n");
}

// Two texts per selector: the first opens the converter, and the second must find it under the
// name the selector asks for. If it were kept under the fallback's name alone, the second text
// would not find it. No message may appear, since a converter was found in the end.
TEST_F(DvbText, FallbackConverterIsKeptUnderTheSelectorsName) {
    uint32_t opens = cache().openCount;
    Conversion korean = convert({0x12, 0xB0, 0xA1});
    EXPECT_EQ(korean.text, "가");
    EXPECT_EQ(korean.err, "");
    EXPECT_EQ(convert({0x12, 0xC7, 0xD1}).text, "한");
    EXPECT_EQ(cache().openCount, opens + 1);
    Conversion chinese = convert({0x13, 0xD6, 0xD0});
    EXPECT_EQ(chinese.text, "中");
    EXPECT_EQ(chinese.err, "");
    EXPECT_EQ(convert({0x13, 0xCE, 0xC4}).text, "文");
    EXPECT_EQ(cache().openCount, opens + 2);
}

// A field with the default character set it is read in, because the euro sign depends on that
// table and on the names it goes by.
struct EuroCase {
    const char* what;
    Bytes field;
    const char* encoding;
    std::string text;
};

TEST_F(DvbText, EuroSignOfTheDefaultTable) {
    // The rule for 0xA4 follows the table and not one spelling of its name, hence the lower-case
    // and underscore cases. It gives way to the cut: in "a", 0xC2, 0xA4 the accent cannot combine
    // with the euro sign, so the text ends after "a". After selector 0x05 the same byte is "¤".
    const std::vector<EuroCase> cases = {
        {"euro inside a title", bytesOf("Nur 5 \xA4 heute"), "ISO6937", "Nur 5 € heute"},
        {"euro first, last and twice", bytesOf("\xA4\xA4 & \xA4"), "ISO6937", "€€ &amp; €"},
        {"euro with accents around it",
         bytesOf("Caf\xC2"
                 "e \xA4 \xC8u"),
         "ISO6937", "Café € ü"},
        {"the setting named in lower case", bytesOf("5\xA4"), "iso6937", "5€"},
        {"glibc's other name for the table", bytesOf("5\xA4"), "ISO_6937", "5€"},
        {"an accent before the euro cuts the text",
         bytesOf("a\xC2\xA4"
                 "b"),
         "ISO6937", "a"},
        {"text cut before a euro stays cut",
         bytesOf("a\xC9"
                 "e\xA4"
                 "b"),
         "ISO6937", "a"},
        {"0xA4 in another table is that table's", {0x05, 'x', 0xA4}, "ISO6937", "x¤"},
    };
    for (const EuroCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(openDefaultCharset(c.encoding));
        Conversion result = convert(c.field);
        EXPECT_EQ(result.text, c.text);
        EXPECT_EQ(result.err, "");
    }
}

TEST_F(DvbText, ControlCodesBecomeLineFeedsOrVanish) {
    // The codes 0x80 to 0x9F vanish, except 0x8A, which becomes a line feed. In UCS-2 and UTF-8
    // they come as U+0080 to U+009F or as U+E080 to U+E09F. The bytes EE 82 86 are U+E086 and
    // disappear, while EE 82 8A is U+E08A and breaks the line. The neighbours that must stay are
    // U+00A0, U+E0A0, U+E07F and U+E0C0.
    const std::vector<CutCase> cases = {
        {"ISO 6937",
         bytesOf("\x86Name\x87 a\x8A"
                 "b\x80\x9F"),
         "Name a\nb"},
        {"ISO-8859-9",
         bytesOf("\x05\x86Name\x87 a\x8A"
                 "b"),
         "Name a\nb"},
        {"UCS-2 private-use codes",
         {0x11, 0xE0, 0x86, 0x00, 0x41, 0xE0, 0x87, 0xE0, 0x8A, 0x00, 0x42, 0xE0, 0x9F},
         "A\nB"},
        {"UCS-2 C1 codes",
         {0x11, 0x00, 0x86, 0x00, 0x41, 0x00, 0x87, 0x00, 0x8A, 0x00, 0x42},
         "A\nB"},
        {"UTF-8 both forms",
         concat({{0x15},
                 bytesOf("\xEE\x82\x86"
                         "A\xC2\x87\xC2\x8A"
                         "B\xEE\x82\x8A")}),
         "A\nB\n"},
        {"neighbours of the ranges stay",
         concat({{0x15}, bytesOf("\xC2\xA0|\xEE\x82\xA0|\xEE\x81\xBF|\xEE\x83\x80")}),
         "\xC2\xA0|\xEE\x82\xA0|\xEE\x81\xBF|\xEE\x83\x80"},
        {"real Italian title",
         bytesOf("\x05\x86"
                 "Basket: Francia - Italia\x87"),
         "Basket: Francia - Italia"},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.what);
        Conversion result = convert(c.field);
        EXPECT_EQ(result.text, c.text);
        EXPECT_EQ(result.err, "");
    }
}

TEST_F(DvbText, RealCzechTitlesWithCombiningAccents) {
    // In ISO 6937 the accent byte comes before its letter: 0xC2 is the acute, 0xCF the caron, 0xC8
    // the diaeresis and 0xCB the cedilla, so 0xCF "r" gives "ř". The literals are split where the
    // letter after an escape is a hexadecimal digit, as "e", "d", "c" and "a" are.
    const std::vector<CutCase> cases = {
        {"Café",
         bytesOf("Caf\xC2"
                 "e"),
         "Café"},
        {"Zázraky přírody",
         bytesOf("Z\xC2"
                 "azraky p\xCFr\xC2irody"),
         "Zázraky přírody"},
        {"Předpověď počasí",
         bytesOf("P\xCFredpov\xCF"
                 "e\xCF"
                 "d po\xCF"
                 "cas\xC2i"),
         "Předpověď počasí"},
        {"Bílí Tygři", bytesOf("B\xC2il\xC2i Tyg\xCFri"), "Bílí Tygři"},
        {"Ölçü",
         bytesOf("\xC8Ol\xCB"
                 "c\xC8u"),
         "Ölçü"},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.what);
        Conversion result = convert(c.field);
        EXPECT_EQ(result.text, c.text);
        EXPECT_EQ(result.err, "");
    }
}

// Counts the bytes of s that are not UTF-8 continuation bytes, and checks that
// every sequence is whole.
bool isWholeUtf8(const std::string& s) {
    for (size_t at = 0; at < s.size();) {
        unsigned char lead = static_cast<unsigned char>(s[at]);
        // The lead byte tells the length of the sequence: 0xE2, the first byte of the euro sign,
        // announces three bytes.
        size_t size = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // Checked before the continuation bytes are read, so a sequence cut off at the end gives
        // false and no index runs past the string.
        if (at + size > s.size()) return false;
        for (size_t i = 1; i < size; ++i)
            if ((static_cast<unsigned char>(s[at + i]) & 0xC0) != 0x80) return false;
        at += size;
    }
    return true;
}

TEST_F(DvbText, LongTextIsCutWithinTheResultRoom) {
    // 3000 ampersands would need 15000 bytes as "&amp;". A length that divides by 5 shows that the
    // cut fell between two entities and not inside one.
    Conversion ampersands = convert(Bytes(3000, '&'));
    EXPECT_LT(ampersands.text.size(), 6144u);
    EXPECT_EQ(ampersands.text.size() % 5, 0u);

    Conversion signs = convert(Bytes(3000, 0xD4)); // the trade mark sign, three bytes each
    EXPECT_LT(signs.text.size(), 6144u);
    // The 9000 bytes needed do not fit. The lower bound shows that the room is used nearly to its
    // end and the text is not cut much too early.
    EXPECT_GT(signs.text.size(), 6000u);
    EXPECT_TRUE(isWholeUtf8(signs.text));

    // Aims at the edge of the room: 6140 letters and the three bytes of the euro sign make 6143,
    // after which the five bytes of "&amp;" no longer fit.
    Conversion mixed = convert(concat({{0x15}, bytesOf(std::string(6140, 'a') + "\xE2\x82\xAC&")}));
    EXPECT_LT(mixed.text.size(), 6144u);
    EXPECT_TRUE(isWholeUtf8(mixed.text));
}

// The head of a character that a text leaves open at its end, which the next
// text of a sequence may complete.
TEST_F(DvbText, CutCharacterAtTheEnd) {
    struct Case {
        const char* what;
        Bytes text;
        const char* encoding; // the default character set
        // How many bytes at the end of the text belong to an unfinished character; 0 when it ends
        // cleanly.
        uint32_t cut;
    };
    // The three bytes 0xF0 0x9F 0x98 start a four-byte character, so all three are open. In
    // EUC-KR, 0xB0 can be either half of a pair, so the pairs have to be followed from the start:
    // "a", then 0xB0 0xA1, then a lone 0xB0 gives 1. The selector is not part of the count, and
    // where no character set can be told from it the answer is 0.
    const std::vector<Case> cases = {
        {"UTF-8, a lead byte alone", {0x15, 'a', 0xC3}, "ISO6937", 1},
        {"UTF-8, three of four bytes", {0x15, 0xF0, 0x9F, 0x98}, "ISO6937", 3},
        {"UTF-8, three of three bytes", {0x15, 0xE2, 0x82, 0xAC}, "ISO6937", 0},
        {"UTF-8, two of three bytes", {0x15, 'a', 0xE2, 0x82}, "ISO6937", 2},
        {"UTF-8, continuation bytes without a lead", {0x15, 0x80, 0x80}, "ISO6937", 0},
        {"UTF-8, more continuation bytes than the lead announces",
         {0x15, 0xC3, 0xA9, 0xA9},
         "ISO6937",
         0},
        {"UTF-8 as the default table", {'a', 0xC3}, "UTF-8", 1},
        {"UTF-8, the selector alone", {0x15}, "ISO6937", 0},
        {"UCS-2, an odd byte", {0x11, 0x00, 0x41, 0x04}, "ISO6937", 1},
        {"UCS-2, whole pairs", {0x11, 0x00, 0x41}, "ISO6937", 0},
        {"UCS-2 at 0x14", {0x14, 0x4E}, "ISO6937", 1},
        {"EUC-KR, a lead byte alone", {0x12, 'a', 0xB0, 0xA1, 0xB0}, "ISO6937", 1},
        {"EUC-KR, whole pairs", {0x12, 0xB0, 0xA1}, "ISO6937", 0},
        {"GB2312, a lead byte alone", {0x13, 0xD6}, "ISO6937", 1},
        {"ISO 6937, an accent alone", {'c', 'a', 'f', 0xC2}, "ISO6937", 1},
        {"ISO 6937, an accent with its letter", {'f', 0xC2, 'e'}, "ISO6937", 0},
        {"ISO 6937, the euro sign", {'a', 0xA4}, "ISO6937", 0},
        {"ISO 8859-9 has none", {0x05, 'a', 0xE8}, "ISO6937", 0},
        {"a reserved selector", {0x00, 0xC3}, "ISO6937", 0},
        {"the 0x10 form without its part", {0x10, 0x00}, "ISO6937", 0},
    };
    for (const Case& c : cases) {
        // Each case starts without open converters, so the answer does not depend on an earlier
        // case having opened the set.
        freshConverters();
        ASSERT_TRUE(openDefaultCharset(c.encoding));
        std::string err = captureStderr([&] {
            EXPECT_EQ(
                cutCharacterLength(cache(), c.text.data(), static_cast<uint32_t>(c.text.size())),
                c.cut)
                << c.what;
        });
        // Asking for the length must be quiet, even for a reserved selector, which is reported
        // when such a text is converted.
        EXPECT_EQ(err, "") << c.what;
    }
}

TEST_F(DvbText, NoTextAtAll) {
    // With no text the stated length of 5 must not be used, and the result is an empty string, not
    // a null pointer.
    EXPECT_STREQ(dvbTextToXml(nullptr, 5), "");
}

} // namespace
