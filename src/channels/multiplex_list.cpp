// SPDX-License-Identifier: GPL-2.0-or-later
// The multiplexes of a channel list: dvbv5, czap, tzap and azap lists through
// the frontend library's reader, VDR and szap lines read here, and the services
// grouped by where they are broadcast.
#include "channels/multiplexes.h"

#include "channels/list_lines.h"
#include "channels/working_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/dvb/frontend.h>

#if NIGHTJAR_HAVE_DVBV5
#include <libdvbv5/dvb-file.h>
#include <libdvbv5/dvb-v5-std.h>
#endif

namespace {

// The frontend library's own property for the polarisation (its first user
// command), which its satellite code turns into the LNB's voltage.
constexpr uint32_t polarisationCommand = 256;

// ---- VDR's parameter string ---------------------------------------------------

// One value of a parameter letter: VDR's number and the kernel's value.
struct ParameterValue {
    // A row with -1 here ends its table, so the tables need no stored length. Without that row
    // mappedValue would run past the array.
    int vdr;
    uint32_t value;
};

// The number is the fraction's digits run together: 34 is 3/4 and 910 is 9/10.
constexpr ParameterValue codeRates[] = {
    {0, FEC_NONE},   {12, FEC_1_2}, {23, FEC_2_3},   {34, FEC_3_4}, {35, FEC_3_5},
    {45, FEC_4_5},   {56, FEC_5_6}, {67, FEC_6_7},   {78, FEC_7_8}, {89, FEC_8_9},
    {910, FEC_9_10}, {25, FEC_2_5}, {999, FEC_AUTO}, {-1, 0}};
// A plain number n stands for 1/n. The two longer ones join numerator and denominator, so 19256 is
// 19/256.
constexpr ParameterValue guardIntervals[] = {
    {4, GUARD_INTERVAL_1_4},        {8, GUARD_INTERVAL_1_8},     {16, GUARD_INTERVAL_1_16},
    {32, GUARD_INTERVAL_1_32},      {128, GUARD_INTERVAL_1_128}, {19128, GUARD_INTERVAL_19_128},
    {19256, GUARD_INTERVAL_19_256}, {999, GUARD_INTERVAL_AUTO},  {-1, 0}};
constexpr ParameterValue inversions[] = {
    {0, INVERSION_OFF}, {1, INVERSION_ON}, {999, INVERSION_AUTO}, {-1, 0}};
constexpr ParameterValue modulations[] = {
    {2, QPSK},      {5, PSK_8},     {6, APSK_16},    {7, APSK_32}, {10, VSB_8},
    {11, VSB_16},   {12, DQPSK},    {16, QAM_16},    {32, QAM_32}, {64, QAM_64},
    {128, QAM_128}, {256, QAM_256}, {999, QAM_AUTO}, {-1, 0}};
constexpr ParameterValue rollOffs[] = {
    {0, ROLLOFF_AUTO}, {20, ROLLOFF_20}, {25, ROLLOFF_25}, {35, ROLLOFF_35}, {-1, 0}};
constexpr ParameterValue transmissionModes[] = {
    {1, TRANSMISSION_MODE_1K},     {2, TRANSMISSION_MODE_2K},
    {4, TRANSMISSION_MODE_4K},     {8, TRANSMISSION_MODE_8K},
    {16, TRANSMISSION_MODE_16K},   {32, TRANSMISSION_MODE_32K},
    {999, TRANSMISSION_MODE_AUTO}, {-1, 0}};
constexpr ParameterValue hierarchies[] = {{0, HIERARCHY_NONE},   {1, HIERARCHY_1},
                                          {2, HIERARCHY_2},      {4, HIERARCHY_4},
                                          {999, HIERARCHY_AUTO}, {-1, 0}};

// A letter of the parameter string, the property it sets (on terrestrial, and
// on the other sources), and its values; nullptr values: the number as it
// stands (the stream id), or a scale for the bandwidth.
struct ParameterLetter {
    // Matched exactly as written, so only capitals are known here, while polarisationOf takes both
    // cases.
    char letter;
    // The two commands differ for C alone: terrestrial sets the high priority code rate, the other
    // sources the inner FEC.
    uint32_t terrestrialCommand;
    uint32_t otherCommand;
    const ParameterValue* values;
};

// S has no row, as it sets no property: readVdrParameters turns it into the generation, which then
// picks the delivery system.
constexpr ParameterLetter parameterLetters[] = {
    {'B', DTV_BANDWIDTH_HZ, DTV_BANDWIDTH_HZ, nullptr},
    {'C', DTV_CODE_RATE_HP, DTV_INNER_FEC, codeRates},
    {'D', DTV_CODE_RATE_LP, DTV_CODE_RATE_LP, codeRates},
    {'G', DTV_GUARD_INTERVAL, DTV_GUARD_INTERVAL, guardIntervals},
    {'I', DTV_INVERSION, DTV_INVERSION, inversions},
    {'M', DTV_MODULATION, DTV_MODULATION, modulations},
    {'O', DTV_ROLLOFF, DTV_ROLLOFF, rollOffs},
    {'P', DTV_STREAM_ID, DTV_STREAM_ID, nullptr},
    {'T', DTV_TRANSMISSION_MODE, DTV_TRANSMISSION_MODE, transmissionModes},
    {'Y', DTV_HIERARCHY, DTV_HIERARCHY, hierarchies},
};

// The letters of the polarisation, which carry no number.
struct PolarisationLetter {
    char letter;
    Polarisation polarisation;
};
constexpr PolarisationLetter polarisationLetters[] = {
    {'H', Polarisation::Horizontal},
    {'V', Polarisation::Vertical},
    {'L', Polarisation::Left},
    {'R', Polarisation::Right},
};

// Folds ASCII lower case first, so that szap's "h" and VDR's "H" give the same value. Any other
// character, the terminating zero of an empty field included, gives Off.
Polarisation polarisationOf(char letter) {
    char upper = letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
    for (const PolarisationLetter& known : polarisationLetters)
        if (known.letter == upper) return known.polarisation;
    return Polarisation::Off;
}

// Keeps each command at most once: a repeated one overwrites the value in its first place, so
// "M16M64" leaves QAM_64. A new command that finds the array full is dropped, which keeps the
// write within maxTuningProperties.
void addProperty(Multiplex& multiplex, uint32_t command, uint32_t value) {
    for (int i = 0; i < multiplex.propertyCount; ++i) {
        if (multiplex.properties[i].command != command) continue;
        multiplex.properties[i].value = value;
        return;
    }
    if (multiplex.propertyCount == maxTuningProperties) return;
    multiplex.properties[multiplex.propertyCount++] = TuningProperty{command, value};
}

// Leaves value untouched when the number has no row, so the caller has to look at the result
// before using it.
bool mappedValue(const ParameterValue* values, int vdr, uint32_t& value) {
    for (const ParameterValue* at = values; at->vdr != -1; ++at) {
        if (at->vdr != vdr) continue;
        value = at->value;
        return true;
    }
    return false;
}

// VDR's bandwidth: 5 to 10 in MHz, 1712 in kHz.
uint32_t bandwidthHz(int vdr) {
    // 8 gives 8000000 and 1712 gives 1712000; the switch from MHz to kHz lies at 1000.
    return vdr >= 1000 ? static_cast<uint32_t>(vdr) * 1000 : static_cast<uint32_t>(vdr) * 1000000;
}

const ParameterLetter* parameterLetter(char letter) {
    for (const ParameterLetter& known : parameterLetters)
        if (known.letter == letter) return &known;
    return nullptr;
}

// What the parameter string says beside the properties: the polarisation,
// and S1 for the second generation (DVB-S2, DVB-T2).
struct VdrParameters {
    Polarisation polarisation = Polarisation::Off;
    bool secondGeneration = false;
};

// "B8C23D0G4M16T8Y0", "HC34M5O35S1": letters, each with a number but those of
// the polarisation. A letter that is not known is passed over with its number.
VdrParameters readVdrParameters(const char* text, bool terrestrial, Multiplex& multiplex) {
    // Traced for "HC34M5O35S1": H has no digits after it and sets the polarisation, C34 gives
    // FEC_3_4, M5 gives PSK_8, O35 gives ROLLOFF_35, and S1 sets the second generation without
    // adding a property.
    VdrParameters read;
    for (const char* at = text; *at != 0;) {
        char letter = *at++;
        char* end = nullptr;
        long number = strtol(at, &end, 10);
        // When no digits follow, strtol leaves end at its start, so the next turn goes on with the
        // very next character. The letter itself is already consumed, so the loop advances on
        // every turn.
        bool hasNumber = end != at;
        at = end;
        Polarisation polarisation = polarisationOf(letter);
        // With a number behind it, such a letter is no polarisation. It falls through to the
        // table, finds no row there and is skipped together with its digits.
        if (polarisation != Polarisation::Off && !hasNumber) {
            read.polarisation = polarisation;
            continue;
        }
        if (letter == 'S') read.secondGeneration = number == 1;
        const ParameterLetter* known = parameterLetter(letter);
        if (known == nullptr || !hasNumber) continue;
        uint32_t command = terrestrial ? known->terrestrialCommand : known->otherCommand;
        uint32_t value = static_cast<uint32_t>(number);
        if (letter == 'B') value = bandwidthHz(static_cast<int>(number));
        // A number without a row leaves the property unset instead of passing VDR's own number on
        // as a kernel value. Letters without a table keep the value computed above.
        if (known->values != nullptr &&
            !mappedValue(known->values, static_cast<int>(number), value))
            continue;
        addProperty(multiplex, command, value);
    }
    return read;
}

// The delivery system of a VDR source and the generation its parameters give.
uint32_t vdrDeliverySystem(const char* source, bool secondGeneration) {
    // Only the first character counts, so "S19.2E" is a satellite. An empty or unknown source
    // gives SYS_UNDEFINED, on which readVdrLine drops the line. The generation matters for T and S
    // alone.
    switch (source[0]) {
    case 'T':
        return secondGeneration ? SYS_DVBT2 : SYS_DVBT;
    case 'C':
        return SYS_DVBC_ANNEX_A;
    case 'A':
        return SYS_ATSC;
    case 'S':
        return secondGeneration ? SYS_DVBS2 : SYS_DVBS;
    }
    return SYS_UNDEFINED;
}

// The unit of a multiplex's frequency hangs on this answer: kHz when true, Hz otherwise. Reading
// and describing must both use it, or the figures are off by a factor of 1000.
bool isSatellite(uint32_t deliverySystem) {
    return deliverySystem == SYS_DVBS || deliverySystem == SYS_DVBS2 || deliverySystem == SYS_TURBO;
}

// ---- the list's lines ----------------------------------------------------------

// The layouts that carry tuning parameters, told by the first line.
enum class TuningLayout : uint8_t { None, Dvbv5, Vdr, Czap, Tzap, Szap, Azap };

// The zap layouts by their field count (the name, the tuning fields, the PIDs
// and the service id).
struct ZapLayout {
    // Each count may stand in one row only, because zapLayoutOf takes the first match. A szap
    // line, for example, has eight: name, frequency, polarisation, satellite number, symbol rate,
    // two PIDs and the service id.
    int fields;
    TuningLayout layout;
    uint32_t deliverySystem;
};
constexpr ZapLayout zapLayouts[] = {
    {6, TuningLayout::Azap, SYS_ATSC},
    {8, TuningLayout::Szap, SYS_DVBS},
    {9, TuningLayout::Czap, SYS_DVBC_ANNEX_A},
    {13, TuningLayout::Tzap, SYS_DVBT},
};

const ZapLayout* zapLayoutOf(int fields) {
    for (const ZapLayout& zap : zapLayouts)
        if (zap.fields == fields) return &zap;
    return nullptr;
}

// The order of the tests matters: a block opening and a group separator are settled before the
// line is cut, and the VDR test comes before the bare field count, which is the weakest sign. A
// count without a row gives None.
TuningLayout layoutOfLine(char* line) {
    if (opensDvbv5Block(line)) return TuningLayout::Dvbv5;
    if (*line == ':') return TuningLayout::None; // a VDR group separator
    LineFields fields = cutFields(line);
    if (isVdrLine(fields)) return TuningLayout::Vdr;
    const ZapLayout* zap = zapLayoutOf(fields.count);
    return zap != nullptr ? zap->layout : TuningLayout::None;
}

// Reads leading digits only and gives 0 when there are none, which the szap reader rejects as a
// frequency.
uint32_t whole(const char* text) {
    return static_cast<uint32_t>(strtoul(text, nullptr, 10));
}

// Text longer than the array is cut short, and the result still ends in a zero; size counts that
// zero.
void copyText(char* to, size_t size, const char* text) {
    snprintf(to, size, "%s", text);
}

// Name,Short;Provider:Frequency:Parameters:Source:Srate:VPID:APID:TPID:CAID:SID:...
void readVdrLine(LineFields& fields, MultiplexList& list) {
    // Its service array stays null throughout, so the early return below has nothing to free.
    Multiplex where;
    const char* source = fields.field[vdrSourceField];
    bool terrestrial = source[0] == 'T';
    // Has to come before the delivery system is chosen, since S1 among the parameters decides
    // between the generations.
    VdrParameters read = readVdrParameters(fields.field[vdrParametersField], terrestrial, where);
    where.deliverySystem = vdrDeliverySystem(source, read.secondGeneration);
    bool satellite = isSatellite(where.deliverySystem);
    where.frequency = vdrFrequency(fields.field[vdrFrequencyField], satellite);
    where.polarisation = satellite ? read.polarisation : Polarisation::Off;
    copyText(where.source, sizeof where.source, source);
    // Terrestrial and ATSC lines get no symbol rate. The field is in kBd and the property in
    // symbols per second: 27500 becomes 27500000.
    if (satellite || where.deliverySystem == SYS_DVBC_ANNEX_A)
        addProperty(where, DTV_SYMBOL_RATE, whole(fields.field[vdrSymbolRateField]) * 1000);
    if (where.polarisation != Polarisation::Off)
        addProperty(where, polarisationCommand, static_cast<uint32_t>(where.polarisation));
    int serviceId = serviceIdOf(fields.field[vdrServiceField]);
    // Dropped before the list is touched, so an unusable line leaves no empty multiplex behind.
    if (where.frequency == 0 || where.deliverySystem == SYS_UNDEFINED || serviceId <= 0) return;
    addMultiplexService(list, where, static_cast<uint16_t>(serviceId));
}

// szap: name:frequency in MHz:polarisation h, v, l or r:satellite number:symbol
// rate in kBd:VPID:APID:service id.
void readSzapLine(LineFields& fields, MultiplexList& list) {
    // The indexes used here rely on layoutOfLine having counted exactly eight fields. The source
    // stays empty, so the satellite number alone keeps two dishes with the same frequency and
    // polarisation apart.
    Multiplex where;
    where.deliverySystem = SYS_DVBS;
    where.frequency = whole(fields.field[1]) * 1000;
    where.polarisation = polarisationOf(fields.field[2][0]);
    where.satelliteNumber = static_cast<int32_t>(whole(fields.field[3]));
    addProperty(where, DTV_SYMBOL_RATE, whole(fields.field[4]) * 1000);
    if (where.polarisation != Polarisation::Off)
        addProperty(where, polarisationCommand, static_cast<uint32_t>(where.polarisation));
    int serviceId = serviceIdOf(fields.last);
    if (where.frequency == 0 || serviceId <= 0) return;
    addMultiplexService(list, where, static_cast<uint16_t>(serviceId));
}

struct LinesRead {
    // Still None at the end of the file when no line carried tuning parameters.
    TuningLayout layout = TuningLayout::None;
    bool stopped = false;
};

// Reads the lines of the layout of the first line that is neither blank nor a
// comment; with lines of their own reading (VDR, szap), each is taken into the
// list. Lines too long, and lines of another layout, are passed over: the name
// reader counts them.
LinesRead readTuningLines(WorkingFile& file, MultiplexList& list) {
    LinesRead read;
    char line[lineBytes];
    for (;;) {
        LineRead got = readLine(file.stream, line);
        // Checked after every read and before the result is looked at, so a stop that arrives
        // during the last read is still reported as one.
        if (stopArrived(file.stop)) read.stopped = true;
        if (read.stopped || got == LineRead::End) return read;
        if (got == LineRead::TooLong || isBlankOrComment(line)) continue;
        // The layout test cuts its own copy, so that line is still whole when cutFields takes it
        // apart again further down.
        char copy[lineBytes];
        memcpy(copy, line, sizeof copy);
        TuningLayout layout = layoutOfLine(copy);
        if (layout == TuningLayout::None) continue;
        // The first line with a known layout fixes it for the whole file. Lines that gave None
        // before it, such as group separators, do not.
        if (read.layout == TuningLayout::None) read.layout = layout;
        if (layout != read.layout) continue;
        // For the other layouts the name is all that is needed: the library opens the path itself
        // and reads from the start, so nothing has been added to the list by then.
        if (layout != TuningLayout::Vdr && layout != TuningLayout::Szap) return read;
        LineFields fields = cutFields(line);
        if (layout == TuningLayout::Vdr)
            readVdrLine(fields, list);
        else
            readSzapLine(fields, list);
    }
}

#if NIGHTJAR_HAVE_DVBV5

// The reverse of zapLayoutOf, from the layout back to its row.
uint32_t zapDeliverySystem(TuningLayout layout) {
    for (const ZapLayout& zap : zapLayouts)
        if (zap.layout == layout) return zap.deliverySystem;
    return SYS_UNDEFINED;
}

// An entry of the library's reading: its properties, where it is, and its
// service. An entry without a frequency or a service id is passed over.
void takeLibraryEntry(const dvb_entry& entry, MultiplexList& list) {
    Multiplex where;
    for (unsigned i = 0; i < entry.n_props; ++i) {
        uint32_t command = entry.props[i].cmd;
        uint32_t value = entry.props[i].u.data;
        // These values are kept twice, as fields for grouping and describing and, as kernel
        // commands, among the properties too. Entries from VDR and szap lines carry the delivery
        // system and frequency in the fields only.
        if (command == DTV_DELIVERY_SYSTEM) where.deliverySystem = value;
        if (command == DTV_FREQUENCY) where.frequency = value;
        if (command == DTV_POLARIZATION) where.polarisation = static_cast<Polarisation>(value);
        // The library's own commands start at DTV_USER_COMMAND_START and are left out, all but the
        // polarisation.
        if (command < DTV_USER_COMMAND_START || command == DTV_POLARIZATION)
            addProperty(where, command, value);
    }
    where.satelliteNumber = entry.sat_number;
    // Copied by value, because the string goes away with the file that readWithLibrary frees.
    if (entry.lnb != nullptr) copyText(where.lnb, sizeof where.lnb, entry.lnb);
    if (where.frequency == 0 || entry.service_id == 0) return;
    addMultiplexService(list, where, entry.service_id);
}

void readWithLibrary(const char* path, TuningLayout layout, MultiplexList& list) {
    // A dvbv5 block names its delivery system itself, so none is passed. Zap lines do not, so it
    // comes from the table.
    dvb_file* file = layout == TuningLayout::Dvbv5
                         ? dvb_read_file_format(path, SYS_UNDEFINED, FILE_DVBV5)
                         : dvb_read_file_format(path, zapDeliverySystem(layout), FILE_ZAP);
    // The list then stays as it was, and readMultiplexList reports NoTuning if it is empty.
    if (file == nullptr) return;
    for (dvb_entry* entry = file->first_entry; entry != nullptr; entry = entry->next)
        takeLibraryEntry(*entry, list);
    dvb_file_free(file);
}

constexpr bool libraryReads = true;

#else

// Lets readMultiplexList compile unchanged; it returns CannotRead before it would get here.
void readWithLibrary(const char*, TuningLayout, MultiplexList&) {}
constexpr bool libraryReads = false;

#endif

// Delivery system, properties and LNB are not compared: services that agree on these four fields
// share the parameters of the first one listed.
bool sameMultiplex(const Multiplex& a, const Multiplex& b) {
    return a.frequency == b.frequency && a.polarisation == b.polarisation &&
           a.satelliteNumber == b.satelliteNumber && strcmp(a.source, b.source) == 0;
}

// True also for an id already present, which is not stored twice; false only when memory runs out.
bool addService(Multiplex& multiplex, uint16_t serviceId) {
    for (uint32_t i = 0; i < multiplex.serviceCount; ++i)
        if (multiplex.services[i] == serviceId) return true;
    if (multiplex.serviceCount == multiplex.serviceRoom) {
        uint32_t room = multiplex.serviceRoom == 0 ? 8 : multiplex.serviceRoom * 2;
        // Held in a separate pointer, because a failed realloc leaves the old block valid and
        // still owned by the multiplex. On the first call the null pointer makes it a plain
        // allocation.
        void* grown = realloc(multiplex.services, room * sizeof(uint16_t));
        if (grown == nullptr) return false;
        multiplex.services = static_cast<uint16_t*>(grown);
        multiplex.serviceRoom = room;
    }
    multiplex.services[multiplex.serviceCount++] = serviceId;
    return true;
}

} // namespace

