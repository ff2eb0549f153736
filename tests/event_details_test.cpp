// SPDX-License-Identifier: GPL-2.0-or-later
// The details written from an event's texts: credits, date, country and genre
// categories from the extended event descriptors' items (every name of the
// item table, names that are not in it, lists of people, years), and episode
// numbers from titles, sub-titles and descriptions (every pattern with a text
// it must match and one it must not), each in its place among the elements.
#include "descriptors/descriptors.h"
#include "details/detail_tables.h"
#include "details/event_details.h"
#include "driver/run_state.h"
#include "helpers/capture.h"
#include "helpers/fixtures.h"
#include "helpers/test_run.h"
#include "text/dvb_text.h"

#include <ctime>
#include <gtest/gtest.h>
#include <map>
#include <regex>

namespace {

CapturedOutput renderLoop(const Bytes& loop) {
    RunState& run = freshRun();
    EventRender render{run.document.out, run.texts};
    return captureRun(
        [&] { renderEventDescriptors(render, loop.data(), static_cast<int32_t>(loop.size())); });
}

std::string render(const Bytes& loop) {
    return renderLoop(loop).out;
}

// Text in UTF-8 behind its selector, so that any name of the tables can be
// written as the table spells it.
Bytes utf8(const std::string& text) {
    return concat({{0x15}, bytesOf(text)});
}

// One extended event descriptor, 0 of 0, with these items and no text.
Bytes itemsIn(const std::string& language, const std::vector<ExtendedItem>& items) {
    return extendedEvent(0, 0, language, items, {});
}

ExtendedItem item(const std::string& description, const std::string& text) {
    return {utf8(description), utf8(text)};
}

// The elements the item passes wrote: the output without the desc lines.
std::string detailsOf(const std::string& out) {
    static const std::regex desc("\t<desc lang=\"[^\"]*\">[^<]*</desc>\n");
    return std::regex_replace(out, desc, "");
}

std::string credits(const std::vector<std::pair<std::string, std::string>>& people) {
    std::string out = "\t<credits>\n";
    for (const auto& [role, name] : people)
        out += "\t\t<" + role + ">" + name + "</" + role + ">\n";
    return out + "\t</credits>\n";
}

std::string countryOf(const std::string& lang, const std::string& name) {
    return "\t<country lang=\"" + lang + "\">" + name + "</country>\n";
}

std::string categoryOf(const std::string& lang, const std::string& name) {
    return "\t<category lang=\"" + lang + "\">" + name + "</category>\n";
}

std::string dateOf(int year) {
    return "\t<date>" + std::to_string(year) + "</date>\n";
}

int thisYear() {
    time_t now = time(nullptr);
    struct tm fields;
    gmtime_r(&now, &fields);
    return fields.tm_year + 1900;
}

// The broadcast codes of the table's languages.
const std::map<std::string, std::string> broadcastCodes = {
    {"de", "deu"}, {"en", "eng"}, {"fr", "fra"}, {"cs", "ces"}, {"it", "ita"}, {"es", "spa"},
    {"nl", "nld"}, {"pl", "pol"}, {"sv", "swe"}, {"da", "dan"}, {"no", "nor"}, {"fi", "fin"},
};

const char* const roleNames[] = {"director", "actor",  "writer",    "adapter",     "producer",
                                 "composer", "editor", "presenter", "commentator", "guest"};

// What an item of the kind with the given text writes.
std::string expectedFor(ItemKind kind, const std::string& lang) {
    if (isCreditRole(kind)) return credits({{roleNames[static_cast<int>(kind)], "Anna Schmidt"}});
    if (kind == ItemKind::date) return dateOf(2019);
    if (kind == ItemKind::country) return countryOf(lang, "Deutschland");
    if (kind == ItemKind::repeat) return "\t<previously-shown />\n";
    if (kind == ItemKind::age)
        return "\t<rating system=\"dvb\">\n\t\t<value>12</value>\n\t</rating>\n";
    if (kind == ItemKind::episodeNumber)
        return "\t<episode-num system=\"xmltv_ns\">.11/20.</episode-num>\n"
               "\t<episode-num system=\"onscreen\">E12</episode-num>\n";
    return categoryOf(lang, "Krimi");
}

std::string valueFor(ItemKind kind) {
    if (isCreditRole(kind)) return "Anna Schmidt";
    if (kind == ItemKind::date) return "2019";
    if (kind == ItemKind::country) return "Deutschland";
    if (kind == ItemKind::age) return "12+";
    if (kind == ItemKind::episodeNumber) return "12/20";
    return "Krimi";
}

// A-Z and the Latin-1 and Latin Extended-A capitals of the names, for the
// test of case: every letter of the tables' names that has a capital.
std::string upperCase(const std::string& text) {
    static const std::map<std::string, std::string> capitals = {
        {"á", "Á"}, {"à", "À"}, {"ä", "Ä"}, {"å", "Å"}, {"æ", "Æ"}, {"č", "Č"}, {"é", "É"},
        {"è", "È"}, {"ě", "Ě"}, {"í", "Í"}, {"ó", "Ó"}, {"ö", "Ö"}, {"ø", "Ø"}, {"ř", "Ř"},
        {"š", "Š"}, {"ú", "Ú"}, {"ů", "Ů"}, {"ý", "Ý"}, {"ž", "Ž"}, {"ż", "Ż"}, {"ś", "Ś"},
        {"ć", "Ć"}, {"ę", "Ę"}, {"ł", "Ł"}, {"ñ", "Ñ"}, {"ą", "Ą"},
    };
    std::string out;
    for (size_t at = 0; at < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[at]);
        if (c < 0x80) {
            out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
            at += 1;
            continue;
        }
        std::string letter = text.substr(at, 2);
        auto found = capitals.find(letter);
        out += found != capitals.end() ? found->second : letter;
        at += 2;
    }
    return out;
}

