// SPDX-License-Identifier: GPL-2.0-or-later
// The constant texts of the descriptor renderers (categories, CRID types, video
// aspect and quality, audio mode, subtitle types) and the per-descriptor set of
// category keys already seen.
#pragma once

#include "text/keyed_text.h"

#include <cstdint>

// Content descriptor: category key (content_nibble_level_1 * 16 +
// content_nibble_level_2) to text. Written as stored, so the ampersands are
// already escaped. Keys without a record write nothing.
inline constexpr KeyedText categoryTexts[] = {
    {0x10, "Movie / Drama"},
    {0x11, "Movie - detective/thriller"},
    {0x12, "Movie - adventure/western/war"},
    {0x13, "Movie - science fiction/fantasy/horror"},
    {0x14, "Movie - comedy"},
    {0x15, "Movie - soap/melodrama/folkloric"},
    {0x16, "Movie - romance"},
    {0x17, "Movie - serious/classical/religious/historical movie/drama"},
    {0x18, "Movie - adult movie/drama"},

    {0x20, "News / Current Affairs"},
    {0x21, "News - news/weather report"},
    {0x22, "News - news magazine"},
    {0x23, "News - documentary"},
    {0x24, "News - discussion/interview/debate"},

    {0x30, "Show / Game Show"},
    {0x31, "Show - game show/quiz/contest"},
    {0x32, "Show - variety show"},
    {0x33, "Show - talk show"},

    {0x40, "Sports"},
    {0x41, "Sports - special events (Olympic Games, World Cup etc.)"},
    {0x42, "Sports - sports magazines"},
    {0x43, "Sports - football/soccer"},
    {0x44, "Sports - tennis/squash"},
    {0x45, "Sports - team sports (excluding football)"},
    {0x46, "Sports - athletics"},
    {0x47, "Sports - motor sport"},
    {0x48, "Sports - water sport"},
    {0x49, "Sports - winter sports"},
    {0x4A, "Sports - equestrian"},
    {0x4B, "Sports - martial sports"},

    {0x50, "Children's / Youth"},
    {0x51, "Children - pre-school children's programmes"},
    {0x52, "Children - entertainment programmes for 6 to 14"},
    {0x53, "Children - entertainment programmes for 10 to 16"},
    {0x54, "Children - informational/educational/school programmes"},
    {0x55, "Children - cartoons/puppets"},

    {0x60, "Music / Ballet / Dance"},
    {0x61, "Music - rock/pop"},
    {0x62, "Music - serious music/classical music"},
    {0x63, "Music - folk/traditional music"},
    {0x64, "Music - jazz"},
    {0x65, "Music - musical/opera"},
    {0x66, "Music - ballet"},

    {0x70, "Arts / Culture"},
    {0x71, "Arts - performing arts"},
    {0x72, "Arts - fine arts"},
    {0x73, "Arts - religion"},
    {0x74, "Arts - popular culture/traditional arts"},
    {0x75, "Arts - literature"},
    {0x76, "Arts - film/cinema"},
    {0x77, "Arts - experimental film/video"},
    {0x78, "Arts - broadcasting/press"},
    {0x79, "Arts - new media"},
    {0x7A, "Arts - arts/culture magazines"},
    {0x7B, "Arts - fashion"},

    {0x80, "Social / Policical / Economics"},
    {0x81, "Social - magazines/reports/documentary"},
    {0x82, "Social - economics/social advisory"},
    {0x83, "Social - remarkable people"},

    {0x90, "Education / Science / Factual"},
    {0x91, "Education - nature/animals/environment"},
    {0x92, "Education - technology/natural sciences"},
    {0x93, "Education - medicine/physiology/psychology"},
    {0x94, "Education - foreign countries/expeditions"},
    {0x95, "Education - social/spiritual sciences"},
    {0x96, "Education - further education"},
    {0x97, "Education - languages"},

    {0xA0, "Leisure / Hobbies"},
    {0xA1, "Leisure - tourism/travel"},
    {0xA2, "Leisure - handicraft"},
    {0xA3, "Leisure - motoring"},
    {0xA4, "Leisure - fitness &amp; health"},
    {0xA5, "Leisure - cooking"},
    {0xA6, "Leisure - advertizement/shopping"},
    {0xA7, "Leisure - gardening"},

    {0xB0, "Original Language"},
    {0xB1, "black &amp; white"},
    {0xB2, "unpublished"},
    {0xB3, "live broadcast"},

    {0xF0, "Drama"},
    {-1, nullptr},
};
static_assert(keyedTextCount(categoryTexts) == 80);

// Content identifier descriptor: crid_type to the type attribute's text. Types
// without a record are written as "0x%2x".
inline constexpr KeyedText cridTypeTexts[] = {
    {0x00, "none"}, {0x01, "item"},   {0x02, "series"}, {0x03, "recommendation"},
    {0x31, "item"}, {0x32, "series"}, {-1, nullptr},
};
static_assert(keyedTextCount(cridTypeTexts) == 6);

// Component descriptor, MPEG-2 video (stream_content 0x1): keyed by
// (component_type - 1) AND 3 on the unsigned byte, so every component_type
// finds a text. The aspect is written in whole numbers, as XMLTV's tools read
// it: 2.21:1 is 221:100.
inline constexpr KeyedText aspectTexts[] = {
    {0, "4:3"}, {1, "16:9"}, {2, "16:9"}, {3, "221:100"}, {-1, nullptr},
};
static_assert(keyedTextCount(aspectTexts) == 4);

