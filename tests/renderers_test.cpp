// SPDX-License-Identifier: GPL-2.0-or-later
// The descriptor renderers one by one, with standard output and standard error
// pointed at memory: titles and sub-titles, desc sequences, categories, ratings,
// CRIDs and components, each from a table of small fixtures.
#include "descriptors/descriptors.h"
#include "descriptors/tables.h"
#include "driver/run_state.h"
#include "helpers/capture.h"
#include "helpers/fixtures.h"
#include "helpers/test_run.h"
#include "helpers/xml_check.h"
#include "text/dvb_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <random>

namespace {

using Output = CapturedOutput;

// Each call takes a lambda and hands back an Output: what the lambda caused to be written to
// standard output is in out, the diagnostics in err. Setting up fixtures inside or outside the
// lambda makes no difference unless they write something themselves.
constexpr auto capture = captureRun;

// The renderers' record of the test in hand, on the current run.
std::unique_ptr<EventRender> activeRender;

// The pointer is filled by SetUp of the Renderers fixture and emptied by TearDown, so the wrappers
// below work inside TEST_F(Renderers, ...) alone. A plain TEST that called one of them would
// dereference a null pointer.
EventRender& render() {
    return *activeRender;
}

// The renderers as the tests call them, on the record of the test in hand.
void writeShortEvent(const uint8_t* d, ShortEventElement element) {
    ::writeShortEvent(render(), d, element);
}
// The leading :: names the global renderer; ordinary lookup inside this unnamed namespace would
// stop at the wrapper of the same name. The record passed on is the fixture's, so what one
// descriptor leaves in it, such as an open desc element, is there for the next call.
void writeExtendedEvent(const uint8_t* d) {
    ::writeExtendedEvent(render(), d);
}
// Categories passes this wrapper by its bare name as a Renderer. That works because lookup stops
// at this one-argument form; were the global two-argument function found beside it, the name would
// be an overload set that std::function cannot be built from.
void writeContentCategories(const uint8_t* d) {
    ::writeContentCategories(render(), d);
}
// Has the one-argument shape of Renderer, so Ratings can hand it to expectRendered without a
// lambda.
void writeParentalRatings(const uint8_t* d) {
    ::writeParentalRatings(render(), d);
}
// As with the two wrappers above, the single argument lets ContentIdentifiers pass the name
// straight to expectRendered.
void writeContentIdentifiers(const uint8_t* d) {
    ::writeContentIdentifiers(render(), d);
}
// The counter stays the caller's and is passed by reference: renderComponentPass shares one among
// all descriptors of a pass, which is how a later component knows it is not the first, and
// ComponentModeLeavesOtherKindsAlone reads it after the call.
void writeComponent(const uint8_t* d, ComponentElement element, uint32_t& counter) {
    ::writeComponent(render(), d, element, counter);
}
// Belongs before the first writeExtendedEvent of a pass; renderDescriptions keeps that order for
// the tests.
void beginDescriptionSequence() {
    ::beginDescriptionSequence(render());
}
// The counterpart of beginDescriptionSequence: it closes an element that the descriptors left
// open. A sequence of 0 and 1 of 2, with number 2 lacking, gets its closing tag here.
void endDescriptionSequence() {
    ::endDescriptionSequence(render());
}
// Takes a whole loop of descriptors laid end to end, with the length in bytes, where the other
// wrappers take one descriptor. The tests of order between elements and the mutated loops go
// through this one, since it runs the passes itself.
void renderEventDescriptors(const uint8_t* loop, int32_t length) {
    ::renderEventDescriptors(render(), loop, length);
}

// Every descriptor is handed over twice: alone in a heap block of exactly its
// size (a read past it trips the address sanitizer), and followed by bytes that
// would show in the output if a renderer read them.
const Bytes spill = bytesOf("LEAK!LEAK!LEAK!LEAK!");

using Renderer = std::function<void(const uint8_t*)>;

// The descriptors are rendered one after the other inside a single capture, so the result is their
// joined output in the order given. Each block is freed before the next descriptor is rendered, so
// a renderer that kept a pointer into an earlier one would be caught by the address sanitizer.
Output renderEach(const std::vector<Bytes>& descriptors, const Renderer& renderer, bool withSpill) {
    return capture([&] {
        for (const Bytes& d : descriptors) {
            // The spill goes after the descriptor and its length byte stays as it was, so a
            // renderer that respects descriptor_length gives the same output in both placements.
            Bytes bytes = withSpill ? concat({d, spill}) : d;
            std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size()]);
            memcpy(exact.get(), bytes.data(), bytes.size());
            renderer(exact.get());
        }
    });
}

// Checks both placements give the expected output and diagnostics.
void expectRendered(const std::string& name, const std::vector<Bytes>& descriptors,
                    const Renderer& renderer, const std::string& out, const std::string& err = "") {
    // Both placements run on the same EventRender record, since SetUp makes it once for each test.
    // A renderer that remembered something from the first run, a category already written for
    // instance, would therefore fail the second.
    for (bool withSpill : {false, true}) {
        Output got = renderEach(descriptors, renderer, withSpill);
        EXPECT_EQ(got.out, out) << name << (withSpill ? " (followed by other bytes)" : "");
        EXPECT_EQ(got.err, err) << name << (withSpill ? " (followed by other bytes)" : "");
    }
}

// Gives each test a run and a renderers' record of its own, which the wrappers above reach through
// render(). Within one test the record is shared by all cases of its table, so the cases also show
// that nothing is carried from one to the next.
class Renderers : public ::testing::Test {
  protected:
    // The run comes first because the record is built from its parts: the document's output and
    // the run's texts. Turning the two lines round is not possible, and a record from an earlier
    // run must not be used with this one.
    void SetUp() override {
        RunState& run = freshRun();
        activeRender = std::make_unique<EventRender>(EventRender{run.document.out, run.texts});
    }
    // Lets go of the record with the test it belongs to, before the next SetUp asks for a fresh
    // run.
    void TearDown() override { activeRender.reset(); }
};

// ---- title and sub-title ----

std::string title(const std::string& lang, const std::string& text) {
    // Expects its arguments in their final form: the two-letter code where the table has one (en
    // for eng), and the text already escaped. Nothing is converted here, so a case spells out the
    // conversion it wants to see.
    return "\t<title lang=\"" + lang + "\">" + text + "</title>\n";
}

// Like title, this takes the language and text as they stand in the output. The cases use an empty
// string, not a call with empty text, where no element is expected at all.
std::string subTitle(const std::string& lang, const std::string& text) {
    return "\t<sub-title lang=\"" + lang + "\">" + text + "</sub-title>\n";
}

// Renders each short event descriptor once for the title and once for the sub-title, and holds the
// two results apart. A fault in the name must not cost the sub-title: with N = 0 the title is
// missing and the sub-title still stands.
TEST_F(Renderers, TitleAndSubTitle) {
    struct Case {
        const char* name;
        Bytes descriptor;
        std::string titleOut; // ShortEventElement::title
        std::string subOut;   // ShortEventElement::subTitle
    };
    // The single byte 0x05 is a character table selector with no character after it, so the field
    // has length 1 and yet gives no text. It tests that emptiness is judged after conversion and
    // not by the length byte.
    const Bytes selectorOnly = {0x05}; // converts to empty text
    // The hand-written descriptors have a correct descriptor_length and a wrong inner length. In
    // the first, 7 covers three letters, the name's length byte and three characters; the name
    // claims 10, 3 are left, and the title is Abc. In the second, 11 leaves 5 bytes for a text
    // that claims 20, which gives Hello.
    const std::vector<Case> cases = {
        {"name and text", shortEvent("eng", bytesOf("News"), bytesOf("Today")), title("en", "News"),
         subTitle("en", "Today")},
        {"N = 0 still gives a sub-title", shortEvent("deu", {}, bytesOf("Nur Text")), "",
         subTitle("de", "Nur Text")},
        {"T = 0", shortEvent("eng", bytesOf("News"), {}), title("en", "News"), ""},
        {"text beginning with 0x00", shortEvent("eng", bytesOf("News"), {0x00, 'x'}),
         title("en", "News"), ""},
        {"text converting to empty", shortEvent("eng", bytesOf("News"), selectorOnly),
         title("en", "News"), ""},
        // A title without a character is not written: XMLTV's tools drop an
        // empty title as a bad one.
        {"name converting to empty", shortEvent("eng", selectorOnly, bytesOf("t")), "",
         subTitle("en", "t")},
        {"escaped", shortEvent("eng", bytesOf("Tom & Jerry <1>"), bytesOf("a>b")),
         title("en", "Tom &amp; Jerry &lt;1&gt;"), subTitle("en", "a&gt;b")},
        // The white space at the ends of a title or sub-title is dropped; inside it stays.
        {"white space at the ends",
         shortEvent("eng", bytesOf("  News \n"), bytesOf(" \n\tPart 2.  ")), title("en", "News"),
         subTitle("en", "Part 2.")},
        {"white space inside", shortEvent("eng", bytesOf("A  \n B"), bytesOf("x \t y")),
         title("en", "A  \n B"), subTitle("en", "x \t y")},
        {"the line-break code at the ends",
         shortEvent("eng", bytesOf("\x8ANews\x8A"), bytesOf("Sub\x8A\x8A")), title("en", "News"),
         subTitle("en", "Sub")},
        {"a sub-title of white space only is left out",
         shortEvent("eng", bytesOf("News"), bytesOf("  \x8A ")), title("en", "News"), ""},
        {"a title of white space only is empty", shortEvent("eng", bytesOf(" \n "), {}), "", ""},
        {"language not in the table", shortEvent("xyz", bytesOf("A"), bytesOf("B")),
         title("xyz", "A"), subTitle("xyz", "B")},
        {"0x05 selector", shortEvent("tur", concat({{0x05}, bytesOf("Haber")}), {}),
         title("tr", "Haber"), ""},
        // Lengths past the descriptor's end: texts cut at the end, later fields absent.
        {"name past the end", {0x4D, 7, 'e', 'n', 'g', 10, 'A', 'b', 'c'}, title("en", "Abc"), ""},
        {"text past the end",
         {0x4D, 11, 'e', 'n', 'g', 1, 'A', 20, 'H', 'e', 'l', 'l', 'o'},
         title("en", "A"),
         subTitle("en", "Hello")},
        {"no text_length", {0x4D, 5, 'e', 'n', 'g', 1, 'A'}, title("en", "A"), ""},
        {"no byte of the name", {0x4D, 4, 'e', 'n', 'g', 3}, "", ""},
        {"no event_name_length", {0x4D, 3, 'e', 'n', 'g'}, "", ""},
        {"descriptor_length 0", {0x4D, 0}, "", ""},
    };
    // Each case is rendered for three modes, and for each mode in both placements, so six times in
    // all. The suffix on the name tells in a failure which mode it was.
    for (const Case& c : cases) {
        expectRendered(
            std::string(c.name) + ", title", {c.descriptor},
            [](const uint8_t* d) { writeShortEvent(d, ShortEventElement::title); }, c.titleOut);
        expectRendered(
            std::string(c.name) + ", sub-title", {c.descriptor},
            [](const uint8_t* d) { writeShortEvent(d, ShortEventElement::subTitle); }, c.subOut);
        // The value 2 is cast to the enumeration to stand for neither title nor sub-title. Nothing
        // may be written for it, even for descriptors that hold both texts.
        expectRendered(
            std::string(c.name) + ", mode 2", {c.descriptor},
            [](const uint8_t* d) { writeShortEvent(d, static_cast<ShortEventElement>(2)); }, "");
    }
}

