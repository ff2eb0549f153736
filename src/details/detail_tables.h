// SPDX-License-Identifier: GPL-2.0-or-later
// The tables of the details written from an event's texts: item descriptions by
// language and what they give, the words that join people in a list, and the
// season, episode and part words by language. A row is one line to add.
#pragma once

#include "details/event_details.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace detailTables {

using enum ItemKind;

// A language code of up to three letters as one number, first letter lowest,
// for quick comparison; a longer code (one that the language table lacks,
// written as broadcast) gives noLanguage.
constexpr uint32_t noLanguage = 0xFFFFFFFF;

constexpr uint32_t languageKeyOf(const char* code) {
    uint32_t key = 0;
    for (int at = 0; code[at] != '\0'; ++at) {
        if (at == 3) return noLanguage;
        key |= static_cast<uint32_t>(static_cast<uint8_t>(code[at])) << (8 * at);
    }
    return key;
}

// The language keys of a table's rows, computed once.
template <typename Row, size_t N>
constexpr std::array<uint32_t, N> languageKeysOf(const Row (&rows)[N]) {
    std::array<uint32_t, N> keys{};
    for (size_t at = 0; at < N; ++at)
        keys[at] = languageKeyOf(rows[at].language);
    return keys;
}

struct ItemName {
    const char* language; // as languageCode writes it
    std::string_view name;
    ItemKind kind;
};

