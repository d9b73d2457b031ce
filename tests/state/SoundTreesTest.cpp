// "Slot" and "Sound" trees written from captures and read back.
#include "state/SoundTrees.h"

#include "state/CompareHistory.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

using namespace kestrune;

namespace
{
// Checks the conversion of slots, whole sounds and compare workspaces into ValueTrees and back,
// and of a sound into clipboard text. Small builders make either filled records, for round trips,
// or trees put together by hand, for input such as missing properties, repeated sides and indices
// out of range. The readers are expected to clamp or fall back to empty values on such trees,
// while the clipboard reader refuses bad text with an invalid tree. One test also passes a
// workspace through the compare history between writing and reading.
SlotSource userIr()
{
    SlotSource s;
    s.status = SlotSource::ready;
    s.ref = "ir-1a2b";
    s.name = "cab.wav";
    s.path = "/home/u/irs/cab.wav";
    s.trim = 0.3f;
    return s;
}

// Writes just the properties given, so a test can leave out "side" or "ref" to see how the reader
// fills the gap.
juce::ValueTree slot (std::initializer_list<std::pair<const char*, juce::var>> props)
{
    juce::ValueTree t ("Slot");
    for (auto& [k, v] : props)
        t.setProperty (k, v, nullptr);
    return t;
}

juce::ValueTree soundWith (std::initializer_list<juce::ValueTree> slots)
{
    juce::ValueTree s ("Sound");
    // Added first, so the tests below can reach it as child 0. It is empty here, which alone is
    // enough for isSoundTree to refuse the tree.
    s.appendChild (juce::ValueTree ("Params"), nullptr);
    for (auto t : slots)
        s.appendChild (t, nullptr);
    return s;
}
} // namespace

TEST (SlotTree, EmptySlotHasExactlySideStatusAndTrim)
{
    const auto t = slotToTree (SlotSource {}, "A");
    // An empty slot has no "ref", "name" or "path" at all, rather than empty ones.
    ASSERT_EQ (t.getNumProperties(), 3);
    EXPECT_EQ (t.getPropertyName (0).toString(), "side");
    EXPECT_EQ (t.getPropertyName (1).toString(), "status");
    EXPECT_EQ (t.getPropertyName (2).toString(), "trim");
    EXPECT_EQ (t["status"].toString(), "empty");
    EXPECT_EQ ((double) t["trim"], 1.0);
}

TEST (SlotTree, PathIsWrittenOnlyForUserIrsWithAPath)
{
    auto s = userIr();
    EXPECT_EQ (slotToTree (s, "A")["path"].toString(), s.path);
    // The path is still set here, so its absence from the tree is due to the bundled flag alone.
    s.bundled = true;
    EXPECT_FALSE (slotToTree (s, "B").hasProperty ("path"));
    s.bundled = false;
    s.path = {};
    EXPECT_FALSE (slotToTree (s, "B").hasProperty ("path"));
}

TEST (SoundTree, CaptureRoundTripKeepsEverySlotField)
{
    SoundCapture c;
    c.params = juce::ValueTree ("PARAMS");
    c.params.setProperty ("ampOn", true, nullptr);
    c.slots[0] = userIr();
    c.slots[1].status = SlotSource::missing;
    c.slots[1].bundled = true;
    c.slots[1].ref = c.slots[1].name = "Factory.flac";
    // A value with more digits than a short decimal text would keep; the comparison below needs
    // the same float back.
    c.slots[1].trim = 0.123456789f;

    const auto back = soundFromTree (c.toSoundTree());
    EXPECT_TRUE (back.params.isEquivalentTo (c.params));
    EXPECT_EQ (back.slots[0], c.slots[0]);
    c.slots[1].path = {};
    EXPECT_EQ (back.slots[1], c.slots[1]);
    EXPECT_TRUE (isSoundTree (c.toSoundTree()));
}

TEST (SoundTree, StatusOutsideRangeComesBackEmpty)
{
    SoundCapture c;
    c.slots[0] = userIr();
    // Not one of the known states. The slot must come back empty although its ref and name are
    // set.
    c.slots[0].status = 7;
    EXPECT_TRUE (soundFromTree (c.toSoundTree()).slots[0].isEmpty());
}