// ---- desc ----

Bytes ext(uint8_t number, uint8_t last, const std::string& lang, const std::string& text,
          const std::vector<ExtendedItem>& items = {}) {
    // Takes the text before the items, because most cases have no items and can then leave them
    // out; extendedEvent wants the items first, so the order is turned here.
    return extendedEvent(number, last, lang, items, bytesOf(text));
}

// Both strings go in without a selector byte unless the caller writes one. The renderer is
// expected to join them as description, colon, text and semicolon, as in Director: Ann;
ExtendedItem item(const std::string& description, const std::string& text) {
    return {bytesOf(description), bytesOf(text)};
}

// Empty content is a real expectation: an element that was opened and got no characters is written
// as an empty desc. Cases where no element may appear use an empty string instead.
std::string desc(const std::string& lang, const std::string& content) {
    return "\t<desc lang=\"" + lang + "\">" + content + "</desc>\n";
}

// One desc pass: the sequence is begun, the descriptors rendered in loop order, and
// the sequence ended.
Output renderDescriptions(const std::vector<Bytes>& descriptors) {
    // The beginning and the end are inside the capture, since the closing tag may come from either
    // the last descriptor or endDescriptionSequence. Leaving the end out would lose it for the
    // sequences that stop early.
    return capture([&] {
        beginDescriptionSequence();
        for (const Bytes& d : descriptors) {
            // The block is freed at the end of each turn of the loop. A character cut at one
            // descriptor's end has to be completed from the next, so the renderer must keep a copy
            // of those bytes; a pointer to them would be stale by then.
            std::unique_ptr<uint8_t[]> exact(new uint8_t[d.size()]);
            memcpy(exact.get(), d.data(), d.size());
            writeExtendedEvent(exact.get());
        }
        // Closes what is still open. For 0 of 2 with a and 1 of 2 with b no descriptor is the
        // last, and it is this call that completes the element holding ab.
        endDescriptionSequence();
    });
}

// Covers one desc pass from well-formed sequences to broken ones. The rule behind the broken cases
// is that the output stays well-formed: a continuation without a start opens an element, a new
// descriptor 0 closes the old one, and a missing end is made up for when the pass ends.
TEST_F(Renderers, Descriptions) {
    struct Case {
        const char* name;
        std::vector<Bytes> descriptors;
        std::string out;
        // The default lets cases without diagnostics leave the field out. The one case that sets
        // it has an item with both fields empty, and each of the two conversions reports its own
        // line.
        std::string err = "";
    };
    // Two lengths can be wrong inside a descriptor. With an item area of 6 bytes holding 2, a, b,
    // 9, x, y the item text claims 9 and gets the 2 that are left, so ab: xy; comes out. An item
    // whose description does not fit is dropped whole, and reading goes on after the area: 3, then
    // 5, a, b, leaves the text z.
    const std::vector<Case> cases = {
        {"0 of 0 with only text", {ext(0, 0, "eng", "Plot.")}, desc("en", "Plot.")},
        {"white space at the element's ends is left out, inside it stays",
         {ext(0, 2, "eng", "\n Plot "), ext(1, 2, "eng", " \t"), ext(2, 2, "eng", " two.\t\n ")},
         desc("en", "Plot  \t two.")},
        {"a text of white space alone", {ext(0, 0, "eng", " \n ")}, desc("en", "")},
        {"0 of 0 with items and no text",
         {ext(0, 0, "eng", "", {item("Director", "Ann"), item("Cast", "Bob, Eve")})},
         desc("en", "Director: Ann; Cast: Bob, Eve;")},
        {"0 of 0 with items and text",
         {ext(0, 0, "fra", "Suite.", {item("Annee", "2019")})},
         desc("fr", "Annee: 2019; Suite.")},
        {"0 of 0 with neither", {ext(0, 0, "eng", "")}, ""},
        {"sequence 0, 1, 2 of 2",
         {ext(0, 2, "eng", "one ", {item("A", "b")}), ext(1, 2, "deu", "two "),
          ext(2, 2, "fra", "three", {item("C", "d")})},
         desc("en", "A: b; one two C: d; three")},
        {"1 of 1 with nothing in it writes only the closing tag",
         {ext(0, 1, "eng", "Start"), ext(1, 1, "eng", "")},
         desc("en", "Start")},
        {"escaped",
         {ext(0, 0, "eng", "R&B <live>", {item("<b>", "x&y")})},
         desc("en", "&lt;b&gt;: x&amp;y; R&amp;B &lt;live&gt;")},
        {"empty item description and text still write their separators",
         {ext(0, 0, "eng", "", {item("", "")})},
         desc("en", ": ;"),
         "Reserved encoding: 00\nReserved encoding: 00\n"},
        {"two languages, each a sequence",
         {ext(0, 1, "deu", "a"), ext(1, 1, "deu", "b"), ext(0, 1, "eng", "c"),
          ext(1, 1, "eng", "d")},
         desc("de", "ab") + desc("en", "cd")},
        // Broken sequences still give well-formed output.
        {"continuation alone opens in its own language",
         {ext(1, 1, "deu", "tail")},
         desc("de", "tail")},
        {"last descriptor missing: closed at the end",
         {ext(0, 2, "eng", "a"), ext(1, 2, "eng", "b")},
         desc("en", "ab")},
        {"descriptor 0 again closes the open element",
         {ext(0, 1, "eng", "a"), ext(0, 1, "eng", "b"), ext(1, 1, "eng", "c")},
         desc("en", "a") + desc("en", "bc")},
        {"empty continuation alone writes nothing", {ext(1, 1, "eng", "")}, ""},
        {"number above last", {ext(3, 1, "eng", "x")}, desc("en", "x")},
        {"empty 0 of 0 inside a sequence changes nothing",
         {ext(0, 1, "eng", "a"), ext(0, 0, "eng", ""), ext(1, 1, "eng", "b")},
         desc("en", "ab")},
        {"interleaved languages",
         {ext(0, 1, "deu", "a"), ext(0, 1, "eng", "b"), ext(1, 1, "deu", "c"),
          ext(1, 1, "eng", "d")},
         desc("de", "a") + desc("en", "bc") + desc("en", "d")},
        // Lengths past the descriptor's end.
        {"text past the end is cut",
         {{0x4E, 9, 0x00, 'e', 'n', 'g', 0, 50, 'C', 'u', 't'}},
         desc("en", "Cut")},
        {"item text past the item area is cut",
         {{0x4E, 12, 0x00, 'e', 'n', 'g', 6, 2, 'a', 'b', 9, 'x', 'y', 0}},
         desc("en", "ab: xy;")},
        {"item description past the item area is left out",
         {{0x4E, 10, 0x00, 'e', 'n', 'g', 3, 5, 'a', 'b', 1, 'z'}},
         desc("en", "z")},
        {"item without room for item_length is left out",
         {{0x4E, 10, 0x00, 'e', 'n', 'g', 3, 2, 'a', 'b', 1, 'z'}},
         desc("en", "z")},
        {"no byte of the text", {{0x4E, 6, 0x00, 'e', 'n', 'g', 0, 9}}, desc("en", "")},
        {"no byte of the item text",
         {{0x4E, 10, 0x00, 'e', 'n', 'g', 3, 1, 'a', 4, 0}},
         desc("en", "a: ;")},
        {"length_of_items past the end: items kept, no text",
         {{0x4E, 9, 0x00, 'e', 'n', 'g', 40, 1, 'a', 1, 'b'}},
         desc("en", "a: b;")},
        {"too short for length_of_items", {{0x4E, 4, 0x00, 'e', 'n', 'g'}}, ""},
        {"too short, ending a sequence",
         {ext(0, 1, "eng", "a"), {0x4E, 4, 0x11, 'e', 'n', 'g'}},
         desc("en", "a")},
        {"no text_length", {{0x4E, 5, 0x00, 'e', 'n', 'g', 0}}, ""},
        {"descriptor_length 0", {{0x4E, 0}}, ""},
    };
    // These cases are rendered from exact blocks alone, without the spill, because
    // renderDescriptions has no second placement. Reads past the end are left for the address
    // sanitizer to find here, and for the mutated loops to show.
    for (const Case& c : cases) {
        Output got = renderDescriptions(c.descriptors);
        EXPECT_EQ(got.out, c.out) << c.name;
        EXPECT_EQ(got.err, c.err) << c.name;
    }
}