// ---- items ----

// Every row of the item table, as written, in capitals, and with a colon and
// spaces around it, in its own language; under a language without names (tur)
// it gives nothing.
TEST(EventItems, EveryNameOfTheTable) {
    for (const detailTables::ItemName& row : detailTables::itemNames) {
        std::string name(row.name);
        SCOPED_TRACE(std::string(row.language) + " " + name);
        auto code = broadcastCodes.find(row.language);
        ASSERT_NE(code, broadcastCodes.end()) << "no broadcast code for " << row.language;
        std::string expected = expectedFor(row.kind, row.language);
        std::string value = valueFor(row.kind);
        for (const std::string& label : {name, upperCase(name), " " + name + ": "}) {
            SCOPED_TRACE(label);
            EXPECT_EQ(detailsOf(render(itemsIn(code->second, {item(label, value)}))), expected);
        }
        EXPECT_EQ(detailsOf(render(itemsIn("tur", {item(name, value)}))), "");
    }
}

// Norwegian Bokmål and Nynorsk look up the names of Norwegian.
TEST(EventItems, NorwegianCodesShareTheirNames) {
    for (const char* code : {"nor", "nob", "nno"}) {
        SCOPED_TRACE(code);
        std::string lang = code == std::string("nor")   ? "no"
                           : code == std::string("nob") ? "nb"
                                                        : "nn";
        EXPECT_EQ(
            detailsOf(render(itemsIn(code, {item("Regi", "Anna Schmidt"), item("Land", "Norge")}))),
            credits({{"director", "Anna Schmidt"}}) + countryOf(lang, "Norge"));
    }
}

TEST(EventItems, NamesThatAreNotInTheTable) {
    struct Case {
        const char* language;
        const char* name;
    };
    const Case cases[] = {
        // Near misses of the repeat and age names.
        {"ces", "Reprízy"},
        {"ces", "Věková hranice"},
        // Names of another language.
        {"eng", "Regie"},
        {"deu", "Director"},
        {"eng", "Land"},
        {"deu", "Rok"},
        {"fra", "Jahr"},
        {"ita", "Réalisation"},
        // Near misses, roles the DTD has no element for, and names of a company
        // or a country as often as of a person.
        {"deu", "Kamera"},
        {"deu", "Produktion"},
        {"fra", "Production"},
        {"deu", "Regieassistenz"},
        {"eng", "Directors of photography"},
        {"eng", "Direct"},
        {"eng", ""},
        {"eng", ":"},
        // A code that the language table lacks.
        {"xyz", "Director"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " " + c.name);
        EXPECT_EQ(detailsOf(render(itemsIn(c.language, {item(c.name, "Anna Schmidt")}))), "");
    }
}

