// SPDX-License-Identifier: GPL-2.0-or-later
// Episode numbers from the texts of an event: the matcher that finds "Staffel 2,
// Folge 3", "Saison 1. (4/9)" or "S3 Ep10" in a text with the words of its
// language, and the writer of episode-num in the xmltv_ns and onscreen systems.
#include "details/event_details.h"

#include "details/detail_tables.h"
#include "details/text_points.h"

#include "text/output.h"
#include "text/utf8_fold.h"

#include <array>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

// A false number is worse than none, so the matcher takes only what a text
// states plainly:
// - every number stands beside a word of the text's language that says what it
//   counts (season, episode, part), or in the letter form S<season>E<episode>;
//   a count such as "(2/2)" with no such word says nothing;
// - the phrase must not follow a word: "Folge 3" opens the text, a sentence, a
//   bracket or a clause, while "in der Folge 3" or "une saison 2 inédite" runs
//   on in a sentence and tells nothing sure about this programme;
// - a number is whole: no letter or digit follows it, nor a point, comma or
//   colon and a digit (a date, a time, a decimal); a season is below 100 and
//   has no "/" after it (a sports season such as 2018/19);
// - a total is at least the number it counts;
// - a part counts only in a title or sub-title: a description that names a
//   part ("Largo desolato, 6. část") more often means a part of what it tells
//   than the part that this programme is.

