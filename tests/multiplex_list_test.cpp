// SPDX-License-Identifier: GPL-2.0-or-later
// The multiplexes of a channel list: the same multiplexes from the dvbv5, VDR
// and zap layouts, their tuning properties, and lists without tuning refused.
#include "channels/multiplexes.h"
#include "helpers/run_nightjar.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <linux/dvb/frontend.h>
#include <string>
#include <vector>

namespace {

// One expected multiplex, compared field by field with the entry at the same index of the list
// read. The order of the rows therefore matters as much as their contents.
struct ExpectedMultiplex {
    uint32_t deliverySystem;
    // In Hz for terrestrial, cable and ATSC rows but in kHz for satellite ones: 522000000 is
    // described as 522 MHz, 11954000 as 11954 MHz.
    uint32_t frequency;
    Polarisation polarisation;
    // Compared element by element, so the order counts: it follows the list, not the numbers, as
    // 28106 before 28006 shows.
    std::vector<uint16_t> services;
    uint32_t command; // one property the multiplex must carry, with its value
    uint32_t value;
    std::string described;
};

// Three services share two multiplexes, since two of them are on 522 MHz. In the dvbv5 text only
// the first of those two gives a MODULATION, and they must still end up in one entry.
const std::vector<ExpectedMultiplex> terrestrial = {
    {SYS_DVBT, 522000000, Polarisation::Off, {28106, 28006}, DTV_BANDWIDTH_HZ, 8000000, "522 MHz"},
    {SYS_DVBT, 690000000, Polarisation::Off, {11100}, DTV_BANDWIDTH_HZ, 8000000, "690 MHz"},
};
// Each row checks a single property, so the first covers the symbol rate and the second the
// modulation. The VDR text writes the rate as 6900, which must come out as 6900000.
const std::vector<ExpectedMultiplex> cable = {
    {SYS_DVBC_ANNEX_A, 346000000, Polarisation::Off, {53, 54}, DTV_SYMBOL_RATE, 6900000, "346 MHz"},
    {SYS_DVBC_ANNEX_A, 354000000, Polarisation::Off, {60}, DTV_MODULATION, QAM_256, "354 MHz"},
};
// One frequency, two polarisations: two multiplexes.
const std::vector<ExpectedMultiplex> satellite = {
    {SYS_DVBS,
     11954000,
     Polarisation::Horizontal,
     {28006, 28007},
     DTV_SYMBOL_RATE,
     27500000,
     "11954 MHz H"},
    {SYS_DVBS, 11954000, Polarisation::Vertical, {6900}, DTV_SYMBOL_RATE, 27500000, "11954 MHz V"},
};
// The description cuts the frequency to whole kHz instead of rounding it: 57028615 Hz gives
// 57.028, where rounding would give 57.029.
const std::vector<ExpectedMultiplex> atsc = {
    {SYS_ATSC, 57028615, Polarisation::Off, {3, 4}, DTV_MODULATION, VSB_8, "57.028 MHz"},
};

struct ListCase {
    const char* layout;
    const char* text;
    // Points at one of the vectors above, so that several layouts are held to the very same
    // expectation.
    const std::vector<ExpectedMultiplex>* expected;
};

// The VDR DVB-T text mixes units on purpose of the check: 522000 is in kHz and 690000000 in Hz,
// and both must come out in Hz. Its ":a group" line must add no multiplex.
const ListCase listCases[] = {
    {"dvbv5 DVB-T",
     "[Das Erste]\n\tSERVICE_ID = 28106\n\tFREQUENCY = 522000000\n\tDELIVERY_SYSTEM = DVBT\n"
     "\tBANDWIDTH_HZ = 8000000\n\tMODULATION = QAM/16\n\n"
     "[ZDF]\n\tSERVICE_ID = 28006\n\tFREQUENCY = 522000000\n\tDELIVERY_SYSTEM = DVBT\n"
     "\tBANDWIDTH_HZ = 8000000\n\n"
     "[arte]\n\tSERVICE_ID = 11100\n\tFREQUENCY = 690000000\n\tDELIVERY_SYSTEM = DVBT\n"
     "\tBANDWIDTH_HZ = 8000000\n",
     &terrestrial},
    {"VDR DVB-T (kHz)",
     "Das Erste;ARD:522000:B8C23D0G4M16T8Y0:T:27500:257:258:0:0:28106:8468:3073:0\n"
     ":a group\n"
     "ZDF;ZDF:522000:B8C23D0G4M16T8Y0:T:27500:545:546:0:0:28006:8468:3073:0\n"
     "arte;ARTE:690000000:B8C23D0G4M16T8Y0:T:27500:401:402:0:0:11100:8468:3074:0\n",
     &terrestrial},
    {"tzap",
     "Das Erste:522000000:INVERSION_AUTO:BANDWIDTH_8_MHZ:FEC_2_3:FEC_NONE:QAM_16:"
     "TRANSMISSION_MODE_8K:GUARD_INTERVAL_1_4:HIERARCHY_NONE:257:258:28106\n"
     "ZDF:522000000:INVERSION_AUTO:BANDWIDTH_8_MHZ:FEC_2_3:FEC_NONE:QAM_16:"
     "TRANSMISSION_MODE_8K:GUARD_INTERVAL_1_4:HIERARCHY_NONE:545:546:28006\n"
     "arte:690000000:INVERSION_AUTO:BANDWIDTH_8_MHZ:FEC_2_3:FEC_NONE:QAM_16:"
     "TRANSMISSION_MODE_8K:GUARD_INTERVAL_1_4:HIERARCHY_NONE:401:402:11100\n",
     &terrestrial},
    {"dvbv5 DVB-C",
     "[One]\n\tSERVICE_ID = 53\n\tDELIVERY_SYSTEM = DVBC/ANNEX_A\n\tFREQUENCY = 346000000\n"
     "\tSYMBOL_RATE = 6900000\n\tMODULATION = QAM/256\n"
     "[Two]\n\tSERVICE_ID = 54\n\tDELIVERY_SYSTEM = DVBC/ANNEX_A\n\tFREQUENCY = 346000000\n"
     "\tSYMBOL_RATE = 6900000\n\tMODULATION = QAM/256\n"
     "[Three]\n\tSERVICE_ID = 60\n\tDELIVERY_SYSTEM = DVBC/ANNEX_A\n\tFREQUENCY = 354000000\n"
     "\tSYMBOL_RATE = 6900000\n\tMODULATION = QAM/256\n",
     &cable},
    {"VDR DVB-C (MHz)",
     "One:346:C0M256:C:6900:101:102:0:0:53:1:1:0\n"
     "Two:346:C0M256:C:6900:111:112:0:0:54:1:1:0\n"
     "Three:354:C0M256:C:6900:121:122:0:0:60:1:2:0\n",
     &cable},
    {"czap",
     "One:346000000:INVERSION_AUTO:6900000:FEC_NONE:QAM_256:101:102:53\n"
     "Two:346000000:INVERSION_AUTO:6900000:FEC_NONE:QAM_256:111:112:54\n"
     "Three:354000000:INVERSION_AUTO:6900000:FEC_NONE:QAM_256:121:122:60\n",
     &cable},
    {"dvbv5 DVB-S",
     "[Sat1]\n\tSERVICE_ID = 28006\n\tDELIVERY_SYSTEM = DVBS\n\tFREQUENCY = 11954000\n"
     "\tPOLARIZATION = HORIZONTAL\n\tSYMBOL_RATE = 27500000\n"
     "[Sat2]\n\tSERVICE_ID = 28007\n\tDELIVERY_SYSTEM = DVBS\n\tFREQUENCY = 11954000\n"
     "\tPOLARIZATION = HORIZONTAL\n\tSYMBOL_RATE = 27500000\n"
     "[Sat3]\n\tSERVICE_ID = 6900\n\tDELIVERY_SYSTEM = DVBS\n\tFREQUENCY = 11954000\n"
     "\tPOLARIZATION = VERTICAL\n\tSYMBOL_RATE = 27500000\n",
     &satellite},
    {"szap",
     "Sat1:11954:h:0:27500:101:102:28006\n"
     "Sat2:11954:h:0:27500:111:112:28007\n"
     "Sat3:11954:v:0:27500:121:122:6900\n",
     &satellite},
    {"dvbv5 ATSC",
     "[A1]\n\tSERVICE_ID = 3\n\tDELIVERY_SYSTEM = ATSC\n\tFREQUENCY = 57028615\n"
     "\tMODULATION = VSB/8\n"
     "[A2]\n\tSERVICE_ID = 4\n\tDELIVERY_SYSTEM = ATSC\n\tFREQUENCY = 57028615\n"
     "\tMODULATION = VSB/8\n",
     &atsc},
    {"azap",
     "A1:57028615:8VSB:49:52:3\n"
     "A2:57028615:8VSB:65:68:4\n",
     &atsc},
};

// The first property with the command decides, even if a later one repeats it. A missing command
// gives false, just as a wrong value does.
bool carries(const Multiplex& multiplex, uint32_t command, uint32_t value) {
    for (int i = 0; i < multiplex.propertyCount; ++i)
        if (multiplex.properties[i].command == command)
            return multiplex.properties[i].value == value;
    return false;
}

// A channel list on disk for as long as the object lives. The members are initialised in the order
// declared, so dir must stay ahead of path, which is built from it.
struct ListFile {
    std::string dir = makeTempDir();
    std::string path = dir + "/channels.conf";
    // The stream is a temporary, destroyed at the end of the statement, so the text is flushed and
    // the file closed before anything reads it.
    explicit ListFile(const char* text) { std::ofstream(path) << text; }
    ~ListFile() { std::filesystem::remove_all(dir); }
};

// The file and its directory are removed on return, so callers can check only the result and what
// was read into the list.
MultiplexReading readList(const char* text, MultiplexList& list) {
    ListFile file(text);
    return readMultiplexList(list, file.path.c_str(), StopSignal{});
}

} // namespace

