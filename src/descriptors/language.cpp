// SPDX-License-Identifier: GPL-2.0-or-later
// ISO 639-2 language codes to the two-letter ISO 639-1 codes of XMLTV: the
// code table and its lookup.
#include "descriptors/language.h"

#include "text/keyed_text.h"
#include "text/xml_entities.h"

#include <array>

namespace {

// A three-letter code packed as the table's keys are: first letter in the
// lowest byte, 0 in the top byte (so no code packs to the end key -1).
constexpr int32_t languageKey(uint8_t first, uint8_t second, uint8_t third) {
    // The shifts bind tighter than the ors, and the bytes are promoted to int first, so nothing is
    // lost: "eng" (0x65, 0x6E, 0x67) packs to 0x676E65. The largest possible result is 0xFFFFFF,
    // so a key built here is never negative.
    return static_cast<int32_t>(first | second << 8 | third << 16);
}

// Taking an array of exactly four characters means that only a literal of three letters and its
// NUL compiles as a table key; a two-letter slip such as "en" matches no overload.
constexpr int32_t languageKey(const char (&code)[4]) {
    // Table keys and the codes looked up in tableText go through the same packing, so they can't
    // drift apart.
    return languageKey(static_cast<uint8_t>(code[0]), static_cast<uint8_t>(code[1]),
                       static_cast<uint8_t>(code[2]));
}

// Where two codes give the same text, the second is the bibliographic or
// withdrawn form of the first.
constexpr KeyedText languageTable[] = {
    // clang-format off
    {languageKey("aar"), "aa"}, {languageKey("abk"), "ab"}, {languageKey("afr"), "af"},
    {languageKey("aka"), "ak"}, {languageKey("amh"), "am"}, {languageKey("ara"), "ar"},
    {languageKey("arg"), "an"}, {languageKey("asm"), "as"}, {languageKey("ava"), "av"},
    {languageKey("ave"), "ae"}, {languageKey("aym"), "ay"}, {languageKey("aze"), "az"},
    {languageKey("bak"), "ba"}, {languageKey("bam"), "bm"}, {languageKey("bel"), "be"},
    {languageKey("ben"), "bn"}, {languageKey("bih"), "bh"}, {languageKey("bis"), "bi"},
    {languageKey("bod"), "bo"}, {languageKey("tib"), "bo"}, {languageKey("bos"), "bs"},
    {languageKey("bre"), "br"}, {languageKey("bul"), "bg"},
    {languageKey("cat"), "ca"}, {languageKey("ces"), "cs"}, {languageKey("cze"), "cs"},
    {languageKey("cha"), "ch"}, {languageKey("che"), "ce"}, {languageKey("chu"), "cu"},
    {languageKey("chv"), "cv"}, {languageKey("cor"), "kw"}, {languageKey("cos"), "co"},
    {languageKey("cre"), "cr"}, {languageKey("cym"), "cy"}, {languageKey("wel"), "cy"},
    {languageKey("dan"), "da"}, {languageKey("deu"), "de"}, {languageKey("ger"), "de"},
    {languageKey("div"), "dv"}, {languageKey("dzo"), "dz"},
    {languageKey("ell"), "el"}, {languageKey("gre"), "el"}, {languageKey("eng"), "en"},
    {languageKey("epo"), "eo"}, {languageKey("est"), "et"}, {languageKey("eus"), "eu"},
    {languageKey("baq"), "eu"}, {languageKey("ewe"), "ee"},
    {languageKey("fao"), "fo"}, {languageKey("fas"), "fa"}, {languageKey("per"), "fa"},
    {languageKey("fij"), "fj"}, {languageKey("fin"), "fi"}, {languageKey("fra"), "fr"},
    {languageKey("fre"), "fr"}, {languageKey("fry"), "fy"}, {languageKey("ful"), "ff"},
    {languageKey("gla"), "gd"}, {languageKey("gle"), "ga"}, {languageKey("glg"), "gl"},
    {languageKey("glv"), "gv"}, {languageKey("grn"), "gn"}, {languageKey("guj"), "gu"},
    {languageKey("hat"), "ht"}, {languageKey("hau"), "ha"}, {languageKey("heb"), "he"},
    {languageKey("her"), "hz"}, {languageKey("hin"), "hi"}, {languageKey("hmo"), "ho"},
    {languageKey("hrv"), "hr"}, {languageKey("scr"), "hr"}, {languageKey("hun"), "hu"},
    {languageKey("hye"), "hy"}, {languageKey("arm"), "hy"},
    {languageKey("ibo"), "ig"}, {languageKey("ido"), "io"}, {languageKey("iii"), "ii"},
    {languageKey("iku"), "iu"}, {languageKey("ile"), "ie"}, {languageKey("ina"), "ia"},
    {languageKey("ind"), "id"}, {languageKey("ipk"), "ik"}, {languageKey("isl"), "is"},
    {languageKey("ice"), "is"}, {languageKey("ita"), "it"},
    {languageKey("jav"), "jv"}, {languageKey("jpn"), "ja"},
    {languageKey("kal"), "kl"}, {languageKey("kan"), "kn"}, {languageKey("kas"), "ks"},
    {languageKey("kat"), "ka"}, {languageKey("geo"), "ka"}, {languageKey("kau"), "kr"},
    {languageKey("kaz"), "kk"}, {languageKey("khm"), "km"}, {languageKey("kik"), "ki"},
    {languageKey("kin"), "rw"}, {languageKey("kir"), "ky"}, {languageKey("kom"), "kv"},
    {languageKey("kon"), "kg"}, {languageKey("kor"), "ko"}, {languageKey("kua"), "kj"},
    {languageKey("kur"), "ku"},
    {languageKey("lao"), "lo"}, {languageKey("lat"), "la"}, {languageKey("lav"), "lv"},
    {languageKey("lim"), "li"}, {languageKey("lin"), "ln"}, {languageKey("lit"), "lt"},
    {languageKey("ltz"), "lb"}, {languageKey("lub"), "lu"}, {languageKey("lug"), "lg"},
    {languageKey("mah"), "mh"}, {languageKey("mal"), "ml"}, {languageKey("mar"), "mr"},
    {languageKey("mkd"), "mk"}, {languageKey("mac"), "mk"}, {languageKey("mlg"), "mg"},
    {languageKey("mlt"), "mt"}, {languageKey("mol"), "mo"}, {languageKey("mon"), "mn"},
    {languageKey("mri"), "mi"}, {languageKey("mao"), "mi"}, {languageKey("msa"), "ms"},
    {languageKey("may"), "ms"}, {languageKey("mya"), "my"}, {languageKey("bur"), "my"},
    {languageKey("nau"), "na"}, {languageKey("nav"), "nv"}, {languageKey("nbl"), "nr"},
    {languageKey("nde"), "nd"}, {languageKey("ndo"), "ng"}, {languageKey("nep"), "ne"},
    {languageKey("nld"), "nl"}, {languageKey("dut"), "nl"}, {languageKey("nno"), "nn"},
    {languageKey("nob"), "nb"}, {languageKey("nor"), "no"}, {languageKey("nya"), "ny"},
    {languageKey("oci"), "oc"}, {languageKey("oji"), "oj"}, {languageKey("ori"), "or"},
    {languageKey("orm"), "om"}, {languageKey("oss"), "os"},
    {languageKey("pan"), "pa"}, {languageKey("pli"), "pi"}, {languageKey("pol"), "pl"},
    {languageKey("por"), "pt"}, {languageKey("pus"), "ps"},
    {languageKey("que"), "qu"},
    {languageKey("roh"), "rm"}, {languageKey("ron"), "ro"}, {languageKey("rum"), "ro"},
    {languageKey("run"), "rn"}, {languageKey("rus"), "ru"},
    {languageKey("sag"), "sg"}, {languageKey("san"), "sa"}, {languageKey("sin"), "si"},
    {languageKey("slk"), "sk"}, {languageKey("slo"), "sk"}, {languageKey("slv"), "sl"},
    {languageKey("sme"), "se"}, {languageKey("smo"), "sm"}, {languageKey("sna"), "sn"},
    {languageKey("snd"), "sd"}, {languageKey("som"), "so"}, {languageKey("sot"), "st"},
    {languageKey("spa"), "es"}, {languageKey("sqi"), "sq"}, {languageKey("alb"), "sq"},
    {languageKey("srd"), "sc"}, {languageKey("srp"), "sr"}, {languageKey("scc"), "sr"},
    {languageKey("ssw"), "ss"}, {languageKey("sun"), "su"}, {languageKey("swa"), "sw"},
    {languageKey("swe"), "sv"},
    {languageKey("tah"), "ty"}, {languageKey("tam"), "ta"}, {languageKey("tat"), "tt"},
    {languageKey("tel"), "te"}, {languageKey("tgk"), "tg"}, {languageKey("tgl"), "tl"},
    {languageKey("tha"), "th"}, {languageKey("tir"), "ti"}, {languageKey("ton"), "to"},
    {languageKey("tsn"), "tn"}, {languageKey("tso"), "ts"}, {languageKey("tuk"), "tk"},
    {languageKey("tur"), "tr"}, {languageKey("twi"), "tw"},
    {languageKey("uig"), "ug"}, {languageKey("ukr"), "uk"}, {languageKey("urd"), "ur"},
    {languageKey("uzb"), "uz"},
    {languageKey("ven"), "ve"}, {languageKey("vie"), "vi"}, {languageKey("vol"), "vo"},
    {languageKey("wln"), "wa"}, {languageKey("wol"), "wo"},
    {languageKey("xho"), "xh"},
    {languageKey("yid"), "yi"}, {languageKey("yor"), "yo"},
    {languageKey("zha"), "za"}, {languageKey("zho"), "zh"}, {languageKey("chi"), "zh"},
    {languageKey("zul"), "zu"},
    {-1, nullptr},
    // clang-format on
};

// The end record is not counted. A record added or removed has to change this number too, which
// catches a line lost by accident in an edit of the table.
static_assert(keyedTextCount(languageTable) == 207);

// A plain range test, independent of the locale and usable at compile time. A byte above 0x7F
// fails it whether char is signed (negative, below 'a') or unsigned (above 'z').
constexpr bool isLowerLetter(char c) {
    return c >= 'a' && c <= 'z';
}

// Every key is three lower-case letters and occurs once; every text is two.
constexpr bool languageTableIsSound() {
    // This runs only at compile time, in the assertion below. makeLanguageIndex relies on it: a
    // key with any other character would give letterCodeOf a wrong or out-of-range index.
    for (int at = 0; at < keyedTextCount(languageTable); ++at) {
        const KeyedText& record = languageTable[at];
        // Shifts 0, 8 and 16 bring the first, second and third letter into the low byte. The top
        // byte is not looked at, as languageKey leaves it 0.
        for (int shift = 0; shift < 24; shift += 8)
            if (!isLowerLetter(static_cast<char>(record.key >> shift & 0xFF))) return false;
        // The order matters: a text of one letter already fails at its NUL in text[1], so text[2]
        // is not read past the end of the literal.
        if (!isLowerLetter(record.text[0]) || !isLowerLetter(record.text[1]) ||
            record.text[2] != '\0')
            return false;
        // Comparing with the earlier records alone covers each pair once. Of two records with the
        // same key, the later would silently replace the earlier in the index. Texts may repeat,
        // as "bod" and "tib" both give "bo".
        for (int other = 0; other < at; ++other)
            if (languageTable[other].key == record.key) return false;
    }
    return true;
}

static_assert(languageTableIsSound());

// Three lower-case letters as one number below 26^3, the index of the table
// below.
constexpr int letterCodes = 26 * 26 * 26;

constexpr int letterCodeOf(int32_t key) {
    // The first letter weighs most here, though it is the key's lowest byte. "eng" gives 4 * 676 +
    // 13 * 26 + 6 = 3048; "aaa" gives 0 and "zzz" 17575, the last index. The third letter needs no
    // mask because the key's top byte is 0. Letters outside a to z must be refused before the
    // call.
    return ((key & 0xFF) - 'a') * 676 + ((key >> 8 & 0xFF) - 'a') * 26 + ((key >> 16) - 'a');
}

// For every three lower-case letters, the position of their record in the
// table plus one, or 0: one lookup instead of a search of the table.
constexpr std::array<uint8_t, letterCodes> makeLanguageIndex() {
    // The braces set every entry to 0, which stands for a code without a record.
    std::array<uint8_t, letterCodes> index{};
    // The plus one keeps the first record apart from "not found": "aar" is at position 0 and
    // stores 1 at index 17, "abk" stores 2 at index 36.
    for (int at = 0; at < keyedTextCount(languageTable); ++at)
        index[letterCodeOf(languageTable[at].key)] = static_cast<uint8_t>(at + 1);
    return index;
}

// Computed by the compiler, so it is ready before any run-time initialization. It costs one byte
// for each of the 17576 codes.
constexpr std::array<uint8_t, letterCodes> languageIndex = makeLanguageIndex();
// The highest value stored equals the number of records and has to fit in a uint8_t. At 256 the
// cast would wrap to 0 and that record would read as missing.
static_assert(keyedTextCount(languageTable) < 255);

// The table's text for the code, or nullptr: only codes of three lower-case
// letters are in the table.
const char* tableText(const uint8_t* code) {
    // This check keeps the index below in range. Upper case is not folded: "ENG" returns nullptr
    // here and is left to copyCode.
    for (int at = 0; at < 3; ++at)
        if (!isLowerLetter(static_cast<char>(code[at]))) return nullptr;
    uint8_t position = languageIndex[letterCodeOf(languageKey(code[0], code[1], code[2]))];
    // Takes back the one added in makeLanguageIndex. The text is a literal of the table, so it
    // outlives the call.
    return position == 0 ? nullptr : languageTable[position - 1].text;
}

// Control bytes and bytes above 0x7F would break the document: left out.
char* appendCodeByte(char* out, uint8_t byte) {
    // A non-null result is the text to write in place of the byte.
    const char* entity = attributeEntity(static_cast<char>(byte));
    if (entity == nullptr) {
        // Space is the lowest byte kept, and 0x7F is dropped as well.
        if (byte >= 0x20 && byte < 0x7F) *out++ = static_cast<char>(byte);
        // For a dropped byte the position is unchanged, so the next byte closes the gap: 'a',
        // 0x80, 'b' becomes "ab".
        return out;
    }
    // The entity's NUL is not copied; copyCode ends the whole text once. No limit is passed in, so
    // LanguageText must have room for three of the longest entities and a NUL.
    while (*entity != '\0')
        *out++ = *entity++;
    return out;
}

// The code as broadcast, written into the caller's buffer so that it can stand
// in an XML attribute. A zero byte ends the code.
const char* copyCode(const uint8_t* code, LanguageText& own) {
    char* out = own.text;
    // A code that starts with a zero byte gives an empty text, and "EN" followed by zero gives
    // "EN".
    for (int at = 0; at < 3 && code[at] != 0; ++at)
        out = appendCodeByte(out, code[at]);
    *out = '\0';
    return own.text;
}

} // namespace

// The code must have three readable bytes; the descriptor readers return false for a body too
// short to hold them. The result is never null, but it may point into own, so callers keep own
// alive as long as they use the text.
const char* languageCode(const uint8_t* code, LanguageText& own) {
    // "ger" and "deu" both become "de" here, so the item names, looked up by this text, are the
    // same for both forms. When the table has the code, own is left untouched.
    const char* text = tableText(code);
    return text != nullptr ? text : copyCode(code, own);
}
