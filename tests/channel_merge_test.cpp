// SPDX-License-Identifier: GPL-2.0-or-later
// The merged channel list: which services get an element, which source names
// each, and one element per channel identifier, with and without chanidents.
#include "channels/channel_merge.h"
#include "channels/service_names.h"
#include "driver/run_state.h"
#include "helpers/fixtures.h"
#include "helpers/run_nightjar.h"
#include "helpers/test_run.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// The id is a signed 32-bit number, wider than the 16 bits of a service_id in the stream, so that
// a case can list ids such as -5 and 70000.
struct Listed {
    int32_t serviceId;
    std::string name;
};

// The cases fill these fields by position, so a new field belongs at the end with a default, as
// with declared; put anywhere else, it would shift the values of every case.
struct MergeCase {
    const char* name;
    std::vector<Listed> listed;          // channels.conf, in the order of the file
    std::vector<Bytes> sdt;              // SDT sections, in the order met
    std::vector<uint16_t> programmes;    // services with programmes, in the order met
    // When true, SDT services that announce events get an element even with no programmes; when
    // false, an SDT name alone gives none.
    bool live = false;                   // a device or a pipe
    // Lines of "service_id identifier". When empty, no map is loaded and service 5 is written as
    // "5.dvb.guide".
    std::string chanidents;              // with -c when not empty
    std::string channels;                // the elements written
    // Needed where two services share one identifier: the document shows a single element, so only
    // this set tells that the second service was counted too. Services left out of it are not
    // checked.
    std::vector<uint16_t> declared = {}; // services that must count as declared
};

// The exact bytes expected for one element. The name goes in as given, without escaping.
std::string channel(const std::string& ident, const std::string& name) {
    return "<channel id=\"" + ident + "\">\n\t<display-name>" + name +
           "</display-name>\n</channel>\n";
}

std::string channel(int serviceId, const std::string& name) {
    return channel(std::to_string(serviceId) + ".dvb.guide", name);
}

// The list must come in with a count of 0: entries is replaced without being released, and the
// index goes on from the present count.
void listChannels(ChannelList& list, const std::vector<Listed>& listed) {
    // One entry more than needed, so that an empty list does not ask malloc for zero bytes, which
    // may return null. Entries and names come from malloc and strdup, so they have to be released
    // with free.
    list.entries = static_cast<ListedChannel*>(malloc((listed.size() + 1) * sizeof(ListedChannel)));
    for (const Listed& entry : listed)
        list.entries[list.count++] = ListedChannel{entry.serviceId, strdup(entry.name.c_str())};
    // The spare entry is left out: two lines give a room of 2, though three entries were
    // allocated.
    list.room = list.count;
    list.reading = FileReading::Read;
}

// Loads the sources of the case into the run, then returns the elements written. It adds to what
// the run already holds, so it needs a fresh one; the run stays with the caller, who reads
// roster.declared afterwards.
std::string merged(const MergeCase& c, RunState& run) {
    listChannels(run.listed, c.listed);
    for (const Bytes& section : c.sdt)
        takeServiceSection(run.services, run.texts, section.data(),
                           static_cast<int32_t>(section.size()));
    for (uint16_t serviceId : c.programmes)
        addInOrder(run.roster.withProgrammes, serviceId);
    std::string dir;
    if (!c.chanidents.empty()) {
        dir = makeTempDir();
        writeFile(dir + "/chanidents", bytesOf(c.chanidents));
        // EXPECT and not ASSERT, because ASSERT returns without a value and cannot stand in a
        // function that returns a string.
        EXPECT_EQ(loadChannelIdents(&run.channels.map, (dir + "/chanidents").c_str(), {}),
                  FileReading::Read);
        // The directory can go before the merge, which works from the map already loaded into the
        // run.
        std::filesystem::remove_all(dir);
    }
    return captureRun([&] {
               // The first group holds the sources, the second the output and the state used in
               // writing it. The empty last member leaves out the stop signal.
               writeMergedChannels(
                   {run.listed, run.services, run.roster.withProgrammes, c.live},
                   {run.document.out, run.texts, run.channels, run.roster.declared, {}});
           })
        .out;
}

