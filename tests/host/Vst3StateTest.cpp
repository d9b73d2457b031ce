// The built VST3 bundle's session state with a user IR embedded, saved and restored through JUCE's VST3 host.
#include "HostedPlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
using namespace hosttest;

// A mono 32-bit float WAV file of a decaying pulse train, written by hand.
juce::MemoryBlock userIrWav()
{
    constexpr int length = 3000;
    juce::MemoryOutputStream out;
    auto u32 = [&out] (uint32_t v) { out.writeInt ((int)v); };
    auto u16 = [&out] (uint16_t v) { out.writeShort ((short)v); };
    out.write ("RIFF", 4);
    // The RIFF size leaves out the first 8 bytes of the file: 4 for "WAVE", 24 for the format
    // chunk, 8 for the data header and 12000 of samples give 12036.
    u32 (36 + length * 4);
    out.write ("WAVEfmt ", 8);
    u32 (16);
    u16 (3); // IEEE float
    u16 (1);
    u32 (48000);
    // Bytes per second: 48000 frames of one 4-byte sample. The next field is the 4 bytes of a
    // single frame.
    u32 (48000 * 4);
    u16 (4);
    u16 (32);
    out.write ("data", 4);
    u32 (length * 4);
    // Every 37th sample is a 0.9 pulse and the rest sit at -0.05. The decay leaves about 0.0025 of
    // the starting level at the last sample.
    for (int i = 0; i < length; ++i)
        out.writeFloat ((i % 37 == 0 ? 0.9f : -0.05f) * std::exp (-0.002f * (float)i));
    return out.getMemoryBlock();
}

// JUCE's VST3 host keeps the component state as Base64 in XML; JUCE's wrapper ends the processor's bytes with
// a private-data trailer (zero, the private size, "JUCEPrivateData").
constexpr size_t trailerBytes = 8 + 8 + 15;

// Unpacks the host's binary XML and decodes the text of its IComponent child. The result is an
// empty block if the data is not such XML or has no such child, so callers test the size.
juce::MemoryBlock componentStateOf (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock component;
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int)hostState.getSize()))
        if (const auto* child = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (child->getAllSubText());
    return component;
}

// The processor's own state: the session document text.
std::string sessionOf (const juce::MemoryBlock& hostState)
{
    const auto component = componentStateOf (hostState);
    // Without this check the unsigned subtraction below would wrap round to a huge length.
    if (component.getSize() < trailerBytes)
        return {};
    return std::string ((const char*)component.getData(), component.getSize() - trailerBytes);
}

// The reverse of sessionOf: puts a new session text in front of the old trailer and leaves the
// rest of the host's XML as it was. A 1000-byte session gives a 1031-byte component. Gives an
// empty block when the host state cannot be unpacked.
juce::MemoryBlock withSession (const juce::MemoryBlock& hostState, const std::string& session)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int)hostState.getSize());
    const auto component = componentStateOf (hostState);
    if (xml == nullptr || component.getSize() < trailerBytes)
        return {};

    juce::MemoryBlock replaced (session.data(), session.size());
    replaced.append ((const char*)component.getData() + component.getSize() - trailerBytes, trailerBytes);
    // The child must exist here, since a component of at least trailerBytes can only have come
    // from it.
    auto* child = xml->getChildByName ("IComponent");
    // The old text has to go first: addTextElement appends, and a later read would join both
    // texts.
    child->deleteAllChildElements();
    child->addTextElement (replaced.toBase64Encoding());

    juce::MemoryBlock out;
    juce::AudioProcessor::copyXmlToBinary (*xml, out);
    return out;
}

// The session text with slot I pointed at an embedded user IR instead of its factory IR.
std::string withUserIr (std::string session, const juce::MemoryBlock& wav)
{
    const auto base64 = juce::Base64::toBase64 (wav.getData(), wav.getSize());
    const auto id = "ir-" + juce::String::toHexString (base64.hashCode64());

    const std::string slotHeader = "[sound.slotA]\n";
    const auto at = session.find (slotHeader);
    // One past the newline that ends the slot's trim line. If a search fails, npos + 1 wraps to 0,
    // which the next line tests for.
    const auto end = session.find ("\n", session.find ("trim = ", at)) + 1;
    if (at == std::string::npos || end == 0)
        return {};
    session.replace (at, end - at,
                     slotHeader + "user = \"" + id.toStdString() + "\"\ntrim = 1.0\npath = \"/nowhere/My Cab.wav\"\n");

    std::string lines;
    // Splits the Base64 into lines of 76 characters; substring stops at the end of the text, so
    // the last line may be shorter.
    for (int i = 0; i < base64.length(); i += 76)
        lines += base64.substring (i, i + 76).toStdString() + "\n";
    // The entry carries the same id as the slot's user key, which is what ties the slot to the
    // embedded WAV.
    session += "\n[[ir]]\nid = \"" + id.toStdString() + "\"\nfile = \"My Cab.wav\"\nwav = '''\n" + lines + "'''\n";
    return session;
}
} // namespace

// The first instance takes the crafted session and the second takes what the first saves. The
// third keeps its starting sound as the reference for the factory IR.
TEST_F (Vst3Host, SessionWithAUserIrRestoresIntoASecondInstance)
{
    constexpr double rate = 48000.0;
    auto first = load (rate);
    auto second = load (rate);
    auto untouched = load (rate);
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    ASSERT_NE (untouched, nullptr);

    juce::MemoryBlock initial;
    first->getStateInformation (initial);
    ASSERT_EQ (sessionOf (initial).rfind ("format = 1\n", 0), 0u);
    const auto crafted = withSession (initial, withUserIr (sessionOf (initial), userIrWav()));
    // Guards the crafting helpers: the WAV alone adds 16060 Base64 characters, while a failed edit
    // would give a smaller state.
    ASSERT_GT (crafted.getSize(), initial.getSize());
    first->setStateInformation (crafted.getData(), (int)crafted.getSize());

    juce::MemoryBlock saved;
    first->getStateInformation (saved);
    const auto savedText = sessionOf (saved);
    // The text searched is the first instance's own save, so a match shows that the plug-in kept
    // the IR rather than that the crafted text held it.
    ASSERT_NE (savedText.find ("user = \"ir-"), std::string::npos) << "the user IR was taken in";
    ASSERT_NE (savedText.find ("[[ir]]"), std::string::npos);
    ASSERT_NE (savedText.find ("path = \"/nowhere/My Cab.wav\""), std::string::npos);

    second->setStateInformation (saved.getData(), (int)saved.getSize());
    juce::MemoryBlock resaved;
    second->getStateInformation (resaved);
    EXPECT_EQ (sessionOf (resaved), savedText);

    for (auto* p : { first.get(), second.get(), untouched.get() })
        prepare (*p, rate, preparedBlock);
    const auto a = render (*first, rate, preparedBlock, 24000);
    const auto b = render (*second, rate, preparedBlock, 24000);
    const auto factory = render (*untouched, rate, preparedBlock, 24000);

    // The first figure must stay tiny and the second must not. Without the second, two instances
    // that had both fallen back to the factory IR would agree and pass.
    double worst = 0.0, fromFactory = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
        {
            worst = std::max (worst, (double)std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
            fromFactory = std::max (fromFactory, (double)std::abs (a.getSample (ch, i) - factory.getSample (ch, i)));
        }
    EXPECT_LE (worst, 1e-6);
    EXPECT_GT (fromFactory, 1e-3) << "slot I plays the user IR, not the factory one";
    EXPECT_EQ (countNonFinite (b), 0);

    for (auto* p : { first.get(), second.get(), untouched.get() })
        p->releaseResources();
}
