// Clipboard reads of the CLIPBOARD selection alone, against other X clients that hold the selections.
#include "appkit/Clipboard.h"

#include "support/ExternalClipboard.h"

#include <gtest/gtest.h>

namespace
{
using marrowind::appkit::textFromClipboard;

TEST (Clipboard, ReadsOnlyTheClipboardSelectionAndOnlyUpToTheBound)
{
    juce::ScopedJuceInitialiser_GUI juce;

    // Leaves CLIPBOARD without an owner.
    {
        testsupport::SelectionOffer clipboard ("CLIPBOARD", "");
        ASSERT_TRUE (clipboard.available());
    }

    // Text merely selected in another program is no clipboard text.
    testsupport::SelectionOffer primary ("PRIMARY", "selected elsewhere");
    ASSERT_TRUE (primary.available());
    EXPECT_EQ (textFromClipboard (1000), juce::String());

    const std::string copied = "copied \xc3\xa9lsewhere";
    const std::string longer (5000, 'x');
    for (const auto& text : { copied, longer })
    {
        testsupport::SelectionOffer clipboard ("CLIPBOARD", text);
        ASSERT_TRUE (clipboard.available());
        const auto expected = text.size() <= 1000 ? juce::String::fromUTF8 (text.c_str()) : juce::String();
        EXPECT_EQ (textFromClipboard (1000), expected) << text.size();
    }

    // This process's own copy is read without asking the display server.
    juce::SystemClipboard::copyTextToClipboard ("own copy");
    EXPECT_EQ (textFromClipboard (1000), "own copy");
    EXPECT_EQ (textFromClipboard (3), juce::String());
}
} // namespace