TEST (SoundTree, ReadingRules)
{
    // Ready without a ref is empty, trim 1.
    auto s = soundFromTree (soundWith ({ slot ({ { "side", "A" }, { "status", "ready" }, { "trim", 0.2 }, { "name", "x" } }) }));
    // The trim of 0.2 and the name are dropped too, so no remains of the slot are kept.
    EXPECT_EQ (s.slots[0], SlotSource {});

    // Sides other than exactly "B" are slot I; the last one of a side wins.
    for (const char* side : { "b", "II", "" })
    {
        // The comparison is exact, so even a lower-case "b" goes to slot I.
        auto t = soundFromTree (soundWith ({ slot ({ { "side", side }, { "status", "ready" }, { "ref", "r" } }) }));
        EXPECT_EQ (t.slots[0].ref, "r") << side;
        EXPECT_TRUE (t.slots[1].isEmpty());
    }
    auto twice = soundFromTree (soundWith ({ slot ({ { "side", "A" }, { "status", "ready" }, { "ref", "first" } }),
                                             slot ({ { "side", "A" }, { "status", "missing" }, { "ref", "second" } }) }));
    // The second entry replaces the first one entirely, status included.
    EXPECT_EQ (twice.slots[0].ref, "second");
    EXPECT_EQ (twice.slots[0].status, SlotSource::missing);

    // A text trim converts; no clamping.
    auto trimmed = soundFromTree (soundWith ({ slot ({ { "status", "ready" }, { "ref", "r" }, { "trim", "2.5" } }) }));
    // This slot has no "side" at all, which also means slot I.
    EXPECT_EQ (trimmed.slots[0].trim, 2.5f);

    // An invalid tree gives an empty capture rather than a failure.
    auto none = soundFromTree ({});
    EXPECT_FALSE (none.params.isValid());
    EXPECT_TRUE (none.slots[0].isEmpty() && none.slots[1].isEmpty());
}

TEST (SoundTree, IsSoundTreeNeedsTheParameterStateType)
{
    EXPECT_FALSE (isSoundTree ({}));
    EXPECT_FALSE (isSoundTree (soundWith ({})));
    auto other = soundWith ({});
    // The child shares its data with the tree, so this appends to the Params inside other.
    other.getChild (0).appendChild (juce::ValueTree ("OTHER"), nullptr);
    EXPECT_FALSE (isSoundTree (other));
    auto good = soundWith ({});
    good.getChild (0).appendChild (juce::ValueTree ("PARAMS"), nullptr);
    EXPECT_TRUE (isSoundTree (good));
}

TEST (SlotSourceRecord, MoveAssignSwapsTexts)
{
    SlotSource dst = userIr(), src;
    src.status = SlotSource::ready;
    src.bundled = true;
    src.ref = src.name = "F.flac";
    // The destination comes first. Its old texts end up in src, as the last two checks show, so
    // src isn't empty afterwards.
    SlotSource::moveAssign (dst, src);
    EXPECT_EQ (dst.ref, "F.flac");
    EXPECT_TRUE (dst.bundled);
    // The value src started with; the 0.3 that dst had is overwritten.
    EXPECT_EQ (dst.trim, 1.0f);
    EXPECT_EQ (src.ref, "ir-1a2b");
    EXPECT_EQ (src.path, "/home/u/irs/cab.wav");
}

namespace
{
// Puts the name both in a parameter and in the first slot, so sounds can be told apart by
// comparing trees or by looking at the slot's ref.
SoundCapture soundNamed (const char* ref)
{
    SoundCapture c;
    c.params = juce::ValueTree ("PARAMS");
    c.params.setProperty ("tag", ref, nullptr);
    c.slots[0].status = SlotSource::ready;
    c.slots[0].ref = c.slots[0].name = ref;
    return c;
}

juce::ValueTree snap (std::optional<int> i, const char* ref)
{
    juce::ValueTree s ("Snap");
    // With no value, the property is left out entirely, which is a different input from an index
    // of 0.
    if (i.has_value())
        s.setProperty ("i", *i, nullptr);
    s.appendChild (soundNamed (ref).toSoundTree(), nullptr);
    return s;
}

juce::ValueTree workspaceWithSnaps (std::initializer_list<juce::ValueTree> snaps)
{
    juce::ValueTree w ("Workspace");
    juce::ValueTree s ("Snaps");
    for (auto t : snaps)
        s.appendChild (t, nullptr);
    w.appendChild (s, nullptr);
    return w;
}
} // namespace

