// Older saved states decoded: binary XML bounds, metadata, attribute-form slots, trim fix, IR pool and layouts.
#include "state/LegacyState.h"
#include "plugin/BuiltInResources.h"
#include "state/SoundTrees.h"
#include "support/LegacyTrees.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

using namespace kestrune;
using namespace testsupport;

namespace
{
// The gain is the one part that varies, so two parameter trees are equivalent when their gains are
// equal, and tests use it to tell which sound was restored.
juce::ValueTree params (float gain)
{
    return tree ("PARAMS", { { "headTrim", true } }, { tree ("PARAM", { { "id", "gain" }, { "value", gain } }) });
}

SoundCapture sound (float gain, SlotSource a, SlotSource b = {})
{
    SoundCapture c;
    c.params = params (gain);
    c.slots = { a, b };
    return c;
}

// Encodes the UTF-8 bytes without a terminating zero, so the decoded audio has the length of the
// text. The size limits tested below count on that.
juce::String base64 (const juce::String& text)
{
    return juce::Base64::toBase64 (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

// Id and path are both written even when empty, because the decoder has to cope with entries that
// lack one or both of them.
juce::ValueTree poolEntry (const juce::String& id, const juce::String& path, const juce::String& wav)
{
    return tree ("IR", { { "id", id }, { "path", path }, { "wav", wav } });
}

// Stands in for the processor's IR reader: "bad..." holds no IR, anything else comes back behind a tag.
juce::MemoryBlock rewrite (const juce::MemoryBlock& bytes)
{
    if (bytes.toString().startsWith ("bad"))
        return {};
    // The tag makes rewritten bytes differ from the stored ones, so a decoder that pooled or
    // hashed the raw audio would fail the comparisons.
    juce::MemoryBlock out ("WAV:", 4);
    out.append (bytes.getData(), bytes.getSize());
    return out;
}

// Ids come from the audio after rewriting, so an expected id has to pass through the same rewrite
// before it is hashed.
juce::String poolIdOf (const juce::String& content)
{
    return irPoolId (rewrite (juce::MemoryBlock (content.toRawUTF8(), content.getNumBytesAsUTF8())));
}

// Takes the full route of a saved state: the tree becomes a binary block, the block is read back
// as XML, and the XML is decoded. An empty result can thus come from the decoder refusing the
// state.
std::optional<LegacyRestore> decode (const juce::ValueTree& root, const LegacyLimits& limits = {})
{
    const auto block = binaryOf (root);
    const auto xml = legacyXmlFromBinary (block.getData(), block.getSize());
    if (xml == nullptr)
    {
        // ADD_FAILURE is used because the ASSERT macros return without a value, which a function
        // with a result cannot do. It also sets a broken fixture apart from a refused state.
        ADD_FAILURE() << "fixture not read back";
        return {};
    }
    return decodeLegacyState (*xml, rewrite, "PARAMS", limits);
}

// Builds a chain with one element per level: nested (3) runs the loop twice and gives L inside L
// inside L. The handle t shares its node with top, so appending through t extends the tree that is
// returned.
juce::ValueTree nested (int levels)
{
    juce::ValueTree top ("L");
    for (auto t = top; --levels > 0;)
    {
        juce::ValueTree child ("L");
        t.appendChild (child, nullptr);
        t = child;
    }
    return top;
}

// Reads the slot through the workspace, so a test sees what a restore would receive and not an
// intermediate value.
SlotSource liveSlot (const LegacyRestore& r, int slot)
{
    return documentFromWorkspace (r.workspace).live.slots[(size_t)slot];
}
} // namespace

// ---------------------------------------------------------------------------------------------------------------

TEST (LegacyBinaryXml, ReadsWhatCopyXmlToBinaryWrites)
{
    // The line break inside an attribute has to survive the trip, because the userIRs list uses
    // line breaks as separators.
    const auto root = tree ("KestruneState", { { "stateVersion", 8 }, { "userIRs", "a\nb" } }, { params (0.5f) });
    const auto block = binaryOf (root);
    const auto xml = legacyXmlFromBinary (block.getData(), block.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (juce::ValueTree::fromXml (*xml).isEquivalentTo (root));
}

TEST (LegacyBinaryXml, AnythingElseGivesNothing)
{
    const auto good = binaryOf (tree ("KestruneState"));
    auto wrongMagic = good;
    // Flips one bit of the leading marker and leaves the rest valid, so the marker alone decides
    // the refusal.
    static_cast<char*> (wrongMagic.getData())[0] ^= 1;
    auto zeroLength = good;
    // Bytes 4 to 7 hold the text length. A length of zero is refused even though the text still
    // follows.
    std::memset (static_cast<char*> (zeroLength.getData()) + 4, 0, 4);
    const juce::String text ("stateVersion = 1\n");

    EXPECT_EQ (legacyXmlFromBinary (nullptr, 100), nullptr);
    // Eight bytes are just the marker and the length, with no text behind them.
    EXPECT_EQ (legacyXmlFromBinary (good.getData(), 8), nullptr);
    EXPECT_EQ (legacyXmlFromBinary (wrongMagic.getData(), wrongMagic.getSize()), nullptr);
    EXPECT_EQ (legacyXmlFromBinary (zeroLength.getData(), zeroLength.getSize()), nullptr);
    EXPECT_EQ (legacyXmlFromBinary (text.toRawUTF8(), text.getNumBytesAsUTF8()), nullptr);
}

// Writes the marker, the length and the raw text by hand. This allows text that no XML element
// would ever produce, such as broken encodings or unclosed tags.
static juce::MemoryBlock binaryOfText (const char* text, std::size_t length)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt ((int)length);
    out.write (text, length);
    // The stream can make the block larger than what was written. Flushing trims it, so getSize()
    // gives the true length.
    out.flush();
    return block;
}

TEST (LegacyBinaryXml, MalformedTextIsRefusedBeforeJuceReadsIt)
{
    // JUCE reads past the end of its strings on these; well-formed text around them must not let them through.
    for (const std::string text :
         { std::string ("<a>\xc9</a>"), std::string ("<a x=\"\xe2\x82\"/>"), std::string ("<a>\xc0\xbc</a>"),
           std::string ("<a>\xed\xa0\x80</a>"), std::string ("\xbc\x49\x32\xc9"), std::string ("<a>&#x\0</a>", 10) })
    {
        // The size is passed along with the data because one of the texts contains a zero byte,
        // where a length found by strlen would stop.
        const auto block = binaryOfText (text.data(), text.size());
        EXPECT_EQ (legacyXmlFromBinary (block.getData(), block.getSize()), nullptr) << text;
    }
    // The counterpart: characters of several bytes that are correctly encoded must pass, and the
    // attribute must come back unchanged.
    const std::string fine ("<a x=\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb8\"/>");
    const auto block = binaryOfText (fine.data(), fine.size());
    const auto xml = legacyXmlFromBinary (block.getData(), block.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("x"), juce::String::fromUTF8 ("\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb8"));
}

TEST (LegacyBinaryXml, DeepNestingIsRefusedBeforeTheParserRecurses)
{
    // None of these 200000 elements is closed. The text is measured before parsing, as a parser
    // that recurses per element could exhaust the stack here.
    const auto deep = juce::String::repeatedString ("<a>", 200000);
    const auto block = binaryOfText (deep.toRawUTF8(), deep.getNumBytesAsUTF8());
    EXPECT_EQ (legacyXmlFromBinary (block.getData(), block.getSize()), nullptr);

    // The bound is inclusive and the root counts as level one: a chain of maxLegacyDepth elements
    // is read, and one more is refused.
    const auto atBound = binaryOf (nested (maxLegacyDepth));
    EXPECT_NE (legacyXmlFromBinary (atBound.getData(), atBound.getSize()), nullptr);
    const auto beyond = binaryOf (nested (maxLegacyDepth + 1));
    EXPECT_EQ (legacyXmlFromBinary (beyond.getData(), beyond.getSize()), nullptr);
}

// A false result has two meanings here: the text nests deeper than maxDepth, or the check cannot
// follow it with certainty and refuses it.
struct DepthCase
{
    const char* text;
    int maxDepth;
    bool within;
};

class XmlTextDepth : public testing::TestWithParam<DepthCase>
{
};

TEST_P (XmlTextDepth, FollowsTheParserOrRefuses)
{
    const auto& c = GetParam();
    EXPECT_EQ (xmlTextWithinDepth (c.text, std::strlen (c.text), c.maxDepth), c.within) << c.text;
}

// A self-closing element counts as a level, so "<a><b/></a>" passes with 2 and fails with 1. Tags
// in comments and CDATA do not count, which the rows with a bound of 1 show. Most refused rows use
// 9, far above their nesting, so their form is the cause: unquoted values, a DOCTYPE, unfinished
// comments, unknown entities or character numbers out of range. 1114112 is one past the last
// Unicode code point.
INSTANTIATE_TEST_SUITE_P (
    Cases, XmlTextDepth,
    testing::Values (DepthCase{ "<a><b/></a>", 2, true }, DepthCase{ "<a><b/></a>", 1, false },
                     DepthCase{ "<?xml version=\"1.0\"?><a x=\"1\" y='2'><b z=\"&gt;/&lt;\"/></a>", 2, true },
                     DepthCase{ "<a><!-- <b><c><d> --></a>", 1, true },
                     DepthCase{ "<a><![CDATA[<b><c>]]></a>", 1, true }, DepthCase{ "<a x='>'><b/></a>", 2, true },
                     DepthCase{ "<a/><b><c><d>", 1, true },          // the parser reads the first element only
                     DepthCase{ "<a x=\"<b>\"><c/></a>", 9, false }, // a "<" inside a value
                     DepthCase{ "<!DOCTYPE a [<!ENTITY e \"<b><b>\">]><a>&e;</a>", 9, false },
                     DepthCase{ "< a><b/></a>", 9, false }, DepthCase{ "<a x=1><b/></a>", 9, false },
                     DepthCase{ "<a =\"\"><b/></a>", 9, false }, DepthCase{ "<a><!-- <b>", 9, false },
                     DepthCase{ "</a><a/>", 9, false }, DepthCase{ "<a><?pi x?>text</a>", 9, false },
                     DepthCase{ "<a>&#10;&lt;&amp;&#x1F3B8;</a>", 1, true }, DepthCase{ "<a>&#x</a>", 9, false },
                     DepthCase{ "<a x=\"&#x\"/>", 9, false }, DepthCase{ "<a>&#1114112;</a>", 9, false },
                     DepthCase{ "<a>&#0;</a>", 9, false }, DepthCase{ "<a>&foo;</a>", 9, false },
                     DepthCase{ "<a>&#123456789;</a>", 9, false }, DepthCase{ "<a x=\"1", 9, false }));

// This check works on elements that already exist and therefore needs a bound of its own, with the
// same inclusive limit as the text check.
TEST (LegacyXmlDepth, ElementTreesAreMeasuredWithoutRecursion)
{
    const auto xml = nested (2000).createXml();
    EXPECT_FALSE (xmlWithinDepth (*xml, maxLegacyDepth));
    EXPECT_TRUE (xmlWithinDepth (*nested (maxLegacyDepth).createXml(), maxLegacyDepth));
}

TEST (LegacyJsonDepth, CountsBracketsOutsideStrings)
{
    // Braces and brackets share one count: the object, the array and the inner object make three
    // levels, so a bound of 2 fails.
    EXPECT_TRUE (jsonTextWithinBounds ("{\"a\": [1, {\"b\": 2}]}", 3));
    EXPECT_FALSE (jsonTextWithinBounds ("{\"a\": [1, {\"b\": 2}]}", 2));
    // Brackets in strings are skipped for double and single quotes alike, leaving just the outer
    // object.
    EXPECT_TRUE (jsonTextWithinBounds ("{\"a\": \"[[[[\", 'b': '{{{{'}", 1));
    // The escaped quote does not end the string. If it did, the three brackets after it would be
    // counted and the bound of 1 exceeded.
    EXPECT_TRUE (jsonTextWithinBounds ("[\"\\\"[[[\"]", 1));
    EXPECT_FALSE (jsonTextWithinBounds (juce::String::repeatedString ("[", 100000), maxLegacyDepth));
}

TEST (LegacyJsonNumbers, MinusThatLeadsNoNumberIsRefused)
{
    // JUCE's reader would sum the quoted digits after the sign into 64 bits and overflow.
    EXPECT_FALSE (jsonTextWithinBounds ("{\"name\": -\"" + juce::String::repeatedString ("1", 40) + ".\"}", 8));
    // A gap between the sign and the digit is refused as well. The next line shows that a minus
    // directly before a digit passes, and so does one inside a string.
    EXPECT_FALSE (jsonTextWithinBounds ("[- 1]", 8));
    EXPECT_TRUE (jsonTextWithinBounds ("[-1, -0.5, \"-x\"]", 8));
}

TEST (LegacyNumbers, TextsThatWouldOverflowJuceNumberReadersAreFound)
{
    // A positive 2147483648 passes although its negative does not. Zeros at the front of an
    // exponent are not counted as digits, and "ir-1e1234567890" passes because the text does not
    // begin with a number.
    for (const auto* safe :
         { "0.5", "-12", "1e308", "-1.5E-0000000000300", "2147483648", "ir-1e1234567890", "abc", "" })
        EXPECT_TRUE (numberTextIsSafe (safe)) << safe;
    // Leading spaces do not hide a number, and letters after it do not excuse it: "7E4294967296x"
    // is refused for the exponent before the x.
    for (const auto* unsafe : { "-2147483648", "  -9999999999", "1e1234567890", "-.5e+99999999999", "7E4294967296x" })
        EXPECT_FALSE (numberTextIsSafe (unsafe)) << unsafe;

    // Quoted digits may be as long as they like. Outside strings a whole number of 18 digits
    // passes, while the 19 digits on the next line are refused even though that value would still
    // fit into 64 bits.
    EXPECT_TRUE (jsonTextWithinBounds ("[-5, 1.5e3, \"123456789012345678901234\", -123456789012345678]", 2));
    EXPECT_FALSE (jsonTextWithinBounds ("[1234567890123456789]", 2));
    EXPECT_FALSE (jsonTextWithinBounds ("{\"a\": 1e1234567890}", 2));
}

// ---------------------------------------------------------------------------------------------------------------

TEST (LegacyMetadata, ReadsEveryFieldAndKeepsTheRest)
{
    // The input mixes known keys, an unknown one in the root and in a reference, a tag that is a
    // number, and a reference that is no object.
    const auto json = juce::JSON::parse (R"({"schemaVersion": 3, "name": "Lead", "description": "d", "author": "me",
        "tags": ["a", 7], "createdAt": "c", "modifiedAt": "m", "appVersion": "0.9", "colour": "red",
        "irRefs": [{"slot": "A", "id": "ir-1", "name": "n", "bundled": true, "fallback": "f", "gain": 2}, 5]})");
    const auto m = readPresetMetadataJson (json);

    EXPECT_EQ (m.schemaVersion, 3);
    EXPECT_EQ (m.name, "Lead");
    EXPECT_EQ (m.description, "d");
    EXPECT_EQ (m.author, "me");
    // A tag that is not text is converted rather than dropped, so 7 becomes "7".
    EXPECT_EQ (m.tags, juce::StringArray ({ "a", "7" }));
    EXPECT_EQ (m.createdAt, "c");
    EXPECT_EQ (m.modifiedAt, "m");
    EXPECT_EQ (m.appVersion, "0.9");
    // Unknown keys are kept in extra, so they are not lost when the metadata is read. Known keys
    // must not appear there too, or the same value would exist twice.
    EXPECT_EQ (m.extra["colour"].toString(), "red");
    EXPECT_FALSE (m.extra.hasProperty ("name"));

    ASSERT_EQ (m.irRefs.size(), 2u);
    EXPECT_EQ (m.irRefs[0].slot, "A");
    EXPECT_EQ (m.irRefs[0].id, "ir-1");
    EXPECT_EQ (m.irRefs[0].name, "n");
    EXPECT_TRUE (m.irRefs[0].bundled);
    EXPECT_EQ (m.irRefs[0].fallback, "f");
    EXPECT_EQ ((int)m.irRefs[0].extra["gain"], 2);
    // The bare 5 still takes its place in the list as a reference with default fields, so the
    // position of later references would not shift.
    EXPECT_TRUE (m.irRefs[1].id.isEmpty());
    EXPECT_TRUE (m.irRefs[1].extra.isVoid());
}

TEST (LegacyMetadata, OddShapesGiveDefaults)
{
    // Valid JSON whose root is not an object gives the same result as no metadata, with schema
    // version 1.
    for (const auto* text : { "[1, 2]", "5", "\"text\"" })
    {
        const auto m = readPresetMetadataJson (juce::JSON::parse (text));
        EXPECT_EQ (m.schemaVersion, 1) << text;
        EXPECT_TRUE (m.name.isEmpty() && m.tags.isEmpty() && m.irRefs.empty() && m.extra.isVoid()) << text;
    }
    // A version given as unsafe number text or as null falls back to 1. The number 1e300 below is
    // a real number and is limited to the largest int instead.
    for (const auto* text : { R"({"schemaVersion": "-2147483648"})", R"({"schemaVersion": null})" })
        EXPECT_EQ (readPresetMetadataJson (juce::JSON::parse (text)).schemaVersion, 1) << text;
    EXPECT_EQ (readPresetMetadataJson (juce::JSON::parse (R"({"schemaVersion": 1e300})")).schemaVersion,
               std::numeric_limits<int>::max());

    // Known keys of the wrong type are dropped. They are not moved to extra either, although that
    // is where unknown keys go.
    const auto m = readPresetMetadataJson (juce::JSON::parse (R"({"tags": "a", "irRefs": {"id": "x"}})"));
    EXPECT_TRUE (m.tags.isEmpty());
    EXPECT_TRUE (m.irRefs.empty());
    EXPECT_TRUE (m.extra.isVoid());
}

// ---------------------------------------------------------------------------------------------------------------

struct AttributeCase
{
    const char* label;
    // Chooses the attribute prefix: slot 0 reads aRef, aName and so on, slot 1 reads bRef and its
    // companions.
    int slot;
    // Holds just the attributes the row wants to store. What is left out tests the default.
    std::vector<std::pair<const char*, juce::var>> props;
    SlotSource expected;
};

// Trim is 1 unless given, which is also what the reader must deliver when the attribute is missing
// or unusable.
SlotSource ready (bool bundled, const char* ref, const char* name, const char* path, float trim = 1.0f)
{
    SlotSource s;
    s.status = SlotSource::ready;
    s.bundled = bundled;
    s.ref = ref;
    s.name = name;
    s.path = path;
    s.trim = trim;
    return s;
}

class LegacyAttributeSlot : public testing::TestWithParam<AttributeCase>
{
};

// Compares the whole slot at once, so a stray path or name fails a row just as a wrong ref does.
TEST_P (LegacyAttributeSlot, ReadsTheSlot)
{
    const auto& c = GetParam();
    juce::ValueTree ir ("IR");
    for (const auto& [k, v] : c.props)
        ir.setProperty (k, v, nullptr);
    // Through XML, as a saved state brings the properties: as text.
    const auto read = legacySlotFromAttributes (juce::ValueTree::fromXml (*ir.createXml()), c.slot);
    EXPECT_EQ (read, c.expected) << c.label << ": " << read.ref << " / " << read.name << " / " << read.path;
}

// A missing aLoaded still gives a loaded slot if there is a ref, while slot 1 needs bLoaded. A
// missing bundled flag means bundled: the ref then serves as the name and the path stays empty. A
// user path gives its last part as the name, with either kind of slash. A user ref such as "ir-5f"
// is no path, so the path is empty. A trim of 1e300 does not fit a float and becomes 1. Blanks in
// labels turn into underscores because test names may not contain them.
INSTANTIATE_TEST_SUITE_P (
    Cases, LegacyAttributeSlot,
    testing::Values (
        AttributeCase{ "user path",
                       0,
                       { { "aRef", "/irs/cab 1.wav" }, { "aBundled", false } },
                       ready (false, "/irs/cab 1.wav", "cab 1.wav", "/irs/cab 1.wav") },
        AttributeCase{ "windows path",
                       0,
                       { { "aRef", "C:\\IRs\\cab.wav" }, { "aBundled", false } },
                       ready (false, "C:\\IRs\\cab.wav", "cab.wav", "C:\\IRs\\cab.wav") },
        AttributeCase{
            "bundled by default", 0, { { "aRef", "/irs/cab.wav" } }, ready (true, "/irs/cab.wav", "/irs/cab.wav", "") },
        AttributeCase{ "pool id",
                       0,
                       { { "aRef", "ir-5f" }, { "aBundled", false }, { "aTrim", 0.25 } },
                       ready (false, "ir-5f", "ir-5f", "", 0.25f) },
        AttributeCase{
            "given name", 0, { { "aRef", "x.wav" }, { "aName", "Shown" } }, ready (true, "x.wav", "Shown", "") },
        AttributeCase{ "not loaded", 0, { { "aLoaded", false }, { "aRef", "x.wav" } }, SlotSource{} },
        AttributeCase{ "no ref", 0, { { "aLoaded", true }, { "aTrim", 0.5 } }, SlotSource{} },
        AttributeCase{ "slot II without bLoaded",
                       1,
                       { { "bRef", "/irs/cab.wav" }, { "bBundled", false }, { "bName", "n" } },
                       SlotSource{} },
        AttributeCase{ "slot II loaded",
                       1,
                       { { "bLoaded", true }, { "bRef", "03 Vessel Fat 4x12.wav" } },
                       ready (true, "03 Vessel Fat 4x12.wav", "03 Vessel Fat 4x12.wav", "") },
        AttributeCase{ "trim beyond float",
                       0,
                       { { "aRef", "x.wav" }, { "aTrim", "1e300" } },
                       ready (true, "x.wav", "x.wav", "") }),
    [] (const auto& info) { return juce::String (info.param.label).replaceCharacter (' ', '_').toStdString(); });

TEST (LegacyAttributeSlot, AnInvalidIrTreeGivesEmptySlotsAndKeepsTheParameters)
{
    const auto s = legacySlotsFromIrTree (juce::ValueTree(), params (0.3f));
    EXPECT_TRUE (s.params.isEquivalentTo (params (0.3f)));
    EXPECT_TRUE (s.slots[0].isEmpty() && s.slots[1].isEmpty());
    // Invalid parameters are passed on as they are, without a tree being made up for them.
    EXPECT_FALSE (legacySlotsFromIrTree (juce::ValueTree(), juce::ValueTree()).params.isValid());
}

// ---------------------------------------------------------------------------------------------------------------

struct TrimCase
{
    bool bundled;
    const char* status;
    const char* ref;
    // A void value leaves the trim property off the slot, which is not the same as storing 1.
    juce::var trim;
    bool changed;
    // Compared with a default of 1.0, so a row without a trim expects 1.0 and no property being
    // added shows no difference.
    double after;
};

class LegacyTrimFix : public testing::TestWithParam<TrimCase>
{
};

TEST_P (LegacyTrimFix, ScalesFactoryTrimsByTheIrLength)
{
    const auto& c = GetParam();
    auto slot = tree ("Slot", { { "side", "A" }, { "status", c.status }, { "bundled", c.bundled }, { "ref", c.ref } });
    if (! c.trim.isVoid())
        slot.setProperty ("trim", c.trim, nullptr);
    // Buried in a workspace, as the fix meets it.
    auto ws = tree ("Workspace", {}, { tree ("Snaps", {}, { tree ("Snap", {}, { tree ("Sound", {}, { slot }) }) }) });

    // The result tells whether something was rewritten. The tree is changed in place: slot shares
    // its node with the one deep inside ws, so the new trim can be read through slot.
    EXPECT_EQ (migrateBundledTrim (ws), c.changed);
    EXPECT_FLOAT_EQ ((float)(double)slot.getProperty ("trim", 1.0), (float)c.after);
}

// The new trim is the old one times the IR's length divided by 9600, with 1 as the upper limit:
// 53369 * 0.1 / 9600 gives about 0.556. For the third IR 0.1 becomes 0.637875, so 0.2 would give
// 1.27575 and is cut to 1. NaN becomes 1 as well. Slots marked missing are scaled, but empty
// slots, user IRs and names outside the table are left alone. The name has to match exactly, as
// the row with the hyphen shows.
INSTANTIATE_TEST_SUITE_P (
    Cases, LegacyTrimFix,
    testing::Values (TrimCase{ true, "ready", "03 Vessel Fat 4x12.wav", 0.1, true, 0.637875 },
                     TrimCase{ true, "ready", "03 Vessel Fat 4x12.wav", 0.2, true, 1.0 },
                     TrimCase{ true, "missing", "02 Vessel Heritage 4x12.wav", 0.1, true, 53369 * 0.1 / 9600 },
                     TrimCase{ true, "ready", "15 Iron Grille 4x12.wav", juce::var(), false, 1.0 },
                     TrimCase{ true, "ready", "03 Vessel Fat 4x12.wav", std::numeric_limits<double>::quiet_NaN(), true,
                               1.0 },
                     TrimCase{ false, "ready", "03 Vessel Fat 4x12.wav", 0.1, false, 0.1 },
                     TrimCase{ true, "empty", "03 Vessel Fat 4x12.wav", 0.1, false, 0.1 },
                     TrimCase{ true, "ready", "16 Bass 1x15 Deep.wav", 0.1, false, 0.1 },
                     TrimCase{ true, "ready", "03-Vessel Fat 4x12.wav", 0.1, false, 0.1 }));

TEST (LegacyTrimFix, NamesTheFifteenFactoryIrsAsSlotsStoreThem)
{
    int named = 0;
    for (const auto& ir : factoryIrCatalogue())
    {
        const auto number = ir.fileName.substring (0, 2).getIntValue();
        // Two digits, a space and a number from 1 to 15 mark the names that must have a length.
        // Other factory IRs must give zero, so their trims are not scaled.
        const bool inTable = ir.fileName[2] == ' ' && number >= 1 && number <= 15;
        EXPECT_EQ (legacyFactoryIrLength (ir.fileName) > 0, inTable) << ir.fileName;
        named += legacyFactoryIrLength (ir.fileName) > 0 ? 1 : 0;
    }
    // The loop alone would pass if the catalogue lost some of these names, so the total is checked
    // too.
    EXPECT_EQ (named, 15);
}

TEST (LegacySoundHash, HashesTheOneLineParametersAndTheSlots)
{
    const auto s = sound (0.5f, factoryIr ("01 Vessel V30 4x12.wav", 0.5f), userIr ("ir-9", "/p/cab.wav"));
    // The hash covers the parameters on one line, then for each slot a kind letter, the ref, the
    // name and the trim with four decimals. The layout must stay exactly like this, because the
    // result is compared with hashes stored in older states.
    const auto text = s.params.toXmlString (juce::XmlElement::TextFormat().singleLine()) +
                      "|B:01 Vessel V30 4x12.wav:01 Vessel V30 4x12.wav:0.5000|X:ir-9:cab.wav:1.0000";
    EXPECT_EQ (legacySoundHash (s), juce::String (text.hashCode64()));

    // Invalid parameters add no text, so a capture with nothing in it still has a defined hash.
    const auto empty = SoundCapture{};
    EXPECT_EQ (legacySoundHash (empty), juce::String (juce::String ("|empty|empty").hashCode64()));

    auto nearly = s;
    // 0.50001 prints as 0.5000 and gives the same hash, whereas 0.5001 further down changes the
    // last printed digit and the hash with it.
    nearly.slots[0].trim = 0.50001f; // below the fourth decimal
    EXPECT_EQ (legacySoundHash (nearly), legacySoundHash (s));
    // The path is not part of the text, so the same IR found in another folder does not count as a
    // changed sound.
    nearly.slots[1].path = "/elsewhere.wav";
    EXPECT_EQ (legacySoundHash (nearly), legacySoundHash (s));
    nearly.slots[0].trim = 0.5001f;
    EXPECT_NE (legacySoundHash (nearly), legacySoundHash (s));
}

// ---------------------------------------------------------------------------------------------------------------

struct VersionCase
{
    // Void means the state carries no version at all, which has to be treated like an old one.
    juce::var stateVersion;
    float trimAfter;
    // Tells whether a hash from before the fix is expected. Without the fix that hash stays empty.
    bool fixed;
};

class LegacyStateVersion : public testing::TestWithParam<VersionCase>
{
};

TEST_P (LegacyStateVersion, DecidesTheTrimFix)
{
    const auto& c = GetParam();
    const auto live = sound (0.5f, factoryIr ("03 Vessel Fat 4x12.wav", 0.1f));
    auto root = tree ("KestruneState", {}, { workspaceOf (live) });
    if (! c.stateVersion.isVoid())
        root.setProperty ("stateVersion", c.stateVersion, nullptr);

    const auto r = decode (root);
    ASSERT_TRUE (r.has_value());
    EXPECT_FLOAT_EQ (liveSlot (*r, 0).trim, c.trimAfter);
    // The hash is taken from the sound before its trim was scaled. A baseline saved with the old
    // trim can still be matched against it.
    EXPECT_EQ (r->preFixHash, c.fixed ? legacySoundHash (live) : juce::String());
    EXPECT_FALSE (r->oldest);
}

// The border lies between 8 and 9. A state without a version or with 8 has 0.1 scaled to 0.637875,
// and from 9 on the stored trim is taken as it is. Scaling it again would make the sound louder
// with each load.
INSTANTIATE_TEST_SUITE_P (Cases, LegacyStateVersion,
                          testing::Values (VersionCase{ juce::var(), 0.637875f, true },
                                           VersionCase{ 8, 0.637875f, true }, VersionCase{ 9, 0.1f, false },
                                           VersionCase{ 12, 0.1f, false }));

TEST (LegacyState, PoolEntriesGetIdsFromTheirRewrittenAudio)
{
    // The first slot's ref is an id in the pool. The second has an unknown ref, but its path
    // equals that of a pool entry.
    const auto live = sound (0.5f, userIr ("old-1"), userIr ("old-9", "/irs/b.wav"));
    // Just the entries named "old-1" to "old-3" and the one with a path can be used. The others
    // are dropped one by one without refusing the state: audio the reader rejects, base64 with a
    // line break, a foreign character or missing padding, an entry with neither id nor path, and
    // one without audio.
    const auto root =
        tree ("KestruneState", { { "stateVersion", 9 } },
              { tree ("IRPool", {},
                      { poolEntry ("old-1", "", base64 ("same")), poolEntry ("old-2", "", base64 ("same")),
                        poolEntry ("", "/irs/b.wav", base64 ("other")), poolEntry ("old-3", "", base64 ("first")),
                        poolEntry ("old-3", "", base64 ("later")), poolEntry ("broken", "", base64 ("bad audio")),
                        poolEntry ("wrapped", "", base64 ("abcdefghijklmnopqrstuvwxyz").replace ("ZG", "Z\nG")),
                        poolEntry ("foreign", "", "ab*d"), poolEntry ("unpadded", "", "YWJjZA"),
                        poolEntry ("", "", base64 ("no id")), poolEntry ("empty", "", "") }),
                workspaceOf (live) });

    const auto r = decode (root);
    ASSERT_TRUE (r.has_value());
    // An entry is known by its id, or by its path if the id is empty. Equal audio under two ids
    // leads to one new id, and when an id occurs twice the later entry wins.
    const IrIdMap expected{ { "old-1", poolIdOf ("same") },
                            { "old-2", poolIdOf ("same") },
                            { "/irs/b.wav", poolIdOf ("other") },
                            { "old-3", poolIdOf ("later") } };
    EXPECT_EQ (r->ids, expected);
    // The audio "first" stays in the pool although no old id leads to it any more, which is why
    // there are four blocks and three distinct ids in the map.
    EXPECT_EQ (r->pool.size(), 4u); // "same", "other", "first" and "later"
    EXPECT_EQ (r->pool.at (poolIdOf ("same")), rewrite (juce::MemoryBlock ("same", 4)));

    // The workspace's slots point at the new ids by ref; the path is no key for them.
    EXPECT_EQ (liveSlot (*r, 0).ref, poolIdOf ("same"));
    EXPECT_EQ (liveSlot (*r, 1).ref, "old-9");
}

TEST (LegacyState, WorkspaceRemapLeavesFactoryIrsAlone)
{
    // Both slots carry the same ref on purpose. The bundled flag decides, so the factory slot must
    // keep its ref although the pool has an entry of that name.
    auto live = sound (0.5f, factoryIr ("old-1", 1.0f), userIr ("old-1"));
    const auto root = tree ("KestruneState", { { "stateVersion", 9 } },
                            { tree ("IRPool", {}, { poolEntry ("old-1", "", base64 ("x")) }), workspaceOf (live) });
    const auto r = decode (root);
    ASSERT_TRUE (r.has_value());
    EXPECT_EQ (liveSlot (*r, 0).ref, "old-1");
    EXPECT_EQ (liveSlot (*r, 1).ref, poolIdOf ("x"));
}

TEST (LegacyState, MetadataBaselineTempoAndRecentList)
{
    // The list mixes the three kinds of line ending. A carriage return followed by a line feed
    // counts as one break, while two line feeds enclose an empty line, which is kept as an empty
    // entry.
    const auto root = tree ("KestruneState", { { "tempo", 97.5 }, { "userIRs", "/a.wav\r\n/b.wav\r/c.wav\n\n/d.wav" } },
                            { tree ("meta", { { "json", R"({"name": "Crunch", "author": "x"})" },
                                              { "baselineHash", "12345" },
                                              { "factory", true } }),
                              workspaceOf (sound (0.5f, {})) });
    const auto r = decode (root);
    ASSERT_TRUE (r.has_value());
    EXPECT_EQ (r->root, LegacyRestore::Root::savedState);
    EXPECT_EQ (r->metadata.name, "Crunch");
    EXPECT_EQ (r->metadata.author, "x");
    EXPECT_EQ (r->baseline, "12345");
    EXPECT_TRUE (r->factory);
    EXPECT_EQ (r->tempo, 97.5);
    ASSERT_TRUE (r->recentIRs.has_value());
    EXPECT_EQ (r->recentIRs->joinIntoString ("|"), "/a.wav|/b.wav|/c.wav||/d.wav");
}

TEST (LegacyState, TextsThatLookLikeLargeNegativeNumbersAreKept)
{
    // These texts are refused where a number is expected, but here they are an id, a path and a
    // name. The number check must not reach attributes that are read as text, or the whole state
    // would be lost.
    auto live = sound (0.5f, userIr ("-2147483648", "/irs/-2147483648.wav"));
    live.slots[0].name = "-9999999999.wav";
    const auto r =
        decode (tree ("KestruneState", {},
                      { tree ("meta", { { "baselineHash", "-2147483648" }, { "json", R"({"n": -2147483648})" } }),
                        workspaceOf (live) }));
    ASSERT_TRUE (r.has_value());
    EXPECT_EQ (r->baseline, "-2147483648");
    // The JSON number is read as a 64-bit value and keeps its sign and size.
    EXPECT_EQ ((juce::int64)r->metadata.extra["n"], -2147483648LL);
    EXPECT_EQ (liveSlot (*r, 0).name, "-9999999999.wav");
}

TEST (LegacyState, MissingOrBrokenMetaGivesDefaults)
{
    const auto none = decode (tree ("KestruneState", {}, { workspaceOf (sound (0.5f, {})) }));
    ASSERT_TRUE (none.has_value());
    EXPECT_EQ (none->metadata.name, "");
    EXPECT_EQ (none->metadata.schemaVersion, 1);
    EXPECT_EQ (none->baseline, "");
    EXPECT_FALSE (none->factory);
    // Tempo and the recent list stay unset instead of becoming 0 or an empty list, so the caller
    // can tell a state that lacks them from one that stores such a value.
    EXPECT_FALSE (none->tempo.has_value());
    EXPECT_FALSE (none->recentIRs.has_value());

    // The first text breaks off in the middle, and the second nests 1000 brackets deep. Both cost
    // the metadata but not the state, and the baseline beside them is still read.
    for (const auto& json :
         juce::StringArray{ "{\"name\": ", juce::String::repeatedString ("[", 1000) + "{\"name\": \"x\"}" })
    {
        const auto broken = decode (
            tree ("KestruneState", {},
                  { tree ("meta", { { "json", json }, { "baselineHash", "7" } }), workspaceOf (sound (0.5f, {})) }));
        ASSERT_TRUE (broken.has_value());
        EXPECT_EQ (broken->metadata.name, "");
        EXPECT_EQ (broken->baseline, "7");
    }
}

TEST (LegacyState, MiddleLayoutBecomesTheLiveSoundWithoutRegisters)
{
    // Version 3 needs the trim fix and the user slot needs a new id, so both conversions are
    // tested on a sound that sits directly under the root.
    const auto stored = sound (0.25f, factoryIr ("03 Vessel Fat 4x12.wav", 0.1f), userIr ("old-1"));
    const auto root = tree ("KestruneState", { { "stateVersion", 3 } },
                            { tree ("IRPool", {}, { poolEntry ("old-1", "", base64 ("x")) }), stored.toSoundTree() });
    const auto r = decode (root);
    ASSERT_TRUE (r.has_value());

    const auto sounds = documentFromWorkspace (r->workspace);
    EXPECT_TRUE (sounds.live.params.isEquivalentTo (stored.params));
    EXPECT_FLOAT_EQ (sounds.live.slots[0].trim, 0.637875f);
    EXPECT_EQ (sounds.live.slots[1].ref, poolIdOf ("x"));
    EXPECT_EQ (sounds.active, 0);
    for (const auto& reg : sounds.registers)
        EXPECT_FALSE (reg.has_value());
    // The hash belongs to the sound as it was stored, with the old trim and also the old ref
    // "old-1". It has to be taken before either conversion.
    EXPECT_EQ (r->preFixHash, legacySoundHash (stored));
    EXPECT_FALSE (r->oldest);
}

TEST (LegacyState, NewestLayoutWinsOverTheOthers)
{
    // Three layouts are present, with a different gain in each. The workspace stands in the
    // middle, so the choice cannot depend on which child comes first.
    const auto root =
        tree ("KestruneState", {}, { sound (0.1f, {}).toSoundTree(), workspaceOf (sound (0.9f, {})), params (0.3f) });
    const auto r = decode (root);
    ASSERT_TRUE (r.has_value());
    EXPECT_TRUE (documentFromWorkspace (r->workspace).live.params.isEquivalentTo (params (0.9f)));
}

TEST (LegacyState, OldestLayoutFillsAtMostFourRegistersByPosition)
{
    // Wraps parameters and an IR node the way the oldest layout stores one register. No trim is
    // given, so the slot should come out with 1.
    auto snapshotHolder = [] (float gain, const char* ref) {
        return tree ("S", {}, { tree ("Snap", {}, { params (gain), tree ("IR", { { "aRef", ref } }) }) });
    };
    // Six holders compete for four registers. The second has no content but still uses up position
    // 1, so the third fills register 2 and the fourth register 3. The last two are ignored.
    const auto root = tree (
        "KestruneState", { { "stateVersion", 8 } },
        { params (0.5f),
          tree ("IR", { { "aRef", "03 Vessel Fat 4x12.wav" },
                        { "aTrim", 0.1 },
                        { "bLoaded", true },
                        { "bRef", "/irs/b.wav" },
                        { "bBundled", false } }),
          tree ("IRPool", {}, { poolEntry ("", "/irs/b.wav", base64 ("b")) }),
          tree ("Snapshots", { { "active", 2 } },
                { snapshotHolder (0.1f, "01 Vessel V30 4x12.wav"), tree ("S"), snapshotHolder (0.3f, "x.wav"),
                  snapshotHolder (0.4f, "y.wav"), snapshotHolder (0.6f, "z.wav"), snapshotHolder (0.7f, "w.wav") }) });

    const auto r = decode (root);
    ASSERT_TRUE (r.has_value());
    EXPECT_TRUE (r->oldest);
    const auto sounds = documentFromWorkspace (r->workspace);
    EXPECT_EQ (sounds.active, 2);
    // The live sound comes from the parameters under the root and not from the active register,
    // whose gain is 0.3.
    EXPECT_TRUE (sounds.live.params.isEquivalentTo (params (0.5f)));
    EXPECT_FLOAT_EQ (sounds.live.slots[0].trim, 0.637875f);
    // In this layout the ref itself is the path. The pool entry has no id and is therefore listed
    // under that path, so the lookup finds it. The path is kept next to the new id.
    EXPECT_EQ (sounds.live.slots[1].ref, poolIdOf ("b"));
    EXPECT_EQ (sounds.live.slots[1].path, "/irs/b.wav");

    ASSERT_TRUE (sounds.registers[0].has_value());
    EXPECT_TRUE (sounds.registers[0]->params.isEquivalentTo (params (0.1f)));
    // A slot without a trim already has the upper limit, so the fix leaves it at 1 although this
    // IR is in the table.
    EXPECT_FLOAT_EQ (sounds.registers[0]->slots[0].trim, 1.0f);
    EXPECT_FALSE (sounds.registers[1].has_value());
    ASSERT_TRUE (sounds.registers[3].has_value());
    EXPECT_EQ (sounds.registers[3]->slots[0].ref, "y.wav");
}

TEST (LegacyState, OldestLayoutActiveIsLimitedToTheRegisters)
{
    // Both values lie outside 0 to 3 and are moved to the nearest end, so 7 gives 3 and -2 gives
    // 0.
    for (const auto& [stored, expected] : { std::pair{ 7, 3 }, std::pair{ -2, 0 } })
    {
        const auto r =
            decode (tree ("KestruneState", {}, { params (0.5f), tree ("Snapshots", { { "active", stored } }) }));
        ASSERT_TRUE (r.has_value());
        EXPECT_EQ (documentFromWorkspace (r->workspace).active, expected);
    }
}

TEST (LegacyState, BareParameterStateRestoresWithEmptySlots)
{
    // The root is the parameter tree itself, without a state around it. It counts as the oldest
    // layout, and pool, metadata and registers are left at their defaults.
    const auto r = decode (params (0.4f));
    ASSERT_TRUE (r.has_value());
    EXPECT_EQ (r->root, LegacyRestore::Root::parameters);
    EXPECT_TRUE (r->oldest);
    EXPECT_TRUE (r->pool.empty());
    EXPECT_EQ (r->metadata.name, "");
    const auto sounds = documentFromWorkspace (r->workspace);
    EXPECT_TRUE (sounds.live.params.isEquivalentTo (params (0.4f)));
    EXPECT_TRUE (sounds.live.slots[0].isEmpty() && sounds.live.slots[1].isEmpty());
    for (const auto& reg : sounds.registers)
        EXPECT_FALSE (reg.has_value());
}

TEST (LegacyState, ForeignRootRestoresNothing)
{
    const auto r = decode (tree ("SomethingElse", {}, { workspaceOf (sound (0.5f, {})) }));
    // A foreign root is not an error: a result comes back, but it says that it restores nothing,
    // even though a valid workspace lies inside. A refused state gives no result at all.
    ASSERT_TRUE (r.has_value());
    EXPECT_FALSE (r->restores());
    EXPECT_FALSE (r->workspace.isValid());
}

TEST (LegacyState, OversizedEntryIsSkipped)
{
    // The limits are the bytes of one entry, the number of entries and the bytes of all audio
    // together. Seven bytes exceed the first limit and six just meet it. An oversized entry is
    // left out, while breaking one of the other two refuses the state.
    const LegacyLimits limits{ 6, 64, 1000 };
    const auto root = tree (
        "KestruneState", {},
        { tree ("IRPool", {}, { poolEntry ("big", "", base64 ("1234567")), poolEntry ("fits", "", base64 ("123456")) }),
          workspaceOf (sound (0.5f, {})) });
    const auto r = decode (root, limits);
    ASSERT_TRUE (r.has_value());
    EXPECT_EQ (r->ids.count ("big"), 0u);
    EXPECT_EQ (r->ids.count ("fits"), 1u);
}

struct RefusalCase
{
    const char* label;
    juce::ValueTree root;
    LegacyLimits limits;
};

class LegacyRefusal : public testing::TestWithParam<RefusalCase>
{
};

TEST_P (LegacyRefusal, RefusesTheWholeState)
{
    const auto& c = GetParam();
    // Goes straight to the decoder and not through decode(), because the binary reader would
    // already stop the state that is too deep. The decoder must keep the bound itself when it is
    // given XML from elsewhere.
    EXPECT_FALSE (decodeLegacyState (*c.root.createXml(), rewrite, "PARAMS", c.limits).has_value()) << c.label;
}

// The entries have different ids but identical audio, so a total counted after merging equal audio
// would stay far below the limits used here.
juce::ValueTree withPool (int entries, int bytesEach)
{
    juce::ValueTree pool ("IRPool");
    for (int i = 0; i < entries; ++i)
        pool.appendChild (
            poolEntry ("id" + juce::String (i), "", base64 (juce::String::repeatedString ("x", bytesEach))), nullptr);
    return tree ("KestruneState", {}, { pool, workspaceOf (sound (0.5f, {})) });
}

// The depth row puts maxLegacyDepth levels under a root, one too many. Five entries exceed a limit
// of 4, and four times 30 bytes make 120 against a limit of 100. A workspace that lacks a live
// sound refuses the state, and so does a state with metadata and snapshots but no sound in them.
INSTANTIATE_TEST_SUITE_P (
    Cases, LegacyRefusal,
    testing::Values (
        RefusalCase{ "too deep", tree ("KestruneState", {}, { nested (maxLegacyDepth) }), {} },
        RefusalCase{ "no sound at all",
                     tree ("KestruneState", { { "tempo", 90 } },
                           { tree ("meta", { { "json", "{}" } }), tree ("Snapshots", {}, { tree ("S") }) }),
                     {} },
        RefusalCase{ "overflowing tempo", tree ("KestruneState", { { "tempo", "1e9999999999" } }), {} },
        RefusalCase{
            "overflowing value",
            tree ("KestruneState", {},
                  { tree ("PARAMS", {}, { tree ("PARAM", { { "id", "gain" }, { "value", "-2147483648" } }) }) }),
            {} },
        RefusalCase{ "too many entries", withPool (5, 3), { 64, 4, 1000 } },
        RefusalCase{ "too much audio", withPool (4, 30), { 64, 64, 100 } },
        RefusalCase{ "workspace without live", tree ("KestruneState", {}, { tree ("Workspace") }), {} },
        RefusalCase{ "workspace with empty live",
                     tree ("KestruneState", {}, { tree ("Workspace", {}, { tree ("Live") }) }),
                     {} }),
    [] (const auto& info) { return juce::String (info.param.label).replaceCharacter (' ', '_').toStdString(); });

TEST (LegacyState, BoundsAreInclusive)
{
    EXPECT_TRUE (decode (withPool (4, 3), { 64, 4, 1000 }).has_value());
    // Four times 24 bytes are exactly 96. After rewriting, an entry has 28 bytes and the total
    // would be 112, so the limit applies to the stored audio before the rewrite.
    EXPECT_TRUE (decode (withPool (4, 24), { 64, 64, 96 }).has_value());
    // The root adds one level to the chain, which makes maxLegacyDepth in total. An unknown child
    // next to the workspace does no harm as long as it stays within the bound.
    EXPECT_TRUE (decode (tree ("KestruneState", {}, { workspaceOf (sound (0.5f, {})), nested (maxLegacyDepth - 1) }))
                     .has_value());
}
