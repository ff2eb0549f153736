// SPDX-License-Identifier: GPL-2.0-or-later
// The details written from the free text of a programme: credits, years and
// countries in the labelled forms of each language (each form with a text it
// must not match), the items' part in them, the repeat and age items, the
// short text's place, and texts sent without their table byte.
#include "descriptors/descriptors.h"
#include "details/event_details.h"
#include "driver/run_state.h"
#include "helpers/capture.h"
#include "helpers/fixtures.h"
#include "helpers/test_run.h"
#include "text/dvb_text.h"

#include <chrono>
#include <gtest/gtest.h>
#include <regex>

namespace {

Bytes utf8(const std::string& text) {
    return concat({{0x15}, bytesOf(text)});
}

std::string renderWith(const Bytes& loop, ShortTextChoice choice = ShortTextChoice::subTitle,
                       time_t start = 0) {
    RunState& run = freshRun();
    EventRender render{run.document.out, run.texts};
    render.shortText = choice;
    render.start = start;
    return captureRun([&] {
               renderEventDescriptors(render, loop.data(), static_cast<int32_t>(loop.size()));
           })
        .out;
}

// The elements written from the details: credits, date and country.
std::string detailsOf(const std::string& out) {
    static const std::regex kept("\t(<credits>|</credits>|\t<[a-z]+>|<date>|<country)[^\n]*\n");
    std::string lines;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), kept); it != std::sregex_iterator();
         ++it)
        lines += it->str();
    return lines;
}

// A description in UTF-8 in the language.
Bytes described(const std::string& lang, const std::string& text) {
    return extendedEvent(0, 0, lang, {}, utf8(text));
}

struct TextCase {
    const char* lang; // broadcast code
    std::string text;
    std::string details; // the lines expected; empty: nothing
};

std::string people(const std::string& role, const std::vector<std::string>& names) {
    std::string out = "\t<credits>\n";
    for (const std::string& name : names)
        out += "\t\t<" + role + ">" + name + "</" + role + ">\n";
    return out + "\t</credits>\n";
}

std::string year(int value) {
    return "\t<date>" + std::to_string(value) + "</date>\n";
}

std::string country(const std::string& lang, const std::string& name) {
    return "\t<country lang=\"" + lang + "\">" + name + "</country>\n";
}

void expectTexts(const std::vector<TextCase>& cases) {
    for (const TextCase& c : cases) {
        SCOPED_TRACE(std::string(c.lang) + ": " + c.text);
        EXPECT_EQ(detailsOf(renderWith(described(c.lang, c.text))), c.details);
    }
}

// Each form of each language with a text from the recordings and one that
// it must not match.
TEST(TextDetails, CzechForms) {
    expectTexts({
        {"ces", "Režie: Tom Tykwer, Henk Handloegten a Achim von Borries.",
         people("director", {"Tom Tykwer", "Henk Handloegten", "Achim von Borries"})},
        {"ces", "Scénář J. Knitlová. Kamera D. Ployhar.", people("writer", {"J. Knitlová"})},
        {"ces", "Hrají: K. Russell, W. Brimley, T. K. Carter a další.",
         people("actor", {"K. Russell", "W. Brimley", "T. K. Carter"})},
        {"ces", "Moderuje Iveta Demeterová.", people("presenter", {"Iveta Demeterová"})},
        {"ces", "Účinkují: Dagmar Pistorová, Marek Vašut.",
         people("actor", {"Dagmar Pistorová", "Marek Vašut"})},
        {"ces", "Výpravný německý seriál (2017).", year(2017)},
        {"ces", "Natočeno v roce 2018 (10 min).", year(2018)},
        // Must not match: a label that follows a word, a list with something
        // that is no name in it, a lone initial, a year beside no genre word.
        {"ces", "Pořad připravil a režie se ujal Jan Tůma.", ""},
        {"ces", "Hrají Karel Dohnal a Pražský komorní orchestr.", ""},
        {"ces", "Hrají: V.", ""},
        {"ces", "Režii má Josef Melč (1/2).", ""},
        {"ces", "jako ve filmu Pelíšky (1999) se smějí.", ""},
        {"ces", "Vídeňská verze z roku 1767.", ""},
    });
}