TEST (WorkspaceTree, FromDocumentClampsActiveAndKeepsEveryPresentRegister)
{
    // Pairs of the given and the written index. Registers run from 0 to 3, so 7 becomes 3 and -2
    // becomes 0.
    for (auto [active, written] : { std::pair{ 7, 3 }, std::pair{ -2, 0 }, std::pair{ 1, 1 } })
    {
        SoundSet set;
        set.live = soundNamed ("live");
        set.active = active;
        set.registers[1] = soundNamed ("b");
        set.registers[3] = soundNamed ("d");

        const auto w = workspaceFromDocument (set);
        EXPECT_EQ (w.getType().toString(), "Workspace");
        EXPECT_EQ (w.getNumProperties(), 1);
        EXPECT_EQ ((int)w["active"], written);
        EXPECT_TRUE (w.getChildWithName ("Live").getChild (0).isEquivalentTo (set.live.toSoundTree()));

        const auto snaps = w.getChildWithName ("Snaps");
        // A Snap is written for each of the four registers. An empty register is one without a
        // child, so a Snap's presence doesn't mean that it holds a sound.
        ASSERT_EQ (snaps.getNumChildren(), 4);
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_EQ ((int)snaps.getChild (i)["i"], i);
            EXPECT_EQ (snaps.getChild (i).getNumChildren(), (i == 1 || i == 3) ? 1 : 0) << i;
        }
        // The active register is written too when the set holds it.
        EXPECT_TRUE (snaps.getChild (1).getChild (0).isEquivalentTo (set.registers[1]->toSoundTree()));
    }
}

TEST (WorkspaceTree, ToDocumentRules)
{
    const auto empty = documentFromWorkspace ({});
    EXPECT_FALSE (empty.live.params.isValid());
    EXPECT_EQ (empty.active, 0);
    for (const auto& r : empty.registers)
        EXPECT_FALSE (r.has_value());

    // Indices are clamped; a later Snap with the same index wins; no "i" means register 0.
    auto w = workspaceWithSnaps ({ snap (5, "five"), snap (3, "three"), snap (std::nullopt, "none") });
    // Index 5 is clamped to 3, so "five" and "three" compete for the same register and the later
    // one stays. The active index 9 is clamped to 3 as well.
    w.setProperty ("active", 9, nullptr);
    const auto set = documentFromWorkspace (w);
    EXPECT_EQ (set.active, 3);
    ASSERT_TRUE (set.registers[3].has_value());
    EXPECT_EQ (set.registers[3]->slots[0].ref, "three");
    ASSERT_TRUE (set.registers[0].has_value());
    EXPECT_EQ (set.registers[0]->slots[0].ref, "none");
    EXPECT_FALSE (set.registers[1].has_value());
    EXPECT_FALSE (set.live.params.isValid()); // no "Live" child

    // A Snap without a child fills nothing; the type of the tree and its children is not tested.
    juce::ValueTree other ("Other");
    juce::ValueTree snaps ("Snaps");
    juce::ValueTree bare ("Whatever");
    // Has an index but no sound, so register 2 must stay empty.
    bare.setProperty ("i", 2, nullptr);
    snaps.appendChild (bare, nullptr);
    juce::ValueTree x ("X");
    x.setProperty ("i", 1, nullptr);
    x.appendChild (soundNamed ("x").toSoundTree(), nullptr);
    snaps.appendChild (x, nullptr);
    other.appendChild (snaps, nullptr);
    other.setProperty ("active", -4, nullptr);
    const auto fromOther = documentFromWorkspace (other);
    EXPECT_EQ (fromOther.active, 0);
    EXPECT_FALSE (fromOther.registers[2].has_value());
    ASSERT_TRUE (fromOther.registers[1].has_value());
    EXPECT_EQ (fromOther.registers[1]->slots[0].ref, "x");
}

