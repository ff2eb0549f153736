// SPDX-License-Identifier: GPL-2.0-or-later
// Writes examples/sample.eit, the sample stream of the README's demo: three
// services, titles and sub-titles, multi-part descriptions with items,
// categories, components, CRIDs and ratings, a repeated and an updated section.
//
// Regenerate (from the top of the source tree):
//   cmake --build build --target make_sample && build/make_sample examples/sample.eit
#include "helpers/fixtures.h"

#include <cstdio>

namespace {

// Saturday 1 June 2024, 18:00:00 UTC.
const time_t evening = 1717264800;

// Start times are counted in minutes from the evening constant, so changing that one value shifts
// the whole stream. For example, 105 gives 1717264800 + 6300, which is 19:45 UTC.
Bytes at(int minutesAfterSix) {
    return startTimeOf(evening + 60 * minutesAfterSix);
}

// A text in ISO 8859-9 behind the selector byte 0x05.
Bytes latin5(const std::string& text) {
    // The text is not converted, only prefixed, so callers must write letters beyond ASCII as ISO
    // 8859-9 bytes already, such as \xFC for a u with diaeresis. The selector covers a single text
    // field, so each field needs its own call.
    return concat({{0x05}, bytesOf(text)});
}

// The descriptor loop is taken by value and moved into the fixture, so the temporaries built by
// the programme functions below are handed on without another copy. Durations have whole minutes
// only: the seconds are fixed at 0.
EventFixture event(uint16_t id, int minutesAfterSix, int hours, int minutes, Bytes loop) {
    EventFixture e;
    e.eventId = id;
    e.startTime = at(minutesAfterSix);
    e.duration = durationOf(hours, minutes, 0);
    e.descriptors = std::move(loop);
    return e;
}

SectionFixture header(uint8_t tableId, uint16_t serviceId, uint8_t version) {
    SectionFixture h;
    h.tableId = tableId;
    // Equal table ids mean that the service's events end in this table, with no further one to
    // expect.
    h.lastTableId = tableId;
    h.serviceId = serviceId;
    h.version = version;
    // These two ids are the same for every section here, so the services are told apart by
    // serviceId alone.
    h.transportStreamId = 0x0441;
    h.originalNetworkId = 0x0001;
    return h;
}

// ---- Das Erste HD (28106): German in the default table (ISO 6937, which writes
// a diaeresis 0xC8 before its letter and has the sharp s at 0xFB) ----

Bytes tagesschau() {
    // Part numbers count from 0 and come with the number of the last part, so 0, 0 is a
    // description complete in one descriptor.
    return concat({
        shortEvent("deu", bytesOf("Tagesschau"), bytesOf("Nachrichten")),
        extendedEvent(0, 0, "deu", {}, bytesOf("Die wichtigsten Nachrichten des Tages.")),
        contentDescriptor({{0x21, 0x00}}),
        componentDescriptor(0x1, 0x03, "deu"),
        componentDescriptor(0x2, 0x03, "deu"),
        componentDescriptor(0x3, 0x01, "deu"),
    });
}

Bytes tatort() {
    const Bytes mueller = concat({bytesOf("Der Fall M"), {0xC8, 'u'}, bytesOf("ller")});
    const Bytes cast = concat({bytesOf("Ulrich Tukur, Eva L"), {0xC8, 'o'}, bytesOf("bau")});
    // The description is one sentence cut across parts 0, 1 and 2. The spaces at the ends of the
    // first two parts keep the words apart once the parts are joined. The English short event
    // mixes tables: its title has no selector, its second text has one.
    return concat({
        shortEvent("deu", bytesOf("Tatort"), mueller),
        shortEvent("eng", bytesOf("Crime Scene"), latin5("The M\xFCller case")),
        extendedEvent(0, 2, "deu",
                      {{bytesOf("Regie"), bytesOf("Anna Schmidt")},
                       {bytesOf("Darsteller"), cast},
                       {bytesOf("Jahr"), bytesOf("2024")}},
                      bytesOf("Ein Mord in Frankfurt ")),
        extendedEvent(1, 2, "deu", {}, bytesOf("bringt die Kommissare an ihre Grenzen & ")),
        extendedEvent(2, 2, "deu", {},
                      concat({bytesOf("weit dar"), {0xC8, 'u'}, bytesOf("ber hinaus.")})),
        componentDescriptor(0x1, 0x03, "deu"), // video 16:9
        componentDescriptor(0x2, 0x03, "deu"), // stereo
        componentDescriptor(0x2, 0x01, "eng"), // second audio: a commented language
        componentDescriptor(0x3, 0x01, "deu"), // teletext subtitles
        contentDescriptor({{0x10, 0x00}, {0x11, 0x00}}), ratingDescriptor({{"DEU", 0x09}}),
        descriptor(0x76, concat({cridEntry(0x32, bytesOf("/series/tatort")),
                                 cridEntry(0x31, bytesOf("/2024/0601"))})),
        descriptor(0x5F, {0x00, 0x00, 0x00, 0x05}), // private_data_specifier: passed over
    });
}

Bytes tagesthemen() {
    return concat({
        shortEvent("deu", bytesOf("Tagesthemen"), bytesOf("mit dem Wetter")),
        contentDescriptor({{0x20, 0x00}, {0x21, 0x00}}),
        componentDescriptor(0x1, 0x03, "deu"),
        componentDescriptor(0x2, 0x03, "deu"),
    });
}

Bytes sportschau() {
    // The second text is empty, part 0 carries only an item and part 1 only text. The literal is
    // split after \xFB because a hex escape takes in every hex digit that follows, and the b of
    // "ball" is one.
    return concat({
        shortEvent("deu", bytesOf("Sportschau"), {}),
        extendedEvent(0, 1, "deu", {{bytesOf("Moderation"), bytesOf("Jessy Wellmer")}}, {}),
        extendedEvent(1, 1, "deu", {},
                      bytesOf("Fu\xFB"
                              "ball und mehr.")),
        contentDescriptor({{0x40, 0x00}, {0x42, 0x00}}),
        componentDescriptor(0x1, 0x03, "deu"),
        componentDescriptor(0x2, 0x03, "deu"),
    });
}

// ---- arte (28721): French behind the 0x05 selector ----

Bytes silenceDesOiseaux() {
    // Item names and values are texts of their own, so they carry the selector too. Literals are
    // split after \xE9 where an a or c follows, since either would be read as part of the escape;
    // before a space no split is needed.
    return concat({
        shortEvent("fre", latin5("Le silence des oiseaux"), latin5("Documentaire (1/2)")),
        extendedEvent(0, 1, "fre",
                      {{latin5("R\xE9"
                               "alisation"),
                        latin5("Su Rynard")}},
                      latin5("Imaginez un monde priv\xE9 de chants d'oiseaux... ")),
        extendedEvent(1, 1, "fre", {},
                      latin5("La population de passereaux d\xE9"
                             "cline.")),
        contentDescriptor({{0x91, 0x00}, {0x23, 0x00}}),
        componentDescriptor(0x1, 0x03, "fre"),
        componentDescriptor(0x2, 0x03, "fre"),
        componentDescriptor(0x2, 0x03, "deu"),
        componentDescriptor(0x3, 0x01, "fre"),
        componentDescriptor(0x3, 0x01, "deu"),
        ratingDescriptor({{"FRA", 0x07}}),
    });
}

Bytes karambolage() {
    return concat({
        shortEvent("fre", latin5("Karambolage"), latin5("Magazine franco-allemand")),
        contentDescriptor({{0x70, 0x00}}),
        componentDescriptor(0x1, 0x02, "fre"),
        componentDescriptor(0x2, 0x02, "fre"),
    });
}

// ---- Sample Sports (4660): English ----

Bytes cupFinal(const std::string& subTitle) {
    // The subtitle is the only part that varies, so the two versions of the sports section differ
    // in this text and in their version number.
    return concat({
        shortEvent("eng", bytesOf("Football: Cup Final"), bytesOf(subTitle)),
        extendedEvent(0, 0, "eng", {{bytesOf("Commentary"), bytesOf("J. Smith")}},
                      bytesOf("The final, live & in full.")),
        contentDescriptor({{0x43, 0x00}, {0xB3, 0x00}}),
        componentDescriptor(0x1, 0x04, "eng"),
        componentDescriptor(0x2, 0x05, "eng"),
        componentDescriptor(0x2, 0x40, "eng"),
    });
}

Bytes highlights() {
    return concat({
        shortEvent("eng", bytesOf("Cup Final Highlights"), {}),
        contentDescriptor({{0x40, 0x00}}),
        componentDescriptor(0x1, 0x03, "eng"),
        componentDescriptor(0x2, 0x03, "eng"),
    });
}

// Section order matters: the sports section with version 0 has to precede its update with version
// 1, and the repeat has to follow its first copy.
Bytes sampleStream() {
    Bytes presentFollowing =
        eitSection(header(0x4E, 28106, 3),
                   {event(0x2001, 0, 0, 15, tagesschau()), event(0x2002, 15, 1, 30, tatort())});
    // The second event starts where the first ends: 10 + 55 = 65 minutes.
    Bytes arte = eitSection(header(0x50, 28721, 1), {event(0x3001, 10, 0, 55, silenceDesOiseaux()),
                                                     event(0x3002, 65, 0, 15, karambolage())});
    Bytes sports =
        eitSection(header(0x4E, 4660, 0), {event(0x4001, 0, 2, 0, cupFinal("Live from Wembley")),
                                           event(0x4002, 120, 0, 45, highlights())});
    // The schedule continues the present/following pair instead of listing it again: the second
    // event there starts at 15 and runs 90 minutes, so this one starts at 105, and the next at 105
    // + 30 = 135.
    Bytes schedule = eitSection(header(0x50, 28106, 3), {event(0x2003, 105, 0, 30, tagesthemen()),
                                                         event(0x2004, 135, 1, 0, sportschau())});
    // Version 1 of the sports section: an update, written again only with -u.
    Bytes sportsUpdate =
        eitSection(header(0x4E, 4660, 1),
                   {event(0x4001, 0, 2, 0, cupFinal("Live from Wembley, with extra time")),
                    event(0x4002, 120, 0, 45, highlights())});
    // The present/following section comes round again: a repeat, written once.
    return concat({presentFollowing, arte, sports, presentFollowing, schedule, sportsUpdate});
}

} // namespace

int main(int argc, char** argv) {
    // argc includes the program name, so 2 means exactly one output path.
    if (argc != 2) {
        fprintf(stderr, "usage: %s OUTPUT.eit\n", argv[0]);
        return 1;
    }
    // The stream is complete in memory before the output is opened, because opening with "wb"
    // empties an existing file.
    Bytes stream = sampleStream();
    FILE* out = fopen(argv[1], "wb");
    // The tests run left to right: the null check guards fwrite, and fclose counts as part of the
    // write because buffered bytes may reach the file, and fail, only then.
    if (out == nullptr || fwrite(stream.data(), 1, stream.size(), out) != stream.size() ||
        fclose(out) != 0) {
        perror(argv[1]);
        return 1;
    }
    return 0;
}
