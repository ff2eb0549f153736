// SPDX-License-Identifier: GPL-2.0-or-later
// Real broadcast recordings through the real binary: each document is
// well-formed and valid XMLTV (apart from crid), writes the programmes that a
// reading of the stream of its own expects, and decodes the texts right.
#include "helpers/fixtures.h"
#include "helpers/run_nightjar.h"
#include "helpers/xml_check.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <regex>
#include <set>

namespace {

const std::string capturesDir = NIGHTJAR_SOURCE_DIR "/tests/data/captures";

std::vector<std::string> captureFiles() {
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(capturesDir, error))
        if (entry.path().extension() == ".eit") files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    return files;
}

#define SKIP_WITHOUT_CAPTURES()                                                                    \
    if (captureFiles().empty()) GTEST_SKIP() << "no recordings in " << capturesDir << ""

// ---- an independent reading of a section stream ----

uint16_t u16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

struct StreamReading {
    std::map<int, int> programmesPerService; // what a run with -d writes
    int programmes = 0;
    std::set<std::pair<int, int>> titledEvents; // every (service, event) with a title
};

bool allOnes(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (bytes[i] != 0xFF) return false;
    return true;
}

// What the run writes with -d and the default settings: sections with a sound
// CRC and a table_id of 0x4E to 0x6F, events in order. Each pair keeps the
// table_id and version_number it was last taken with. A pair known from
// another table, or with an older version (modulo 32), is passed over; a newer
// version is an update, passed over too; the same table and version ends the
// walk of the section, as does an event past the section's end. A new pair is
// written when its loop holds a title and its start is defined.
StreamReading readStream(const Bytes& stream) {
    StreamReading reading;
    std::map<std::pair<int, int>, std::pair<int, int>> records; // table_id, version
    size_t at = 0;
    while (at + 3 <= stream.size()) {
        const uint8_t* section = stream.data() + at;
        size_t total = 3 + (((section[1] & 0x0F) << 8) | section[2]);
        if (at + total > stream.size()) break;
        at += total;
        if (fixtureCrc32(section, total) != 0 || total <= 18) continue;
        int table = section[0];
        if (table < 0x4E || table > 0x6F) continue;
        int service = u16(section + 3);
        int version = (section[5] >> 1) & 0x1F;
        size_t end = total - 4;
        for (size_t event = 14; event + 12 <= end;) {
            const uint8_t* e = section + event;
            size_t loopLength = ((e[10] & 0x0F) << 8) | e[11];
            if (event + 12 + loopLength > end) break;
            if (loopHasTitle(e + 12, loopLength)) reading.titledEvents.insert({service, u16(e)});
            event += 12 + loopLength;
        }
        for (size_t event = 14; event + 12 <= end;) {
            const uint8_t* e = section + event;
            size_t loopLength = ((e[10] & 0x0F) << 8) | e[11];
            if (event + 12 + loopLength > end) break;
            event += 12 + loopLength;
            std::pair<int, int> key{service, u16(e)};
            auto known = records.find(key);
            if (known != records.end()) {
                if (known->second.first != table) continue;
                int ahead = (version - known->second.second + 32) % 32;
                if (ahead == 0) break;
                if (ahead < 16) known->second.second = version;
                continue;
            }
            records[key] = {table, version};
            if (allOnes(e + 2, 5) || !loopHasTitle(e + 12, loopLength)) continue;
            reading.programmesPerService[service] += 1;
            reading.programmes += 1;
        }
    }
    return reading;
}

std::map<int, int> programmesPerService(const std::string& document) {
    static const std::regex tag("<programme channel=\"([0-9]+)\\.dvb\\.guide\" ");
    std::map<int, int> counts;
    for (std::sregex_iterator it(document.begin(), document.end(), tag), end; it != end; ++it)
        counts[std::stoi((*it)[1].str())] += 1;
    return counts;
}

// The identifiers of the channel elements.
std::set<std::string> channelIds(const std::string& document) {
    static const std::regex tag("<channel id=\"([^\"]+)\">");
    std::set<std::string> ids;
    for (std::sregex_iterator it(document.begin(), document.end(), tag), end; it != end; ++it)
        ids.insert((*it)[1].str());
    return ids;
}