TEST(MultiplexList, EveryLayoutGivesTheSameMultiplexes) {
    // Skips the whole test, VDR rows included, as most of the table needs the library.
    if (!NIGHTJAR_HAVE_DVBV5) GTEST_SKIP() << "built without libdvbv5, which reads dvbv5 and zap";
    for (const ListCase& listCase : listCases) {
        SCOPED_TRACE(listCase.layout);
        MultiplexList list;
        ASSERT_EQ(readList(listCase.text, list), MultiplexReading::Read);
        const std::vector<ExpectedMultiplex>& expected = *listCase.expected;
        // An assertion rather than an expectation: the loop below indexes expected by list.count,
        // and a longer list would run past its end.
        ASSERT_EQ(list.count, expected.size());
        for (uint32_t i = 0; i < list.count; ++i) {
            const Multiplex& got = list.entries[i];
            EXPECT_EQ(got.deliverySystem, expected[i].deliverySystem);
            EXPECT_EQ(got.frequency, expected[i].frequency);
            EXPECT_EQ(got.polarisation, expected[i].polarisation);
            // Copies the counted services into a vector, so that one comparison covers their
            // number, order and values.
            EXPECT_EQ(std::vector<uint16_t>(got.services, got.services + got.serviceCount),
                      expected[i].services);
            EXPECT_TRUE(carries(got, expected[i].command, expected[i].value));
            // Ample for the longest text expected here, "11954 MHz H", at 11 characters and a
            // terminator.
            char described[32];
            describeMultiplex(got, described, sizeof described);
            EXPECT_EQ(std::string(described), expected[i].described);
        }
        freeMultiplexList(list);
    }
}

