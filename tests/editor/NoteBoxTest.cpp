// The note box's pop-up: each entry's milliseconds at the tempo of the moment, the tick, and a box gone before the
// menu.
#include "editor/NoteBox.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

namespace
{
// Fills a NoteBox with these note values and examines its pop-up from two sides. The text and tick
// tests call buildMenu directly and read the result through entriesOf, with no window. The pop-up
// tests put the box into a desktop window and pump messages, taking a rise in the desktop's
// component count as the menu opening and a return to the old count as its closing.
const char* const notes[] = { "1/1",  "1/2.", "1/2",  "1/2T",  "1/4.", "1/4",  "1/4T",
                              "1/8.", "1/8",  "1/8T", "1/16.", "1/16", "1/16T" };

// Ids start at 1 because a ComboBox uses 0 for no selection. Id 6 is therefore entries[5], the
// 1/4.
void fill (NoteBox& box)
{
    int id = 1;
    for (auto* n : notes)
        box.addItem (n, id++);
}

std::vector<std::pair<juce::String, bool>> entriesOf (const juce::PopupMenu& menu)
{
    std::vector<std::pair<juce::String, bool>> entries;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        entries.emplace_back (it.getItem().text, it.getItem().isTicked);
    return entries;
}
} // namespace

TEST (NoteBox, EntriesShowMillisecondsAtOneTwentyWithoutATempo)
{
    NoteBox box;
    fill (box);
    box.setSelectedId (6, juce::dontSendNotification);
    const auto entries = entriesOf (box.buildMenu());
    ASSERT_EQ (entries.size(), 13u);
    // At 120 a quarter lasts 60000 / 120 = 500 ms; its triplet is two thirds of that, 333.3, shown
    // as 333.
    EXPECT_EQ (entries[0].first, juce::String (juce::CharPointer_UTF8 ("1/1 \xc2\xb7 2000 ms")));
    EXPECT_EQ (entries[5].first, juce::String (juce::CharPointer_UTF8 ("1/4 \xc2\xb7 500 ms")));
    EXPECT_EQ (entries[6].first, juce::String (juce::CharPointer_UTF8 ("1/4T \xc2\xb7 333 ms")));
    EXPECT_EQ (entries[12].first, juce::String (juce::CharPointer_UTF8 ("1/16T \xc2\xb7 83 ms")));
    for (size_t i = 0; i < entries.size(); ++i)
        EXPECT_EQ (entries[i].second, i == 5) << i;
}

TEST (NoteBox, EntriesFollowTheTempoOfTheMoment)
{
    NoteBox box;
    fill (box);
    double bpm = 90.0;
    // Captures bpm by reference, so the next buildMenu has to ask again: 60000 / 90 = 666.7 gives
    // 667, and at 240 the dotted quarter is 250 * 1.5 = 375.
    box.tempo = [&] { return bpm; };
    EXPECT_EQ (entriesOf (box.buildMenu())[5].first, juce::String (juce::CharPointer_UTF8 ("1/4 \xc2\xb7 667 ms")));
    bpm = 240.0;
    EXPECT_EQ (entriesOf (box.buildMenu())[4].first, juce::String (juce::CharPointer_UTF8 ("1/4. \xc2\xb7 375 ms")));
}

TEST (NoteBox, DismissedPopupSelectsNothingAndClosesThePopupState)
{
    juce::Component window;
    window.setSize (200, 200);
    window.addToDesktop (0);
    window.setVisible (true);
    NoteBox box;
    fill (box);
    box.setSelectedId (9, juce::dontSendNotification);
    int changes = 0;
    box.onChange = [&] { ++changes; };
    window.addAndMakeVisible (box);
    box.setBounds (10, 10, 80, 24);

    auto& desktop = juce::Desktop::getInstance();
    // Taken before showPopup, as the baseline for both waits.
    const auto windows = desktop.getNumComponents();
    box.showPopup();
    testsupport::pumpUntil ([&] { return desktop.getNumComponents() > windows; }, 2000);
    juce::PopupMenu::dismissAllActiveMenus();
    testsupport::pumpUntil ([&] { return desktop.getNumComponents() == windows; }, 2000);
    // This condition never holds, so the pump runs to its limit and late callbacks can arrive
    // before the checks.
    testsupport::pumpUntil ([] { return false; }, 50);
    EXPECT_EQ (box.getSelectedId(), 9);
    EXPECT_EQ (changes, 0);
    // A flag left active would stop the combo box from opening its menu again.
    EXPECT_FALSE (box.isPopupActive());
}

TEST (NoteBox, PopupClosedAfterTheBoxIsGoneIsHarmless)
{
    juce::Component window;
    window.setSize (200, 200);
    window.addToDesktop (0);
    window.setVisible (true);
    auto box = std::make_unique<NoteBox>();
    fill (*box);
    window.addAndMakeVisible (*box);
    box->setBounds (10, 10, 80, 24);

    auto& desktop = juce::Desktop::getInstance();
    const auto windows = desktop.getNumComponents();
    box->showPopup();
    testsupport::pumpUntil ([&] { return desktop.getNumComponents() > windows; }, 2000);
    // Without an open menu, deleting the box would prove nothing.
    ASSERT_GT (desktop.getNumComponents(), windows) << "the menu opened";
    box.reset();
    // True means a menu was still active, so its closing callback runs with the box already
    // deleted.
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    testsupport::pumpUntil ([&] { return desktop.getNumComponents() == windows; }, 2000);
    EXPECT_EQ (desktop.getNumComponents(), windows);
}
