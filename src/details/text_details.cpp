// SPDX-License-Identifier: GPL-2.0-or-later
// Credits, a year and countries from the free text of a programme: the short
// text and the descriptions, read for the labelled forms of their language
// (text_rules.h), and the short text's place as sub-title or desc.
#include "details/event_details.h"

#include "details/detail_tables.h"
#include "details/text_points.h"
#include "details/text_rules.h"

#include "text/utf8_fold.h"

#include <array>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

// Precision before recall: a false credit is worse than none. So
// - a label counts only where it opens the text, a sentence, a clause or a
//   bracket, or, for the few that follow a genre ("Magazine présenté par"),
//   inside a sentence that a genre word opens;
// - the list after it ends where the sentence does, and every name in it must
//   look like a person's: two to six words, each opening with a capital (or a
//   particle such as "von" inside), no digit; one name that does not drops
//   the whole list;
// - a year counts only beside a genre word or in the forms of a film's notes
//   ("(France, 2016, 53mn)", "Série policière. 2012."), and a country only in
//   those notes.
// Every step moves on through the text, and a list is read once up to its end,
// so the time grows with the text's length.

namespace {

using namespace detailTables;
using namespace textRules;

using Text = DetailText;

constexpr auto creditKeys = languageKeysOf(creditLabels);
constexpr auto genreKeys = languageKeysOf(genreWords);
constexpr auto yearLabelKeys = languageKeysOf(yearLabels);
constexpr auto yearWordKeys = languageKeysOf(yearWords);
constexpr auto aliasKeys = languageKeysOf(languageAliases);
constexpr auto joiningKeys = languageKeysOf(joiningWords);

uint32_t rulesLanguageOf(const char* code) {
    uint32_t key = languageKeyOf(code);
    for (size_t at = 0; at < std::size(languageAliases); ++at)
        if (key == aliasKeys[at]) key = languageKeyOf(languageAliases[at].namesOf);
    return key;
}

bool isCapital(uint32_t point) {
    return isLetterPoint(point) && foldCase(point) != point;
}

// The bytes of a space (a no-break space too) at text[at], or 0.
size_t spaceAt(Text text, size_t at) {
    if (at >= text.length) return 0;
    if (text.data[at] == ' ' || text.data[at] == '\t') return 1;
    if (at + 1 < text.length && text.data[at] == '\xC2' && text.data[at + 1] == '\xA0') return 2;
    return 0;
}

size_t skipSpaces(Text text, size_t at) {
    for (size_t step = spaceAt(text, at); step != 0; step = spaceAt(text, at))
        at += step;
    return at;
}

size_t spacesBefore(Text text, size_t at) {
    for (;;) {
        if (at > 0 && (text.data[at - 1] == ' ' || text.data[at - 1] == '\t'))
            at -= 1;
        else if (at > 1 && text.data[at - 2] == '\xC2' && text.data[at - 1] == '\xA0')
            at -= 2;
        else
            return at;
    }
}

// A dash between spaces (" - ", " – ") ends at text[at].
bool dashBefore(Text text, size_t at) {
    if (at >= 1 && text.data[at - 1] == '-') return at >= 2 && text.data[at - 2] == ' ';
    return at >= 4 && memcmp(text.data + at - 3, "\xE2\x80\x93", 3) == 0 &&
           text.data[at - 4] == ' ';
}

// Whether the word that ends at end (before a point) is an initial: one
// capital and at most one small letter ("V.", "Ch.").
bool isInitialBefore(Text text, size_t end) {
    size_t start = end;
    int letters = 0;
    while (start > 0 && letters < 3) {
        size_t before = start;
        if (!isLetterPoint(codePointBefore(text.data, before))) break;
        start = before;
        letters += 1;
    }
    return letters >= 1 && letters <= 2 && isCapital(pointAt(text, start));
}

// The clause that starts at text[at] opens the text, a sentence, a clause or a
// bracket: only spaces lie between it and the start or such a mark.
bool opensClause(Text text, size_t at) {
    at = spacesBefore(text, at);
    if (at == 0) return true;
    char c = text.data[at - 1];
    if (c == '.' || c == '!' || c == '?' || c == ';' || c == ':' || c == '(' || c == '\n' ||
        c == '"')
        return true;
    if (dashBefore(text, at)) return true;
    return at >= 2 && memcmp(text.data + at - 2, "\xC2\xAB", 2) == 0; // «
}

// Whether the sentence that starts at text[at] opens a new sentence (not only
// a clause): the text's start, or a sentence's end mark before it.
bool opensSentence(Text text, size_t at) {
    at = spacesBefore(text, at);
    if (at == 0) return true;
    char c = text.data[at - 1];
    return c == '!' || c == '?' || c == '\n' || (c == '.' && !isInitialBefore(text, at - 1));
}

// The whole word at text[at] compared without case: no letter after it,
// unless the word ends with an apostrophe ("d'"). Most words differ from the
// label in their first two bytes, which are compared first.
bool wordMatches(Text text, size_t at, std::string_view word) {
    auto folded = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (word.size() > text.length - at || folded(word[0]) != folded(text.data[at]) ||
        (word.size() > 1 && static_cast<uint8_t>(word[1]) < 0x80 &&
         folded(word[1]) != folded(text.data[at + 1])) ||
        !sameFolded(word.data(), word.size(), text.data + at, word.size()))
        return false;
    bool apostrophe =
        word.back() == '\'' || (word.size() >= 3 && word.substr(word.size() - 3) == "’");
    return apostrophe || !isLetterPoint(pointAt(text, at + word.size()));
}

// The end of the word of letters (and hyphens) that starts at at.
size_t wordEnd(Text text, size_t at) {
    while (at < text.length) {
        size_t next = at;
        uint32_t point = takeCodePoint(text.data, text.length, next);
        if (!isLetterPoint(point) && point != '-') break;
        at = next;
    }
    return at;
}

template <typename Row, size_t N>
bool isWordOf(const Row (&rows)[N], const std::array<uint32_t, N>& keys, uint32_t language,
              Text text, size_t start, size_t end) {
    for (size_t row = 0; row < N; ++row)
        if (keys[row] == language && sameFolded(rows[row].word.data(), rows[row].word.size(),
                                                text.data + start, end - start))
            return true;
    return false;
}

// ---- years ----

// Four digits at at, not part of a longer number: the year, or 0.
uint16_t yearAt(Text text, size_t at) {
    if (at + 4 > text.length || (at > 0 && isDigit(text.data[at - 1]))) return 0;
    if (at + 4 < text.length && isDigit(text.data[at + 4])) return 0;
    return yearOfText(text.data + at, 4);
}

// A duration of a film's notes: "53mn", "1h50mn", "52 min", "90'".
bool isDuration(Text field) {
    size_t at = 0;
    while (at < field.length && (isDigit(field.data[at]) || field.data[at] == 'h'))
        ++at;
    if (at == 0 || !isDigit(field.data[0])) return false;
    std::string_view rest(field.data + at, field.length - at);
    return rest == "mn" || rest == "min" || rest == " min" || rest == " mn" || rest == "'" ||
           rest.empty();
}

// A country's name: words that open with a capital, with small joining words
// inside ("Corée du Sud", "Bosnie-Herzégovine").
bool isCountryName(Text field) {
    if (field.length == 0 || field.length > 40 || !isCapital(pointAt(field, 0))) return false;
    for (size_t at = 0; at < field.length;) {
        size_t end = wordEnd(field, at);
        if (end == at) return false;
        if (!isCapital(pointAt(field, at)) && end - at > 3) return false;
        at = end;
        if (at < field.length && field.data[at] != ' ') return false;
        at = skipSpaces(field, at);
    }
    return true;
}

// The notes of a bracket that opens at open: countries, one year and a
// duration, separated by commas ("(France, 2016, 53mn)"); at least two
// fields. The year, the countries' pieces and the bracket's end are given.
struct BracketNotes {
    uint16_t year = 0;
    Text countries[4];
    int countryCount = 0;
    int fields = 0;
    size_t end = 0;
};

bool readBracketNotes(Text text, size_t open, BracketNotes& notes) {
    const void* close = memchr(text.data + open, ')', text.length - open);
    if (close == nullptr) return false;
    size_t end = static_cast<size_t>(static_cast<const char*>(close) - text.data);
    if (end - open > 80) return false;
    notes.end = end + 1;
    for (size_t at = open + 1; at < end;) {
        at = skipSpaces(text, at);
        const void* comma = memchr(text.data + at, ',', end - at);
        size_t fieldEnd =
            comma ? static_cast<size_t>(static_cast<const char*>(comma) - text.data) : end;
        Text field{text.data + at, fieldEnd - at};
        while (field.length > 0 && field.data[field.length - 1] == ' ')
            --field.length;
        uint16_t year = field.length == 4 ? yearOfText(field.data, 4) : 0;
        notes.fields += 1;
        if (year != 0) {
            if (notes.year != 0) return false;
            notes.year = year;
        } else if (isCountryName(field)) {
            if (notes.countryCount == 4) return false;
            notes.countries[notes.countryCount++] = field;
        } else if (!isDuration(field)) {
            return false;
        }
        at = fieldEnd + 1;
    }
    return notes.year != 0;
}

// ---- lists of people ----

bool isParticle(Text word) {
    for (std::string_view particle : nameParticles)
        if (word.length == particle.size() && memcmp(word.data, particle.data(), word.length) == 0)
            return true;
    return false;
}

// "d'Encausse", "O'Brien": a small prefix with an apostrophe, then a capital.
bool isPrefixedName(Text word) {
    if (word.length < 3 || (word.data[0] != 'd' && word.data[0] != 'l')) return false;
    if (word.data[1] == '\'') return isCapital(pointAt(word, 2));
    return word.length > 4 && memcmp(word.data + 1, "’", 3) == 0 && isCapital(pointAt(word, 4));
}

// Letters, hyphens, points and apostrophes only.
bool isNameWord(Text word) {
    for (size_t at = 0; at < word.length;) {
        uint32_t point = takeCodePoint(word.data, word.length, at);
        if (!isLetterPoint(point) && point != '-' && point != '.' && point != '\'' &&
            point != 0x2019)
            return false;
    }
    return word.length > 0;
}

// Two to six words, the first with a capital, the others with a capital or
// a particle inside; one word at least not an initial.
bool isPersonName(Text name) {
    if (name.length < 3 || name.length > 80) return false;
    int words = 0;
    bool full = false;
    for (size_t at = 0; at < name.length;) {
        const void* space = memchr(name.data + at, ' ', name.length - at);
        size_t end =
            space ? static_cast<size_t>(static_cast<const char*>(space) - name.data) : name.length;
        Text word{name.data + at, end - at};
        if (!isNameWord(word) || words == 6) return false;
        bool last = end == name.length;
        bool capital = isCapital(pointAt(word, 0));
        if (!capital && (words == 0 || last || !isParticle(word)) && !isPrefixedName(word))
            return false;
        if (word.data[word.length - 1] != '.' && word.length >= 2) full = true;
        words += 1;
        at = end + 1;
    }
    return words >= 2 && full;
}

// The end of the list of names that starts at from: the first mark that ends
// its sentence, at bracket depth 0. False when the list does not end as the
// row asks, or runs on past 400 bytes.
bool findListEnd(Text text, size_t from, ListEnd form, Text joining, size_t& stop) {
    int depth = 0;
    for (size_t at = from; at < text.length && at - from < 400; ++at) {
        char c = text.data[at];
        bool ends = false;
        if (c == '(') {
            if (form == yearBracket && depth == 0) {
                BracketNotes notes;
                stop = at;
                return readBracketNotes(text, at, notes) && notes.fields >= 2;
            }
            depth += 1;
        } else if (c == ')') {
            if (depth == 0) ends = true;
            depth -= depth > 0 ? 1 : 0;
        } else if (depth > 0) {
            continue;
        } else if (c == '.') {
            ends = !isInitialBefore(text, at);
        } else if (c == '!' || c == '?' || c == ';' || c == ':' || c == '\n' || c == '"') {
            ends = true;
        } else if (c == '-' || c == '\xE2') {
            ends = at > from && text.data[at - 1] == ' ' && (c == '-' || dashBefore(text, at + 3));
        } else if (c == ' ' && form == word) {
            size_t next = at + 1;
            size_t end = wordEnd(text, next);
            Text after{text.data + next, end - next};
            bool joins = joining.length == after.length && joining.length != 0 &&
                         memcmp(joining.data, after.data, after.length) == 0;
            ends = end > next && !isCapital(pointAt(text, next)) && !isParticle(after) && !joins;
        }
        if (ends) {
            stop = at;
            return form != yearBracket;
        }
    }
    if (form == yearBracket) return false;
    stop = text.length;
    return text.length - from <= 400;
}

// The word that joins two people in the language of the key, or an empty one.
Text joiningWordOfKey(uint32_t language) {
    for (size_t at = 0; at < std::size(joiningWords); ++at)
        if (joiningKeys[at] == language)
            return {joiningWords[at].word.data(), joiningWords[at].word.size()};
    return {"", 0};
}

Text trimmedText(Text text) {
    while (text.length > 0 && (text.data[0] == ' ' || text.data[0] == '\n')) {
        ++text.data;
        --text.length;
    }
    while (text.length > 0 &&
           (text.data[text.length - 1] == ' ' || text.data[text.length - 1] == '\n'))
        --text.length;
    return text;
}

// A name without the bracket after it ("Radovan Lukavský (recitace)").
Text withoutBracket(Text name) {
    const void* open = memchr(name.data, '(', name.length);
    if (open != nullptr)
        name.length = static_cast<size_t>(static_cast<const char*>(open) - name.data);
    return trimmedText(name);
}

constexpr int maxListedNames = 24;

// The names of list, split at commas, "&amp;" and the joining word of the
// language; false when one of them is not a person's name. A closing "and
// others" is left out.
bool splitNames(Text list, Text joining, Text (&names)[maxListedNames], int& count) {
    count = 0;
    size_t start = 0;
    int depth = 0;
    for (size_t at = 0; at <= list.length; ++at) {
        size_t cut = 0;
        if (at < list.length) {
            char c = list.data[at];
            depth += c == '(' ? 1 : c == ')' && depth > 0 ? -1 : 0;
            if (depth > 0) continue;
            if (c == ',')
                cut = 1;
            else if (c == ' ' && list.length - at > 6 && memcmp(list.data + at, " &amp; ", 7) == 0)
                cut = 7;
            else if (c == ' ' && joining.length != 0 && list.length - at > joining.length + 1 &&
                     memcmp(list.data + at + 1, joining.data, joining.length) == 0 &&
                     list.data[at + 1 + joining.length] == ' ')
                cut = joining.length + 2;
            if (cut == 0) continue;
        }
        Text name = withoutBracket({list.data + start, at - start});
        if (!isOthersText(name.data, name.length)) {
            if (count == maxListedNames || !isPersonName(name)) return false;
            names[count++] = name;
        }
        at += cut == 0 ? 0 : cut - 1;
        start = at + 1;
    }
    return count > 0;
}

// What the scan of one event's texts may still take: the roles, the date and
// the countries that no item gave.
struct Wanted {
    uint32_t roles;
    bool year;
    bool countries;
};

// The rows of each language, picked when compiling, with the first bytes of
// its labels and genre words (in both cases): a clause that opens otherwise
// needs no comparison.
constexpr int maxRowsOfLanguage = 24;
constexpr int maxRuleLanguages = 32;

struct ByteSet {
    uint64_t bits[4] = {};
    constexpr void add(uint8_t byte) { bits[byte / 64] |= uint64_t{1} << (byte % 64); }
    constexpr bool has(uint8_t byte) const { return (bits[byte / 64] >> (byte % 64) & 1) != 0; }
};

constexpr void addFirstByte(ByteSet& set, std::string_view word) {
    uint8_t first = static_cast<uint8_t>(word[0]);
    set.add(first);
    if (first >= 'a' && first <= 'z') set.add(static_cast<uint8_t>(first - 32));
    if (first >= 'A' && first <= 'Z') set.add(static_cast<uint8_t>(first + 32));
}

struct LanguageRows {
    uint32_t key = 0;
    uint8_t labels[maxRowsOfLanguage] = {};
    int labelCount = 0;
    bool hasAfterYear = false;
    uint8_t genres[maxRowsOfLanguage] = {};
    int genreCount = 0;
    uint8_t years[maxRowsOfLanguage] = {};
    int yearCount = 0;
    ByteSet labelFirst;
    ByteSet genreFirst;
};

struct RuleLanguages {
    LanguageRows languages[maxRuleLanguages];
    int count = 0;
};

constexpr LanguageRows& rowsFor(RuleLanguages& all, uint32_t key) {
    for (int at = 0; at < all.count; ++at)
        if (all.languages[at].key == key) return all.languages[at];
    all.languages[all.count].key = key;
    return all.languages[all.count++];
}

constexpr RuleLanguages makeRuleLanguages() {
    RuleLanguages all;
    for (size_t row = 0; row < std::size(creditLabels); ++row) {
        LanguageRows& rows = rowsFor(all, creditKeys[row]);
        rows.labels[rows.labelCount++] = static_cast<uint8_t>(row);
        rows.hasAfterYear = rows.hasAfterYear || creditLabels[row].place == afterYear;
        addFirstByte(rows.labelFirst, creditLabels[row].label);
    }
    for (size_t row = 0; row < std::size(yearLabels); ++row) {
        LanguageRows& rows = rowsFor(all, yearLabelKeys[row]);
        rows.years[rows.yearCount++] = static_cast<uint8_t>(row);
        addFirstByte(rows.labelFirst, yearLabels[row].label);
    }
    for (size_t row = 0; row < std::size(genreWords); ++row) {
        LanguageRows& rows = rowsFor(all, genreKeys[row]);
        rows.genres[rows.genreCount++] = static_cast<uint8_t>(row);
        addFirstByte(rows.genreFirst, genreWords[row].word);
    }
    return all;
}

constexpr RuleLanguages ruleLanguages = makeRuleLanguages();

static_assert(std::size(creditLabels) < 256 && std::size(genreWords) < 256);

const LanguageRows* rowsOfLanguage(uint32_t key) {
    for (int at = 0; at < ruleLanguages.count; ++at)
        if (ruleLanguages.languages[at].key == key) return &ruleLanguages.languages[at];
    return nullptr;
}

struct Scan {
    EventDetails& details;
    Wanted wanted;
    uint32_t language;
    const char* languageCode;
    Text joining;
    const LanguageRows& rows;
};

// False when the list holds something that is no person's name.
bool keepNames(Scan& scan, ItemKind role, Text list) {
    Text names[maxListedNames];
    int count = 0;
    if (!splitNames(trimmedText(list), scan.joining, names, count)) return false;
    if ((scan.wanted.roles >> static_cast<int>(role) & 1) == 0) return true;
    for (int at = 0; at < count; ++at)
        keepPersonText(scan.details, role, names[at].data, names[at].length);
    return true;
}

void keepYear(Scan& scan, uint16_t year) {
    if (scan.wanted.year && scan.details.year == 0 && year != 0) scan.details.year = year;
}

void keepNotes(Scan& scan, const BracketNotes& notes) {
    keepYear(scan, notes.year);
    if (!scan.wanted.countries) return;
    for (int at = 0; at < notes.countryCount; ++at)
        keepCountryText(scan.details, scan.languageCode, notes.countries[at].data,
                        notes.countries[at].length);
}

bool isGenreWord(const Scan& scan, Text text, size_t start, size_t end) {
    if (start >= end || !scan.rows.genreFirst.has(static_cast<uint8_t>(text.data[start])))
        return false;
    for (int at = 0; at < scan.rows.genreCount; ++at) {
        std::string_view word = genreWords[scan.rows.genres[at]].word;
        if (sameFolded(word.data(), word.size(), text.data + start, end - start)) return true;
    }
    return false;
}

// "en 2013" after a list that a small word ended.
void yearAfterList(Scan& scan, Text text, size_t stop) {
    size_t at = skipSpaces(text, stop);
    size_t end = wordEnd(text, at);
    if (!isWordOf(yearWords, yearWordKeys, scan.language, text, at, end)) return;
    keepYear(scan, yearAt(text, skipSpaces(text, end)));
}

// The list after a label that ends at at: spaces and a colon skipped, a
// capital opening it. A list that runs to the end of a short text may go on
// in the description that follows (some broadcasters cut the short text
// there): follow gives that text, and the list is read across both.
bool readLabelList(Scan& scan, Text text, size_t at, const CreditLabel& row, Text follow,
                   size_t& stop) {
    at = skipSpaces(text, at);
    if (at < text.length && text.data[at] == ':') at = skipSpaces(text, at + 1);
    if (!isCapital(pointAt(text, at))) return false;
    if (!findListEnd(text, at, row.end, scan.joining, stop)) return false;
    if (stop == text.length && follow.length != 0 && row.end == sentence) {
        char joined[1024];
        size_t head = text.length - at;
        if (head >= sizeof joined / 2) return false;
        size_t tail =
            follow.length < sizeof joined - head - 1 ? follow.length : sizeof joined - head - 1;
        memcpy(joined, text.data + at, head);
        joined[head] = ' ';
        memcpy(joined + head + 1, follow.data, tail);
        Text both{joined, head + 1 + tail};
        size_t joinedStop = 0;
        if (!findListEnd(both, 0, sentence, scan.joining, joinedStop)) return false;
        return keepNames(scan, row.role, {joined, joinedStop});
    }
    if (!keepNames(scan, row.role, {text.data + at, stop - at})) return false;
    if (row.end == word) yearAfterList(scan, text, stop);
    if (row.end == yearBracket) {
        BracketNotes notes;
        if (readBracketNotes(text, skipSpaces(text, stop), notes)) keepNotes(scan, notes);
    }
    return true;
}

// The labels of a place that may start at the word at at; next: where the
// scan goes on after a list taken.
bool tryLabels(Scan& scan, Text text, size_t at, LabelPlace place, bool clauseStart, Text follow,
               size_t& next) {
    if (at >= text.length || !scan.rows.labelFirst.has(static_cast<uint8_t>(text.data[at])))
        return false;
    for (int row = 0; row < scan.rows.labelCount; ++row) {
        const CreditLabel& label = creditLabels[scan.rows.labels[row]];
        bool placed = place == afterYear ? label.place == afterYear
                                         : label.place != afterYear &&
                                               (clauseStart || label.place == inGenreSentence);
        if (!placed || !wordMatches(text, at, label.label)) continue;
        size_t stop = 0;
        if (readLabelList(scan, text, at + label.label.size(), label, follow, stop)) {
            next = stop > at ? stop : at + 1;
            return true;
        }
    }
    return false;
}

// "Natočeno v roce 2018" at a clause's start.
void tryYearLabels(Scan& scan, Text text, size_t at) {
    if (at >= text.length || !scan.rows.labelFirst.has(static_cast<uint8_t>(text.data[at]))) return;
    for (int row = 0; row < scan.rows.yearCount; ++row) {
        std::string_view label = yearLabels[scan.rows.years[row]].label;
        if (!wordMatches(text, at, label)) continue;
        size_t year = skipSpaces(text, at + label.size());
        if (year < text.length && text.data[year] == ':') year = skipSpaces(text, year + 1);
        keepYear(scan, yearAt(text, year));
    }
}

// A bracket at at: a year alone beside a genre word ("seriál (2017)") or
// before a label that follows one ("(2015) di X"), or a film's notes in a
// sentence that a genre word opens. Gives where the scan goes on.
size_t readBracket(Scan& scan, Text text, size_t at, bool genreSentence, Text follow) {
    uint16_t year = at + 6 <= text.length && text.data[at + 5] == ')' ? yearAt(text, at + 1) : 0;
    if (year != 0) {
        size_t wordEndAt = spacesBefore(text, at);
        size_t start = wordEndAt;
        while (start > 0) {
            size_t before = start;
            uint32_t point = codePointBefore(text.data, before);
            if (!isLetterPoint(point) && point != '-') break;
            start = before;
        }
        if (isGenreWord(scan, text, start, wordEndAt)) keepYear(scan, year);
        // A label after the bracket confirms the year, and names the people.
        size_t after = skipSpaces(text, at + 6);
        size_t next = after;
        if (scan.rows.hasAfterYear &&
            tryLabels(scan, text, after, afterYear, false, follow, next)) {
            keepYear(scan, year);
            return next;
        }
        return at + 6;
    }
    if (!genreSentence) return at + 1;
    BracketNotes notes;
    if (!readBracketNotes(text, at, notes) || notes.fields < 2) return at + 1;
    keepNotes(scan, notes);
    return notes.end;
}

// A sentence that holds only a year, after one that a genre word opened
// ("Série policière. 2012.").
void tryYearSentence(Scan& scan, Text text, size_t at) {
    uint16_t year = yearAt(text, at);
    size_t end = at + 4;
    if (year != 0 && (end == text.length || text.data[end] == '.')) keepYear(scan, year);
}

// The bytes after which a clause may start, and the bracket: the scan looks
// only there (and, in a sentence that a genre word opens, at every word).
constexpr std::array<bool, 256> makeClauseMarks() {
    std::array<bool, 256> marks{};
    for (char c : {'.', '!', '?', ';', ':', '(', ')', '\n', '"', '-', '\xE2', '\xC2'})
        marks[static_cast<uint8_t>(c)] = true;
    return marks;
}

constexpr std::array<bool, 256> clauseMarks = makeClauseMarks();

#ifdef __SSE2__
// The bytes among sixteen that may be marks, one bit each: those of the two
// ranges of punctuation that hold them ("!" to "/", ":" to "?"), the line
// feed and the first bytes of the marks beyond ASCII. The table tells the
// marks among them.
unsigned markBits(const char* at) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    auto inRange = [&](char low, char high) {
        __m128i offset = _mm_sub_epi8(bytes, _mm_set1_epi8(low));
        return _mm_cmpeq_epi8(_mm_min_epu8(offset, _mm_set1_epi8(static_cast<char>(high - low))),
                              offset);
    };
    __m128i found = _mm_or_si128(inRange('!', '/'), inRange(':', '?'));
    found = _mm_or_si128(found, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n')));
    found = _mm_or_si128(found, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\xC2')));
    found = _mm_or_si128(found, _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\xE2')));
    return static_cast<unsigned>(_mm_movemask_epi8(found));
}
#endif

size_t markFrom(Text text, size_t at) {
#ifdef __SSE2__
    for (; at + 16 <= text.length; at += 16) {
        for (unsigned bits = markBits(text.data + at); bits != 0; bits &= bits - 1) {
            size_t found = at + static_cast<size_t>(__builtin_ctz(bits));
            if (clauseMarks[static_cast<uint8_t>(text.data[found])]) return found;
        }
    }
#endif
    while (at < text.length && !clauseMarks[static_cast<uint8_t>(text.data[at])])
        ++at;
    return at;
}

// Whether the semicolon at at closes an entity of the escape pass ("&amp;",
// "&lt;", "&gt;"): it ends no clause.
bool closesEntity(Text text, size_t at) {
    return (at >= 4 && memcmp(text.data + at - 4, "&amp", 4) == 0) ||
           (at >= 3 && (memcmp(text.data + at - 3, "&lt", 3) == 0 ||
                        memcmp(text.data + at - 3, "&gt", 3) == 0));
}

// The next mark from at on.
size_t nextMark(Text text, size_t at) {
    for (;;) {
        at = markFrom(text, at);
        if (at == text.length || text.data[at] != ';' || !closesEntity(text, at)) return at;
        at += 1;
    }
}

// Where the scan stands: the sentence in hand opened with a genre word.
struct Place {
    bool genreSentence = false;
};

// A clause that starts at at (spaces skipped): the sentence forms, the year
// labels and the labels. Gives where the scan goes on.
size_t readClause(Scan& scan, Text text, size_t at, Place& place, Text follow) {
    if (at >= text.length) return at;
    bool wordStart = isLetterPoint(pointAt(text, at));
    bool digitStart = isDigit(text.data[at]);
    if ((!wordStart && !digitStart) || !opensClause(text, at)) return at;
    if (opensSentence(text, at)) {
        bool lastWasGenre = place.genreSentence;
        place.genreSentence = wordStart &&
                              scan.rows.genreFirst.has(static_cast<uint8_t>(text.data[at])) &&
                              isGenreWord(scan, text, at, wordEnd(text, at));
        if (digitStart && lastWasGenre) tryYearSentence(scan, text, at);
    }
    if (!wordStart) return at;
    tryYearLabels(scan, text, at);
    size_t next = at;
    if (tryLabels(scan, text, at, LabelPlace::opensSentence, true, follow, next)) return next;
    return at + 1;
}

// Inside a sentence that a genre word opens: the genre labels at each word
// up to the next mark.
size_t readGenreWords(Scan& scan, Text text, size_t at, size_t mark, Text follow) {
    while (at < mark) {
        bool wordStart = isLetterPoint(pointAt(text, at)) && !isLetterPoint(pointBefore(text, at));
        if (!wordStart) {
            ++at;
            continue;
        }
        size_t next = at;
        if (tryLabels(scan, text, at, inGenreSentence, false, follow, next)) return next;
        size_t end = wordEnd(text, at);
        at = end > at ? end : at + 1;
    }
    return at;
}

void scanText(Scan& scan, Text text, Text follow) {
    Place place;
    size_t at = readClause(scan, text, skipSpaces(text, 0), place, follow);
    while (at < text.length) {
        size_t mark = nextMark(text, at);
        if (place.genreSentence) {
            size_t next = readGenreWords(scan, text, at, mark, follow);
            if (next > mark) {
                at = next;
                continue;
            }
        }
        if (mark >= text.length) break;
        if (text.data[mark] == '(') {
            at = readBracket(scan, text, mark, place.genreSentence, follow);
            continue;
        }
        size_t after = mark;
        takeCodePoint(text.data, text.length, after); // the mark's whole character
        size_t next = readClause(scan, text, skipSpaces(text, after), place, follow);
        at = next > mark ? next : mark + 1;
    }
}

Text descriptionOf(const EventDetails& details, int at) {
    const DescriptionText& description = details.descriptions[at];
    return {details.descriptionRoom + description.start, description.length};
}

void scanSource(EventDetails& details, const Wanted& wanted, const char* language, Text text,
                Text follow) {
    uint32_t key = rulesLanguageOf(language);
    const LanguageRows* rows = rowsOfLanguage(key);
    if (rows == nullptr) return;
    Scan scan{details, wanted, key, language, joiningWordOfKey(key), *rows};
    scanText(scan, text, follow);
}

// White space, a sentence's end and the characters of a text.
bool isSentenceEnd(const char* text, size_t length, size_t at) {
    char c = text[at];
    return (c == '.' || c == '!' || c == '?') && at + 1 < length && text[at + 1] == ' ';
}

} // namespace

void gatherTextDetails(EventDetails& details) {
    Wanted wanted{~details.kinds & ((1u << creditRoleCount) - 1), details.year == 0,
                  (details.kinds >> static_cast<int>(ItemKind::country) & 1) == 0};
    Text first = details.descriptionCount > 0 ? descriptionOf(details, 0) : Text{"", 0};
    if (details.shortTextLength != 0)
        scanSource(details, wanted, details.shortLanguage,
                   {details.shortText, details.shortTextLength}, first);
    for (int at = 0; at < details.descriptionCount; ++at)
        scanSource(details, wanted, details.descriptions[at].language, descriptionOf(details, at),
                   {"", 0});
}

void keepShortText(EventDetails& details, const char* language, const char* text, size_t length) {
    if (length > EventDetails::shortTextRoomSize) return;
    memcpy(details.shortText, text, length);
    details.shortTextLength = length;
    size_t code = strlen(language);
    if (code > 3) code = 0;
    memcpy(details.shortLanguage, language, code);
    details.shortLanguage[code] = '\0';
}

// Over 80 characters, or a sentence end (a point, an exclamation or question
// mark and a space) before the last 10 characters.
bool shortTextIsDescription(ShortTextChoice choice, const char* text, size_t length) {
    if (choice != ShortTextChoice::automatic) return choice == ShortTextChoice::description;
    size_t characters = 0;
    for (size_t at = 0; at < length; ++at)
        characters += (static_cast<uint8_t>(text[at]) & 0xC0) != 0x80 ? 1 : 0;
    if (characters > 80) return true;
    size_t seen = 0;
    for (size_t at = 0; at < length; ++at) {
        seen += (static_cast<uint8_t>(text[at]) & 0xC0) != 0x80 ? 1 : 0;
        if (characters - seen >= 10 && isSentenceEnd(text, length, at)) return true;
    }
    return false;
}