uint32_t vdrFrequency(const char* field, bool satellite) {
    char* end = nullptr;
    // 64 bits are needed on the way: 11954 MHz is 11954000000 Hz, too much for 32 bits, and only
    // the division for satellite brings it down to 11954000 kHz.
    unsigned long long number = strtoull(field, &end, 10);
    // The whole field must be a number: "586" passes, while an empty field or "586M" gives 0.
    if (end == field || *end != 0 || number == 0) return 0;
    // MHz up to 20000, kHz up to 20 000 000, Hz above.
    unsigned long long hz = number <= 20000      ? number * 1000000
                            : number <= 20000000 ? number * 1000
                                                 : number;
    unsigned long long value = satellite ? hz / 1000 : hz;
    // What does not fit is turned into 0, the mark for no frequency, rather than cut to a wrong
    // one.
    return value > UINT32_MAX ? 0 : static_cast<uint32_t>(value);
}

// Growing the list may move all entries, so where must not refer to an entry of this list, and
// pointers to entries do not outlast a call.
void addMultiplexService(MultiplexList& list, const Multiplex& where, uint16_t serviceId) {
    for (uint32_t i = 0; i < list.count; ++i)
        if (sameMultiplex(list.entries[i], where)) {
            addService(list.entries[i], serviceId);
            return;
        }
    if (list.count == list.room) {
        uint32_t room = list.room == 0 ? 8 : list.room * 2;
        void* grown = realloc(list.entries, room * sizeof(Multiplex));
        if (grown == nullptr) return;
        list.entries = static_cast<Multiplex*>(grown);
        list.room = room;
    }
    Multiplex& added = list.entries[list.count];
    added = where;
    // The copy above took over the caller's service pointer and counts. Clearing them gives the
    // entry an array of its own, which freeMultiplexList can free.
    added.services = nullptr;
    added.serviceCount = 0;
    added.serviceRoom = 0;
    // The count is raised only after the first service is stored, so every entry within it has at
    // least one service. On failure the slot is simply reused by the next call.
    if (!addService(added, serviceId)) return;
    list.count += 1;
}