TEST(TextDetails, FrenchForms) {
    expectTexts({
        {"fra", "Documentaire de Jérôme Prieur (France, 2016, 53mn) À travers un montage.",
         people("director", {"Jérôme Prieur"}) + year(2016) + country("fr", "France")},
        {"fra", "Film d'Eric Rohmer (France, 1996, 1h50mn) En vacances à Dinard.",
         people("director", {"Eric Rohmer"}) + year(1996) + country("fr", "France")},
        {"fra", "Documentaire de Min Yong-Eung (Corée du Sud, 2011, 52mn)",
         people("director", {"Min Yong-Eung"}) + year(2011) + country("fr", "Corée du Sud")},
        {"fra", "Magazine de la santé présenté par Marina Carrère d'Encausse, Philippe Charlier.",
         people("presenter", {"Marina Carrère d'Encausse", "Philippe Charlier"})},
        {"fra", "Documentaire britannique réalisé par Arif Nurmohamed, Helen Quinn en 2013 (3/4).",
         people("director", {"Arif Nurmohamed", "Helen Quinn"}) + year(2013)},
        {"fra", "Fiction. Avec Jessica Perrin, Sébastien Barat.",
         people("actor", {"Jessica Perrin", "Sébastien Barat"})},
        {"fra", "HD. Présenté par Jean-Pierre Pernaut.",
         people("presenter", {"Jean-Pierre Pernaut"})},
        {"fra", "Série policière. 2012. Saison 15.", year(2012)},
        {"fra", "Journal (2019, 10mn) La rédaction franco-allemande.", year(2019)},
        // Must not match.
        {"fra", "Du lundi au vendredi, qui discute avec Claire Chazal des livres.", ""},
        {"fra", "Éric Rohmer réalise un marivaudage breton, avec le ténébreux Melvil Poupaud.", ""},
        {"fra", "Série de Noël (2018).", ""},
        {"fra", "Ils partent. 2012. Le retour.", ""},
        {"fra", "Le réalisateur a pu prendre des images inédites en 2012.", ""},
        {"fra", "Magazine de la santé présenté par la rédaction.", ""},
        {"fra", "Rendez-vous à Paris (Paris, 2016).", ""},
    });
}

TEST(TextDetails, ItalianGermanAndEnglishForms) {
    expectTexts({
        {"ita", "Cod. 141168 - (2015) di Craig Zobel. Con Margot Robbie, Chris Pine. Dal romanzo.",
         people("director", {"Craig Zobel"}).substr(0, 0) +
             "\t<credits>\n\t\t<director>Craig Zobel</director>\n\t\t<actor>Margot "
             "Robbie</actor>\n\t\t<actor>Chris Pine</actor>\n\t</credits>\n" +
             year(2015)},
        {"ita", "Regia di Paolo Sorrentino.", people("director", {"Paolo Sorrentino"})},
        {"ita", "Torneo di Tolosa. Telecronaca di Flavio Tranquillo e Davide Pessina.",
         people("commentator", {"Flavio Tranquillo", "Davide Pessina"})},
        {"ita", "Conduce Carlo Conti.", people("presenter", {"Carlo Conti"})},
        {"ita", "Un dramma apocalittico con Margot Robbie e Chris Pine.", ""},
        {"ita", "Il torneo di Tolosa (2015).", ""},
        {"deu", "Regie: Dominik Graf. Mit Ulrich Tukur, Barbara Auer.",
         "\t<credits>\n\t\t<director>Dominik Graf</director>\n\t\t<actor>Ulrich "
         "Tukur</actor>\n\t\t<actor>Barbara Auer</actor>\n\t</credits>\n"},
        {"deu", "Er spricht mit Anna Schmidt über das Wetter.", ""},
        {"eng", "Directed by Steven Spielberg. Starring Tom Hanks.",
         "\t<credits>\n\t\t<director>Steven Spielberg</director>\n\t\t<actor>Tom "
         "Hanks</actor>\n\t</credits>\n"},
        {"eng", "A film starring nobody in particular.", ""},
    });
}