namespace {

using namespace detailTables;

constexpr uint16_t maxSeason = 99;
constexpr uint16_t maxEpisode = 9999;
constexpr uint16_t maxPart = 99;

constexpr auto episodeWordKeys = languageKeysOf(episodeWords);
constexpr auto ordinalMarkKeys = languageKeysOf(ordinalMarks);
constexpr auto aliasKeys = languageKeysOf(languageAliases);

constexpr int maxWordsOfLanguage = 16;
constexpr int maxMarksOfLanguage = 8;

template <size_t N> constexpr int mostRowsOfOneLanguage(const std::array<uint32_t, N>& keys) {
    int most = 0;
    for (uint32_t key : keys) {
        int count = 0;
        for (uint32_t other : keys)
            count += other == key ? 1 : 0;
        most = count > most ? count : most;
    }
    return most;
}
static_assert(mostRowsOfOneLanguage(episodeWordKeys) <= maxWordsOfLanguage,
              "a language has more episode words than maxWordsOfLanguage");
static_assert(mostRowsOfOneLanguage(ordinalMarkKeys) <= maxMarksOfLanguage,
              "a language has more ordinal marks than maxMarksOfLanguage");

// The words and marks of one language.
struct Language {
    const EpisodeWord* words[maxWordsOfLanguage];
    int wordCount = 0;
    const char* marks[maxMarksOfLanguage];
    int markCount = 0;
    bool openingCount = false; // a title may open with the episode's count
    bool filmInParts = false;  // the text calls the programme a film in parts
    bool heading = false;      // the text is a title or sub-title
};

Language languageOf(const char* code) {
    uint32_t key = languageKeyOf(code);
    for (size_t at = 0; at < std::size(languageAliases); ++at)
        if (key == aliasKeys[at]) key = languageKeyOf(languageAliases[at].namesOf);
    Language language;
    for (size_t at = 0; at < std::size(episodeWords); ++at)
        if (episodeWordKeys[at] == key) language.words[language.wordCount++] = &episodeWords[at];
    for (size_t at = 0; at < std::size(ordinalMarks); ++at)
        if (ordinalMarkKeys[at] == key)
            language.marks[language.markCount++] = ordinalMarks[at].mark;
    for (const char* opening : openingCountLanguages)
        if (languageKeyOf(opening) == key) language.openingCount = true;
    return language;
}

using Text = DetailText;

bool isWordAt(Text text, size_t at) {
    return isWordPoint(pointAt(text, at));
}

bool isWordBefore(Text text, size_t at) {
    return isWordPoint(pointBefore(text, at));
}

// A no-break space, as French puts before a colon.
bool isNoBreakSpaceAt(Text text, size_t at) {
    return at + 1 < text.length && text.data[at] == '\xC2' && text.data[at + 1] == '\xA0';
}

// The phrase that starts at text[at] follows no word: spaces aside, the text
// starts there or something other than a letter, a digit or an apostrophe
// stands before it.
bool followsNoWord(Text text, size_t at) {
    while (at > 0) {
        size_t before = at;
        uint32_t point = codePointBefore(text.data, before);
        if (point != ' ' && point != '\t' && point != 0xA0)
            return !isWordPoint(point) && point != '\'' && point != 0x2019;
        at = before;
    }
    return true;
}

// The start of the word of letters that ends at end (end itself when there is
// none); words are taken up to 24 bytes, longer than any of the tables.
size_t wordStartBefore(Text text, size_t end) {
    size_t start = end;
    while (start > 0 && end - start < 24) {
        size_t before = start;
        if (!isLetterPoint(codePointBefore(text.data, before))) break;
        start = before;
    }
    return start;
}

// The end of the word of letters that starts at start.
size_t wordEndAfter(Text text, size_t start) {
    size_t end = start;
    while (end < text.length && end - start < 24) {
        size_t next = end;
        if (!isLetterPoint(takeCodePoint(text.data, text.length, next))) break;
        end = next;
    }
    return end;
}

// The kind of the whole word text[start, end) in the language: no letter or
// digit before it, no letter after it (a number may follow at once, "Ep10").
// An instalment is a part in a film told in parts, else an episode.
bool wordKind(const Language& language, Text text, size_t start, size_t end, NumberWord& kind) {
    if (start == end || isWordBefore(text, start) || isLetterPoint(pointAt(text, end)))
        return false;
    for (int at = 0; at < language.wordCount; ++at) {
        const EpisodeWord& word = *language.words[at];
        if (sameFolded(word.word.data(), word.word.size(), text.data + start, end - start)) {
            kind = word.kind;
            if (kind == instalment) kind = language.filmInParts ? part : episode;
            return true;
        }
    }
    return false;
}

// The word before the one at at (spaces between) opens with a capital, as a
// series' name does ("Holmes Saison 1"), not "zum Teil 3".
bool followsName(Text text, size_t at) {
    size_t end = at;
    while (end > 0 && text.data[end - 1] == ' ')
        --end;
    size_t start = end;
    while (start > 0) {
        size_t before = start;
        if (!isLetterPoint(codePointBefore(text.data, before))) break;
        start = before;
    }
    return start < end && foldCase(pointAt(text, start)) != pointAt(text, start);
}

bool callsFilmInParts(Text text) {
    std::string_view whole(text.data, text.length);
    for (std::string_view words : filmInParts)
        if (whole.find(words) != std::string_view::npos) return true;
    return false;
}

// The first letter of the word at at is a capital ("Saison", not "saison").
bool opensWithCapital(Text text, size_t at) {
    uint32_t point = pointAt(text, at);
    return isLetterPoint(point) && foldCase(point) != point;
}

// A run of one to four digits at text[at] as a number from 1; 0 otherwise.
uint16_t numberAt(Text text, size_t& at) {
    size_t start = at;
    uint32_t value = 0;
    while (at < text.length && isDigit(text.data[at]) && at - start < 5)
        value = value * 10 + static_cast<uint32_t>(text.data[at++] - '0');
    if (at == start || at - start > 4) return 0;
    return static_cast<uint16_t>(value);
}

// Nothing that would make the number at end part of something longer: no
// letter or digit, nor a point, comma or colon followed by a digit.
bool numberEndsAt(Text text, size_t end) {
    if (isWordAt(text, end)) return false;
    char c = end < text.length ? text.data[end] : '\0';
    bool joins = c == '.' || c == ',' || c == ':';
    return !(joins && end + 1 < text.length && isDigit(text.data[end + 1]));
}

// Past the spaces and no-break spaces at text[at] (a tab is no space here).
size_t skipSpacesNotTabs(Text text, size_t at) {
    while (at < text.length && (text.data[at] == ' ' || isNoBreakSpaceAt(text, at)))
        at += text.data[at] == ' ' ? 1 : 2;
    return at;
}

// Between a word and its number: up to four bytes of spaces, points, colons and
// number signs ("Folge 3", "Ep.10", "Saison : 1").
size_t gapAfterWord(Text text, size_t at) {
    size_t start = at;
    while (at < text.length && at - start < 4) {
        char c = text.data[at];
        if (c == ' ' || c == ':' || c == '.' || c == '#')
            at += 1;
        else if (isNoBreakSpaceAt(text, at))
            at += 2;
        else
            break;
    }
    return at;
}

// The gap that ends at end, as gapAfterWord would step over it.
size_t gapBefore(Text text, size_t end) {
    size_t at = end;
    while (at > 0 && end - at < 4) {
        char c = text.data[at - 1];
        if (c == ' ' || c == ':' || c == '.' || c == '#')
            at -= 1;
        else if (at >= 2 && text.data[at - 2] == '\xC2' && c == '\xA0')
            at -= 2;
        else
            break;
    }
    return at;
}

// "n°" or "nº" (a number sign, as French writes it) at at.
constexpr size_t numberSignBytes = 3;

bool numberSignAt(Text text, size_t at) {
    return at + numberSignBytes < text.length && (text.data[at] == 'n' || text.data[at] == 'N') &&
           text.data[at + 1] == '\xC2' &&
           (text.data[at + 2] == '\xB0' || text.data[at + 2] == '\xBA');
}

// A counted number: the number, its total (0 when none is given), and where
// the text goes on after them.
struct Count {
    uint16_t number = 0;
    uint16_t total = 0;
    size_t end = 0;
};

// The total after a number that ends at at: "/ 14" or "of 14" in the text's
// language. False when a total is given but is below the number.
bool totalAfter(const Language& language, Text text, Count& count) {
    size_t at = skipSpacesNotTabs(text, count.end);
    if (at < text.length && text.data[at] == '/') {
        at = skipSpacesNotTabs(text, at + 1);
    } else {
        size_t wordEnd = wordEndAfter(text, at);
        NumberWord kind = season;
        if (!wordKind(language, text, at, wordEnd, kind) || kind != of) return true;
        at = skipSpacesNotTabs(text, wordEnd);
    }
    uint16_t total = numberAt(text, at);
    if (total == 0) return true; // no total: the number stands alone
    if (total < count.number) return false;
    count.total = total;
    count.end = at;
    return true;
}

// A number at at, below or at most, with an optional total, that ends as a
// number must.
bool countAt(const Language& language, Text text, size_t at, uint16_t most, bool withTotal,
             Count& count) {
    count.end = at;
    count.number = numberAt(text, count.end);
    if (count.number == 0 || count.number > most) return false;
    if (withTotal && !totalAfter(language, text, count)) return false;
    return count.total <= maxEpisode && numberEndsAt(text, count.end);
}

// What one phrase gives, and where it ends.
struct Found {
    EpisodeNumber number;
    bool seasonOrEpisode = false;
    bool part = false;
    size_t end = 0;
};

// The episode that may follow a season: "Staffel 2, Folge 3", "Saison : 1 -
// Episode : 2", or the episode count alone with its total, in brackets or not
// ("Saison 2. 22/52", "Saison 1. (4/9)").
bool episodeAfterSeason(const Language& language, Text text, size_t at, Count& count) {
    size_t start = at;
    while (at < text.length && at - start < 8) {
        char c = text.data[at];
        if (c == ' ' || c == ',' || c == '.' || c == ';' || c == ':' || c == '-')
            at += 1;
        else if (isNoBreakSpaceAt(text, at))
            at += 2;
        else if (text.length - at >= 3 && memcmp(text.data + at, "\xE2\x80", 2) == 0 &&
                 (text.data[at + 2] == '\x93' || text.data[at + 2] == '\x94')) // en or em dash
            at += 3;
        else
            break;
    }
    size_t wordEnd = wordEndAfter(text, at);
    NumberWord kind = season;
    if (wordEnd > at)
        return wordKind(language, text, at, wordEnd, kind) && kind == episode &&
               countAt(language, text, gapAfterWord(text, wordEnd), maxEpisode, true, count);
    bool bracket = at < text.length && text.data[at] == '(';
    size_t number = at + (bracket ? 1 : 0);
    bool sign = bracket && numberSignAt(text, number);
    if (sign) number += numberSignBytes;
    if (!countAt(language, text, number, maxEpisode, true, count)) return false;
    // "Saison 7. 28.": an episode without a total, of at most three digits
    // and closed by a point, in no bracket.
    if (count.total == 0 && !sign) {
        bool closed = count.end < text.length && text.data[count.end] == '.' &&
                      (count.end + 1 == text.length || text.data[count.end + 1] == ' ');
        return !bracket && closed && count.end - number <= 3;
    }
    if (bracket) {
        if (count.end >= text.length || text.data[count.end] != ')') return false;
        count.end += 1;
    }
    return true;
}

// "S3 Ep10", "S01E02": the digits at at follow an S that opens the phrase.
bool letterForm(Text text, size_t at, Found& found) {
    if (at == 0 || text.data[at - 1] != 'S' || isWordBefore(text, at - 1) ||
        !followsNoWord(text, at - 1))
        return false;
    size_t end = at;
    uint16_t season = numberAt(text, end);
    if (season == 0 || season > maxSeason || end - at > 2) return false;
    if (end < text.length && text.data[end] == ' ') end += 1;
    if (end >= text.length || text.data[end] != 'E') return false;
    end += 1;
    if (end < text.length && (text.data[end] == 'p' || text.data[end] == 'P')) end += 1;
    if (end < text.length && text.data[end] == '.') end += 1;
    if (end < text.length && text.data[end] == ' ') end += 1;
    Count episode;
    Language none;
    if (!countAt(none, text, end, maxEpisode, true, episode)) return false;
    found.number.season = season;
    found.number.episode = episode.number;
    found.number.episodeTotal = episode.total;
    found.seasonOrEpisode = true;
    found.end = episode.end;
    return true;
}

// A number after its word: "Folge 12", "Episode : 3 / 4", "Teil 2 von 3",
// "Staffel 2, Folge 3", "Saison 2".
bool numberAfterWord(const Language& language, Text text, size_t at, Found& found) {
    size_t wordEnd = gapBefore(text, at);
    size_t wordStart = wordStartBefore(text, wordEnd);
    NumberWord kind = of;
    if (!wordKind(language, text, wordStart, wordEnd, kind) || kind == of) return false;
    // In a title or sub-title, a season or part written with a capital may
    // follow the series' name ("Sherlock Holmes Saison 1").
    bool afterName = language.heading && (kind == season || kind == part) &&
                     opensWithCapital(text, wordStart) && followsName(text, wordStart);
    if (!followsNoWord(text, wordStart) && !afterName) return false;
    Count count;
    if (kind == episode) {
        if (!countAt(language, text, at, maxEpisode, true, count)) return false;
        found.number.episode = count.number;
        found.number.episodeTotal = count.total;
        found.seasonOrEpisode = true;
        found.end = count.end;
        return true;
    }
    if (kind == part) {
        if (!countAt(language, text, at, maxPart, true, count) || count.total > maxPart)
            return false;
        found.number.part = count.number;
        found.number.partTotal = count.total;
        found.part = true;
        found.end = count.end;
        return true;
    }
    if (!countAt(language, text, at, maxSeason, false, count)) return false;
    if (count.end < text.length && text.data[count.end] == '/') return false;
    Count episodeCount;
    bool withEpisode = episodeAfterSeason(language, text, count.end, episodeCount);
    if (!withEpisode && kind == series) return false;
    found.number.season = count.number;
    found.seasonOrEpisode = true;
    found.end = count.end;
    if (withEpisode) {
        found.number.episode = episodeCount.number;
        found.number.episodeTotal = episodeCount.total;
        found.end = episodeCount.end;
    }
    return true;
}

// An ordinal before its word: "3. Folge", "2e partie", "2. Staffel". The word
// must not have a number of its own after it ("2019. Folge 3").
bool ordinalBeforeWord(const Language& language, Text text, size_t at, Found& found) {
    if (isWordBefore(text, at)) return false;
    // After a word only in a title or sub-title that the phrase ends
    // ("Otázky Václava Moravce 2. část").
    bool afterName = !followsNoWord(text, at);
    if (afterName && (!language.heading || !followsName(text, at))) return false;
    size_t end = at;
    uint16_t value = numberAt(text, end);
    if (value == 0 || end - at > 3) return false;
    for (int m = 0; m < language.markCount; ++m) {
        size_t markLength = strlen(language.marks[m]);
        if (text.length - end < markLength + 1 ||
            memcmp(text.data + end, language.marks[m], markLength) != 0 ||
            text.data[end + markLength] != ' ')
            continue;
        size_t wordStart = end + markLength + 1;
        size_t wordEnd = wordEndAfter(text, wordStart);
        NumberWord kind = of;
        if (!wordKind(language, text, wordStart, wordEnd, kind) || kind == of || kind == series)
            continue;
        size_t after = gapAfterWord(text, wordEnd);
        if (after < text.length && isDigit(text.data[after])) return false;
        if (afterName && (kind == episode || after != text.length)) return false;
        found.end = wordEnd;
        if (kind == part) {
            found.number.part = value;
            found.part = true;
            return value <= maxPart;
        }
        if (kind == season)
            found.number.season = value;
        else
            found.number.episode = value;
        found.seasonOrEpisode = true;
        // "6' Stagione Ep.11", "2. Staffel, Folge 3": the episode after it.
        Count episodeCount;
        if (kind == season && episodeAfterSeason(language, text, wordEnd, episodeCount)) {
            found.number.episode = episodeCount.number;
            found.number.episodeTotal = episodeCount.total;
            found.end = episodeCount.end;
        }
        return value <= (kind == season ? maxSeason : maxEpisode);
    }
    return false;
}

// A digit that continues a number ("3/4", "12.3"), or a digit of a run already
// begun: no phrase starts there.
bool continuesNumber(Text text, size_t at) {
    if (at == 0) return false;
    char before = text.data[at - 1];
    if (isDigit(before)) return true;
    bool joins = before == '/' || before == '.' || before == ',' || before == ':';
    return joins && at >= 2 && isDigit(text.data[at - 2]);
}

// "(n°132)": a number sign and a number, alone in a bracket.
bool numberSignForm(Text text, size_t at, Found& found) {
    if (at < numberSignBytes + 1 || text.data[at - numberSignBytes - 1] != '(' ||
        !numberSignAt(text, at - numberSignBytes))
        return false;
    size_t end = at;
    uint16_t episode = numberAt(text, end);
    if (episode == 0 || end >= text.length || text.data[end] != ')') return false;
    found.number.episode = episode;
    found.seasonOrEpisode = true;
    found.end = end + 1;
    return true;
}

bool phraseAt(const Language& language, Text text, size_t at, Found& found) {
    return letterForm(text, at, found) || numberAfterWord(language, text, at, found) ||
           ordinalBeforeWord(language, text, at, found) || numberSignForm(text, at, found);
}

// "2/16 Komisař Rath…": a count at the very start of a title or sub-title, a
// capital letter after it, the total at least the number.
bool openingCount(const Language& language, Text text, EpisodeNumber& number) {
    if (!language.openingCount || !language.heading) return false;
    size_t at = 0;
    uint16_t episode = numberAt(text, at);
    if (episode == 0 || at >= text.length || text.data[at] != '/') return false;
    at += 1;
    uint16_t total = numberAt(text, at);
    if (total < episode || at >= text.length || text.data[at] != ' ' ||
        !opensWithCapital(text, at + 1))
        return false;
    number.episode = episode;
    number.episodeTotal = total;
    return true;
}

#ifdef __SSE2__
// The digits among sixteen bytes, as set bytes.
__m128i digitBytes(__m128i bytes) {
    return _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8('0' - 1)),
                         _mm_cmplt_epi8(bytes, _mm_set1_epi8('9' + 1)));
}