TEST (WorkspaceTree, NonNumericIndicesDoNotMisbehave)
{
    auto w = workspaceWithSnaps ({ snap (0, "zero") });
    // Converting NaN or 1e300 straight to int is undefined in C++, so the reader has to deal with
    // such values before the cast. NaN is expected to land in register 0 and 1e300 to clamp to 3.
    w.getChildWithName ("Snaps").getChild (0).setProperty ("i", std::numeric_limits<double>::quiet_NaN(), nullptr);
    w.setProperty ("active", 1.0e300, nullptr);
    const auto set = documentFromWorkspace (w);
    EXPECT_EQ (set.active, 3);
    EXPECT_TRUE (set.registers[0].has_value());
}

TEST (WorkspaceTree, DocumentSetSurvivesTheCompareHistory)
{
    SoundSet set;
    set.live = soundNamed ("live");
    set.active = 2;
    set.registers[0] = soundNamed ("a");
    set.registers[2] = soundNamed ("stale c"); // the live sound takes the active register's place
    set.registers[3] = soundNamed ("d");

    // Stands in for the processor's live sound. Both callbacks hold a reference to it, so it must
    // be declared before the history.
    juce::ValueTree live;
    marrowind::appkit::CompareHistory history ([&live] { return live; },
                                               [&live] (const juce::ValueTree& t) { live = t.createCopy(); }, {});
    ASSERT_TRUE (history.restore (workspaceFromDocument (set)));
    const auto back = documentFromWorkspace (history.toWorkspace());

    EXPECT_EQ (back.active, 2);
    EXPECT_TRUE (back.live.toSoundTree().isEquivalentTo (set.live.toSoundTree()));
    EXPECT_TRUE (back.registers[0].has_value() &&
                 back.registers[0]->toSoundTree().isEquivalentTo (set.registers[0]->toSoundTree()));
    EXPECT_FALSE (back.registers[1].has_value());
    // The set had "stale c" in this register, but it is the active one, so its sound comes back
    // only as the live sound.
    EXPECT_FALSE (back.registers[2].has_value());
    EXPECT_TRUE (back.registers[3].has_value() && back.registers[3]->slots[0].ref == "d");
}

TEST (SoundClipboard, SoundTravelsAsXmlTextAndBadTextIsRefused)
{
    SoundCapture c;
    c.params = juce::ValueTree ("PARAMS");
    c.params.setProperty ("ampOn", true, nullptr);
    c.slots[0] = userIr();
    // The text is XML, so it can be cut at arbitrary places below to make broken input.
    const auto text = soundTreeToClipboardText (c.toSoundTree());
    EXPECT_TRUE (text.startsWith ("<?xml"));
    const auto back = soundTreeFromClipboardText (text);
    ASSERT_TRUE (back.isValid());
    EXPECT_TRUE (back.isEquivalentTo (c.toSoundTree()));

    // Truncations, other trees, deep nesting and random bytes: refused, never a crash.
    for (int cut = 1; cut < text.length(); cut += 7)
        EXPECT_FALSE (soundTreeFromClipboardText (text.substring (0, cut)).isValid()) << cut;
    // Well-formed XML, refused because it isn't a sound tree.
    EXPECT_FALSE (soundTreeFromClipboardText ("<Workspace/>").isValid());
    EXPECT_FALSE (soundTreeFromClipboardText ("").isValid());
    // 100000 open elements inside one another; a parser that recursed once per level without a
    // limit could use up the stack.
    EXPECT_FALSE (soundTreeFromClipboardText (juce::String::repeatedString ("<a>", 100000)).isValid());
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    juce::Random random (42);
    for (int n = 0; n < 50; ++n)
    {
        juce::MemoryBlock bytes;
        // The literal has 26 bytes, so the indices 0 to 25 never pick its terminating zero. The
        // last two bytes form one UTF-8 character and, picked separately, often give invalid
        // UTF-8.
        for (int i = 0; i < 400; ++i)
            bytes.append (&"<>/=\"'&#;x09 SoundParams\xc3\xa9"[random.nextInt (26)], 1);
        EXPECT_FALSE (soundTreeFromClipboardText (bytes.toString()).isValid());
    }
}