RunResult runCapture(const std::string& path) {
    RunOptions options;
    options.args = {"-d", "-s", "-i", path};
    return runNightjar(options);
}

const char* const noChannelList = "No [cst]zap channels.conf to produce channel info\n";

TEST(Captures, ProgrammesMatchTheStream) {
    SKIP_WITHOUT_CAPTURES();
    for (const std::string& path : captureFiles()) {
        SCOPED_TRACE(path);
        StreamReading expected = readStream(bytesOf(readFile(path)));
        RunResult run = runCapture(path);
        EXPECT_EQ(run.status, 0);
        // Only the missing channel list is reported: every text converts.
        EXPECT_EQ(run.err, noChannelList);
        EXPECT_EQ(programmesPerService(run.out), expected.programmesPerService);
        std::cout << "[ capture  ] " << std::filesystem::path(path).filename().string() << ": "
                  << expected.programmes << " programmes written, " << expected.titledEvents.size()
                  << " events with a title in the stream\n";
        EXPECT_GT(expected.programmes, 0);
        EXPECT_LE(static_cast<size_t>(expected.programmes), expected.titledEvents.size());
    }
}

// Two independent decoders find 346 distinct events with a title in the French
// recording and 573 in the Czech one; with -d every one of them is written.
TEST(Captures, EveryEventWithATitleIsWritten) {
    SKIP_WITHOUT_CAPTURES();
    struct Case {
        const char* file;
        int programmes;
    };
    for (const Case& c : {Case{"fr-dttv-2019.eit", 346}, Case{"cz-dttv-2019.eit", 573}}) {
        std::string path = capturesDir + "/" + c.file;
        if (!std::filesystem::exists(path)) continue;
        SCOPED_TRACE(c.file);
        RunResult run = runCapture(path);
        int written = 0;
        for (const auto& [service, count] : programmesPerService(run.out))
            written += count;
        EXPECT_EQ(written, c.programmes);
        EXPECT_EQ(readStream(bytesOf(readFile(path))).titledEvents.size(),
                  static_cast<size_t>(c.programmes));
    }
}

// The recorded transport stream carries the same sections as the section
// stream: the same document, byte for byte.
TEST(Captures, TheRecordingGivesTheSameProgrammes) {
    std::string eit = capturesDir + "/fr-dttv-2019.eit";
    std::string ts = capturesDir + "/fr-dttv-2019.ts";
    if (!std::filesystem::exists(eit) || !std::filesystem::exists(ts))
        GTEST_SKIP() << "fr-dttv-2019.eit and .ts are not in " << capturesDir;
    RunResult fromSections = runCapture(eit);
    RunResult fromRecording = runCapture(ts);
    EXPECT_EQ(fromRecording.status, 0);
    EXPECT_EQ(programmesPerService(fromRecording.out), programmesPerService(fromSections.out));
    // The recording also carries the SDT, which names the channels that the
    // section stream names by their service_id, and orders them (the actual
    // transport stream's first): the same channels, and of each channel the
    // same programmes, which follow the channels in the order of their
    // elements.
    EXPECT_EQ(channelIds(fromRecording.out), channelIds(fromSections.out));
    EXPECT_EQ(channelIds(fromSections.out).size(), 31u);
    EXPECT_EQ(programmesByChannel(fromRecording.out), programmesByChannel(fromSections.out));
    EXPECT_EQ(programmeChannelOrder(fromRecording.out), channelElementOrder(fromRecording.out));
    EXPECT_EQ(programmeChannelOrder(fromSections.out), channelElementOrder(fromSections.out));
}