// clang-format off
constexpr ItemName itemNames[] = {
    // German
    {"de", "Regie", director}, {"de", "Regisseur", director}, {"de", "Darsteller", actor},
    {"de", "Schauspieler", actor}, {"de", "Besetzung", actor}, {"de", "Mit", actor},
    {"de", "Drehbuch", writer}, {"de", "Buch", writer}, {"de", "Autor", writer},
    {"de", "Bearbeitung", adapter}, {"de", "Produzent", producer},
    {"de", "Musik", composer}, {"de", "Komponist", composer}, {"de", "Schnitt", editor},
    {"de", "Moderation", presenter}, {"de", "Moderator", presenter},
    {"de", "Präsentation", presenter}, {"de", "Kommentar", commentator},
    {"de", "Kommentator", commentator}, {"de", "Gast", guest}, {"de", "Gäste", guest},
    {"de", "Jahr", date}, {"de", "Produktionsjahr", date}, {"de", "Erscheinungsjahr", date},
    {"de", "Land", country}, {"de", "Produktionsland", country},
    {"de", "Herstellungsland", country}, {"de", "Genre", category},
    {"de", "Wiederholung", repeat}, {"de", "Altersfreigabe", age}, {"de", "FSK", age},
    {"de", "Folgennummer", episodeNumber},
    // English
    {"en", "Director", director}, {"en", "Directed by", director}, {"en", "Cast", actor},
    {"en", "Actors", actor}, {"en", "Actor", actor}, {"en", "Starring", actor},
    {"en", "Writer", writer}, {"en", "Writers", writer}, {"en", "Written by", writer},
    {"en", "Screenplay", writer}, {"en", "Scriptwriter", writer}, {"en", "Adapter", adapter},
    {"en", "Adapted by", adapter}, {"en", "Producer", producer}, {"en", "Produced by", producer},
    {"en", "Composer", composer}, {"en", "Music", composer}, {"en", "Editor", editor},
    {"en", "Presenter", presenter}, {"en", "Presented by", presenter},
    {"en", "Host", presenter}, {"en", "Commentator", commentator},
    {"en", "Commentary", commentator}, {"en", "Guest", guest}, {"en", "Guests", guest},
    {"en", "Year", date}, {"en", "Production year", date}, {"en", "Country", country},
    {"en", "Production country", country}, {"en", "Genre", category},
    {"en", "Repeat", repeat}, {"en", "Age rating", age}, {"en", "Episode number", episodeNumber},
    // French
    {"fr", "Réalisation", director}, {"fr", "Réalisateur", director},
    {"fr", "Réalisé par", director}, {"fr", "Mise en scène", director},
    {"fr", "Acteurs", actor}, {"fr", "Avec", actor}, {"fr", "Interprètes", actor},
    {"fr", "Distribution", actor}, {"fr", "Scénario", writer}, {"fr", "Scénariste", writer},
    {"fr", "Auteur", writer}, {"fr", "Adaptation", adapter}, {"fr", "Producteur", producer},
    {"fr", "Musique", composer},
    {"fr", "Compositeur", composer}, {"fr", "Montage", editor},
    {"fr", "Présentation", presenter}, {"fr", "Présentateur", presenter},
    {"fr", "Animateur", presenter}, {"fr", "Commentateur", commentator},
    {"fr", "Commentaires", commentator}, {"fr", "Invité", guest}, {"fr", "Invités", guest},
    {"fr", "Année", date}, {"fr", "Année de production", date}, {"fr", "Pays", country},
    {"fr", "Pays de production", country}, {"fr", "Genre", category},
    {"fr", "Nationalité", country}, {"fr", "Interprète", actor},
    {"fr", "Numéro de l'épisode", episodeNumber}, {"fr", "Numero de l'épisode", episodeNumber},
    {"fr", "Numéro de l’épisode", episodeNumber}, {"fr", "Rediffusion", repeat},
    {"fr", "Âge minimum", age},
    // Czech
    {"cs", "Režie", director}, {"cs", "Hrají", actor}, {"cs", "Účinkují", actor},
    {"cs", "Herci", actor}, {"cs", "Scénář", writer}, {"cs", "Autor", writer},
    {"cs", "Producent", producer}, {"cs", "Hudba", composer}, {"cs", "Střih", editor},
    {"cs", "Moderuje", presenter}, {"cs", "Moderátor", presenter},
    {"cs", "Komentuje", commentator}, {"cs", "Komentátor", commentator},
    {"cs", "Host", guest}, {"cs", "Hosté", guest}, {"cs", "Rok", date},
    {"cs", "Rok výroby", date}, {"cs", "Země", country}, {"cs", "Země původu", country},
    {"cs", "Žánr", category}, {"cs", "Repríza", repeat}, {"cs", "Věk", age},
    {"cs", "Číslo dílu", episodeNumber},
    // Italian
    {"it", "Regia", director}, {"it", "Regista", director}, {"it", "Attori", actor},
    {"it", "Interpreti", actor}, {"it", "Cast", actor}, {"it", "Sceneggiatura", writer},
    {"it", "Produttore", producer}, {"it", "Musica", composer},
    {"it", "Musiche", composer}, {"it", "Montaggio", editor}, {"it", "Conduttore", presenter},
    {"it", "Conduce", presenter}, {"it", "Commento", commentator},
    {"it", "Telecronista", commentator}, {"it", "Ospite", guest}, {"it", "Ospiti", guest},
    {"it", "Anno", date}, {"it", "Anno di produzione", date}, {"it", "Paese", country},
    {"it", "Nazione", country}, {"it", "Genere", category}, {"it", "Replica", repeat},
    {"it", "Numero episodio", episodeNumber},
    // Spanish
    {"es", "Director", director}, {"es", "Dirección", director}, {"es", "Reparto", actor},
    {"es", "Intérpretes", actor}, {"es", "Actores", actor}, {"es", "Guion", writer},
    {"es", "Guión", writer}, {"es", "Productor", producer},
    {"es", "Música", composer}, {"es", "Montaje", editor}, {"es", "Presentador", presenter},
    {"es", "Presenta", presenter}, {"es", "Comentarista", commentator},
    {"es", "Invitados", guest}, {"es", "Año", date}, {"es", "País", country},
    {"es", "Género", category}, {"es", "Reposición", repeat},
    // Dutch
    {"nl", "Regie", director}, {"nl", "Regisseur", director}, {"nl", "Acteurs", actor},
    {"nl", "Cast", actor}, {"nl", "Scenario", writer}, {"nl", "Schrijver", writer},
    {"nl", "Producent", producer}, {"nl", "Muziek", composer}, {"nl", "Componist", composer},
    {"nl", "Montage", editor}, {"nl", "Presentatie", presenter},
    {"nl", "Presentator", presenter}, {"nl", "Commentaar", commentator},
    {"nl", "Gast", guest}, {"nl", "Gasten", guest}, {"nl", "Jaar", date},
    {"nl", "Land", country}, {"nl", "Genre", category}, {"nl", "Herhaling", repeat},
    // Polish
    {"pl", "Reżyseria", director}, {"pl", "Reżyser", director}, {"pl", "Obsada", actor},
    {"pl", "Występują", actor}, {"pl", "Aktorzy", actor}, {"pl", "Scenariusz", writer},
    {"pl", "Producent", producer}, {"pl", "Muzyka", composer}, {"pl", "Montaż", editor},
    {"pl", "Prowadzenie", presenter}, {"pl", "Prowadzący", presenter},
    {"pl", "Komentarz", commentator}, {"pl", "Komentator", commentator},
    {"pl", "Gość", guest}, {"pl", "Goście", guest}, {"pl", "Rok", date},
    {"pl", "Rok produkcji", date}, {"pl", "Kraj", country}, {"pl", "Kraj produkcji", country},
    {"pl", "Gatunek", category}, {"pl", "Powtórka", repeat},
    // Swedish
    {"sv", "Regi", director}, {"sv", "Regissör", director}, {"sv", "Skådespelare", actor},
    {"sv", "Medverkande", actor}, {"sv", "I rollerna", actor}, {"sv", "Manus", writer},
    {"sv", "Producent", producer}, {"sv", "Musik", composer}, {"sv", "Klippning", editor},
    {"sv", "Programledare", presenter}, {"sv", "Kommentator", commentator},
    {"sv", "Gäst", guest}, {"sv", "Gäster", guest}, {"sv", "År", date},
    {"sv", "Produktionsår", date}, {"sv", "Land", country},
    {"sv", "Produktionsland", country}, {"sv", "Genre", category},
    // Danish
    {"da", "Instruktør", director}, {"da", "Instruktion", director},
    {"da", "Medvirkende", actor}, {"da", "Skuespillere", actor}, {"da", "Manuskript", writer},
    {"da", "Producer", producer}, {"da", "Producent", producer}, {"da", "Musik", composer},
    {"da", "Klipning", editor}, {"da", "Vært", presenter}, {"da", "Kommentator", commentator},
    {"da", "Gæst", guest}, {"da", "Gæster", guest}, {"da", "År", date},
    {"da", "Produktionsår", date}, {"da", "Land", country}, {"da", "Genre", category},
    // Norwegian (nb and nn look up the names of no)
    {"no", "Regi", director}, {"no", "Regissør", director}, {"no", "Medvirkende", actor},
    {"no", "Skuespillere", actor}, {"no", "Manus", writer}, {"no", "Produsent", producer},
    {"no", "Musikk", composer}, {"no", "Klipp", editor}, {"no", "Programleder", presenter},
    {"no", "Kommentator", commentator}, {"no", "Gjest", guest}, {"no", "Gjester", guest},
    {"no", "År", date}, {"no", "Produksjonsår", date}, {"no", "Land", country},
    {"no", "Sjanger", category},
    // Finnish
    {"fi", "Ohjaaja", director}, {"fi", "Ohjaus", director}, {"fi", "Näyttelijät", actor},
    {"fi", "Pääosissa", actor}, {"fi", "Käsikirjoitus", writer}, {"fi", "Tuottaja", producer},
    {"fi", "Musiikki", composer}, {"fi", "Leikkaus", editor}, {"fi", "Juontaja", presenter},
    {"fi", "Selostaja", commentator}, {"fi", "Vieras", guest}, {"fi", "Vieraat", guest},
    {"fi", "Vuosi", date}, {"fi", "Valmistusvuosi", date}, {"fi", "Maa", country},
    {"fi", "Tuotantomaa", country}, {"fi", "Lajityyppi", category},
};
// clang-format on