__m128i load16(const char* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}
#endif

// The first digit from at on, or the text's end; sixteen bytes at a time where
// the processor can, since most texts hold no digit at all.
size_t nextDigit(Text text, size_t at) {
#ifdef __SSE2__
    if (text.length >= 16) {
        while (at < text.length) {
            // The last sixteen bytes overlap those already looked at: their
            // bits are masked off.
            size_t start = at <= text.length - 16 ? at : text.length - 16;
            __m128i digits = digitBytes(load16(text.data + start));
            unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(digits)) >> (at - start);
            if (mask != 0) return at + static_cast<size_t>(__builtin_ctz(mask));
            at = start + 16;
        }
        return text.length;
    }
#endif
    while (at < text.length && !isDigit(text.data[at]))
        ++at;
    return at;
}

// Whether a digit stands anywhere in the text.
bool hasDigit(const char* text, size_t length) {
#ifdef __SSE2__
    if (length >= 16) {
        __m128i digits = digitBytes(load16(text + length - 16));
        for (size_t at = 0; at + 16 < length; at += 16)
            digits = _mm_or_si128(digits, digitBytes(load16(text + at)));
        return _mm_movemask_epi8(digits) != 0;
    }
#endif
    for (size_t at = 0; at < length; ++at)
        if (isDigit(text[at])) return true;
    return false;
}