// Names alone, or lines of no layout that tunes: nothing to tune to.
TEST(MultiplexList, ListsWithoutTuningParametersGiveNone) {
    const char* withoutTuning[] = {
        "[Das Erste]\n\tSERVICE_ID = 28106\n[ZDF]\n\tSERVICE_ID = 28006\n",
        "# a comment\n\nname:1:2\nother:3\n",
        "",
    };
    for (const char* text : withoutTuning) {
        SCOPED_TRACE(text);
        MultiplexList list;
        MultiplexReading read = readList(text, list);
        // With libdvbv5 built in, only NoTuning passes. Without it CannotRead is accepted too, and
        // the list must be empty either way.
        EXPECT_TRUE(read == MultiplexReading::NoTuning ||
                    (!NIGHTJAR_HAVE_DVBV5 && read == MultiplexReading::CannotRead));
        EXPECT_EQ(list.count, 0u);
        freeMultiplexList(list);
    }
    MultiplexList list;
    // A path that does not exist has its own result, distinct from a file that was read and held
    // no tuning.
    EXPECT_EQ(readMultiplexList(list, "/nonexistent/channels.conf", StopSignal{}),
              MultiplexReading::Absent);
}

// VDR writes a frequency in MHz, kHz or Hz; satellites count in kHz.
TEST(MultiplexList, VdrFrequenciesInEveryUnit) {
    struct Case {
        const char* field;
        // Selects the unit of the result: kHz when true, Hz when false.
        bool satellite;
        uint32_t expected;
    };
    // The size of the number tells its unit: 474 is scaled by 1000000 and 474000 by 1000 to reach
    // 474000000 Hz, while satellite 11954 is scaled by 1000 to reach 11954000 kHz. Zero also
    // stands for a field that is no number: "12x" must not pass as 12, and an empty field gives 0.
    const Case cases[] = {
        {"474", false, 474000000},
        {"474000", false, 474000000},
        {"474000000", false, 474000000},
        {"11954", true, 11954000},
        {"11954000", true, 11954000},
        {"0", false, 0},
        {"12x", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vdrFrequency(c.field, c.satellite), c.expected) << c.field;
}