TEST(Captures, DocumentsAreValidXmltv) {
    SKIP_WITHOUT_CAPTURES();
    if (!haveXmllint()) GTEST_SKIP() << "xmllint is not installed";
    for (const std::string& path : captureFiles()) {
        SCOPED_TRACE(path);
        RunResult run = runCapture(path);
        XmlCheck wellFormed = checkWellFormed(run.out);
        EXPECT_EQ(wellFormed.status, 0) << wellFormed.messages.substr(0, 2000);
        if (!haveXmltvDtd()) continue;
        // Every subtitles element stands before every rating, as the DTD wants.
        int moved = 0;
        withRatingsLast(run.out, moved);
        EXPECT_EQ(moved, 0);
        XmlCheck valid = checkValidWithoutCrids(run.out);
        EXPECT_EQ(valid.status, 0) << valid.messages.substr(0, 2000);
    }
}

// The details of the recordings' items and texts: the Czech broadcaster's
// genre items (Žánr) give categories in Czech, and the French and Italian
// titles, sub-titles and descriptions give episode numbers ("Saison 2. 22/52",
// "Saison : 1 - Episode : 2", "S3 Ep10"). No recording names people, years or
// countries in items.
TEST(Captures, DetailsFromItemsAndTexts) {
    SKIP_WITHOUT_CAPTURES();
    struct Case {
        const char* file;
        std::map<std::string, int> programmes; // with the element
    };
    const std::vector<Case> cases = {
        // The credits, dates and countries of the free text; the Czech
        // series' opening counts, the French "Saison 7. 28." and the Italian
        // "6' Stagione Ep.11".
        {"cz-dttv-2019.eit",
         {{"<credits>", 116},
          {"<date>", 11},
          {"<country", 0},
          {"<episode-num", 21},
          {"<category lang=\"cs\">", 251}}},
        {"fr-dttv-2019.eit",
         {{"<credits>", 80},
          {"<date>", 115},
          {"<country", 49},
          {"<episode-num", 55},
          {"system=\"onscreen\"", 35}}},
        {"hotbird-it-2017.eit",
         {{"<credits>", 11},
          {"<date>", 10},
          {"<country", 0},
          {"<episode-num", 6},
          {"system=\"onscreen\"", 6}}},
        {"ru-2022.eit", {{"<credits>", 0}, {"<date>", 0}, {"<country", 0}, {"<episode-num", 0}}},
    };
    for (const Case& c : cases) {
        std::string path = capturesDir + "/" + c.file;
        if (!std::filesystem::exists(path)) continue;
        SCOPED_TRACE(c.file);
        std::string out = runCapture(path).out;
        std::map<std::string, int> counts;
        for (size_t start = out.find("<programme "); start != std::string::npos;
             start = out.find("<programme ", start + 1)) {
            std::string programme = out.substr(start, out.find("</programme>", start) - start);
            for (const auto& [element, expected] : c.programmes)
                counts[element] += programme.find(element) != std::string::npos ? 1 : 0;
        }
        EXPECT_EQ(counts, c.programmes);
        std::cout << "[ capture  ] " << c.file << ": programmes with";
        for (const auto& [element, count] : counts)
            std::cout << " " << element << " " << count;
        std::cout << "\n";
    }
    // Two of the French programmes, whole.
    std::string fr = runCapture(capturesDir + "/fr-dttv-2019.eit").out;
    for (const char* numbers : {"\t<episode-num system=\"xmltv_ns\">1.21/52.</episode-num>\n"
                                "\t<episode-num system=\"onscreen\">S02E22</episode-num>\n",
                                "\t<episode-num system=\"xmltv_ns\">0.1.</episode-num>\n"
                                "\t<episode-num system=\"onscreen\">S01E02</episode-num>\n"})
        EXPECT_NE(fr.find(numbers), std::string::npos) << numbers;
}