MultiplexReading readMultiplexList(MultiplexList& list, const char* path, const StopSignal& stop) {
    WorkingFile file;
    FileReading opened = openWorkingFile(file, path, stop);
    if (opened == FileReading::Stopped) return MultiplexReading::Stopped;
    if (opened != FileReading::Read) return MultiplexReading::Absent;
    // Adds to what the list already holds, and a stop can leave it partly filled, so the caller
    // frees it whatever the result.
    LinesRead read = readTuningLines(file, list);
    closeWorkingFile(file);
    if (read.stopped) return MultiplexReading::Stopped;
    bool byLibrary = read.layout == TuningLayout::Dvbv5 || read.layout == TuningLayout::Czap ||
                     read.layout == TuningLayout::Tzap || read.layout == TuningLayout::Azap;
    // Tested before the call, so that a build without the library answers CannotRead and not
    // NoTuning.
    if (byLibrary && !libraryReads) return MultiplexReading::CannotRead;
    if (byLibrary) readWithLibrary(path, read.layout, list);
    return list.count > 0 ? MultiplexReading::Read : MultiplexReading::NoTuning;
}

void freeMultiplexList(MultiplexList& list) {
    // The service arrays go first, as their pointers live in the entries. The reset at the end
    // makes a second call find a count of 0 and null pointers.
    for (uint32_t i = 0; i < list.count; ++i)
        free(list.entries[i].services);
    free(list.entries);
    list = MultiplexList{};
}