TEST_F(Renderers, DescriptionSequenceEndsWithItsEvent) {
    // An element left open by one event's pass is closed there, not in the next.
    Output first = renderDescriptions({ext(0, 3, "eng", "a")});
    // Number 2 of 3 is a continuation, so it would be added to an element still open from the
    // first call, in the same record. That it opens a desc of its own, in German, shows that
    // nothing was left.
    Output second = renderDescriptions({ext(2, 3, "deu", "b")});
    EXPECT_EQ(first.out, desc("en", "a"));
    EXPECT_EQ(second.out, desc("de", "b"));
}

// A text continued across the descriptors of a sequence: the table of the
// first descriptor for continuations without a selector, and characters cut at
// a descriptor's end joined with the start of the next one.
TEST_F(Renderers, TextsContinuedAcrossDescriptors) {
    // Has no field for diagnostics: all cases expect none, even those in which an incomplete
    // character is dropped.
    struct Case {
        const char* name;
        std::vector<Bytes> descriptors;
        std::string out;
    };
    // Unlike ext, this takes the text as raw bytes, so that a case can place a selector or stop in
    // the middle of a character. The language is the same by default, because a continuation
    // inherits the table only within its own language.
    auto part = [](uint8_t number, uint8_t last, const Bytes& text,
                   const std::string& lang = "ita") {
        return extendedEvent(number, last, lang, {}, text);
    };
    // The first byte of a DVB text, when below 0x20, selects its character table. These three
    // bytes are put in front of a text with concat; a text without one is read in the default
    // table, ISO 6937.
    const Bytes iso8859_9 = {0x05};
    const Bytes utf8 = {0x15};
    // UCS-2 takes two bytes for a character, high byte first, so a descriptor with an odd number
    // of text bytes after the selector ends inside a character.
    const Bytes ucs2 = {0x11};
    // Worked for UCS-2: 00 41 04 gives A and keeps 04; the next text 10 00 42 has no selector, and
    // its 10 completes 0410, the Cyrillic А, before 0042 gives B. Read by itself, that 10 would be
    // taken for a selector, so the pending byte has to be considered before the selector. In the
    // same way F0, 9F and 98 80 from three descriptors make one four-byte character.
    const std::vector<Case> cases = {
        // ISO 8859-9: 0xE8 is è and 0xE0 is à; in ISO 6937 they would be Ł and Ω.
        {"a continuation without a selector is read in the first one's table",
         {part(0, 1, concat({iso8859_9, bytesOf("ed \xE8 ")})),
          part(1, 1, bytesOf("ricreder\xE0"))},
         desc("it", "ed è ricrederà")},
        {"every continuation of a longer sequence",
         {part(0, 2, concat({iso8859_9, bytesOf("a")})), part(1, 2, bytesOf("\xE8")),
          part(2, 2, bytesOf("\xE0"))},
         desc("it", "aèà")},
        {"the selector alone in the first descriptor",
         {part(0, 1, iso8859_9), part(1, 1, bytesOf("\xE8"))},
         desc("it", "è")},
        {"the 0x10 form is inherited whole",
         {part(0, 1, concat({{0x10, 0x00, 0x05}, bytesOf("\xB0")})), part(1, 1, bytesOf("\xB0"))},
         desc("it", "АА")},
        {"a continuation's own selector holds",
         {part(0, 1, concat({iso8859_9, bytesOf("\xE8")})),
          part(1, 1, concat({{0x01}, bytesOf("\xB0")}))},
         desc("it", "èА")},
        {"a continuation in another language keeps its own reading",
         {part(0, 1, concat({iso8859_9, bytesOf("a")})), part(1, 1, bytesOf("\xE8"), "eng")},
         desc("it", "aŁ")},
        {"a first descriptor without a selector: continuations in the default table",
         {part(0, 1, bytesOf("a")), part(1, 1, bytesOf("\xE8"))},
         desc("it", "aŁ")},
        {"a continuation without its descriptor 0 keeps its own reading",
         {part(1, 1, bytesOf("\xE8"))},
         desc("it", "Ł")},
        // Characters cut at a descriptor's end.
        {"UTF-8, cut after its lead byte, the next one with its selector",
         {part(0, 1, concat({utf8, bytesOf("caf\xC3")})),
          part(1, 1, concat({utf8, bytesOf("\xA9!")}))},
         desc("it", "café!")},
        {"UTF-8, the next one without a selector",
         {part(0, 1, concat({utf8, bytesOf("caf\xC3")})), part(1, 1, bytesOf("\xA9!"))},
         desc("it", "café!")},
        {"UTF-8, a four-byte character cut after three bytes",
         {part(0, 1, concat({utf8, bytesOf("\xF0\x9F\x98")})), part(1, 1, bytesOf("\x80."))},
         desc("it", "\xF0\x9F\x98\x80.")},
        {"UTF-8, four bytes across three descriptors",
         {part(0, 2, concat({utf8, bytesOf("\xF0")})), part(1, 2, concat({utf8, bytesOf("\x9F")})),
          part(2, 2, concat({utf8, bytesOf("\x98\x80")}))},
         desc("it", "\xF0\x9F\x98\x80")},
        {"UTF-8, a whole character at the end is not carried",
         {part(0, 1, concat({utf8, bytesOf("\xC3\xA9")})),
          part(1, 1, concat({utf8, bytesOf("x")}))},
         desc("it", "éx")},
        {"UCS-2, cut between its two bytes",
         {part(0, 1, concat({ucs2, {0x00, 0x41, 0x00}})),
          part(1, 1, concat({ucs2, {0xE9, 0x00, 0x42}}))},
         desc("it", "AéB")},
        {"UCS-2, the next one without a selector",
         {part(0, 1, concat({ucs2, {0x00, 0x41, 0x04}})), part(1, 1, {0x10, 0x00, 0x42})},
         desc("it", "AАB")},
        {"UCS-2, a continuation opening with a character's high byte",
         {part(0, 1, concat({ucs2, {0x00, 0x41}})), part(1, 1, {0x04, 0x10, 0x00, 0x42})},
         desc("it", "AАB")},
        {"a two-byte table (EUC-KR), cut after its first byte",
         {part(0, 1, concat({{0x12}, {0xB0}})), part(1, 1, concat({{0x12}, {0xA1}}))},
         desc("it", "가")},
        {"ISO 6937, an accent cut from its letter",
         {part(0, 1, bytesOf("caf\xC2")), part(1, 1, bytesOf("e"))},
         desc("it", "café")},
        // What stays apart.
        {"a head before a descriptor that is missing is dropped",
         {part(0, 2, concat({utf8, bytesOf("a\xC3")})), part(2, 2, concat({utf8, bytesOf("b")}))},
         desc("it", "ab")},
        {"a head before a text in another table is dropped",
         {part(0, 1, concat({utf8, bytesOf("a\xC3")})),
          part(1, 1, concat({iso8859_9, bytesOf("b")}))},
         desc("it", "ab")},
        {"a head before a descriptor without text is dropped",
         {part(0, 2, concat({utf8, bytesOf("a\xC3")})),
          extendedEvent(1, 2, "ita", {{bytesOf("x"), bytesOf("y")}}, {}),
          part(2, 2, concat({utf8, bytesOf("b")}))},
         desc("it", "ax: y; b")},
        {"a head at the sequence's last descriptor is dropped as the converter drops it",
         {part(0, 0, concat({utf8, bytesOf("a\xC3")}))},
         desc("it", "a")},
        {"a descriptor 0 starts the sequence afresh",
         {part(0, 1, concat({utf8, bytesOf("a\xC3")})),
          part(0, 0, concat({utf8, bytesOf("\xA9")}))},
         desc("it", "a") + desc("it", "")},
        {"a text that is only a cut head writes nothing",
         {part(0, 1, bytesOf("\xC2")), part(1, 1, bytesOf("e"))},
         desc("it", "é")},
    };
    // The expected strings are UTF-8, the encoding of the output whatever table the input used.
    // The diagnostics are compared too, since a dropped head must not be reported.
    for (const Case& c : cases) {
        Output got = renderDescriptions(c.descriptors);
        EXPECT_EQ(got.out, c.out) << c.name;
        EXPECT_EQ(got.err, "") << c.name;
    }
}

// ---- category ----

std::string category(const std::string& text) {
    // The text is compared as written, so ampersands are given here in their escaped form, as in
    // black &amp; white.
    return "\t<category>" + text + "</category>\n";
}