// Languages that look up the names and words of another.
struct LanguageAlias {
    const char* language;
    const char* namesOf;
};
constexpr LanguageAlias languageAliases[] = {{"nb", "no"}, {"nn", "no"}};

// The word that joins two people in a list, one per language (the first row
// of a language counts); a comma, a semicolon and a line break join them in
// every language. The word stands between spaces.
struct JoiningWord {
    const char* language;
    std::string_view word;
};
constexpr JoiningWord joiningWords[] = {
    {"en", "and"}, {"de", "und"}, {"fr", "et"}, {"cs", "a"},  {"sk", "a"},  {"it", "e"},
    {"pt", "e"},   {"es", "y"},   {"pl", "i"},  {"hr", "i"},  {"nl", "en"}, {"sv", "och"},
    {"da", "og"},  {"no", "og"},  {"nb", "og"}, {"nn", "og"}, {"fi", "ja"},
};

// What closes a list of people without naming one ("and others"): left out,
// alone or at the end of the last name. These hold in every language.
constexpr std::string_view notPeople[] = {
    "u.a.",  "u. a.", "u.v.a.", "andere",  "weitere", "others", "etc.",
    "etc",   "...",   "…",      "další",   "aj.",     "ad.",    "autres",
    "altri", "ecc.",  "otros",  "anderen", "inni",    "m.fl.",  "ym.",
};