// What an item gave wins: a role, the date and the countries of the items
// are not taken again from the text; the other roles still are.
TEST(TextDetails, ItemsWin) {
    Bytes loop =
        extendedEvent(0, 0, "fra",
                      {{utf8("Réalisateur"), utf8("Anne Fontaine")},
                       {utf8("Année"), utf8("2015")},
                       {utf8("Pays"), utf8("Belgique")}},
                      utf8("Film de Jean Dupont (France, 2016, 90mn). Avec Lou de Laâge."));
    EXPECT_EQ(detailsOf(renderWith(loop)),
              "\t<credits>\n\t\t<director>Anne Fontaine</director>\n\t\t<actor>Lou de "
              "Laâge</actor>\n\t</credits>\n" +
                  year(2015) + country("fr", "Belgique"));
}

// Some broadcasters cut the short text inside a list, and go on with it in
// the description.
TEST(TextDetails, AListCutAtTheShortTextsEnd) {
    Bytes loop = concat({shortEvent("ces", utf8("Babylon Berlín"),
                                    utf8("2/16 Výpravný německý seriál (2017). Hrají: V.")),
                         described("ces", "Bruch, P. Kurth a další. Režie: Tom Tykwer.")});
    EXPECT_EQ(detailsOf(renderWith(loop)),
              "\t<credits>\n\t\t<director>Tom Tykwer</director>\n\t\t<actor>V. "
              "Bruch</actor>\n\t\t<actor>P. Kurth</actor>\n\t</credits>\n" +
                  year(2017));
}

// The time grows with the text's length: 4 KB of labels and digits.
TEST(TextDetails, ALongTextOfLabelsAndDigits) {
    std::string text;
    while (text.size() < 4000)
        text += "Režie: Hrají: Moderuje (2017) 12/16 díl 3. ";
    EventDetails details;
    memcpy(details.descriptionRoom, text.data(), text.size());
    details.descriptions[0] = {"cs", 0, static_cast<uint16_t>(text.size()), true};
    details.descriptionCount = 1;
    auto started = std::chrono::steady_clock::now();
    for (int round = 0; round < 20; ++round) {
        details.itemCount = 0;
        details.itemRoomUsed = 0;
        gatherTextDetails(details);
        findEpisodeNumber(text.data(), text.size(), "cs", fromDescription);
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_LT(seconds, 2.0); // quadratic matching would take minutes
    EXPECT_EQ(details.itemCount, 0);
}

// ---- items ----

constexpr time_t january20of2019 = 1547942400; // 2019-01-20 00:00 UTC

std::string shownLines(const std::string& out) {
    static const std::regex shown("\t<previously-shown[^\n]*\n");
    std::smatch found;
    return std::regex_search(out, found, shown) ? found.str() : "";
}

// A repeat item dated before the programme dates its previously-shown; one
// that lists the repeats still to come (Czech television) gives none.
TEST(TextDetails, RepeatItems) {
    struct Case {
        std::string text;
        std::string line;
    };
    const Case cases[] = {
        {"ČT2 23.1. 0:20", ""},
        {"ČT24 20.1. 19:46, ČT sport 21.1. 2:15", ""},
        {"ČT2 12.1. 20:05, ČT2 15.1. 9:30", "\t<previously-shown start=\"201901150930\" />\n"},
        {"ČT2 12.1.2018", "\t<previously-shown start=\"201801120000\" />\n"},
        {"ano", "\t<previously-shown />\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Bytes loop = extendedEvent(0, 0, "ces", {{utf8("Repríza"), utf8(c.text)}}, {});
        EXPECT_EQ(shownLines(renderWith(loop, ShortTextChoice::subTitle, january20of2019)), c.line);
    }
}

std::string ratingLines(const std::string& out) {
    std::string lines;
    static const std::regex rating("\t<rating[^\n]*\n\t\t<value>[^\n]*\n\t</rating>\n");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), rating);
         it != std::sregex_iterator(); ++it)
        lines += it->str();
    return lines;
}

// An age item gives a rating only where no parental rating descriptor did.
TEST(TextDetails, AgeItems) {
    Bytes age = extendedEvent(0, 0, "ces", {{utf8("Věk"), utf8("15+")}}, {});
    Bytes rating = descriptor(0x55, concat({bytesOf("CZE"), {0x09}}));
    auto line = [](int value) {
        return "\t<rating system=\"dvb\">\n\t\t<value>" + std::to_string(value) +
               "</value>\n\t</rating>\n";
    };
    EXPECT_EQ(ratingLines(renderWith(age)), line(15));
    EXPECT_EQ(ratingLines(renderWith(concat({age, rating}))), line(12));
    EXPECT_EQ(ratingLines(renderWith(extendedEvent(0, 0, "ces", {{utf8("Věk"), utf8("0+")}}, {}))),
              "");
}