TEST(EventItems, ListsOfPeople) {
    struct Case {
        const char* name;
        const char* language;
        const char* label;
        const char* value;
        std::vector<std::string> people;
    };
    const std::vector<Case> cases = {
        {"comma", "deu", "Darsteller", "Ulrich Tukur, Eva Löbau", {"Ulrich Tukur", "Eva Löbau"}},
        {"semicolon", "eng", "Cast", "Ann Lee;Bob Ray ; Cy Fox", {"Ann Lee", "Bob Ray", "Cy Fox"}},
        {"line break", "eng", "Cast", "Ann Lee\nBob Ray", {"Ann Lee", "Bob Ray"}},
        {"and", "eng", "Cast", "Ann Lee and Bob Ray", {"Ann Lee", "Bob Ray"}},
        {"und", "deu", "Darsteller", "Ulrich Tukur und Eva Löbau", {"Ulrich Tukur", "Eva Löbau"}},
        {"et", "fra", "Avec", "Jean Dujardin et Bérénice Bejo", {"Jean Dujardin", "Bérénice Bejo"}},
        {"a",
         "ces",
         "Hrají",
         "Jiří Macháček a Tatiana Vilhelmová",
         {"Jiří Macháček", "Tatiana Vilhelmová"}},
        {"e",
         "ita",
         "Interpreti",
         "Toni Servillo e Sabrina Ferilli",
         {"Toni Servillo", "Sabrina Ferilli"}},
        {"y",
         "spa",
         "Reparto",
         "Penélope Cruz y Javier Bardem",
         {"Penélope Cruz", "Javier Bardem"}},
        {"i", "pol", "Obsada", "Agata Kulesza i Joanna Kulig", {"Agata Kulesza", "Joanna Kulig"}},
        {"all at once",
         "deu",
         "Darsteller",
         "A Eins, B Zwei; C Drei und D Vier\nE Fünf",
         {"A Eins", "B Zwei", "C Drei", "D Vier", "E Fünf"}},
        // The joining words hold in their own language only.
        {"und in English", "eng", "Cast", "Ann und Bob", {"Ann und Bob"}},
        {"and in German", "deu", "Darsteller", "Ann and Bob", {"Ann and Bob"}},
        {"a in English", "eng", "Cast", "Jack a Dog", {"Jack a Dog"}},
        {"a word inside a name", "eng", "Cast", "Sandy Anderson", {"Sandy Anderson"}},
        // Brackets and entities are not split.
        {"brackets",
         "deu",
         "Darsteller",
         "Ulrich Tukur (Murot, Kommissar), Eva Löbau",
         {"Ulrich Tukur (Murot, Kommissar)", "Eva Löbau"}},
        {"entity", "eng", "Cast", "Simon & Garfunkel; Cher", {"Simon &amp; Garfunkel", "Cher"}},
        // What is no person is left out.
        {"empty pieces", "eng", "Cast", " , Ann Lee,, ;", {"Ann Lee"}},
        {"and others", "deu", "Darsteller", "A Eins, B Zwei u. a.", {"A Eins", "B Zwei"}},
        {"und andere", "deu", "Darsteller", "A Eins und andere", {"A Eins"}},
        {"others alone", "eng", "Cast", "Ann Lee, others", {"Ann Lee"}},
        {"a další", "ces", "Hrají", "Jiří Macháček a další", {"Jiří Macháček"}},
        {"no letter", "eng", "Cast", "-, 123, ...", {}},
        // One person once per role, also across descriptors.
        {"repeated", "eng", "Cast", "Ann Lee, Ann Lee, Bob", {"Ann Lee", "Bob"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<std::string, std::string>> people;
        for (const std::string& person : c.people)
            people.push_back({"actor", person});
        std::string expected = people.empty() ? "" : credits(people);
        EXPECT_EQ(detailsOf(render(itemsIn(c.language, {item(c.label, c.value)}))), expected);
    }
}

// A person's name holds a letter of its own: the letters of the entities that
// escape "&", "<" and ">" are none. The same for every role of the table, and
// for countries and genres; a name with a letter beside them is kept whole.
TEST(EventItems, MarksAloneAreNoName) {
    struct Case {
        const char* value;
        std::string kept; // as written, or empty for nothing
    };
    const std::vector<Case> cases = {
        {"&", ""},   {"<>", ""},         {"& <> &", ""},           {"&;>", ""},
        {"<&>", ""}, {"A&B", "A&amp;B"}, {"<Bob>", "&lt;Bob&gt;"}, {"&\xC3\xA9", "&amp;\xC3\xA9"},
    };
    for (const detailTables::ItemName& row : detailTables::itemNames) {
        // The kinds that keep no text of the item; a repeat of marks alone
        // gives nothing either.
        if (row.kind == ItemKind::date || row.kind == ItemKind::age ||
            row.kind == ItemKind::episodeNumber)
            continue;
        std::string label(row.name);
        std::string code = broadcastCodes.at(row.language);
        for (const Case& c : cases) {
            if (row.kind == ItemKind::repeat) {
                std::string out = detailsOf(render(itemsIn(code, {item(label, c.value)})));
                EXPECT_EQ(out, c.kept.empty() ? "" : "\t<previously-shown />\n") << c.value;
                continue;
            }
            SCOPED_TRACE(std::string(row.language) + " " + label + ": " + c.value);
            std::string expected;
            if (!c.kept.empty() && isCreditRole(row.kind))
                expected = credits({{roleNames[static_cast<int>(row.kind)], c.kept}});
            else if (!c.kept.empty())
                expected = row.kind == ItemKind::country ? countryOf(row.language, c.kept)
                                                         : categoryOf(row.language, c.kept);
            EXPECT_EQ(detailsOf(render(itemsIn(code, {item(label, c.value)}))), expected);
        }
    }
}

// DVB's own line break (0x8A in the default table) separates people too.
TEST(EventItems, DvbLineBreakSeparatesPeople) {
    Bytes names = concat({bytesOf("Ann Lee"), {0x8A}, bytesOf("Bob Ray")});
    EXPECT_EQ(detailsOf(render(itemsIn("eng", {{bytesOf("Cast"), names}}))),
              credits({{"actor", "Ann Lee"}, {"actor", "Bob Ray"}}));
}

// The roles keep the DTD's order whatever the order of the items, and the items
// of every extended event descriptor of the event count: a name that two
// languages repeat is written once.
TEST(EventItems, CreditsOfTheWholeEvent) {
    Bytes loop = concat({
        itemsIn("deu", {item("Gäste", "Zoe"), item("Musik", "Max Richter"), item("Regie", "Ann"),
                        item("Darsteller", "Bob, Cy")}),
        itemsIn("eng", {item("Director", "Ann"), item("Presenter", "Dee"), item("Writer", "Eve"),
                        item("Commentary", "Fay"), item("Editor", "Gil"), item("Producer", "Hal"),
                        item("Adapted by", "Ida")}),
    });
    EXPECT_EQ(detailsOf(render(loop)), credits({{"director", "Ann"},
                                                {"actor", "Bob"},
                                                {"actor", "Cy"},
                                                {"writer", "Eve"},
                                                {"adapter", "Ida"},
                                                {"producer", "Hal"},
                                                {"composer", "Max Richter"},
                                                {"editor", "Gil"},
                                                {"presenter", "Dee"},
                                                {"commentator", "Fay"},
                                                {"guest", "Zoe"}}));
}

TEST(EventItems, Years) {
    int next = thisYear() + 1;
    struct Case {
        std::string value;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"2019", dateOf(2019)},
        {" 1900 ", dateOf(1900)},
        {std::to_string(next), dateOf(next)},
        {"1899", ""},
        {std::to_string(next + 1), ""},
        {"0000", ""},
        {"19999", ""},
        {"219", ""},
        {"2019a", ""},
        {"2019/2020", ""},
        {"2016, 2017", ""},
        {"(2019)", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(detailsOf(render(itemsIn("deu", {item("Jahr", c.value)}))), c.out);
    }
    // The first year in range counts; one out of range gives way to the next.
    EXPECT_EQ(
        detailsOf(render(itemsIn(
            "deu", {item("Jahr", "1850"), item("Produktionsjahr", "1998"), item("Jahr", "2001")}))),
        dateOf(1998));
}

// Countries and genres are written as they stand (not split), each with the
// item's language; a repeat in the same language is written once.
TEST(EventItems, CountriesAndGenres) {
    Bytes loop = concat({
        itemsIn("deu", {item("Land", "Bosnien und Herzegowina"), item("Genre", "Krimi, Thriller"),
                        item("Land", "Bosnien und Herzegowina")}),
        itemsIn("eng", {item("Country", "Trinidad and Tobago"), item("Genre", "Crime & drama")}),
        itemsIn("ces", {item("Žánr", "zprávy, aktuální publicistika")}),
    });
    EXPECT_EQ(detailsOf(render(loop)), categoryOf("de", "Krimi, Thriller") +
                                           categoryOf("en", "Crime &amp; drama") +
                                           categoryOf("cs", "zprávy, aktuální publicistika") +
                                           countryOf("de", "Bosnien und Herzegowina") +
                                           countryOf("en", "Trinidad and Tobago"));
}

// An item's text that runs past the item area is cut there: its first bytes
// would give a name that is not the broadcaster's. Such an item gives nothing,
// and the items before it still count.
TEST(EventItems, CutTextsGiveNothing) {
    Bytes description = bytesOf("Regie");
    Bytes text = bytesOf("Anna Schmidt");
    // One whole item, then one whose item_length says 12 where 5 bytes remain.
    Bytes items = concat(
        {{3}, bytesOf("Mit"), {3}, bytesOf("Bob"), {5}, description, {12}, bytesOf("Anna ")});
    Bytes body = concat({{0x00}, bytesOf("deu"), {static_cast<uint8_t>(items.size())}, items, {0}});
    EXPECT_EQ(detailsOf(render(descriptor(0x4E, body))), credits({{"actor", "Bob"}}));
    // The same item whole.
    EXPECT_EQ(detailsOf(render(itemsIn("deu", {{description, text}}))),
              credits({{"director", "Anna Schmidt"}}));
}

// ---- episode numbers ----

struct EpisodeCase {
    const char* language;
    std::string text;
    std::string xmltvNs; // empty: no number
    std::string onscreen = "";
    EpisodeSource source = fromSubTitle;
};

std::string xmltvNsOf(const EpisodeNumber& number) {
    auto field = [](uint16_t value, uint16_t total) {
        if (value == 0) return std::string();
        return std::to_string(value - 1) + (total != 0 ? "/" + std::to_string(total) : "");
    };
    if (!hasNumber(number)) return "";
    return field(number.season, 0) + "." + field(number.episode, number.episodeTotal) + "." +
           field(number.part, number.partTotal);
}

void expectEpisodes(const std::vector<EpisodeCase>& cases) {
    for (const EpisodeCase& c : cases) {
        SCOPED_TRACE(std::string(c.language) + ": " + c.text);
        EpisodeNumber number =
            findEpisodeNumber(c.text.data(), c.text.size(), c.language, c.source);
        EXPECT_EQ(xmltvNsOf(number), c.xmltvNs);
    }
}

// Each form with a text that it must match and one that it must not.
TEST(EpisodeNumbers, FormsAndTheTextsTheyMustNotMatch) {
    expectEpisodes({
        // The letter form, in any language.
        {"it", "S3 Ep10 Val d'Orcia", "2.9."},
        {"en", "S01E02", "0.1."},
        {"xyz", "S2 E3/10 - Title", "1.2/10."},
        {"en", "Galaxy S3 E10 review", ""}, // follows a word
        {"en", "S3E10x", ""},               // runs on
        {"en", "S123E4", ""},               // a season of three digits
        {"en", "s01e02", ""},               // the letters are capitals
        {"en", "S1 Episode", ""},           // no episode number
        // A season and an episode word.
        {"fr", "Saison : 1 - Episode : 2 - UNE FEMME", "0.1."},
        {"fr", "Série 2, épisode 3", "1.2."},
        {"en", "Series 2, Episode 3", "1.2."},
        {"en", "Season 2 Episode 3 of 14", "1.2/14."},
        {"de", "Staffel 2, Folge 3", "1.2."},
        {"it", "Stagione 4 - Episodio 12", "3.11."},
        {"es", "Temporada 1, capítulo 7", "0.6."},
        {"nl", "Seizoen 3, aflevering 8", "2.7."},
        {"pl", "Sezon 2, odcinek 5", "1.4."},
        {"sv", "Säsong 2, avsnitt 4", "1.3."},
        {"da", "Sæson 5, afsnit 2", "4.1."},
        {"no", "Sesong 1, episode 6", "0.5."},
        {"fi", "Kausi 3, jakso 9", "2.8."},
        {"cs", "Řada 2, epizoda 4", "1.3."},
        {"fr", "la saison 3, épisode 2", ".1."}, // the season follows a word
        {"fr", "la série 24 heures", ""},        // and series needs an episode
        {"fr", "Ligue 1, Saison 18/19", ""},     // a sports season
        {"de", "Staffel 100, Folge 3", ".2."},   // no season of 100
        // A season and the episode count with its total (French listings).
        {"fr", "Série d'animation. 2007. Saison 2. 22/52.", "1.21/52."},
        {"fr", "Saison 1. (4/9). \"Puzzle macabre\".", "0.3/9."},
        {"fr", "Saison 7. 28. Le quotidien", "6.27."}, // an episode closed by a point
        {"fr", "Saison 7. 28 minutes", "6.."},         // not closed: the season alone
        {"fr", "Saison 2. 2019.", "1.."},              // four digits: a year
        {"fr", "Saison 2. 30/12.", "1.."},             // a total below the count
        // A season alone.
        {"fr", "Documentaire. 2017. Saison 4.", "3.."},
        {"de", "Krimi. Staffel 3", "2.."},
        {"fr", "revient pour une saison 2 inédite", ""}, // follows a word
        {"en", "Series 2", ""},                          // series needs an episode
        {"fr", "Saison 2018", ""},
        {"fr", "Saison 2.5", ""},
        // An episode word alone.
        {"fr", "\"Episode 27\" Dans une villa", ".26."},
        {"fr", "\nEpisode : 3 / 4\nREDIFFUSION", ".2/4."},
        {"de", "Folge 12", ".11."},
        {"de", "Folge 3 von 12: Titel", ".2/12."},
        {"en", "Episode 3 of 14", ".2/14."},
        {"en", "Ep. 7", ".6."},
        {"en", "Ep10", ".9."},
        {"it", "Puntata 5", ".4."},
        {"nl", "afl. 12", ".11."},
        {"sv", "Del 3 av 8", ".2/8."},
        {"de", "in der Folge 3 Tote", ""},  // follows a word
        {"fr", "Suite de l'épisode 2", ""}, // follows an apostrophe
        {"de", "Folge 12.3.2019", ""},      // a date
        {"de", "Folge 20:15", ""},          // a time
        {"de", "Folge 3b", ""},
        {"en", "Episode 12345", ""}, // five digits
        {"en", "Episode 0", ""},
        {"en", "Episode 5/3", ""},  // a total below the number
        {"en", "Episodes 3", ""},   // no such word
        {"de", "Episode 3", ".2."}, // the word of German too
        {"fr", "Folge 3", ""},      // a word of another language
        {"xyz", "Episode 3", ""},   // a language without words
        // An ordinal before its word.
        {"de", "Krimi, 3. Folge", ".2."},
        {"de", "2. Staffel", "1.."},
        {"de", "2019. Folge 3", ".2."},       // the word's own number wins
        {"de", "Die 3. Folge der Reihe", ""}, // follows a word
        {"de", "1000. Folge", ""},            // four digits: more likely a year
        {"fr", "3e saison", "2.."},
        // A part, in titles and sub-titles only.
        {"de", "Der Fall, Teil 2", "..1"},
        {"de", "Teil 1 von 2", "..0/2"},
        {"en", "Doctor Who: Part 2 of 3", "..1/3"},
        {"fr", "1re partie", "..0"},
        {"fr", "2e partie", "..1"},
        {"cs", "Hotel Sacher, díl 1", ".0."},                 // díl counts a series' episodes
        {"cs", "Dvoudílný film. Hotel Sacher, díl 1", "..0"}, // and a film's parts
        {"cs", "6. část", "..5"},
        {"de", "Staffel 2, Folge 3, Teil 1", "1.2.0"},
        {"de", "zum Teil 3 Stunden", ""}, // follows a word
        {"de", "Teil 100", ""},
        {"de", "Teil 3 von 2", ""},
        {"cs", "Largo desolato, 6. část", "", "", fromDescription},
        {"de", "Zweiteiler, Teil 2", "", "", fromDescription},
        // A count with no word says nothing.
        {"fr", "Ma vie dans l'Allemagne d'Hitler (2/2)", ""},
        {"cs", "Bakšiš (4/9). Část DVĚ.", ""},
        {"fr", "Documentaire. 2012. 2/10.", ""},
        {"en", "Top 10 of 2019", ""},
        // The first phrase counts.
        {"de", "Folge 3. Folge 4", ".2."},
        {"de", "Staffel 2. Folge 9", "1.8."},
        // The number sign of French listings, in a bracket.
        {"fr", "Saison 2. (n°9)", "1.8."},
        {"fr", "Les experts (n°132)", ".131."},
        {"fr", "Chanel n°5", ""}, // in no bracket
        {"fr", "(n°5 et 6)", ""}, // not alone in it
        {"fr", "Les Simpson (Ep. 5)", ".4."},
        {"fr", "Les Simpson, rep. 5", ""},
        // Italian ordinals with an apostrophe, and the episode after them.
        {"it", "6' Stagione Ep.11 - Il pluri-premiato chef", "5.10."},
        {"it", "6' Stagione", "5.."},
        {"it", "dopo 6' di gioco", ""},
        // A season or part right after the series' name, in titles only.
        {"fr", "Les aventures de Sherlock Holmes Saison 1. (25/26)", "0.24/26."},
        {"cs", "Otázky Václava Moravce 2. část", "..1"},
        {"cs", "Otázky Václava Moravce 2. část dne", ""}, // not at the end
        {"fr", "Sherlock Holmes saison 1", ""},           // a small letter
        {"fr", "Les aventures de Sherlock Holmes Saison 1", "", "", fromDescription},
        // Czech "díl".
        {"cs", "12. díl", ".11."},
        {"cs", "díl 12/20", ".11/20."},
        {"cs", "Hrdinové, 2. díl", ".1."},
        {"cs", "v dalším díle 3 hosté", ""},
        {"cs", "Dvoudílný film o válce, díl 1", "..0"},
        // A Czech short text that opens with the episode's count.
        {"cs", "2/16 Komisař Rath vyšetřuje", ".1/16."},
        {"cs", "16/2 Komisař", ""},           // the total below the number
        {"cs", "2/16 kusů", ""},              // no capital after it
        {"cs", "Vyšetřuje 2/16 Komisař", ""}, // not at the start
        {"cs", "2/16 Komisař", "", "", fromDescription},
        {"fr", "2/16 Komisař", ""}, // not a form of French
    });
}

// The xmltv_ns lines of a document.
std::string xmltvNsLines(const std::string& out) {
    std::string lines;
    static const std::regex line("\t<episode-num system=\"xmltv_ns\">[^<]*</episode-num>\n");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator();
         ++it)
        lines += it->str();
    return lines;
}

// A part of a sports event ("1re partie" of a match) is a half of it: no
// episode-num; its season and episode stay.
TEST(EpisodeNumbers, NoPartOfASportsEvent) {
    Bytes sports = descriptor(0x54, {0x40, 0x00});
    Bytes film = descriptor(0x54, {0x10, 0x00});
    std::string part = "\t<episode-num system=\"xmltv_ns\">..0</episode-num>\n";
    EXPECT_EQ(xmltvNsLines(render(
                  concat({shortEvent("fra", bytesOf("Biathlon"), bytesOf("1re partie")), sports}))),
              "");
    EXPECT_EQ(xmltvNsLines(render(
                  concat({shortEvent("fra", bytesOf("Film"), bytesOf("1re partie")), film}))),
              part);
    EXPECT_EQ(xmltvNsLines(render(concat(
                  {shortEvent("fra", bytesOf("Ligue"), bytesOf("Saison 2, episode 3, 1re partie")),
                   sports}))),
              "\t<episode-num system=\"xmltv_ns\">1.2.</episode-num>\n");
}

// Kodi's and Jellyfin's forms: S02E03 on screen, zero-based xmltv_ns with the
// total where given.
TEST(EpisodeNumbers, TheWrittenForms) {
    struct Case {
        const char* subTitle;
        std::string out;
    };
    const Case cases[] = {
        {"Staffel 2, Folge 3", "\t<episode-num system=\"xmltv_ns\">1.2.</episode-num>\n"
                               "\t<episode-num system=\"onscreen\">S02E03</episode-num>\n"},
        {"Staffel 2, Folge 3 von 14", "\t<episode-num system=\"xmltv_ns\">1.2/14.</episode-num>\n"
                                      "\t<episode-num system=\"onscreen\">S02E03</episode-num>\n"},
        {"Folge 123", "\t<episode-num system=\"xmltv_ns\">.122.</episode-num>\n"
                      "\t<episode-num system=\"onscreen\">E123</episode-num>\n"},
        {"Staffel 12, Folge 10", "\t<episode-num system=\"xmltv_ns\">11.9.</episode-num>\n"
                                 "\t<episode-num system=\"onscreen\">S12E10</episode-num>\n"},
        // No episode: xmltv_ns alone.
        {"Staffel 3", "\t<episode-num system=\"xmltv_ns\">2..</episode-num>\n"},
        {"Teil 2 von 2", "\t<episode-num system=\"xmltv_ns\">..1/2</episode-num>\n"},
        {"Der Fall (2/2)", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subTitle);
        std::string out = render(shortEvent("deu", bytesOf("Tatort"), bytesOf(c.subTitle)));
        std::string episodes = std::regex_replace(out, std::regex("\t<(sub-)?title[^\n]*\n"), "");
        EXPECT_EQ(episodes, c.out);
    }
}

std::string episodeLines(const std::string& out) {
    std::string lines;
    static const std::regex line("\t<episode-num system=\"xmltv_ns\">[^<]*</episode-num>\n");
    for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it)
        lines += it->str();
    return lines;
}

