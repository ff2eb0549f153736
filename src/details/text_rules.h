// SPDX-License-Identifier: GPL-2.0-or-later
// The forms in which broadcasters write credits, years and countries in the
// free text of a programme, by language: the labels that name people, the
// genre words that a year or a credit stands beside, and the labels of a
// year. A row is one line to add.
#pragma once

#include "details/event_details.h"

#include <string_view>

namespace textRules {

using enum ItemKind;

// Where a label is taken.
enum class LabelPlace : uint8_t {
    opensSentence,   // it opens the text, a sentence, a clause or a bracket ("Režie:", "Avec")
    inGenreSentence, // also inside a sentence that a genre word opens ("Magazine présenté par")
    afterYear,       // right after a bracket that holds a year ("(2015) di X")
};

// How the list of names after a label ends.
enum class ListEnd : uint8_t {
    sentence,    // at the sentence's end, a bracket, a semicolon or the text's end
    word,        // also before a word in small letters ("réalisé par X en 2013")
    yearBracket, // at a bracket that holds a year and more ("de X (France, 2016, 53mn)")
};

struct CreditLabel {
    const char* language;   // as languageCode writes it
    std::string_view label; // compared without case; a colon may follow it
    ItemKind role;
    LabelPlace place;
    ListEnd end;
};

using enum LabelPlace;
using enum ListEnd;

// clang-format off
constexpr CreditLabel creditLabels[] = {
    // Czech
    {"cs", "Režie", director, opensSentence, sentence},
    {"cs", "Scénář", writer, opensSentence, sentence},
    {"cs", "Hrají", actor, opensSentence, sentence},
    {"cs", "Účinkují", actor, opensSentence, sentence},
    {"cs", "Moderuje", presenter, opensSentence, sentence},
    {"cs", "Moderují", presenter, opensSentence, sentence},
    {"cs", "Uvádí", presenter, opensSentence, sentence},
    {"cs", "Hudba", composer, opensSentence, sentence},
    {"cs", "Komentuje", commentator, opensSentence, sentence},
    // Slovak
    {"sk", "Réžia", director, opensSentence, sentence},
    {"sk", "Hrajú", actor, opensSentence, sentence},
    {"sk", "Moderuje", presenter, opensSentence, sentence},
    // French
    {"fr", "Réalisation", director, opensSentence, sentence},
    {"fr", "Réalisateur", director, opensSentence, sentence},
    {"fr", "Réalisé par", director, inGenreSentence, word},
    {"fr", "Présenté par", presenter, inGenreSentence, sentence},
    {"fr", "Présentée par", presenter, inGenreSentence, sentence},
    {"fr", "Avec", actor, opensSentence, sentence},
    {"fr", "De", director, inGenreSentence, yearBracket},
    {"fr", "D'", director, inGenreSentence, yearBracket},
    {"fr", "D’", director, inGenreSentence, yearBracket},
    {"fr", "Scénario", writer, opensSentence, sentence},
    {"fr", "Musique", composer, opensSentence, sentence},
    // Italian
    {"it", "Regia di", director, opensSentence, sentence},
    {"it", "Di", director, afterYear, sentence},
    {"it", "Con", actor, opensSentence, sentence},
    {"it", "Conduce", presenter, opensSentence, sentence},
    {"it", "Conducono", presenter, opensSentence, sentence},
    {"it", "Telecronaca di", commentator, opensSentence, sentence},
    // German
    {"de", "Regie", director, opensSentence, sentence},
    {"de", "Mit", actor, opensSentence, sentence},
    {"de", "Buch", writer, opensSentence, sentence},
    {"de", "Drehbuch", writer, opensSentence, sentence},
    {"de", "Moderation", presenter, opensSentence, sentence},
    {"de", "Musik", composer, opensSentence, sentence},
    // English
    {"en", "Directed by", director, opensSentence, sentence},
    {"en", "Starring", actor, opensSentence, sentence},
    {"en", "Presented by", presenter, opensSentence, sentence},
    {"en", "Written by", writer, opensSentence, sentence},
    // Spanish
    {"es", "Dirigida por", director, opensSentence, sentence},
    {"es", "Presentado por", presenter, opensSentence, sentence},
    // Polish
    {"pl", "Reżyseria", director, opensSentence, sentence},
    {"pl", "Występują", actor, opensSentence, sentence},
    // Dutch
    {"nl", "Regie", director, opensSentence, sentence},
    {"nl", "Met", actor, opensSentence, sentence},
    // Swedish, Danish, Norwegian, Finnish
    {"sv", "Regi", director, opensSentence, sentence},
    {"sv", "I rollerna", actor, opensSentence, sentence},
    {"da", "Instruktør", director, opensSentence, sentence},
    {"no", "Regi", director, opensSentence, sentence},
    {"fi", "Ohjaus", director, opensSentence, sentence},
};
// clang-format on

// Words of a genre: one that opens a sentence lets the genre labels in (and
// makes a year that stands alone as the next sentence the programme's), and
// one right before a bracket of a year dates the programme ("seriál (2017)").
struct GenreWord {
    const char* language;
    std::string_view word; // compared without case
};

// clang-format off
constexpr GenreWord genreWords[] = {
    {"fr", "série"}, {"fr", "feuilleton"}, {"fr", "film"}, {"fr", "téléfilm"},
    {"fr", "documentaire"}, {"fr", "magazine"}, {"fr", "journal"}, {"fr", "talk-show"},
    {"fr", "jeu"}, {"fr", "divertissement"}, {"fr", "dessin"}, {"fr", "fiction"},
    {"fr", "clips"}, {"fr", "émission"}, {"fr", "reportage"}, {"fr", "spectacle"},
    {"fr", "concert"}, {"fr", "téléréalité"}, {"fr", "sitcom"}, {"fr", "docu-réalité"},
    {"cs", "seriál"}, {"cs", "film"}, {"cs", "minisérie"}, {"cs", "komedie"},
    {"cs", "dokument"}, {"cs", "drama"}, {"cs", "thriller"}, {"cs", "horor"},
    {"cs", "western"}, {"cs", "pohádka"}, {"cs", "muzikál"}, {"cs", "cyklus"},
    {"sk", "seriál"}, {"sk", "film"}, {"sk", "komédia"}, {"sk", "dokument"},
    {"it", "film"}, {"it", "serie"}, {"it", "telefilm"}, {"it", "documentario"},
    {"de", "spielfilm"}, {"de", "serie"}, {"de", "fernsehfilm"}, {"de", "dokumentation"},
    {"en", "film"}, {"en", "series"}, {"en", "documentary"}, {"en", "drama"},
    {"en", "comedy"},
    {"es", "película"}, {"es", "serie"}, {"es", "documental"},
};
// clang-format on

// Labels that open a sentence and are followed by the year of production.
struct YearLabel {
    const char* language;
    std::string_view label;
};

constexpr YearLabel yearLabels[] = {
    {"cs", "Natočeno v roce"},
    {"cs", "Natočeno"},
    {"sk", "Natočené v roku"},
    {"fr", "Année de production"},
    {"de", "Produziert"},
    {"en", "Made in"},
    {"it", "Anno"},
};

// A word between a list of people and the year they made it in ("réalisé
// par X en 2013").
struct YearWord {
    const char* language;
    std::string_view word;
};

constexpr YearWord yearWords[] = {{"fr", "en"}};

// Small words inside a person's name ("Achim von Borries", "Baran bo Odar").
constexpr std::string_view nameParticles[] = {
    "von", "van", "de", "der", "den", "da",  "di", "del", "della", "du",  "des",
    "la",  "le",  "bo", "zu",  "ten", "ter", "af", "al",  "el",    "bin", "ibn",
};

} // namespace textRules
