// SPDX-License-Identifier: GPL-2.0-or-later
// The component descriptor renderer: audio languages (language), video aspect and
// quality (video), audio mode (audio) and subtitles (subtitles).
#include "descriptors/descriptors.h"

#include "bytes/byte_view.h"
#include "descriptors/language.h"
#include "descriptors/tables.h"
#include "text/output.h"

#include <cstring>
#include <span>

// A component descriptor shorter than the fields an element needs writes nothing
// for that element and leaves the counter alone: video and audio need stream_content
// and component_type (descriptor_length 2 or more), the language lines and the
// subtitles also the ISO_639_language_code (descriptor_length 6 or more). The
// renderer never reads beyond the descriptor.

namespace {

// stream_content values. stream_content_ext counts only for 0x9.
constexpr uint8_t mpeg2Video = 0x1;
constexpr uint8_t mpeg1Audio = 0x2;
constexpr uint8_t subtitleContent = 0x3;
constexpr uint8_t ac3Audio = 0x4;
constexpr uint8_t avcVideo = 0x5;
constexpr uint8_t heAacAudio = 0x6;
constexpr uint8_t extendedContent = 0x9; // stream_content_ext 0x0: HEVC video
constexpr uint8_t hevcContentExt = 0x0;

struct Component {
    uint8_t streamContent;    // low four bits of byte 2; 0 when absent
    uint8_t streamContentExt; // high four bits of byte 2
    uint8_t componentType;    // byte 3
    bool hasType;             // component_type lies inside the descriptor
    const uint8_t* language;  // bytes 5 to 7, or nullptr when they do not fit
};

Component readComponent(const uint8_t* descriptor) {
    ByteView body = viewOf(descriptor + 2, descriptor[1]);
    Component component{};
    uint8_t content = takeU8(body);
    component.streamContent = content & 0x0F;
    component.streamContentExt = content >> 4;
    component.componentType = takeU8(body);
    component.hasType = !body.bad;
    skipBytes(body, 1); // component_tag
    component.language = takeBytes(body, 3);
    return component;
}

// The lines of a video element; aspect is nullptr when the component is no
// video component.
struct VideoLines {
    const char* aspect;
    const char* quality; // nullptr: no quality line
};

VideoLines findVideoType(std::span<const VideoType> types, uint8_t componentType) {
    for (const VideoType& type : types)
        if (type.componentType == componentType) return {type.aspect, type.quality};
    return {nullptr, nullptr};
}

VideoLines videoLinesOf(const Component& component) {
    uint8_t type = component.componentType;
    switch (component.streamContent) {
    case mpeg2Video: {
        uint8_t key = static_cast<uint8_t>(type - 1) & 3;
        bool hd = type >= mpeg2HdFirstType && type <= mpeg2HdLastType;
        return {findKeyedText(aspectTexts, key), hd ? "HDTV" : nullptr};
    }
    case avcVideo:
        return findVideoType(avcVideoTypes, type);
    case extendedContent:
        if (component.streamContentExt != hevcContentExt) return {nullptr, nullptr};
        return findVideoType(hevcVideoTypes, type);
    default:
        return {nullptr, nullptr};
    }
}

bool isAudio(const Component& component) {
    uint8_t content = component.streamContent;
    return content == mpeg1Audio || content == ac3Audio || content == heAacAudio;
}

// The stereo element's text of an audio component, or nullptr.
const char* audioTextOf(const Component& component) {
    uint8_t type = component.componentType;
    switch (component.streamContent) {
    case mpeg1Audio:
        return findKeyedText(audioTexts, type);
    case ac3Audio:
        return findKeyedText(ac3AudioTexts, type & 0x07); // number_of_channels
    case heAacAudio:
        return findKeyedText(heAacAudioTexts, type);
    default:
        return nullptr;
    }
}

// Only the first video component writes the element; a component that is no
// video component leaves the counter alone.
void writeVideoElement(OutputBuffer& out, const Component& component, uint32_t& counter) {
    if (counter > 0 || !component.hasType) return;
    VideoLines lines = videoLinesOf(component);
    if (lines.aspect == nullptr) return;
    // "\t<video>\n\t\t<aspect>%s</aspect>\n[\t\t<quality>%s</quality>\n]\t</video>\n"
    writeLiteral(out, "\t<video>\n\t\t<aspect>");
    writeText(out, lines.aspect);
    writeLiteral(out, "</aspect>\n");
    if (lines.quality != nullptr) {
        writeLiteral(out, "\t\t<quality>");
        writeText(out, lines.quality);
        writeLiteral(out, "</quality>\n");
    }
    writeLiteral(out, "\t</video>\n");
    counter += 1;
}

// Only the first audio component writes the element. A component_type without
// an audio text writes none (an empty stereo element says nothing) but still
// counts as the first.
void writeAudioElement(OutputBuffer& out, const Component& component, uint32_t& counter) {
    if (counter > 0 || !component.hasType) return;
    if (const char* text = audioTextOf(component)) {
        // "\t<audio>\n\t\t<stereo>%s</stereo>\n\t</audio>\n"
        writeLiteral(out, "\t<audio>\n\t\t<stereo>");
        writeText(out, text);
        writeLiteral(out, "</stereo>\n\t</audio>\n");
    }
    counter += 1;
}

// Every audio component writes a line: the first plain, the later ones as
// comments. A code holding "--" cannot stand inside a comment, so its comment
// line is left out; it still counts.
void writeAudioLanguage(OutputBuffer& out, const Component& component, uint32_t& counter) {
    if (component.language == nullptr) return;
    LanguageText own;
    const char* language = languageCode(component.language, own);
    if (counter == 0) {
        // "\t<language>%s</language>\n"
        writeLiteral(out, "\t<language>");
        writeText(out, language);
        writeLiteral(out, "</language>\n");
    } else if (strstr(language, "--") == nullptr) {
        // "\t<!--language>%s</language-->\n"
        writeLiteral(out, "\t<!--language>");
        writeText(out, language);
        writeLiteral(out, "</language-->\n");
    }
    counter += 1;
}

// Every subtitle component writes an element; the counter plays no part. A
// component_type that is no subtitles (VBI data, properties of the video)
// writes nothing.
void writeSubtitlesElement(OutputBuffer& out, const Component& component) {
    if (component.streamContent != subtitleContent || component.language == nullptr) return;
    const char* type = findKeyedText(subtitleTypes, component.componentType);
    if (type == nullptr) return;
    // "\t<subtitles type=\"%s\">\n\t\t<language>%s</language>\n\t</subtitles>\n"
    LanguageText own;
    const char* language = languageCode(component.language, own);
    writeLiteral(out, "\t<subtitles type=\"");
    writeText(out, type);
    writeLiteral(out, "\">\n\t\t<language>");
    writeText(out, language);
    writeLiteral(out, "</language>\n\t</subtitles>\n");
}

} // namespace

void writeComponent(EventRender& render, const uint8_t* descriptor, ComponentElement element,
                    uint32_t& counter) {
    OutputBuffer& out = render.out;
    Component component = readComponent(descriptor);
    switch (element) {
    case ComponentElement::language:
        if (isAudio(component)) writeAudioLanguage(out, component, counter);
        break;
    case ComponentElement::video:
        writeVideoElement(out, component, counter);
        break;
    case ComponentElement::audio:
        if (isAudio(component)) writeAudioElement(out, component, counter);
        break;
    case ComponentElement::subtitles:
        writeSubtitlesElement(out, component);
        break;
    default:
        break;
    }
}