// An entry is a pair of bytes: the first is the key of the text, the second the user_byte, which
// does not change the result. A key is written once for a descriptor and again for the next
// descriptor, so the record of keys seen lasts for one descriptor.
TEST_F(Renderers, Categories) {
    struct Case {
        const char* name;
        std::vector<Bytes> descriptors;
        std::string out;
    };
    using Entries = std::vector<std::pair<uint8_t, uint8_t>>;
    // The odd-byte case has length 3: one pair, 0x10 and 0x00, then 0x20 alone. With the spill
    // behind it 0x20 would find a second byte and give News / Current Affairs, so the case shows
    // that the pair is checked against the length. Keys 0x1F, 0x20, 0x3F and 0x40 lie on either
    // side of bits 32 and 64.
    const std::vector<Case> cases = {
        {"one entry", {contentDescriptor({{0x10, 0x00}})}, category("Movie / Drama")},
        {"duplicates within one descriptor",
         {contentDescriptor({{0x23, 0x00}, {0x23, 0x05}})},
         category("News - documentary")},
        {"the same key in two descriptors",
         {contentDescriptor({{0x23, 0x00}}), contentDescriptor({{0x23, 0x00}})},
         category("News - documentary") + category("News - documentary")},
        {"the news and children's texts",
         {contentDescriptor({{0x21, 0}, {0x22, 0}, {0x23, 0}, {0x24, 0}, {0x50, 0}})},
         category("News - news/weather report") + category("News - news magazine") +
             category("News - documentary") + category("News - discussion/interview/debate") +
             category("Children's / Youth")},
        {"the user_byte plays no part",
         {contentDescriptor({{0x43, 0x00}, {0x43, 0xF0}})},
         category("Sports - football/soccer")},
        {"keys without a text",
         {contentDescriptor({{0x00, 0}, {0x19, 0}, {0x2F, 0}, {0xC5, 0}, {0xFF, 0}})},
         ""},
        {"Drama and the stored ampersands",
         {contentDescriptor(Entries{{0xF0, 0}, {0xB1, 0}, {0xA4, 0}})},
         category("Drama") + category("black &amp; white") +
             category("Leisure - fitness &amp; health")},
        {"entry order kept",
         {contentDescriptor({{0x91, 0}, {0x10, 0}, {0x91, 0}, {0x20, 0}})},
         category("Education - nature/animals/environment") + category("Movie / Drama") +
             category("News / Current Affairs")},
        {"keys on both sides of a word boundary",
         {contentDescriptor({{0x1F, 0}, {0x20, 0}, {0x3F, 0}, {0x40, 0}, {0x20, 0}, {0x40, 0}})},
         category("News / Current Affairs") + category("Sports")},
        {"odd last byte ignored", {{0x54, 3, 0x10, 0x00, 0x20}}, category("Movie / Drama")},
        {"descriptor_length 0", {{0x54, 0}}, ""},
    };
    // The wrapper is turned into a Renderer by its name. The descriptors of a case share one
    // capture, which is what lets the case with two descriptors expect the same category twice.
    for (const Case& c : cases)
        expectRendered(c.name, c.descriptors, writeContentCategories, c.out);
}

// Tests the table by itself, without a run, so a plain TEST is enough. In each group the keys with
// a text follow one another from the low end, so a count for each group describes all 256 keys.
TEST(CategoryTable, KeysWithTextAreTheAssignedOnes) {
    // The number of texts in each group of sixteen keys, from 0x00 to 0xF0.
    const int perGroup[16] = {0, 9, 5, 4, 12, 6, 7, 12, 4, 8, 8, 4, 0, 0, 0, 1};
    // Group 1 has 9 texts, so 0x10 to 0x18 must be found and 0x19 to 0x1F must give null. Adding a
    // text to the table means raising the count of its group here.
    for (int group = 0; group < 16; ++group) {
        for (int low = 0; low < 16; ++low) {
            // The group is the high four bits of the key and low the other four: group 10 and low
            // 6 give 166, which is 0xA6.
            int key = group * 16 + low;
            // A null pointer is the answer for a key without a text, so callers have to test for
            // it before they print.
            const char* text = findKeyedText(categoryTexts, key);
            EXPECT_EQ(text != nullptr, low < perGroup[group]) << "key " << key;
        }
    }
    // The counts above would not notice texts that had moved to a neighbouring key. These four pin
    // a key at the end of its group's run (0x18, 0xB3), one at the start (0x80) and one inside
    // (0xA6).
    EXPECT_STREQ(findKeyedText(categoryTexts, 0x18), "Movie - adult movie/drama");
    EXPECT_STREQ(findKeyedText(categoryTexts, 0x80), "Social / Policical / Economics");
    EXPECT_STREQ(findKeyedText(categoryTexts, 0xA6), "Leisure - advertizement/shopping");
    EXPECT_STREQ(findKeyedText(categoryTexts, 0xB3), "live broadcast");
}

TEST(SeenCategories, EachKeyHasItsOwnBit) {
    // The keys are chosen around the places where a set of bits passes from one word to the next:
    // 31 and 32, 63 and 64, 127 and 128, and the highest, 255. A shift taken in the wrong width
    // would make two of them share a bit.
    for (int key : {1, 31, 32, 63, 64, 127, 128, 255}) {
        // A new set for each key, which must start out empty; otherwise marks from the key before
        // would show up among the 256 tested.
        SeenCategories set;
        markSeen(set, static_cast<uint8_t>(key));
        // All 256 values are asked for, so the test finds a bit set in the wrong place as well as
        // one that is missing. That includes key 0, which is not among those marked.
        for (int other = 0; other < 256; ++other)
            EXPECT_EQ(isSeen(set, static_cast<uint8_t>(other)), other == key)
                << key << " marked, " << other << " tested";
    }
}

// ---- rating ----

std::string rating(int value) {
    // The value is the age in years, not the byte in the descriptor. The byte is three less, so a
    // case with 0x09 expects rating(12).
    return "\t<rating system=\"dvb\">\n\t\t<value>" + std::to_string(value) +
           "</value>\n\t</rating>\n";
}

// An entry is four bytes, three for the country and one for the rating. The country does not
// appear in the output, and equal ratings of two countries are both written.
TEST_F(Renderers, Ratings) {
    struct Case {
        const char* name;
        Bytes descriptor;
        std::string out;
    };
    // Ratings from 0x01 to 0x0F are written as the byte plus 3, from 4 to 18; 0x00, 0x10 and 0xFF
    // lie outside and give nothing. In the case of length 7 the first entry takes 4 bytes and the
    // remaining 3 are too few for another.
    const std::vector<Case> cases = {
        {"two countries", ratingDescriptor({{"deu", 0x09}, {"fra", 0x0C}}),
         rating(12) + rating(15)},
        {"0x00 and 0x10 write nothing", ratingDescriptor({{"deu", 0x00}, {"fra", 0x10}}), ""},
        {"range ends", ratingDescriptor({{"gbr", 0x01}, {"gbr", 0x0F}, {"gbr", 0xFF}}),
         rating(4) + rating(18)},
        {"repeated values", ratingDescriptor({{"deu", 0x09}, {"aut", 0x09}}),
         rating(12) + rating(12)},
        {"shorter rest ignored", {0x55, 7, 'd', 'e', 'u', 0x09, 'f', 'r', 'a'}, rating(12)},
        {"descriptor_length 0", {0x55, 0}, ""},
    };
    for (const Case& c : cases)
        expectRendered(c.name, {c.descriptor}, writeParentalRatings, c.out);
}

// ---- crid ----

std::string crid(const std::string& type, const std::string& text) {
    // Uses single quotes around the type, unlike the other elements. The type is given as the
    // renderer prints it, a word or a number, so the caller has to spell the number's padding too.
    return "\t<crid type='" + type + "'>" + text + "</crid>\n";
}

// The entries are joined as they come and not checked, so a case can mix those from cridEntry with
// raw bytes, for instance an entry of another location. The outer length is still right for what
// was joined.
Bytes cridDescriptor(std::initializer_list<Bytes> entries) {
    return descriptor(0x76, concat(entries));
}

// An entry's first byte holds the type in its upper six bits and the location in the lower two.
// Location 0 carries the CRID itself, with a length byte; locations 1 to 3 are stepped over.
TEST_F(Renderers, ContentIdentifiers) {
    struct Case {
        const char* name;
        Bytes descriptor;
        std::string out;
        // Set for the cases with an empty CRID, whose conversion reports a diagnostic while the
        // empty element is still written.
        std::string err = "";
    };
    // Byte 0x04 is type 1 with location 0, hence item; with crid_length 6 the entry takes 2 + 6 =
    // 8 bytes, and the series entry starts there. Byte 0x05 is the same type with location 1 and
    // takes 3 bytes. A type without a word is printed in hexadecimal, two places wide and filled
    // with a space: 0x 4, but 0x3f.
    const std::vector<Case> cases = {
        {"types with a text",
         cridDescriptor({cridEntry(0x00, bytesOf("/n")), cridEntry(0x01, bytesOf("/i")),
                         cridEntry(0x02, bytesOf("/s")), cridEntry(0x03, bytesOf("/r")),
                         cridEntry(0x31, bytesOf("/i2")), cridEntry(0x32, bytesOf("/s2"))}),
         crid("none", "/n") + crid("item", "/i") + crid("series", "/s") +
             crid("recommendation", "/r") + crid("item", "/i2") + crid("series", "/s2")},
        {"types without a text",
         cridDescriptor({cridEntry(0x04, bytesOf("/a")), cridEntry(0x3F, bytesOf("/b")),
                         cridEntry(0x10, bytesOf("/c"))}),
         crid("0x 4", "/a") + crid("0x3f", "/b") + crid("0x10", "/c")},
        {"first byte 0x04, crid_length 6, next entry 8 bytes on",
         cridDescriptor({{0x04, 6}, bytesOf("/12345"), cridEntry(0x02, bytesOf("/9"))}),
         crid("item", "/12345") + crid("series", "/9")},
        {"crid_location 1, 2 and 3 take 3 bytes",
         cridDescriptor(
             {{0x05, 0x12, 0x34}, {0x06, 0, 0}, {0x07, 1, 1}, cridEntry(0x02, bytesOf("/s"))}),
         crid("series", "/s")},
        {"escaped", cridDescriptor({cridEntry(0x01, bytesOf("crid://a.tv/x&y<z"))}),
         crid("item", "crid://a.tv/x&amp;y&lt;z")},
        {"crid_length 0", cridDescriptor({cridEntry(0x01, {})}), crid("item", ""),
         "Reserved encoding: 00\n"},
        {"crid_length 0 as the last entry",
         cridDescriptor({cridEntry(0x02, bytesOf("/s")), cridEntry(0x01, {})}),
         crid("series", "/s") + crid("item", ""), "Reserved encoding: 00\n"},
        // Entries that do not fit are left out.
        {"CRID past the end", {0x76, 7, 0x08, 2, '/', 's', 0x04, 9, 'x'}, crid("series", "/s")},
        {"CRID reaching one byte past the end", {0x76, 5, 0x04, 4, '/', 'a', 'b'}, ""},
        {"cut before crid_length", {0x76, 5, 0x08, 2, '/', 's', 0x04}, crid("series", "/s")},
        {"crid_location 1 cut short", {0x76, 2, 0x05, 0x12}, ""},
        {"descriptor_length 0", {0x76, 0}, ""},
    };
    // The diagnostics are passed along as well, since some of these cases expect them. With the
    // spill in place, an entry that claims more than is left would show as LEAK in its text.
    for (const Case& c : cases)
        expectRendered(c.name, {c.descriptor}, writeContentIdentifiers, c.out, c.err);
}