std::string xmltvNsLine(const std::string& value) {
    return "\t<episode-num system=\"xmltv_ns\">" + value + "</episode-num>\n";
}

// The sub-title first, then the title, then the descriptions; a text cut at
// its descriptor's end is not looked at; a description is read as a whole,
// across its descriptors.
TEST(EpisodeNumbers, WhereTheyAreLookedFor) {
    struct Case {
        const char* name;
        Bytes loop;
        std::string xmltvNs; // empty: none
    };
    Bytes cutTitle = {0x4D, 11, 'd', 'e', 'u', 9, 'F', 'o', 'l', 'g', 'e', ' ', '1'};
    const std::vector<Case> cases = {
        {"sub-title before title",
         concat({shortEvent("deu", bytesOf("Folge 9"), bytesOf("Folge 3"))}), ".2."},
        {"title when the sub-title has none",
         concat({shortEvent("deu", bytesOf("Folge 9"), bytesOf("Der Fall"))}), ".8."},
        {"sub-title of a second language",
         concat({shortEvent("deu", bytesOf("Tatort"), bytesOf("Der Fall")),
                 shortEvent("eng", bytesOf("Crime Scene"), bytesOf("Episode 4"))}),
         ".3."},
        {"description last",
         concat({shortEvent("deu", bytesOf("Tatort"), bytesOf("Der Fall")),
                 extendedEvent(0, 0, "deu", {}, bytesOf("Staffel 2, Folge 5. Ein Mord."))}),
         "1.4."},
        {"title before description",
         concat({extendedEvent(0, 0, "deu", {}, bytesOf("Folge 5")),
                 shortEvent("deu", bytesOf("Folge 6"), {})}),
         ".5."},
        {"a description across two descriptors",
         concat({shortEvent("deu", bytesOf("Tatort"), {}),
                 extendedEvent(0, 1, "deu", {}, bytesOf("Ein Krimi. Fol")),
                 extendedEvent(1, 1, "deu", {}, bytesOf("ge 12: Der Fall"))}),
         ".11."},
        // The text the numbers are looked for in is the one written: a character cut
        // at a descriptor's end is whole again, and a continuation without a
        // selector is read in the table of the sequence's first descriptor.
        {"a character cut at a descriptor's end",
         concat({shortEvent("fra", bytesOf("Le Bureau"), {}),
                 extendedEvent(0, 1, "fra", {}, bytesOf("\x15S\xC3\xA9rie 2, \xC3")),
                 extendedEvent(1, 1, "fra", {}, bytesOf("\x15\xA9pisode 3"))}),
         "1.2."},
        {"a continuation in the first descriptor's table",
         concat({shortEvent("fra", bytesOf("Le Bureau"), {}),
                 extendedEvent(0, 1, "fra", {}, concat({{0x10, 0x00, 0x01}, bytesOf("Un film. ")})),
                 extendedEvent(1, 1, "fra", {}, bytesOf("\xE9pisode 3"))}),
         ".2."},
        {"the second description",
         concat({shortEvent("deu", bytesOf("Tatort"), {}),
                 extendedEvent(0, 0, "deu", {}, bytesOf("Ein Krimi.")),
                 extendedEvent(0, 0, "eng", {}, bytesOf("Episode 7."))}),
         ".6."},
        {"a part in the description is passed over",
         concat({shortEvent("deu", bytesOf("Tatort"), {}),
                 extendedEvent(0, 0, "deu", {}, bytesOf("Teil 2. Folge 4."))}),
         ".3."},
        {"items are no description text",
         concat({shortEvent("deu", bytesOf("Tatort"), {}),
                 extendedEvent(0, 0, "deu", {{bytesOf("Folge"), bytesOf("12")}}, {})}),
         ""},
        {"a cut title", concat({cutTitle}), ""},
        {"a cut description",
         concat(
             {shortEvent("deu", bytesOf("Tatort"), {}),
              Bytes{0x4E, 14, 0x00, 'd', 'e', 'u', 0, 20, 'F', 'o', 'l', 'g', 'e', ' ', '1', '2'}}),
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = render(c.loop);
        EXPECT_EQ(episodeLines(out), c.xmltvNs.empty() ? "" : xmltvNsLine(c.xmltvNs)) << out;
    }
}

// The texts are converted once: the messages of a conversion come once, and the
// description is written as before.
TEST(EpisodeNumbers, TextsAreConvertedOnce) {
    Bytes loop = concat({shortEvent("deu", bytesOf("Tatort\x07"), bytesOf("Folge 3\x07")),
                         extendedEvent(0, 0, "deu", {{bytesOf("Regie\x07"), bytesOf("Ann")}},
                                       bytesOf("Text\x07"))});
    CapturedOutput got = renderLoop(loop);
    EXPECT_EQ(got.err, "Forbidden char 07\nForbidden char 07\nForbidden char 07\n"
                       "Forbidden char 07\n");
    EXPECT_EQ(got.out, "\t<title lang=\"de\">Tatort</title>\n"
                       "\t<sub-title lang=\"de\">Folge 3</sub-title>\n"
                       "\t<desc lang=\"de\">Regie: Ann; Text</desc>\n"
                       "\t<credits>\n\t\t<director>Ann</director>\n\t</credits>\n"
                       "\t<episode-num system=\"xmltv_ns\">.2.</episode-num>\n"
                       "\t<episode-num system=\"onscreen\">E03</episode-num>\n");
}

// ---- the order of the elements ----

// Every element nightjar writes, in the order of the XMLTV DTD's programme
// content model.
TEST(EventDetails, EveryElementInTheDtdOrder) {
    Bytes loop = concat({
        ratingDescriptor({{"DEU", 0x09}}),
        descriptor(0x76, cridEntry(0x31, bytesOf("/item"))),
        componentDescriptor(0x3, 0x10, "deu"),
        componentDescriptor(0x2, 0x03, "deu"),
        componentDescriptor(0x1, 0x03, "deu"),
        contentDescriptor({{0x10, 0x00}}),
        itemsIn("deu", {item("Land", "Deutschland"), item("Genre", "Krimi"), item("Jahr", "2019"),
                        item("Darsteller", "Bob"), item("Regie", "Ann")}),
        shortEvent("deu", bytesOf("Tatort"), bytesOf("Staffel 2, Folge 3")),
    });
    std::string out = render(loop);
    static const std::regex tag("\n\t<([a-z-]+)");
    std::vector<std::string> order;
    std::string text = "\n" + out;
    for (std::sregex_iterator it(text.begin(), text.end(), tag), end; it != end; ++it)
        order.push_back((*it)[1].str());
    // crid is nightjar's own: it stands with video, in the loop's order.
    const std::vector<std::string> expected = {
        "title",    "sub-title", "desc",      "credits",     "date",        "category",
        "category", "language",  "country",   "episode-num", "episode-num", "crid",
        "video",    "audio",     "subtitles", "rating",
    };
    EXPECT_EQ(order, expected) << out;
}

} // namespace