// Copies the bytes and tells whether one of them is a digit, in one go: sixteen
// at a time, the last sixteen overlapping those before.
bool copyFindingDigit(char* to, const char* from, size_t length) {
#ifdef __SSE2__
    if (length >= 16) {
        __m128i last = load16(from + length - 16);
        __m128i digits = digitBytes(last);
        for (size_t at = 0; at + 16 < length; at += 16) {
            __m128i bytes = load16(from + at);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at), bytes);
            digits = _mm_or_si128(digits, digitBytes(bytes));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + length - 16), last);
        return _mm_movemask_epi8(digits) != 0;
    }
#endif
    bool digit = false;
    for (size_t at = 0; at < length; ++at) {
        to[at] = from[at];
        digit = digit || isDigit(from[at]);
    }
    return digit;
}

void writeZeroBased(OutputBuffer& out, uint16_t number, uint16_t total) {
    if (number == 0) return;
    writeDecimal(out, number - 1);
    if (total != 0) {
        writeChar(out, '/');
        writeDecimal(out, total);
    }
}

// At least two digits, as "%02d" writes them.
void writeTwoDigits(OutputBuffer& out, uint16_t number) {
    if (number < 10) writeChar(out, '0');
    writeDecimal(out, number);
}

// The phrases from the first digit on. Kept apart from the search for that
// digit, which is all that most texts need.
[[gnu::noinline]] EpisodeNumber findFrom(Text text, size_t first, const char* code,
                                         EpisodeSource source) {
    EpisodeNumber number;
    Language language = languageOf(code);
    language.heading = source != fromDescription;
    for (int at = 0; at < language.wordCount; ++at)
        if (language.words[at]->kind == instalment) language.filmInParts = callsFilmInParts(text);
    bool haveSeasonOrEpisode = openingCount(language, text, number);
    bool havePart = false;
    for (size_t at = first; at < text.length; at = nextDigit(text, at + 1)) {
        if (continuesNumber(text, at)) continue;
        Found found;
        if (!phraseAt(language, text, at, found)) continue;
        if (found.seasonOrEpisode && !haveSeasonOrEpisode) {
            number.season = found.number.season;
            number.episode = found.number.episode;
            number.episodeTotal = found.number.episodeTotal;
            haveSeasonOrEpisode = true;
        }
        if (found.part && !havePart && source != fromDescription) {
            number.part = found.number.part;
            number.partTotal = found.number.partTotal;
            havePart = true;
        }
        if (haveSeasonOrEpisode && havePart) break;
        at = found.end > at ? found.end - 1 : at;
    }
    return number;
}

} // namespace

