// The component descriptor renderer: audio languages (mode 0), video aspect
// (mode 1), audio mode (mode 2) and teletext subtitles (mode 3).
#include "descriptors/descriptors.h"

#include "descriptors/language.h"
#include "descriptors/tables.h"
#include "bytes/byte_view.h"
#include "text/output.h"

#include <cstring>

// A component descriptor shorter than the fields a mode needs writes nothing in
// that mode and leaves the counter alone: video and audio need stream_content
// and component_type (descriptor_length 2 or more), the language lines and the
// subtitles also the ISO_639_language_code (descriptor_length 6 or more). The
// renderer never reads beyond the descriptor.

namespace {

constexpr uint8_t videoContent = 0x1;
constexpr uint8_t audioContent = 0x2;
constexpr uint8_t subtitleContent = 0x3;

struct Component {
    uint8_t streamContent;   // low four bits of byte 2; 0 when absent
    uint8_t componentType;   // byte 3
    bool hasType;            // component_type lies inside the descriptor
    const uint8_t* language; // bytes 5 to 7, or nullptr when they do not fit
};

Component readComponent(const uint8_t* descriptor) {
    ByteView body = viewOf(descriptor + 2, descriptor[1]);
    Component component{};
    component.streamContent = takeU8(body) & 0x0F;
    component.componentType = takeU8(body);
    component.hasType = !body.bad;
    skipBytes(body, 1); // component_tag
    component.language = takeBytes(body, 3);
    return component;
}

void writeVideo(const Component& component, uint32_t& counter) {
    if (counter > 0 || !component.hasType) return;
    uint8_t key = static_cast<uint8_t>(component.componentType - 1) & 3;
    // "\t<video>\n\t\t<aspect>%s</aspect>\n\t</video>\n"
    writeLiteral("\t<video>\n\t\t<aspect>");
    writeText(findKeyedText(aspectTexts, key));
    writeLiteral("</aspect>\n\t</video>\n");
    counter += 1;
}

// Only the first audio component writes the element. A component_type without
// an audio text writes none (an empty stereo element says nothing) but still
// counts as the first.
void writeAudio(const Component& component, uint32_t& counter) {
    if (counter > 0 || !component.hasType) return;
    if (const char* text = findKeyedText(audioTexts, component.componentType)) {
        // "\t<audio>\n\t\t<stereo>%s</stereo>\n\t</audio>\n"
        writeLiteral("\t<audio>\n\t\t<stereo>");
        writeText(text);
        writeLiteral("</stereo>\n\t</audio>\n");
    }
    counter += 1;
}

// Every audio component writes a line: the first plain, the later ones as
// comments. A code holding "--" cannot stand inside a comment, so its comment
// line is left out; it still counts.
void writeAudioLanguage(const Component& component, uint32_t& counter) {
    if (component.language == nullptr) return;
    const char* language = languageCode(component.language);
    if (counter == 0) {
        // "\t<language>%s</language>\n"
        writeLiteral("\t<language>");
        writeText(language);
        writeLiteral("</language>\n");
    } else if (strstr(language, "--") == nullptr) {
        // "\t<!--language>%s</language-->\n"
        writeLiteral("\t<!--language>");
        writeText(language);
        writeLiteral("</language-->\n");
    }
    counter += 1;
}

// Every subtitle component writes an element; the counter plays no part.
void writeSubtitles(const Component& component) {
    if (component.language == nullptr) return;
    // "\t<subtitles type=\"teletext\">\n\t\t<language>%s</language>\n\t</subtitles>\n"
    const char* language = languageCode(component.language);
    writeLiteral("\t<subtitles type=\"teletext\">\n\t\t<language>");
    writeText(language);
    writeLiteral("</language>\n\t</subtitles>\n");
}

} // namespace

void parseComponentDescription(const uint8_t* descriptor, int mode, uint32_t& counter) {
    Component component = readComponent(descriptor);
    switch (component.streamContent) {
    case videoContent:
        if (mode == 1) writeVideo(component, counter);
        break;
    case audioContent:
        if (mode == 0) writeAudioLanguage(component, counter);
        if (mode == 2) writeAudio(component, counter);
        break;
    case subtitleContent:
        if (mode == 3) writeSubtitles(component);
        break;
    default:
        break;
    }
}
