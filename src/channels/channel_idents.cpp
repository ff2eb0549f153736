// SPDX-License-Identifier: GPL-2.0-or-later
// Channel identifiers: the "%d.dvb.guide" form and the optional "chanidents" map
// of service ids to identifier words.
#include "channels/channels.h"

#include "channels/utf8_chars.h"
#include "channels/working_file.h"
#include "text/xml_entities.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The longest identifier word one scan takes, and its buffer with the zero byte.
constexpr size_t identWordBytes = 256;

// The bytes of the UTF-8 character at text when XML allows it in a document,
// or 0: a byte that starts no whole, shortest-form sequence, a control
// character, a surrogate, U+FFFE or U+FFFF.
size_t xmlCharBytes(const unsigned char* text) {
    uint32_t point = 0;
    size_t length = utf8CharBytes(text, point);
    return length != 0 && xmlAllowsChar(point) ? length : 0;
}

// The identifier word comes from a local file in any encoding: a byte that XML
// could not carry becomes U+FFFD, so the document stays well-formed.
constexpr char replacementChar[] = "\xEF\xBF\xBD";

// Map texts go into attribute values. The piece of output for the word's next
// character: its entity, its own bytes, or the replacement character; consumed is
// the number of word bytes it stands for.
const char* identPiece(const char* word, size_t& consumed, size_t& length) {
    if (const char* entity = attributeEntity(*word)) {
        consumed = 1;
        length = strlen(entity);
        return entity;
    }
    consumed = xmlCharBytes(reinterpret_cast<const unsigned char*>(word));
    if (consumed != 0) {
        length = consumed;
        return word;
    }
    consumed = 1;
    length = sizeof replacementChar - 1;
    return replacementChar;
}

// Bytes the escaped word takes, its zero byte included.
size_t escapedIdentBytes(const char* word) {
    size_t bytes = 1;
    while (*word) {
        size_t consumed = 0;
        size_t length = 0;
        identPiece(word, consumed, length);
        bytes += length;
        word += consumed;
    }
    return bytes;
}

// Writes the escaped word and its zero byte at to; returns the next free byte.
char* writeEscapedIdent(char* to, const char* word) {
    while (*word) {
        size_t consumed = 0;
        size_t length = 0;
        const char* piece = identPiece(word, consumed, length);
        memcpy(to, piece, length);
        to += length;
        word += consumed;
    }
    *to++ = 0;
    return to;
}

// One pair of the file: a number and a word. False where the pairs end, and
// once a stop has arrived (the stream then ends at its next read, so a scan
// over a long run of white space or digits returns too).
bool scanIdentPair(const WorkingFile& file, int& key, char* word) {
    return !stopArrived(file.stop) && fscanf(file.stream, "%d %255s", &key, word) == 2;
}

// Two passes over the file: the first sizes one block for the records and the
// escaped texts, the second fills it. Should the file grow between the passes,
// the second pass stops at the counted pairs and at the counted text bytes, so
// the block is never overrun. A stop in either pass leaves the map absent.
FileReading readIdentMap(KeyedText** map, const WorkingFile& file) {
    int key = 0;
    char word[identWordBytes];
    size_t pairCount = 0;
    size_t textBytes = 0;
    while (scanIdentPair(file, key, word)) {
        pairCount += 1;
        textBytes += escapedIdentBytes(word);
    }
    if (stopArrived(file.stop)) return FileReading::Stopped;
    size_t recordBytes = (pairCount + 1) * sizeof(KeyedText);
    char* block = static_cast<char*>(malloc(recordBytes + textBytes));
    if (block == nullptr) return FileReading::Absent;
    KeyedText* records = reinterpret_cast<KeyedText*>(block);
    char* nextText = block + recordBytes;
    size_t textLeft = textBytes;
    size_t filled = 0;
    rewind(file.stream);
    while (filled < pairCount && scanIdentPair(file, key, word)) {
        size_t bytes = escapedIdentBytes(word);
        if (bytes > textLeft) break;
        records[filled].key = key;
        records[filled].text = nextText;
        nextText = writeEscapedIdent(nextText, word);
        textLeft -= bytes;
        filled += 1;
    }
    if (stopArrived(file.stop)) {
        free(block);
        return FileReading::Stopped;
    }
    records[filled].key = -1;
    records[filled].text = nullptr;
    *map = records;
    return FileReading::Read;
}

} // namespace

FileReading loadChannelIdents(KeyedText** map, const char* path, const StopSignal& stop,
                              bool quiet) {
    if (path == nullptr) return FileReading::Absent;
    WorkingFile file;
    FileReading opened = openWorkingFile(file, path, stop, quiet);
    if (opened != FileReading::Read) return opened;
    FileReading result = readIdentMap(map, file);
    closeWorkingFile(file);
    return result;
}

namespace {

uint64_t keyHash(const MapIndex& index, int32_t key) {
    return mixHash(static_cast<uint32_t>(key), index.seed);
}

uint32_t* slotOfKey(const MapIndex& index, const KeyedText* map, int32_t key) {
    return probeHashIndex(index.slots, keyHash(index, key), unboundedProbe,
                          [&](uint32_t record) { return map[record].key == key; });
}

// The map's text for the service, through its index where one could be built.
const char* mapTextFor(ChannelIdentifiers& idents, int32_t serviceId) {
    MapIndex& index = idents.index;
    if (index.built != idents.map && !index.failed && !buildMapIndex(index, idents.map))
        index.failed = true;
    if (index.built != idents.map) return findKeyedText(idents.map, serviceId);
    return findMapText(index, idents.map, serviceId);
}

} // namespace

bool buildMapIndex(MapIndex& index, const KeyedText* map) {
    uint32_t count = 0;
    while (map[count].key != -1)
        count += 1;
    if (!startHashIndex(index.slots, hashIndexBits(count, 4))) return false;
    if (index.seed == 0) index.seed = drawHashSeed();
    for (uint32_t record = 0; record < count; ++record) {
        uint32_t* slot = slotOfKey(index, map, map[record].key);
        if (slot == nullptr) {
            freeHashIndex(index.slots);
            return false;
        }
        if (*slot == 0) *slot = record + 1; // the first pair of a number wins
    }
    index.built = map;
    index.unmatched = map[count].text;
    return true;
}

const char* findMapText(const MapIndex& index, const KeyedText* map, int32_t key) {
    if (key == -1) return index.unmatched;
    uint32_t* slot = slotOfKey(index, map, key);
    return slot != nullptr && *slot != 0 ? map[*slot - 1].text : index.unmatched;
}

void freeMapIndex(MapIndex& index) {
    freeHashIndex(index.slots);
    index = MapIndex{};
}

// The map is present only when the run asked for it (-c).
const char* channelIdForService(ChannelIdentifiers& idents, int32_t serviceId) {
    if (idents.map != nullptr) {
        const char* text = mapTextFor(idents, serviceId);
        if (text != nullptr) return text;
    }
    if (idents.defaultIdent[0] == 0 || idents.formattedId != serviceId) {
        snprintf(idents.defaultIdent, sizeof idents.defaultIdent, "%d.dvb.guide", serviceId);
        idents.formattedId = serviceId;
    }
    return idents.defaultIdent;
}

void freeChannelIdentifiers(ChannelIdentifiers& idents) {
    free(idents.map);
    freeMapIndex(idents.index);
    idents = ChannelIdentifiers{};
}