EpisodeNumber findEpisodeNumber(const char* data, size_t length, const char* code,
                                EpisodeSource source) {
    if (!hasDigit(data, length)) return {}; // most texts: no number at all
    Text text{data, length};
    return findFrom(text, nextDigit(text, 0), code, source);
}

void gatherEpisodeText(EventDetails& details, EpisodeSource source, const char* language,
                       const char* text, size_t length) {
    if (hasNumber(details.numbers[source])) return;
    details.numbers[source] = findEpisodeNumber(text, length, language, source);
}

void openDescriptionText(EventDetails& details, const char* language) {
    closeDescriptionText(details);
    // Kept for the episode numbers and the free-text details.
    if (details.descriptionCount == EventDetails::maxDescriptions) return;
    DescriptionText& description = details.descriptions[details.descriptionCount++];
    size_t length = strlen(language);
    if (length > 3) length = 0;
    memcpy(description.language, language, length);
    description.language[length] = '\0';
    description.start = static_cast<uint16_t>(details.descriptionRoomUsed);
    description.length = 0;
    description.hasDigit = false;
    details.descriptionOpen = true;
}

// A piece that does not fit drops the whole description: a number cut at the
// room's end could read as another one.
void gatherDescriptionText(EventDetails& details, const XmlText& text, bool cut) {
    if (!details.descriptionOpen) return;
    DescriptionText& description = details.descriptions[details.descriptionCount - 1];
    if (cut || text.length > EventDetails::descriptionRoomSize - details.descriptionRoomUsed) {
        details.descriptionRoomUsed = description.start;
        details.descriptionCount -= 1;
        details.descriptionOpen = false;
        return;
    }
    char* room = details.descriptionRoom + details.descriptionRoomUsed;
    description.hasDigit |= copyFindingDigit(room, text.text, text.length);
    details.descriptionRoomUsed += text.length;
    description.length = static_cast<uint16_t>(description.length + text.length);
}