// ---- components ----

// A component descriptor with byte 2 exactly as given: stream_content_ext in
// the high four bits, stream_content in the low four (componentDescriptor
// sets the high four bits).
Bytes component(uint8_t content, uint8_t componentType, const std::string& lang = "fra") {
    // The code is brought to three bytes, cut or filled with zeros, so the body is 6 bytes long
    // whatever the caller gives. Cases that need a shorter descriptor write the bytes out by hand.
    Bytes code = bytesOf(lang);
    code.resize(3, 0);
    // The third body byte, 0x01, is the component's tag; it is the same for all components here
    // and has no part in the expected output.
    return descriptor(0x50, concat({{content, componentType, 0x01}, code}));
}

// Each descriptor in a heap block of its own exact size, or followed by bytes
// that would show if a renderer read them.
struct ComponentBlocks {
    // Owns the blocks that pointers refers to, so the two must live equally long. Returning or
    // moving the struct keeps the addresses, since the vector moves its unique_ptrs and not the
    // bytes.
    std::vector<std::unique_ptr<uint8_t[]>> copies;
    // The same blocks in the same order, in the plain form renderComponentPass takes.
    std::vector<const uint8_t*> pointers;
};

// Built before the capture and kept until after it, because the passes read the same descriptors
// several times. renderEach could not be used here: it frees a descriptor as soon as it has been
// rendered.
ComponentBlocks componentBlocks(const std::vector<Bytes>& descriptors, bool withSpill) {
    ComponentBlocks blocks;
    for (const Bytes& d : descriptors) {
        Bytes bytes = withSpill ? concat({d, spill}) : d;
        blocks.copies.emplace_back(new uint8_t[bytes.size()]);
        memcpy(blocks.copies.back().get(), bytes.data(), bytes.size());
        blocks.pointers.push_back(blocks.copies.back().get());
    }
    return blocks;
}

// One component pass as the dispatcher makes it: every descriptor in the
// mode, the counter starting at 0.
void renderComponentPass(const std::vector<const uint8_t*>& descriptors, ComponentElement element) {
    // One counter for the whole pass and a new one for the next. If it were carried over, an audio
    // component counted for the language lines would keep the audio element from being written.
    uint32_t counter = 0;
    // Descriptors of other kinds are handed over too; it is for the renderer to pass over what
    // does not belong to the mode and leave the counter alone.
    for (const uint8_t* d : descriptors)
        writeComponent(d, element, counter);
}

// The four component passes in turn.
Output renderComponents(const std::vector<Bytes>& descriptors, bool withSpill) {
    // The blocks outlive all four passes, which go over the same descriptors again and again.
    ComponentBlocks blocks = componentBlocks(descriptors, withSpill);
    return capture([&] {
        // The order of the modes is the order of the elements in the output: language, video,
        // audio, subtitles. The expected strings in Components are put together in that order,
        // whatever the order of the descriptors.
        for (int mode = 0; mode < 4; ++mode)
            renderComponentPass(blocks.pointers, static_cast<ComponentElement>(mode));
    });
}

// There is no field for diagnostics, because no component case expects any; the tests compare err
// with an empty string.
struct ComponentCase {
    std::string name;
    std::vector<Bytes> descriptors;
    std::string out;
};

// Each case through one pass, in both placements.
void expectComponentPass(ComponentElement element, const std::vector<ComponentCase>& cases) {
    // One pass alone, so a case shows what a single mode does with the descriptors, with nothing
    // from the other three in the output.
    for (const ComponentCase& c : cases) {
        for (bool withSpill : {false, true}) {
            // Kept in a variable outside the lambda, so that the blocks are still there while the
            // pass runs.
            ComponentBlocks blocks = componentBlocks(c.descriptors, withSpill);
            Output got = capture([&] { renderComponentPass(blocks.pointers, element); });
            EXPECT_EQ(got.out, c.out) << "mode " << static_cast<int>(element) << ", " << c.name
                                      << (withSpill ? " (followed by other bytes)" : "");
            EXPECT_EQ(got.err, "") << "mode " << static_cast<int>(element) << ", " << c.name;
        }
    }
}

// This form is for the first audio component of a pass. The code is the one expected in the
// output, fr for fra, or the original where the table has none, as for qaa.
std::string language(const std::string& code) {
    return "\t<language>" + code + "</language>\n";
}
// The later audio components give their language as an XML comment. Two hyphens may not stand
// inside a comment, so a code such as x-- writes nothing here, while --x as the first language is
// harmless in an element.
std::string languageComment(const std::string& code) {
    return "\t<!--language>" + code + "</language-->\n";
}
// An empty quality leaves the whole quality line out, which is the expectation for standard
// definition; there is no empty quality element.
std::string video(const std::string& aspect, const std::string& quality = "") {
    return "\t<video>\n\t\t<aspect>" + aspect + "</aspect>\n" +
           (quality.empty() ? "" : "\t\t<quality>" + quality + "</quality>\n") + "\t</video>\n";
}
// Audio components of a type without a text give no element at all, and such cases use an empty
// string.
std::string audio(const std::string& stereo) {
    return "\t<audio>\n\t\t<stereo>" + stereo + "</stereo>\n\t</audio>\n";
}
// The default type, teletext, is expected for DVB subtitles as well as for EBU teletext. Sign
// language is the case that passes deaf-signed.
std::string subtitles(const std::string& code, const std::string& type = "teletext") {
    return "\t<subtitles type=\"" + type + "\">\n\t\t<language>" + code +
           "</language>\n\t</subtitles>\n";
}

// Single components of one byte 2 and several component types, each a case of
// its own.
std::vector<ComponentCase> eachType(const std::string& name, uint8_t content,
                                    std::initializer_list<uint8_t> types, const std::string& out) {
    // Each type becomes a case with one component, so each is the first of its pass. Put together
    // in one case, the first that counted would hide those after it. The language is the default
    // of component, fra, hence the fr in the expected lines.
    std::vector<ComponentCase> cases;
    for (uint8_t type : types) {
        char label[64];
        // The label is 35 characters long with two digits for each byte, so it fits the 64 with
        // room to spare. It tells in a failure which byte and type of the row were wrong.
        snprintf(label, sizeof label, " (byte 2 0x%02X, component_type 0x%02X)", content, type);
        cases.push_back({name + label, {component(content, type)}, out});
    }
    return cases;
}

// Flattens the groups into one list, so that rows from eachType and cases written out by hand can
// go through expectComponentPass together.
std::vector<ComponentCase> joined(std::initializer_list<std::vector<ComponentCase>> groups) {
    std::vector<ComponentCase> all;
    for (const auto& group : groups)
        all.insert(all.end(), group.begin(), group.end());
    return all;
}