TEST(Captures, TextsAreDecoded) {
    SKIP_WITHOUT_CAPTURES();
    struct Case {
        const char* file;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    const std::vector<Case> cases = {
        // ISO 6937 with combining accents before their letters.
        {"cz-dttv-2019.eit",
         {"\t<title lang=\"cs\">Zázraky přírody</title>\n",
          "<title lang=\"cs\">Hokej: HC Kometa Brno - Bílí Tygři Liberec</title>",
          "<desc lang=\"cs\">Žánr: zábavný/ soutěžní pořad; "},
         {}},
        // 0x05 selector (ISO 8859-9), names wrapped in the emphasis codes
        // 0x86 and 0x87, which must not reach the document (U+0086, U+0087).
        // Its long descriptions carry the selector in their first descriptor only:
        // the continuations are read in ISO 8859-9 too, not in ISO 6937 (in
        // which è and à would be Ł and Ω).
        {"hotbird-it-2017.eit",
         {"\t<title lang=\"it\">Basket: Francia - Italia</title>\n",
          "\t<title lang=\"it\">Cucine da incubo USA</title>\n",
          "<desc lang=\"it\">Torneo di Tolosa - L'Italia di Ettore Messina",
          "<desc lang=\"it\">Cod. 141168 - Per info, prezzi e promozioni premi il tasto "
          "Primafila. - (2015) di Craig Zobel. Con Margot Robbie, Chris Pine. Dal romanzo "
          "visionario di Robert C. O'Brien, un dramma apocalittico con Margot Robbie e Chris "
          "Pine. Al termine della guerra nucleare, una ragazza gestisce una fattoria in una zona "
          "ancora vivibile ed è convinta di essere l'unica superstite. Si ricrederà con larrivo "
          "di due sconosciuti.</desc>\n",
          "<desc lang=\"it\">Cod. 141852 - Per info, prezzi e promozioni premi il tasto "
          "Primafila. - (2016) di Kelly Fremon Craig. Con Hailee Steinfeld, Woody Harrelson. Le "
          "complicazioni dell'adolescenza in un ironico teen movie con Hailee Steinfeld e Woody "
          "Harrelson, dal produttore de \"I Simpson\". Tradita dalla sua migliore amica, Nadine "
          "entra in crisi, ma fra buffi imprevisti e i consigli di un professore, troverà il modo "
          "di reagire.</desc>\n",
          "<desc lang=\"it\">Cod. 141157 - Per info, prezzi e promozioni premi il tasto "
          "Primafila. - (2017) di Baran bo Odar. Con Jamie Foxx, Michelle Monaghan. Il premio "
          "Oscar Jamie Foxx finisce in trappola in un action incendiario ambientato a Las Vegas. "
          "Un poliziotto entra accidentalmente in possesso di un grosso quantitativo di droga e "
          "scatena la ritorsione di un gangster sanguinario che prenderà in ostaggio il figlio "
          "dell'agente.</desc>\n"},
         {"\xC2\x86", "\xC2\x87", "Ł", "Ω"}},
        // The 0x10 0x00 0x05 selector form (ISO 8859-5).
        {"ru-2022.eit",
         {"\t<title lang=\"ru\">Pro-Новости</title>\n",
          "\t<title lang=\"ru\">Каждое утро</title>\n",
          "<sub-title lang=\"ru\">Заряжайся оптимизмом и хорошим настроением!</sub-title>"},
         {}},
        // 0x05 selector (ISO 8859-9) in French.
        // Titles and sub-titles without the white space at their ends.
        {"fr-dttv-2019.eit",
         {"<desc lang=\"fr\">Documentaire de Jérôme Prieur (France, 2016, 53mn) À travers",
          "\t<title lang=\"fr\">Quand les animaux s'envolent</title>\n",
          "\t<sub-title lang=\"fr\">Documentaire espagnol réalisé par David Castro en "
          "2016.</sub-title>\n"},
         {" </title>", " </sub-title>", "<title lang=\"fr\"> ", "<sub-title lang=\"fr\"> "}},
    };
    for (const Case& c : cases) {
        std::string path = capturesDir + "/" + c.file;
        if (!std::filesystem::exists(path)) continue;
        SCOPED_TRACE(c.file);
        RunResult run = runCapture(path);
        for (const std::string& text : c.present)
            EXPECT_NE(run.out.find(text), std::string::npos) << "missing: " << text;
        for (const std::string& text : c.absent)
            EXPECT_EQ(run.out.find(text), std::string::npos) << "present: " << text;
    }
}

} // namespace
