// The sound fingerprint: what its text covers and how it is hashed.
#include "state/SoundFingerprint.h"

#include "StateDocumentSupport.h"

#include <gtest/gtest.h>

using namespace kestrune;
using namespace kestrune::testing;

namespace
{
// Pins down the text that represents a sound and the hash taken over it. Each test starts from one
// sample sound with a bundled IR in the first slot and a user IR in the second, then changes a
// single detail to see whether the fingerprint follows. The hash is compared with a second
// implementation written out here, so a change of algorithm shows up even when the text stays the
// same.
SoundCapture liveSound()
{
    SoundCapture s;
    s.params = currentParams ({ { "gain", -2.5 }, { "revMode", 4 } });
    s.slots[0] = bundledSlot ("01-Brit 4x12 V30.wav", 0.8f);
    s.slots[1] = userSlot ("ir-77", "Room Mic.wav", "/home/u/room.wav", 1.0f);
    return s;
}

void setParam (SoundCapture& s, const char* id, double v)
{
    // The child tree shares its data with s.params, so setting the value here changes the capture.
    // The nullptr means no undo manager.
    s.params.getChildWithProperty ("id", id).setProperty ("value", v, nullptr);
}

// The hash written out by hand: multiply by 101 and add each code point, wrapping in 64 bits.
juce::String referenceHash (const juce::String& text)
{
    std::uint64_t h = 0;
    // getAndAdvance steps by whole code points, so a character of several UTF-8 bytes is added
    // once.
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        h = h * 101u + (std::uint64_t)p.getAndAdvance();
    // The cast to signed can give a negative decimal number for a large hash.
    return juce::String ((juce::int64)h);
}
} // namespace

TEST (SoundFingerprint, TextIsThePresetSoundTableThenUserIrNames)
{
    const auto text = fingerprintText (liveSound());
    EXPECT_TRUE (text.startsWith ("[sound]\nampOn = false\n"));
    EXPECT_TRUE (text.contains ("\n[sound.params]\n"));
    EXPECT_TRUE (text.contains ("\n[sound.slotA]\nbundled = \"01-Brit 4x12 V30.wav\"\ntrim = 0.8\n"));
    EXPECT_TRUE (text.endsWith ("[sound.slotB]\nuser = \"ir-77\"\ntrim = 1.0\n|Room Mic.wav"));
    EXPECT_FALSE (text.contains ("/home/u"));
}

TEST (SoundFingerprint, HashIsTheWrappingCodePointHashInSignedDecimal)
{
    // Covers the empty text, whose hash is 0, one ASCII letter, characters of two and four UTF-8
    // bytes, and a text long enough to wrap 64 bits.
    for (const juce::String text :
         { juce::String(), juce::String ("a"), juce::String (juce::CharPointer_UTF8 ("caf\xc3\xa9 \xf0\x9f\x8e\xb8")),
           fingerprintText (liveSound()) })
        EXPECT_EQ (fingerprintHash (text), referenceHash (text)) << text;
    // A fixed value worked out by hand: 0 * 101 + 97.
    EXPECT_EQ (fingerprintHash ("a"), "97");
}

TEST (SoundFingerprint, FollowsTheSoundButNotPathsOrUnwrittenPrecision)
{
    const auto base = soundFingerprint (liveSound());

    auto moved = liveSound();
    setParam (moved, "tubeDrive", 6.0);
    EXPECT_NE (soundFingerprint (moved), base);
    // Returning to the value in the sample sound gives the first fingerprint again, so it depends
    // on the current values and not on past edits.
    setParam (moved, "tubeDrive", 5.0);
    EXPECT_EQ (soundFingerprint (moved), base);

    auto renamed = liveSound();
    renamed.slots[1].name = "Room Mic 2.wav";
    EXPECT_NE (soundFingerprint (renamed), base);

    auto relocated = liveSound();
    relocated.slots[1].path = "/elsewhere/room.wav";
    EXPECT_EQ (soundFingerprint (relocated), base);

    auto tiny = liveSound(), tinier = liveSound();
    setParam (tiny, "inputGain", 1.0e-10);
    setParam (tinier, "inputGain", 3.0e-10);
    // The two values differ, but not in the precision that is written, so their texts match.
    EXPECT_EQ (soundFingerprint (tiny), soundFingerprint (tinier));
    EXPECT_NE (soundFingerprint (tiny), base);
}

TEST (SoundFingerprint, UnwritableTableLeavesOnlyTheNames)
{
    auto s = liveSound();
    s.slots[0].ref = juce::String::repeatedString ("x", 70000); // a string over the 64 KiB limit
    // The 70000 characters exceed 65536, so the table is dropped, but the user IR name is still
    // added and the text isn't empty.
    EXPECT_EQ (fingerprintText (s), "|Room Mic.wav");
    EXPECT_EQ (soundFingerprint (s), referenceHash ("|Room Mic.wav"));
}