// Runs the four passes over the same descriptors and looks at their joined output, so it shows how
// the passes fit together; the tests after it take one mode each and go through the types.
TEST_F(Renderers, Components) {
    // In the first case the language pass gives de as an element and en as a comment, the video
    // pass takes type 0x03 as 16:9, and the audio pass writes stereo once, for the first component
    // alone. Byte 2 of 0x51 has 1 in its low four bits and so counts as MPEG-2 video. The cases
    // use component instead of componentDescriptor where the high four bits matter, as for HEVC.
    const std::vector<ComponentCase> cases = {
        {"video, audio deu then eng",
         {componentDescriptor(1, 0x03, "und"), componentDescriptor(2, 0x03, "deu"),
          componentDescriptor(2, 0x03, "eng")},
         language("de") + languageComment("en") + video("16:9") + audio("stereo")},
        {"aspect of 0x01", {componentDescriptor(1, 0x01, "eng")}, video("4:3")},
        {"aspect of 0x04", {componentDescriptor(1, 0x04, "eng")}, video("221:100")},
        {"aspect of 0x00", {componentDescriptor(1, 0x00, "eng")}, video("221:100")},
        {"aspect of 0x09", {componentDescriptor(1, 0x09, "eng")}, video("4:3", "HDTV")},
        {"aspect of 0x02", {componentDescriptor(1, 0x02, "eng")}, video("16:9")},
        {"aspect of 0xFF", {componentDescriptor(1, 0xFF, "eng")}, video("16:9")},
        {"two video components: the first only",
         {componentDescriptor(1, 0x01, "eng"), componentDescriptor(1, 0x03, "eng")},
         video("4:3")},
        {"byte 2 of 0x51 counts as video",
         {{0x50, 6, 0x51, 0x03, 0x00, 'e', 'n', 'g'}},
         video("16:9")},
        {"stream_content 0x7, 0x8 and 0xA write nothing",
         {componentDescriptor(7, 0x01, "eng"), componentDescriptor(8, 0x01, "eng"),
          componentDescriptor(0xA, 0x01, "eng")},
         ""},
        {"AC-3, H.264 and HE-AAC",
         {componentDescriptor(4, 0x01, "eng"), componentDescriptor(5, 0x01, "eng"),
          componentDescriptor(6, 0x01, "deu")},
         language("en") + languageComment("de") + video("4:3") + audio("bilingual")},
        {"AC-3 and MPEG-1 audio: two language lines, one audio element",
         {componentDescriptor(4, 0xC5, "fra"), componentDescriptor(2, 0x03, "eng")},
         language("fr") + languageComment("en") + audio("dolby digital")},
        {"H.264 and MPEG-2 video: one video element, the first",
         {componentDescriptor(5, 0x0B, "fra"), componentDescriptor(1, 0x03, "fra")},
         video("16:9", "HDTV")},
        {"HEVC UHD with HE-AAC and sign language",
         {component(0x09, 0x06), component(0x06, 0x05, "deu"), component(0x03, 0x30, "deu")},
         language("de") + video("16:9", "UHDTV") + audio("surround") +
             subtitles("de", "deaf-signed")},
        {"a terrestrial HD event: H.264, two AC-3, DVB subtitles and VBI data",
         {componentDescriptor(5, 0x0B, "fra"), componentDescriptor(4, 0xC2, "fra"),
          componentDescriptor(4, 0x44, "qad"), componentDescriptor(3, 0x24, "fra"),
          componentDescriptor(3, 0x03, "fra")},
         language("fr") + languageComment("qad") + video("16:9", "HDTV") + audio("stereo") +
             subtitles("fr")},
        {"language not in the table",
         {componentDescriptor(2, 0x01, "qaa")},
         language("qaa") + audio("mono")},
        {"audio texts",
         {componentDescriptor(2, 0x05, "eng"), componentDescriptor(2, 0x40, "eng")},
         language("en") + languageComment("en") + audio("surround")},
        {"x-visuallyimpared",
         {componentDescriptor(2, 0x40, "eng")},
         language("en") + audio("x-visuallyimpared")},
        {"x-hardofhearing",
         {componentDescriptor(2, 0x41, "eng")},
         language("en") + audio("x-hardofhearing")},
        {"multilingual",
         {componentDescriptor(2, 0x04, "eng")},
         language("en") + audio("x-multilingual")},
        {"audio type without a text is still the first",
         {componentDescriptor(2, 0x06, "eng"), componentDescriptor(2, 0x03, "deu")},
         language("en") + languageComment("de")},
        {"three subtitles",
         {componentDescriptor(3, 0x02, "deu"), componentDescriptor(3, 0x10, "eng"),
          componentDescriptor(3, 0x01, "fra")},
         subtitles("de") + subtitles("en") + subtitles("fr")},
        {"one of each: the counter is per pass",
         {componentDescriptor(2, 0x03, "eng"), componentDescriptor(1, 0x03, "eng"),
          componentDescriptor(3, 0x01, "eng")},
         language("en") + video("16:9") + audio("stereo") + subtitles("en")},
        {"a later code holding \"--\" writes no comment",
         {componentDescriptor(2, 0x03, "--x"), componentDescriptor(2, 0x03, "x--"),
          componentDescriptor(2, 0x03, "a-b")},
         language("--x") + languageComment("a-b") + audio("stereo")},
        // Descriptors too short for the fields a mode needs.
        {"descriptor_length 0", {{0x50, 0}}, ""},
        {"only stream_content", {{0x50, 1, 0xF1}, {0x50, 1, 0xF2}}, ""},
        {"audio without a language code",
         {{0x50, 2, 0xF2, 0x03}, componentDescriptor(2, 0x01, "deu")},
         language("de") + audio("stereo")},
        {"video with descriptor_length 2", {{0x50, 2, 0xF1, 0x01}}, video("4:3")},
        {"subtitles one byte short", {{0x50, 5, 0xF3, 0x01, 0x00, 'd', 'e'}}, ""},
    };
    for (const ComponentCase& c : cases) {
        for (bool withSpill : {false, true}) {
            // All four passes are repeated for each placement with new blocks, so a read past a
            // short descriptor shows as changed output or trips the address sanitizer.
            Output got = renderComponents(c.descriptors, withSpill);
            EXPECT_EQ(got.out, c.out) << c.name << (withSpill ? " (followed by other bytes)" : "");
            EXPECT_EQ(got.err, "") << c.name;
        }
    }
}

// The language pass: one language line per audio component of every audio kind.
TEST_F(Renderers, ComponentLanguages) {
    // What counts is the kind of the component, not its type: AC-3 of type 0x06 has no audio text
    // and still gets its language line. The component must reach as far as the language code,
    // though; one that is a byte short is passed over, and the next one is then the first.
    expectComponentPass(
        ComponentElement::language,
        joined({
            eachType("MPEG-1 audio", 0x02, {0x00, 0x01, 0x03, 0x41, 0xFF}, language("fr")),
            eachType("AC-3", 0x04, {0x00, 0x02, 0x06, 0x07, 0xC5, 0xFF}, language("fr")),
            eachType("HE-AAC", 0x06, {0x00, 0x01, 0x03, 0x4A, 0x4B, 0xFF}, language("fr")),
            eachType("stream_content_ext ignored for audio", 0xF4, {0x02}, language("fr")),
            eachType("stream_content_ext ignored for audio", 0x16, {0x03}, language("fr")),
            eachType("no audio", 0x01, {0x03}, ""),
            eachType("no audio", 0x03, {0x01}, ""),
            eachType("no audio", 0x05, {0x0B}, ""),
            eachType("no audio", 0x07, {0x01}, ""),
            eachType("no audio", 0x08, {0x01}, ""),
            eachType("no audio", 0x09, {0x00}, ""),
            eachType("no audio", 0x19, {0x00}, ""),
            std::vector<ComponentCase>{
                {"AC-3, MPEG-1 and HE-AAC in turn",
                 {component(0x04, 0xC2, "fra"), component(0x02, 0x03, "eng"),
                  component(0x06, 0x01, "deu")},
                 language("fr") + languageComment("en") + languageComment("de")},
                {"audio types without a text still write their line",
                 {component(0x04, 0x06, "fra"), component(0x06, 0x02, "eng")},
                 language("fr") + languageComment("en")},
                {"video and subtitles do not count",
                 {component(0x05, 0x0B), component(0x09, 0x00), component(0x03, 0x01),
                  component(0x04, 0x02, "deu")},
                 language("de")},
                {"AC-3 without a language code does not count",
                 {{0x50, 5, 0xF4, 0xC2, 0x00, 'f', 'r'}, component(0x06, 0x03, "eng")},
                 language("en")},
            },
        }));
}

// The video pass: the first video component of MPEG-2, H.264/AVC or HEVC.
TEST_F(Renderers, ComponentVideo) {
    // For MPEG-2 and H.264 the high four bits of byte 2 are ignored, but HEVC needs them to be 0,
    // so 0x09 is video and 0x19 is not. A component that is no video, or has no component_type,
    // does not use up the first place: after a descriptor of length 1, type 0x0C still gives
    // 221:100 in HDTV.
    expectComponentPass(
        ComponentElement::video,
        joined({
            // MPEG-2: every type is video; 0x09 to 0x10 are HD.
            eachType("MPEG-2", 0x01, {0x08}, video("221:100")),
            eachType("MPEG-2 HD", 0x01, {0x09, 0x0D}, video("4:3", "HDTV")),
            eachType("MPEG-2 HD", 0x01, {0x0A, 0x0B, 0x0E, 0x0F}, video("16:9", "HDTV")),
            eachType("MPEG-2 HD", 0x01, {0x0C, 0x10}, video("221:100", "HDTV")),
            eachType("MPEG-2", 0x01, {0x11}, video("4:3")),
            eachType("MPEG-2, stream_content_ext ignored", 0x51, {0x0B}, video("16:9", "HDTV")),
            // H.264/AVC.
            eachType("H.264", 0x05, {0x01, 0x05}, video("4:3")),
            eachType("H.264", 0x05, {0x03, 0x07}, video("16:9")),
            eachType("H.264", 0x05, {0x04, 0x08}, video("221:100")),
            eachType("H.264 HD", 0x05, {0x0B, 0x0F}, video("16:9", "HDTV")),
            eachType("H.264 HD", 0x05, {0x0C, 0x10}, video("221:100", "HDTV")),
            eachType("H.264, not video", 0x05,
                     {0x00, 0x02, 0x06, 0x09, 0x0A, 0x0D, 0x0E, 0x11, 0x80, 0xFF}, ""),
            eachType("H.264, stream_content_ext ignored", 0xF5, {0x0B}, video("16:9", "HDTV")),
            eachType("H.264, stream_content_ext ignored", 0x15, {0x03}, video("16:9")),
            // HEVC: stream_content 0x9 with stream_content_ext 0x0 only.
            eachType("HEVC HD", 0x09, {0x00, 0x01, 0x02, 0x03}, video("16:9", "HDTV")),
            eachType("HEVC UHD", 0x09, {0x06, 0x07}, video("16:9", "UHDTV")),
            eachType("HEVC, not video", 0x09, {0x04, 0x05, 0x08, 0xFF}, ""),
            eachType("stream_content_ext 0x1, not video", 0x19, {0x00, 0x03, 0x06}, ""),
            eachType("stream_content_ext 0xF, not video", 0xF9, {0x00, 0x06}, ""),
            // Other kinds.
            eachType("not video", 0x00, {0x0B}, ""),
            eachType("not video", 0x02, {0x0B}, ""),
            eachType("not video", 0x03, {0x0B}, ""),
            eachType("not video", 0x04, {0x0B}, ""),
            eachType("not video", 0x06, {0x0B}, ""),
            eachType("not video", 0x07, {0x0B}, ""),
            eachType("not video", 0x08, {0x0B}, ""),
            eachType("not video", 0x0A, {0x0B}, ""),
            eachType("not video", 0x0F, {0x0B}, ""),
            std::vector<ComponentCase>{
                {"H.264 then MPEG-2: the first only",
                 {component(0x05, 0x0B), component(0x01, 0x03)},
                 video("16:9", "HDTV")},
                {"MPEG-2 then H.264: the first only",
                 {component(0x01, 0x01), component(0x05, 0x0B)},
                 video("4:3")},
                {"HEVC UHD then HEVC HD",
                 {component(0x09, 0x06), component(0x09, 0x00)},
                 video("16:9", "UHDTV")},
                {"an H.264 type that is no video does not count",
                 {component(0x05, 0x02), component(0x01, 0x03)},
                 video("16:9")},
                {"stream_content_ext 0x1 does not count",
                 {component(0x19, 0x00), component(0x05, 0x03)},
                 video("16:9")},
                {"audio and subtitles do not count",
                 {component(0x04, 0x02), component(0x06, 0x03), component(0x03, 0x30),
                  component(0x05, 0x10)},
                 video("221:100", "HDTV")},
                {"descriptor_length 1 writes nothing and does not count",
                 {{0x50, 1, 0x05}, component(0x05, 0x0C)},
                 video("221:100", "HDTV")},
                {"H.264 with descriptor_length 2", {{0x50, 2, 0x05, 0x0F}}, video("16:9", "HDTV")},
                {"HEVC with descriptor_length 2", {{0x50, 2, 0x09, 0x07}}, video("16:9", "UHDTV")},
            },
        }));
}