// ---- the short text's place ----

TEST(TextDetails, ShortTextPlace) {
    std::string synopsis = "Un jour, la femme de ménage disparaît. Adeline garde son fils.";
    std::string title = "Saison : 1 - Episode : 2 - UNE FEMME CHASSE L'AUTRE";
    auto loop = [](const std::string& text) {
        return concat({shortEvent("fra", utf8("Titre"), utf8(text)), described("fra", "Suite.")});
    };
    auto subTitle = [](const std::string& text) {
        return "\t<sub-title lang=\"fr\">" + text + "</sub-title>\n";
    };
    auto desc = [](const std::string& text) { return "\t<desc lang=\"fr\">" + text + "</desc>\n"; };
    std::string head = "\t<title lang=\"fr\">Titre</title>\n";
    auto upToCredits = [](const std::string& out) { return out.substr(0, out.find("\t<episode")); };
    EXPECT_EQ(upToCredits(renderWith(loop(synopsis))), head + subTitle(synopsis) + desc("Suite."));
    EXPECT_EQ(upToCredits(renderWith(loop(synopsis), ShortTextChoice::automatic)),
              head + desc(synopsis) + desc("Suite."));
    EXPECT_EQ(upToCredits(renderWith(loop(title), ShortTextChoice::automatic)),
              head + subTitle(title) + desc("Suite."));
    EXPECT_EQ(upToCredits(renderWith(loop(title), ShortTextChoice::description)),
              head + desc(title) + desc("Suite."));
    // Over 80 characters, no sentence end.
    std::string longOne(81, 'a');
    EXPECT_EQ(upToCredits(renderWith(loop(longOne), ShortTextChoice::automatic)),
              head + desc(longOne) + desc("Suite."));
    // A sentence end within the last 10 characters does not count.
    EXPECT_EQ(upToCredits(renderWith(loop("Le Dernier. Vol 2"), ShortTextChoice::automatic)),
              head + subTitle("Le Dernier. Vol 2") + desc("Suite."));
}

// ---- texts without a table byte ----

std::string convert(const Bytes& text, const char* language, bool guess = true) {
    RunState& run = freshRun();
    run.texts.guessLatinTexts = guess;
    XmlText converted = convertEventText(run.texts, text.data(), static_cast<uint32_t>(text.size()),
                                         reinterpret_cast<const uint8_t*>(language));
    return std::string(converted.text, converted.length);
}

TEST(TextDetails, UndeclaredLatinTexts) {
    Bytes annee = {'A', 'n', 'n', 0xE9, 'e'};
    Bytes realisateur = bytesOf("R\xE9"
                                "alisateur");
    EXPECT_EQ(convert(annee, "fra"), "Année");
    EXPECT_EQ(convert(realisateur, "fre"), "Réalisateur");
    EXPECT_EQ(convert(bytesOf("Gr\xFC\xDF"
                              "e"),
                      "ger"),
              "Grüße");
    EXPECT_EQ(convert(bytesOf("K\xFC\xE7\xFC"
                              "k"),
                      "tur"),
              "Küçük");
    // A true ISO 6937 text keeps its table: 0xC2 e is é.
    EXPECT_EQ(convert(bytesOf("Ann\xC2"
                              "ee"),
                      "fra"),
              "Année");
    // A letter with its accent in ISO 6937 stays, whatever the language.
    EXPECT_EQ(convert(bytesOf("Live from M\xC8"
                              "unchen"),
                      "eng"),
              "Live from München");
    // A Norwegian ø (0xF9 in ISO 6937) is a letter of Norwegian.
    EXPECT_EQ(convert(bytesOf("Sm\xF9rbr\xF9"
                              "d"),
                      "nor"),
              "Smørbrød");
    // The same bytes in a language whose letters they are not both ways, and
    // with guessing off (-e), read as ISO 6937.
    EXPECT_EQ(convert(annee, "fra", false), "AnnØe");
    EXPECT_EQ(convert(annee, "xyz"), "AnnØe");
    EXPECT_EQ(convert(bytesOf("Plain text"), "fra"), "Plain text");
}

} // namespace