void describeMultiplex(const Multiplex& multiplex, char* text, size_t size) {
    bool satellite = isSatellite(multiplex.deliverySystem);
    // Example on terrestrial: 474166000 Hz gives 474 and a rest of 166000, which divided by 1000
    // prints as "474.166 MHz". On satellite the rest is already in kHz and is divided by 1.
    uint32_t perMhz = satellite ? 1000 : 1000000;
    uint32_t mhz = multiplex.frequency / perMhz;
    uint32_t rest = multiplex.frequency % perMhz;
    int length = rest == 0 ? snprintf(text, size, "%u MHz", mhz)
                           : snprintf(text, size, "%u.%03u MHz", mhz, rest / (perMhz / 1000));
    // Once the text is full there is no room for the polarisation, and the subtraction below would
    // wrap around.
    if (length < 0 || static_cast<size_t>(length) >= size) return;
    // Indexed by the enum's numbers, 1 for H to 4 for R; the leading space only fills the place of
    // Off.
    constexpr char polarisationNames[] = " HVLR";
    uint8_t polarisation = static_cast<uint8_t>(multiplex.polarisation);
    // The upper bound matters because takeLibraryEntry casts the library's number to the enum
    // without checking it.
    if (satellite && polarisation > 0 && polarisation < 5)
        snprintf(text + length, size - static_cast<size_t>(length), " %c",
                 polarisationNames[polarisation]);
}