// The audio pass: the first audio component of MPEG-1 audio, AC-3 or HE-AAC.
TEST_F(Renderers, ComponentAudio) {
    // AC-3 is judged by the low three bits of its type: 0xC5 leaves 5, dolby digital, and 0xFB
    // leaves 3, dolby. A type without a text still counts as the first audio component, so the
    // pass then writes nothing even if a stereo one follows. A descriptor too short to have a type
    // does not count.
    expectComponentPass(
        ComponentElement::audio,
        joined({
            // MPEG-1 audio, as before.
            eachType("MPEG-1", 0x02, {0x01, 0x02}, audio("mono")),
            eachType("MPEG-1", 0x02, {0x03}, audio("stereo")),
            eachType("MPEG-1", 0x02, {0x04}, audio("x-multilingual")),
            eachType("MPEG-1", 0x02, {0x05}, audio("surround")),
            eachType("MPEG-1", 0x02, {0x40}, audio("x-visuallyimpared")),
            eachType("MPEG-1", 0x02, {0x41}, audio("x-hardofhearing")),
            eachType("MPEG-1, no text", 0x02, {0x00, 0x06, 0x3F, 0x42, 0x43, 0xFF}, ""),
            // HE-AAC.
            eachType("HE-AAC", 0x06, {0x01}, audio("mono")),
            eachType("HE-AAC", 0x06, {0x03, 0x43}, audio("stereo")),
            eachType("HE-AAC", 0x06, {0x05}, audio("surround")),
            eachType("HE-AAC", 0x06, {0x40, 0x44, 0x47, 0x48, 0x49, 0x4A},
                     audio("x-visuallyimpared")),
            eachType("HE-AAC", 0x06, {0x41, 0x45}, audio("x-hardofhearing")),
            eachType("HE-AAC, no text", 0x06,
                     {0x00, 0x02, 0x04, 0x06, 0x3F, 0x42, 0x46, 0x4B, 0xFF}, ""),
            eachType("HE-AAC, stream_content_ext ignored", 0xF6, {0x03}, audio("stereo")),
            // AC-3: number_of_channels in bits 2 to 0; bits 7 to 3 change nothing.
            eachType("AC-3", 0x04, {0x00, 0x80, 0x78}, audio("mono")),
            eachType("AC-3", 0x04, {0x01, 0xC1}, audio("bilingual")),
            eachType("AC-3", 0x04, {0x02, 0xC2, 0xD2}, audio("stereo")),
            eachType("AC-3", 0x04, {0x03, 0xFB}, audio("dolby")),
            eachType("AC-3", 0x04, {0x04, 0x05, 0x44, 0xC5}, audio("dolby digital")),
            eachType("AC-3, no text", 0x04, {0x06, 0x07, 0x7E, 0xFF}, ""),
            eachType("AC-3, stream_content_ext ignored", 0x14, {0x02}, audio("stereo")),
            // Other kinds.
            eachType("not audio", 0x01, {0x03}, ""),
            eachType("not audio", 0x03, {0x01}, ""),
            eachType("not audio", 0x05, {0x03}, ""),
            eachType("not audio", 0x07, {0x03}, ""),
            eachType("not audio", 0x08, {0x03}, ""),
            eachType("not audio", 0x09, {0x03}, ""),
            eachType("not audio", 0x19, {0x03}, ""),
            std::vector<ComponentCase>{
                {"AC-3 then MPEG-1: the first only",
                 {component(0x04, 0xC5), component(0x02, 0x03)},
                 audio("dolby digital")},
                {"MPEG-1 then AC-3: the first only",
                 {component(0x02, 0x03), component(0x04, 0xC5)},
                 audio("stereo")},
                {"an AC-3 type without a text still counts as the first",
                 {component(0x04, 0x06), component(0x02, 0x03)},
                 ""},
                {"an HE-AAC type without a text still counts as the first",
                 {component(0x06, 0x00), component(0x04, 0x02)},
                 ""},
                {"video and subtitles do not count",
                 {component(0x01, 0x03), component(0x05, 0x0B), component(0x09, 0x00),
                  component(0x03, 0x01), component(0x06, 0x43)},
                 audio("stereo")},
                {"descriptor_length 1 writes nothing and does not count",
                 {{0x50, 1, 0x04}, component(0x06, 0x01)},
                 audio("mono")},
                {"AC-3 with descriptor_length 2", {{0x50, 2, 0x04, 0x03}}, audio("dolby")},
            },
        }));
}

// The subtitles pass: every subtitle component whose type is subtitles.
TEST_F(Renderers, ComponentSubtitles) {
    // This pass has no first place: each component with a subtitle type is written, in loop order.
    // The types just outside the ranges, such as 0x17 and 0x27, and VBI data at 0x03 are tested
    // because they share stream_content 3 with real subtitles.
    expectComponentPass(
        ComponentElement::subtitles,
        joined({
            eachType("EBU teletext", 0x03, {0x01, 0x02}, subtitles("fr")),
            eachType("DVB subtitles", 0x03, {0x10, 0x13, 0x16, 0x20, 0x24, 0x26}, subtitles("fr")),
            eachType("sign language", 0x03, {0x30, 0x31}, subtitles("fr", "deaf-signed")),
            eachType("no subtitles", 0x03,
                     {0x00, 0x03, 0x04, 0x0F, 0x17, 0x1F, 0x27, 0x2F, 0x32, 0x40, 0x41, 0x42, 0x43,
                      0x44, 0x45, 0x80, 0xFF},
                     ""),
            eachType("stream_content_ext ignored", 0xF3, {0x24}, subtitles("fr")),
            eachType("stream_content_ext ignored", 0x13, {0x31}, subtitles("fr", "deaf-signed")),
            eachType("not subtitles", 0x01, {0x01}, ""),
            eachType("not subtitles", 0x02, {0x01}, ""),
            eachType("not subtitles", 0x04, {0x01}, ""),
            eachType("not subtitles", 0x05, {0x01}, ""),
            eachType("not subtitles", 0x06, {0x01}, ""),
            eachType("not subtitles", 0x09, {0x01}, ""),
            eachType("not subtitles", 0x0B, {0x01}, ""),
            std::vector<ComponentCase>{
                {"every subtitle component, in loop order",
                 {component(0x03, 0x01, "deu"), component(0x03, 0x30, "eng"),
                  component(0x03, 0x03, "ita"), component(0x03, 0x24, "fra")},
                 subtitles("de") + subtitles("en", "deaf-signed") + subtitles("fr")},
                {"sign language one byte short", {{0x50, 5, 0x03, 0x30, 0x00, 'd', 'e'}}, ""},
                {"only component_type", {{0x50, 2, 0x03, 0x10}}, ""},
            },
        }));
}

// Looks at the counter and not at the output. A counter raised by a foreign component would not be
// seen in that component's own output, but the first real one after it would be taken for a later
// one and lose its element.
TEST_F(Renderers, ComponentModeLeavesOtherKindsAlone) {
    // A component whose stream_content does not belong to the mode leaves the
    // counter as it is, and so does every component for subtitles.
    struct Case {
        // The mode under test, with components that must not raise its counter. For subtitles that
        // includes those the mode writes, since it does not use the counter.
        ComponentElement element;
        std::vector<Bytes> descriptors;
    };
    // The names tell the kinds apart where byte 2 alone does not: avcOther is H.264 with a type
    // that is no video, and hevcExt1 has 1 in the high four bits, so neither is video although
    // their low four bits match a video kind.
    const Bytes mpeg2 = component(0x01, 0x03), avc = component(0x05, 0x0B),
                avcOther = component(0x05, 0x02), hevc = component(0x09, 0x00),
                hevcExt1 = component(0x19, 0x00), mpeg1 = component(0x02, 0x03),
                ac3 = component(0x04, 0xC2), heAac = component(0x06, 0x03),
                teletext = component(0x03, 0x01), signing = component(0x03, 0x30),
                vbi = component(0x03, 0x03);
    // A new kind of component should be added to the list of each mode that has to pass it over.
    const std::vector<Case> cases = {
        {ComponentElement::language, {mpeg2, avc, hevc, hevcExt1, teletext, signing, vbi}},
        {ComponentElement::video, {avcOther, hevcExt1, mpeg1, ac3, heAac, teletext, signing, vbi}},
        {ComponentElement::audio, {mpeg2, avc, hevc, hevcExt1, teletext, signing, vbi}},
        {ComponentElement::subtitles,
         {mpeg2, avc, hevc, mpeg1, ac3, heAac, teletext, signing, vbi}},
    };
    for (const Case& c : cases) {
        for (const Bytes& d : c.descriptors) {
            // A fresh counter for each descriptor, so a failure points to the one that raised it
            // and does not spread to those after it.
            uint32_t counter = 0;
            // The captured output is thrown away; the capture is there to keep the subtitles,
            // which this mode does write, out of the test's own output.
            capture([&] { writeComponent(d.data(), c.element, counter); });
            // The bytes are widened to int because a uint8_t would be streamed as a character.
            // Index 2 holds stream_content with its extension, and index 3 the component_type.
            EXPECT_EQ(counter, 0u) << "mode " << static_cast<int>(c.element) << ", byte 2 0x"
                                   << std::hex << int{d[2]} << ", component_type 0x" << int{d[3]};
        }
    }
}

