// "Slot" and "Sound" trees written from captures and read back.
#include "state/SoundTrees.h"

#include <gtest/gtest.h>

using namespace kestrune;

namespace
{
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
    s.appendChild (juce::ValueTree ("Params"), nullptr);
    for (auto t : slots)
        s.appendChild (t, nullptr);
    return s;
}
} // namespace

TEST (SlotTree, EmptySlotHasExactlySideStatusAndTrim)
{
    const auto t = slotToTree (SlotSource {}, "A");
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
    c.slots[0].status = 7;
    EXPECT_TRUE (soundFromTree (c.toSoundTree()).slots[0].isEmpty());
}

TEST (SoundTree, ReadingRules)
{
    // Ready without a ref is empty, trim 1.
    auto s = soundFromTree (soundWith ({ slot ({ { "side", "A" }, { "status", "ready" }, { "trim", 0.2 }, { "name", "x" } }) }));
    EXPECT_EQ (s.slots[0], SlotSource {});

    // Sides other than exactly "B" are slot I; the last one of a side wins.
    for (const char* side : { "b", "II", "" })
    {
        auto t = soundFromTree (soundWith ({ slot ({ { "side", side }, { "status", "ready" }, { "ref", "r" } }) }));
        EXPECT_EQ (t.slots[0].ref, "r") << side;
        EXPECT_TRUE (t.slots[1].isEmpty());
    }
    auto twice = soundFromTree (soundWith ({ slot ({ { "side", "A" }, { "status", "ready" }, { "ref", "first" } }),
                                             slot ({ { "side", "A" }, { "status", "missing" }, { "ref", "second" } }) }));
    EXPECT_EQ (twice.slots[0].ref, "second");
    EXPECT_EQ (twice.slots[0].status, SlotSource::missing);

    // A text trim converts; no clamping.
    auto trimmed = soundFromTree (soundWith ({ slot ({ { "status", "ready" }, { "ref", "r" }, { "trim", "2.5" } }) }));
    EXPECT_EQ (trimmed.slots[0].trim, 2.5f);

    auto none = soundFromTree ({});
    EXPECT_FALSE (none.params.isValid());
    EXPECT_TRUE (none.slots[0].isEmpty() && none.slots[1].isEmpty());
}

TEST (SoundTree, IsSoundTreeNeedsTheParameterStateType)
{
    EXPECT_FALSE (isSoundTree ({}));
    EXPECT_FALSE (isSoundTree (soundWith ({})));
    auto other = soundWith ({});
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
    SlotSource::moveAssign (dst, src);
    EXPECT_EQ (dst.ref, "F.flac");
    EXPECT_TRUE (dst.bundled);
    EXPECT_EQ (dst.trim, 1.0f);
    EXPECT_EQ (src.ref, "ir-1a2b");
    EXPECT_EQ (src.path, "/home/u/irs/cab.wav");
}