// MPEG-2 video component types 0x09 to 0x10 are high definition.
inline constexpr uint8_t mpeg2HdFirstType = 0x09;
inline constexpr uint8_t mpeg2HdLastType = 0x10;

// A video component of H.264/AVC or HEVC: its component_type, aspect and
// quality (nullptr: no quality line). A component_type without a record is no
// video component.
struct VideoType {
    uint8_t componentType;
    const char* aspect;
    const char* quality;
};

// stream_content 0x5 (H.264/AVC).
inline constexpr VideoType avcVideoTypes[] = {
    {0x01, "4:3", nullptr},    {0x05, "4:3", nullptr},     {0x03, "16:9", nullptr},
    {0x07, "16:9", nullptr},   {0x04, "221:100", nullptr}, {0x08, "221:100", nullptr},
    {0x0B, "16:9", "HDTV"},    {0x0F, "16:9", "HDTV"},     {0x0C, "221:100", "HDTV"},
    {0x10, "221:100", "HDTV"},
};

// stream_content 0x9 with stream_content_ext 0x0 (HEVC).
inline constexpr VideoType hevcVideoTypes[] = {
    {0x00, "16:9", "HDTV"}, {0x01, "16:9", "HDTV"},  {0x02, "16:9", "HDTV"},
    {0x03, "16:9", "HDTV"}, {0x06, "16:9", "UHDTV"}, {0x07, "16:9", "UHDTV"},
};

// Audio texts that MPEG-1 audio and HE-AAC share.
inline constexpr const char* visuallyImpairedText = "x-visuallyimpared";
inline constexpr const char* hardOfHearingText = "x-hardofhearing";

// Component descriptor, MPEG-1 audio (stream_content 0x2): component_type to
// the stereo element's text.
inline constexpr KeyedText audioTexts[] = {
    {0x01, "mono"},
    {0x02, "mono"},
    {0x03, "stereo"},
    {0x04, "x-multilingual"},
    {0x05, "surround"},
    {0x40, visuallyImpairedText},
    {0x41, hardOfHearingText},
    {-1, nullptr},
};
static_assert(keyedTextCount(audioTexts) == 7);

// HE-AAC audio (stream_content 0x6): component_type to the stereo element's
// text. The description types (0x40, 0x44, 0x47 to 0x4A for the visually
// impaired, 0x41 and 0x45 for the hard of hearing) take the MPEG-1 texts.
inline constexpr KeyedText heAacAudioTexts[] = {
    {0x01, "mono"},
    {0x03, "stereo"},
    {0x43, "stereo"},
    {0x05, "surround"},
    {0x40, visuallyImpairedText},
    {0x44, visuallyImpairedText},
    {0x47, visuallyImpairedText},
    {0x48, visuallyImpairedText},
    {0x49, visuallyImpairedText},
    {0x4A, visuallyImpairedText},
    {0x41, hardOfHearingText},
    {0x45, hardOfHearingText},
    {-1, nullptr},
};
static_assert(keyedTextCount(heAacAudioTexts) == 12);

// AC-3 and enhanced AC-3 audio (stream_content 0x4): number_of_channels, bits 2
// to 0 of component_type, to the stereo element's text. Bit 7 (enhanced AC-3)
// and bits 6 to 3 (the service) do not change it; 6 and 7 have no text.
inline constexpr KeyedText ac3AudioTexts[] = {
    {0, "mono"},          {1, "bilingual"},     {2, "stereo"}, {3, "dolby"},
    {4, "dolby digital"}, {5, "dolby digital"}, {-1, nullptr},
};
static_assert(keyedTextCount(ac3AudioTexts) == 6);

// Subtitle components (stream_content 0x3): component_type to the subtitles
// element's type. EBU teletext (0x01, 0x02) and DVB subtitles (0x10 to 0x16,
// 0x20 to 0x26) are written as teletext, sign language (0x30, 0x31) as
// deaf-signed. Other types (VBI data, properties of the video) are no
// subtitles and have no record.
inline constexpr KeyedText subtitleTypes[] = {
    {0x01, "teletext"},    {0x02, "teletext"},    {0x10, "teletext"}, {0x11, "teletext"},
    {0x12, "teletext"},    {0x13, "teletext"},    {0x14, "teletext"}, {0x15, "teletext"},
    {0x16, "teletext"},    {0x20, "teletext"},    {0x21, "teletext"}, {0x22, "teletext"},
    {0x23, "teletext"},    {0x24, "teletext"},    {0x25, "teletext"}, {0x26, "teletext"},
    {0x30, "deaf-signed"}, {0x31, "deaf-signed"}, {-1, nullptr},
};
static_assert(keyedTextCount(subtitleTypes) == 18);

// The category keys met so far in one content descriptor: 256 bits, key k in
// word k / 32 at bit k mod 32.
struct SeenCategories {
    uint32_t words[8] = {};
};

constexpr void markSeen(SeenCategories& set, uint8_t key) {
    set.words[key / 32] |= uint32_t{1} << (key % 32);
}

constexpr bool isSeen(const SeenCategories& set, uint8_t key) {
    return (set.words[key / 32] >> (key % 32)) & 1u;
}