// ---- the loop order within one pass ----

// Subtitles and ratings each in loop order, every subtitles element first.
TEST_F(Renderers, SubtitlesComeBeforeRatings) {
    // Subtitles and ratings alternate in the loop, so rendering in plain loop order would give a
    // different string. The expected order shows two passes, the ratings after the last subtitles.
    Bytes loop = concat({componentDescriptor(3, 0x01, "deu"), ratingDescriptor({{"deu", 0x09}}),
                         componentDescriptor(3, 0x01, "eng"), ratingDescriptor({{"gbr", 0x0C}}),
                         componentDescriptor(3, 0x01, "fra")});
    Output got =
        capture([&] { renderEventDescriptors(loop.data(), static_cast<int32_t>(loop.size())); });
    // The ratings 0x09 and 0x0C come out as 12 and 15, in the order they have in the loop.
    EXPECT_EQ(got.out,
              subtitles("de") + subtitles("en") + subtitles("fr") + rating(12) + rating(15));
}

// A video component stands between two CRIDs and must stay there in the output: these two kinds
// share one pass. If each had a pass of its own, the CRIDs would come out side by side.
TEST_F(Renderers, VideoAndCridFollowTheLoop) {
    Bytes loop = concat({cridDescriptor({cridEntry(0x01, bytesOf("/e1"))}),
                         componentDescriptor(1, 0x03, "eng"),
                         cridDescriptor({cridEntry(0x02, bytesOf("/s1"))})});
    Output got =
        capture([&] { renderEventDescriptors(loop.data(), static_cast<int32_t>(loop.size())); });
    EXPECT_EQ(got.out, crid("item", "/e1") + video("16:9") + crid("series", "/s1"));
}

// ---- mutated loops ----

// Well-formed descriptors of every rendered kind with random ASCII texts, then
// cut short or with one body byte overwritten. Values that name a character
// set the converter lacks (0x08, 0x10, 0x12, 0x13 as a selector) would end the
// process, as they must, so they are not used.
class LoopMaker {
  public:
    // The seed fixes the engine's numbers, so a failing loop can be made again by its index with
    // the same build. Another standard library may turn the same numbers into other loops, because
    // it is free in how it implements uniform_int_distribution.
    explicit LoopMaker(uint32_t seed) : random(seed) {}

    // Joins one to six descriptors. Even one cut down to nothing keeps its tag and length byte, so
    // a loop is never empty. The sequences of extended events come about by chance and are for the
    // most part broken ones.
    Bytes loop() {
        Bytes all;
        int count = pick(1, 6);
        for (int i = 0; i < count; ++i)
            append(all, mutated(anyDescriptor()));
        return all;
    }

  private:
    std::mt19937 random;

    // Both ends are included, so a range over an array ends at its size less one. All random
    // choices pass through here, and one call more or less shifts everything that is drawn after
    // it.
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

    // Zero to twelve characters from 0x20 to 0x7E. None of them can be taken for a selector, and
    // the markup characters are among them, so the escaping is exercised. The parentheses make a
    // vector of that size; braces would make one that holds the number.
    Bytes text() {
        Bytes bytes(static_cast<size_t>(pick(0, 12)));
        for (uint8_t& b : bytes)
            b = static_cast<uint8_t>(pick(0x20, 0x7E));
        return bytes;
    }

    // Besides codes with and without an entry in the table, there is one with two hyphens, which
    // cannot go into a comment, and one with a less-than sign, which must be escaped in attributes
    // and elements.
    std::string lang() {
        const char* codes[] = {"eng", "deu", "fra", "qaa", "--x", "a<b"};
        // The upper bound belongs to the six entries above and has to change with them.
        return codes[pick(0, 5)];
    }

    Bytes anyDescriptor() {
        // One branch for each kind of descriptor. A new kind needs a larger bound here, or it
        // would not be drawn, or would fall to the default.
        switch (pick(0, 5)) {
        case 0:
            return shortEvent(lang(), text(), text());
        case 1: {
            std::vector<ExtendedItem> items(static_cast<size_t>(pick(0, 2)));
            for (ExtendedItem& item : items)
                item = {text(), text()};
            // The number may reach 4 while the last is 3 at most, so descriptors numbered beyond
            // their end occur without any mutation.
            int last = pick(0, 3);
            return extendedEvent(static_cast<uint8_t>(pick(0, 4)), static_cast<uint8_t>(last),
                                 lang(), items, text());
        }
        case 2:
            // The two keys are drawn independently from all 256, so most pairs differ, some have
            // no text, and now and then both are the same.
            return contentDescriptor(
                {{static_cast<uint8_t>(pick(0, 255)), 0}, {static_cast<uint8_t>(pick(0, 255)), 0}});
        case 3:
            // Byte 2 is drawn whole, the high four bits included, so all kinds of stream_content
            // turn up, even those no mode writes.
            return component(static_cast<uint8_t>(pick(0, 255)), static_cast<uint8_t>(pick(0, 255)),
                             lang());
        case 4:
            // The range reaches past both ends of the ratings that are written, 1 to 15.
            return ratingDescriptor({{"deu", static_cast<uint8_t>(pick(0, 20))}});
        default:
            // One whole entry followed by a single byte, which begins another entry that is not
            // there. The renderer has to notice that the length byte is missing.
            return descriptor(0x76, concat({cridEntry(static_cast<uint8_t>(pick(0, 63)), text()),
                                            {static_cast<uint8_t>(pick(0, 255))}}));
        }
    }

    // Half of the values come from the short list, which adds selectors and small numbers that are
    // likely to matter as lengths; the other half are 0x20 and above. A value below 0x20 should be
    // added only if the converter can take it as a selector, since the process ends otherwise.
    uint8_t anyValue() {
        const uint8_t values[] = {0x00, 0x01, 0x05, 0x0F, 0x11, 0x15, 0x1F, 0xFF};
        return pick(0, 1) ? values[pick(0, 7)] : static_cast<uint8_t>(pick(0x20, 0xFF));
    }

    // Works on a copy and changes about half of the descriptors: the choices 0 and 3 leave them
    // whole, as does an empty body. Well-formed and damaged descriptors thus stand side by side in
    // a loop.
    Bytes mutated(Bytes d) {
        // The body is what follows the tag and the length byte. The descriptor must have those
        // two, or the unsigned subtraction would wrap round to a huge size.
        size_t body = d.size() - 2;
        int how = pick(0, 3);
        if (how == 1 && body > 0) { // cut short
            // The new length is below the old one, down to 0. A body of 10 cut to 4 leaves 6 bytes
            // in all, with 4 written into the length byte.
            body = static_cast<size_t>(pick(0, static_cast<int>(body) - 1));
            d.resize(2 + body);
            // The length byte has to follow the cut. With the old value the descriptor would
            // swallow the start of the next one, or reach past the end of the loop.
            d[1] = static_cast<uint8_t>(body);
        } else if (how == 2 && body > 0) { // one byte overwritten
            // The offset of 2 keeps the tag and descriptor_length as they are, so the loop can
            // still be walked. Lengths inside the body can be hit, and that is what makes fields
            // claim more than there is.
            d[2 + static_cast<size_t>(pick(0, static_cast<int>(body) - 1))] = anyValue();
        }
        return d;
    }
};

// Puts 3000 random loops through all passes and checks three things: no read beyond the loop, the
// same output whatever follows it, and well-formed XML. What the output says is left to the tables
// above.
TEST_F(Renderers, MutatedLoopsStayInsideAndWellFormed) {
    LoopMaker maker(20240601);
    // All output goes into one document under a single root, so xmllint is run once and not 3000
    // times.
    std::string document = "<tv>\n";
    for (int i = 0; i < 3000; ++i) {
        Bytes loop = maker.loop();
        // Alone in a block of its own size, and followed by bytes that would
        // show if a renderer read them.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[loop.size()]);
        // The block is exactly as long as the loop, so the last descriptor ends where the memory
        // does and one byte too many trips the address sanitizer.
        memcpy(exact.get(), loop.data(), loop.size());
        Bytes spilled = concat({loop, spill});
        // The length of the loop without the spill, used for both renderings; the bytes after it
        // are present in the second and must not be touched.
        int32_t length = static_cast<int32_t>(loop.size());
        // Both renderings use the same record, one after the other. Their equality therefore also
        // shows that an event leaves nothing behind that changes the next one.
        Output alone = capture([&] { renderEventDescriptors(exact.get(), length); });
        Output followed = capture([&] { renderEventDescriptors(spilled.data(), length); });
        ASSERT_EQ(alone.out, followed.out) << "loop " << i;
        // Looking at the first output is enough, because the line before has made sure that the
        // second is equal to it.
        ASSERT_EQ(alone.out.find("LEAK"), std::string::npos) << "loop " << i;
        // Each loop's output gets a programme element of its own. An element left open inside it
        // then clashes with the closing tag and is found at that place, not hidden by what
        // follows.
        document += "<programme>\n" + alone.out + "</programme>\n";
    }
    document += "</tv>\n";
    // The skip comes after the loop, so the checks on reading and on the spill are made even where
    // xmllint is not installed.
    if (!haveXmllint()) GTEST_SKIP() << "xmllint is not installed";
    XmlCheck wellFormed = checkWellFormed(document);
    // The messages are cut to 2000 characters, since one fault early in so long a document can
    // bring a great many after it.
    EXPECT_EQ(wellFormed.status, 0) << wellFormed.messages.substr(0, 2000);
}

} // namespace