TEST(ChannelMerge, SourcesServicesAndIdentifiers) {
    // Names services 1 and 2 only, so in the cases that also have service 3, that one falls back
    // to its id.
    const Bytes sdtOneTwo =
        sdtSection({}, {namedService(1, "Sdt One"), namedService(2, "Sdt Two")});
    // The whole output is compared, so each case also fixes the order of the elements. In the last
    // one, service 1 is mapped to "2.dvb.guide", which is also what service 2 gets without a map
    // line; service 1 is met first, so the one element is named "1" and both count as declared.
    const std::vector<MergeCase> cases = {
        {"channels.conf over the SDT over the service_id",
         {{1, "Listed"}},
         {sdtOneTwo},
         {1, 2, 3},
         false,
         "",
         channel(1, "Listed") + channel(2, "Sdt Two") + channel(3, "3")},
        {"a channels.conf service without programmes keeps its element",
         {{9, "Nine"}},
         {},
         {5},
         false,
         "",
         channel(9, "Nine") + channel(5, "5")},
        {"an SDT service without programmes gets none from a file",
         {},
         {sdtSection({}, {namedService(4, "Radio", 3), namedService(5, "News")})},
         {5},
         false,
         "",
         channel(5, "News")},
        {"from a device or a pipe, the SDT services that announce events too",
         {},
         {sdtSection({}, {namedService(4, "Data"), namedService(5, "Schedule", 2),
                          namedService(6, "Now and next", 1), namedService(7, "Both", 3)})},
         {},
         true,
         "",
         channel(5, "Schedule") + channel(6, "Now and next") + channel(7, "Both")},
        {"the actual transport stream's services first, then the others",
         {},
         {sdtSection({.tableId = 0x46, .transportStreamId = 2}, {namedService(7, "Other")}),
          sdtSection({}, {namedService(8, "Actual")})},
         {7, 8},
         false,
         "",
         channel(8, "Actual") + channel(7, "Other")},
        {"services named by their id in the order met",
         {},
         {},
         {30, 10, 20},
         false,
         "",
         channel(30, "30") + channel(10, "10") + channel(20, "20")},
        {"one element per service: the first line of the list names it",
         {{1, "First"}, {1, "Second"}},
         {sdtOneTwo},
         {1},
         false,
         "",
         channel(1, "First")},
        {"a service id of the list outside 16 bits keeps its element",
         {{-5, "Minus"}, {70000, "Wide"}},
         {},
         {},
         false,
         "",
         channel(-5, "Minus") + channel(70000, "Wide")},
        // Names of the list that write nothing: C1 controls alone, in the
        // default table and in UTF-8, and what XML does not allow.
        {"a list name that writes nothing leaves the service to the SDT",
         {{1, "\x86\x87"}, {2, "\xC2\x86\xC2\x87"}},
         {sdtOneTwo},
         {1, 2},
         false,
         "",
         channel(1, "Sdt One") + channel(2, "Sdt Two")},
        {"a list name that writes nothing leaves the service to its id",
         {{3, "\x86"}, {4, "\x80\x9F"}},
         {},
         {3, 4},
         false,
         "",
         channel(3, "3") + channel(4, "4")},
        {"a list name that writes nothing names no service without programmes",
         {{5, "\x87"}, {6, "Six"}},
         {},
         {},
         false,
         "",
         channel(6, "Six")},
        {"a later line of the service names it",
         {{7, "\x86"}, {7, "Seven"}},
         {},
         {7},
         false,
         "",
         channel(7, "Seven")},
        {"chanidents gives the identifier whichever source names the service",
         {{1, "Listed"}},
         {sdtOneTwo},
         {1, 2, 3},
         false,
         "1 one\n2 two\n3 three\n",
         channel("one", "Listed") + channel("two", "Sdt Two") + channel("three", "3")},
        {"two services of one identifier: one element, named by the first source",
         {{1, "Listed"}},
         {sdtOneTwo},
         {2, 1},
         false,
         "1 same\n2 same\n",
         channel("same", "Listed"),
         {1, 2}},
        {"two services of one identifier, both named by the SDT",
         {},
         {sdtOneTwo},
         {2, 1},
         false,
         "1 same\n2 same\n",
         channel("same", "Sdt One"),
         {1, 2}},
        {"a map word that reads as another service's own identifier",
         {},
         {},
         {1, 2},
         false,
         "1 2.dvb.guide\n",
         channel("2.dvb.guide", "1"),
         {1, 2}},
    };
    for (const MergeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new state for each case; otherwise the services and programmes of the case before
        // would add to this one.
        RunState& run = freshRun();
        EXPECT_EQ(merged(c, run), c.channels);
        // Has to follow the call to merged, which fills this set.
        for (uint16_t serviceId : c.declared)
            EXPECT_TRUE(hasService(run.roster.declared, serviceId)) << serviceId;
    }
}

// After a stop only the services with programmes get their elements, so that
// what is written of the guide keeps its channels.
TEST(ChannelMerge, AStopLeavesOnlyTheServicesWithProgrammes) {
    RunState& run = freshRun();
    // Service 1 has no programmes. Without a stop its place in the list would be enough for an
    // element; here it must be missing.
    listChannels(run.listed, {{1, "Listed"}, {2, "With programmes"}});
    addInOrder(run.roster.withProgrammes, 2);
    addInOrder(run.roster.withProgrammes, 3);
    // Set before the call, so the merge finds the stop from its start. The type is the one that a
    // signal handler may write to.
    volatile sig_atomic_t stopped = 1;
    std::string out =
        captureRun([&] {
            writeMergedChannels({run.listed, run.services, run.roster.withProgrammes, false},
                                {run.document.out, run.texts, run.channels, run.roster.declared,
                                 StopSignal{&stopped}});
        }).out;
    // Service 2 still takes its name from the list after a stop, and service 3, which no source
    // names, its id.
    EXPECT_EQ(out, channel(2, "With programmes") + channel(3, "3"));
}

TEST(ServiceSets, EachServiceOnceInTheOrderAdded) {
    RunState& run = freshRun();
    ServiceOrder& order = run.roster.withProgrammes;
    // 7 and 0 come twice and must keep their first places. 0 and 65535 are the ends of the 16-bit
    // range and have to count as ordinary members.
    for (uint16_t serviceId : {7, 0, 65535, 7, 0, 300})
        addInOrder(order, serviceId);
    // ASSERT, because the next check reads four entries through the pointer and must not run when
    // fewer are there.
    ASSERT_EQ(order.set.count, 4u);
    EXPECT_EQ(std::vector<uint16_t>(order.order, order.order + 4),
              (std::vector<uint16_t>{7, 0, 65535, 300}));
    // 1 and 65534 stand right beside the members 0 and 65535, so a lookup that is off by one would
    // find them.
    EXPECT_FALSE(hasService(order.set, 1));
    EXPECT_FALSE(hasService(order.set, 65534));
}

} // namespace