void closeDescriptionText(EventDetails& details) {
    details.descriptionOpen = false;
}

// An item's number first, then the sub-title's, the title's and the
// descriptions'. A sports event's part ("1re partie") is a half of the match,
// not a part of a programme told in parts: left out.
void writeEpisodeNumbers(OutputBuffer& out, const EventDetails& details) {
    EpisodeNumber number = details.itemNumber;
    if (!hasNumber(number)) number = details.numbers[fromSubTitle];
    if (!hasNumber(number)) number = details.numbers[fromTitle];
    for (int at = 0; at < details.descriptionCount && !hasNumber(number); ++at) {
        const DescriptionText& description = details.descriptions[at];
        if (!description.hasDigit) continue;
        number = findEpisodeNumber(details.descriptionRoom + description.start, description.length,
                                   description.language, fromDescription);
    }
    if (details.sportsEvent) number.part = number.partTotal = 0;
    if (!hasNumber(number)) return;
    // "\t<episode-num system=\"xmltv_ns\">%s.%s.%s</episode-num>\n", each field
    // zero-based with its total after a slash, empty where unknown.
    writeLiteral(out, "\t<episode-num system=\"xmltv_ns\">");
    writeZeroBased(out, number.season, 0);
    writeChar(out, '.');
    writeZeroBased(out, number.episode, number.episodeTotal);
    writeChar(out, '.');
    writeZeroBased(out, number.part, number.partTotal);
    writeLiteral(out, "</episode-num>\n");
    if (number.episode == 0) return;
    // "\t<episode-num system=\"onscreen\">[S%02d]E%02d</episode-num>\n"
    writeLiteral(out, "\t<episode-num system=\"onscreen\">");
    if (number.season != 0) {
        writeChar(out, 'S');
        writeTwoDigits(out, number.season);
    }
    writeChar(out, 'E');
    writeTwoDigits(out, number.episode);
    writeLiteral(out, "</episode-num>\n");
}