// ---- episode numbers ----

enum class NumberWord : uint8_t {
    season,     // names a season, alone or before an episode
    series,     // names a season only before an episode ("Series 2, Episode 3")
    episode,    // names an episode
    part,       // names a part of a programme told in parts
    instalment, // an episode, or a part where the text calls the programme a film in parts
    of,         // stands between a number and its total ("3 of 14")
};

struct EpisodeWord {
    const char* language;  // as languageCode writes it
    std::string_view word; // compared without case
    NumberWord kind;
};

using enum NumberWord;

// Czech "díl" counts a series' episodes, and the parts of a film told in
// parts: it is a part only where the text says so ("dvoudílný film").
// Swedish, Danish and Norwegian "del" ("Del 3 av 8") counts episodes.
// clang-format off
constexpr EpisodeWord episodeWords[] = {
    {"en", "season", season}, {"en", "series", series}, {"en", "episode", episode},
    {"en", "ep", episode}, {"en", "part", part}, {"en", "of", of},
    {"de", "staffel", season}, {"de", "folge", episode}, {"de", "episode", episode},
    {"de", "teil", part}, {"de", "von", of},
    {"fr", "saison", season}, {"fr", "série", series}, {"fr", "épisode", episode},
    {"fr", "episode", episode}, {"fr", "ep", episode}, {"fr", "partie", part},
    {"fr", "sur", of},
    {"cs", "řada", season}, {"cs", "sezóna", season}, {"cs", "série", series},
    {"cs", "epizoda", episode}, {"cs", "díl", instalment}, {"cs", "část", part}, {"cs", "z", of},
    {"sk", "séria", season}, {"sk", "sezóna", season}, {"sk", "diel", episode},
    {"sk", "epizóda", episode}, {"sk", "časť", part}, {"sk", "z", of},
    {"it", "stagione", season}, {"it", "serie", series}, {"it", "episodio", episode},
    {"it", "puntata", episode}, {"it", "ep", episode}, {"it", "parte", part}, {"it", "di", of},
    {"es", "temporada", season}, {"es", "episodio", episode}, {"es", "capítulo", episode},
    {"es", "parte", part}, {"es", "de", of},
    {"pt", "temporada", season}, {"pt", "episódio", episode}, {"pt", "parte", part},
    {"pt", "de", of},
    {"nl", "seizoen", season}, {"nl", "aflevering", episode}, {"nl", "afl", episode},
    {"nl", "deel", part}, {"nl", "van", of},
    {"pl", "sezon", season}, {"pl", "seria", series}, {"pl", "odcinek", episode},
    {"pl", "odc", episode}, {"pl", "część", part}, {"pl", "z", of},
    {"sv", "säsong", season}, {"sv", "avsnitt", episode}, {"sv", "del", episode},
    {"sv", "av", of},
    {"da", "sæson", season}, {"da", "afsnit", episode}, {"da", "episode", episode},
    {"da", "del", episode}, {"da", "af", of},
    {"no", "sesong", season}, {"no", "episode", episode}, {"no", "del", episode},
    {"no", "av", of},
    {"fi", "kausi", season}, {"fi", "jakso", episode}, {"fi", "osa", episode},
};
// clang-format on

// What turns a number before a word into an ordinal ("3. Folge", "2e partie"),
// by language; a space follows it.
struct OrdinalMark {
    const char* language;
    const char* mark;
};

constexpr OrdinalMark ordinalMarks[] = {
    {"de", "."}, {"cs", "."},   {"sk", "."},  {"pl", "."},   {"da", "."},  {"no", "."}, {"fi", "."},
    {"fr", "e"}, {"fr", "ème"}, {"fr", "re"}, {"fr", "ère"}, {"fr", "er"}, {"it", "'"}, {"it", "ª"},
};

// What calls a Czech programme a film in parts, so that its "díl" is a part.
constexpr std::string_view filmInParts[] = {"dílný film", "dílného filmu", "dílném filmu"};

// Languages whose broadcasters open a series' short text or title with its
// count ("2/16 Komisař Rath…"): the count is the episode when a capital
// letter follows it.
constexpr const char* openingCountLanguages[] = {"cs", "sk"};

} // namespace detailTables
