// The product's header: callbacks, tooltips, clicks that pass through and the toolbar widths.
#include "editor/ui/Header.h"
#include "editor/ui/BypassButton.h"
#include "editor/ui/FxButton.h"
#include "editor/ui/PowerAmpButton.h"
#include "editor/ui/SplitButton.h"

#include "appkit/PerfBadge.h"
#include "appkit/chrome/ChromeTypeface.h"

#include "support/ImageProbe.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <cmath>

using kestrune::ui::Header;

namespace
{
// Puts the header over a component filling the whole editor, so a click the header lets through is
// found on that one. The JUCE initialiser is declared first so that it is built before the
// components and destroyed after them.
class HeaderFixture : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
    juce::Component editor;
    juce::Component underneath;
    Header header;

    void SetUp() override
    {
        editor.setBounds (0, 0, 1100, 700);
        editor.setVisible (true);
        // The order of adding is the stacking order: the header has to come second to lie on top.
        editor.addAndMakeVisible (underneath);
        editor.addAndMakeVisible (header);
        underneath.setBounds (editor.getLocalBounds());
        header.setBounds (0, 0, 1100, 60);
    }
};
} // namespace

TEST_F (HeaderFixture, OnlyTheStripAndTheBrandTabTakeClicks)
{
    const auto tab = header.getProductHeader().getBrandTab().getBounds();
    EXPECT_EQ (editor.getComponentAt (1090, 20), &header.getProductHeader());
    // This point is inside the header's 60 px but below the strip and beside the tab, so the
    // component underneath must receive it.
    EXPECT_EQ (editor.getComponentAt (600, 40), &underneath);
    EXPECT_NE (editor.getComponentAt (tab.getX() + 30, 40), &underneath);
    // The same height is tried on both sides of the tab's right edge, so only the horizontal
    // position decides the result.
    EXPECT_TRUE (header.hitTest (tab.getX() + 30, 45));
    EXPECT_FALSE (header.hitTest (tab.getRight() + 10, 45));
}

TEST_F (HeaderFixture, CellActionsReachTheCallbacksAndAreIgnoredWhileUnset)
{
    auto& compare = header.getProductHeader().getCompareCell();
    auto& preset = header.getProductHeader().getPresetCell();
    // No callback is set yet, so these calls must simply return.
    compare.handlers.onSelect (1);
    compare.handlers.onUndo();
    preset.onStep ({});

    // Each callback appends a line, so one comparison at the end checks the arguments, the order
    // and that nothing fired twice.
    std::vector<std::string> got;
    Header::Callbacks c;
    c.onSnapshotSelect = [&got] (int i) { got.push_back ("select " + std::to_string (i)); };
    c.onSnapshotCopy = [&got] (int f, int t) { got.push_back ("copy " + std::to_string (f) + std::to_string (t)); };
    c.onHistoryUndo = [&got] { got.push_back ("undo"); };
    c.onHistoryRedo = [&got] { got.push_back ("redo"); };
    c.onSnapshotMenu = [&got] (int i) { got.push_back ("menu " + std::to_string (i)); };
    // The anchor is compared by address, because the menu must open at the name button itself.
    c.onPresetMenu = [&got, &preset] (juce::Component& anchor)
    { got.push_back (&anchor == &preset.getNameButton() ? "preset menu" : "wrong anchor"); };
    c.onPresetStep = [&got] (const marrowind::appkit::presetmenu::Step& s)
    { got.push_back ("step " + std::to_string (s.kind) + " " + std::to_string (s.index)); };
    // The cells were wired before this assignment, so their handlers have to look up the callbacks
    // when they are called.
    header.callbacks = std::move (c);

    compare.handlers.onSelect (3);
    compare.handlers.onCopy (0, 2);
    compare.handlers.onUndo();
    compare.handlers.onRedo();
    compare.handlers.onMenu (1);
    preset.getNameButton().onClick();
    // The current preset is the only entry of the user list, so the next arrow steps out of that
    // list, which the test expects as kind 1 with index -1.
    preset.model.user = { "Mine" };
    preset.model.currentKind = 3;
    preset.model.currentName = "Mine";
    preset.getNextArrow().onClick();

    EXPECT_EQ (
        got, (std::vector<std::string>{ "select 3", "copy 02", "undo", "redo", "menu 1", "preset menu", "step 1 -1" }));
}

TEST_F (HeaderFixture, TooltipsOfRegistersAndPresetCell)
{
    auto& compare = header.getProductHeader().getCompareCell();
    auto& preset = header.getProductHeader().getPresetCell();
    // Registers count from 0, so index 2 is snapshot C on key 3. The middle dot is two UTF-8 bytes
    // and needs the explicit pointer type to be decoded correctly.
    EXPECT_EQ (
        compare.getRegister (2).getTooltip(),
        juce::String (juce::CharPointer_UTF8 ("Snapshot C  (key 3)   \xc2\xb7  right-click: copy / paste   \xc2\xb7  "
                                              "drag onto another to copy")));
    EXPECT_EQ (preset.getNameButton().getTooltip(),
               "The preset: click for Default, the factory's, yours, save, export and import");
    EXPECT_EQ (preset.getPreviousArrow().getTooltip(), "The previous preset");
    EXPECT_EQ (preset.getNextArrow().getTooltip(), "The next preset");
    EXPECT_EQ (header.getProductHeader().getBrandMark().getTitle(), "Tonvessel");
}

TEST_F (HeaderFixture, ToolbarWidthsHoldTheirDrawnTexts)
{
    marrowind::appkit::PerfBadge badge{ marrowind::appkit::PerfBadge::Config{} };
    kestrune::ui::PowerAmpButton pow ("Power amp", "POW");
    kestrune::ui::FxButton fx ("Effects", "FX");
    kestrune::ui::SplitButton split ("Two IRs", "2IR");
    kestrune::ui::BypassButton bypass;
    header.setToolbar (&badge, &pow, &fx, &split, &bypass);
    auto& run = header.getToolbarRun();

    // The widest badge text is drawn whole, and the badge is no wider than it needs.
    badge.latencySamples = 8888;
    badge.load = 100.0f;
    // The badge is the first toolbar item, so its width is at index 0.
    const auto badgeWidth = run.getItemWidth (0);
    const auto badgeInk = [&badge] (int width)
    {
        badge.setSize (width, 20);
        return testsupport::inkOf (badge.createComponentSnapshot (badge.getLocalBounds(), true, 1.0f), 30);
    };
    // With 100 px to spare nothing is cut off, so equal ink widths mean the fitted badge shows its
    // text whole. The fitted drawing comes second and leaves the badge at its proper width.
    const auto roomy = badgeInk (badgeWidth + 100), fitted = badgeInk (badgeWidth);
    EXPECT_EQ (fitted.width(), roomy.width());
    // At most 4 px of the badge's width may stay without ink.
    EXPECT_GE (fitted.width(), badgeWidth - 4);

    // Toggles alike, POW's text with its 5 px margins inside the pill; the bypass toggle 26.
    EXPECT_EQ (fx.getWidth(), pow.getWidth());
    EXPECT_EQ (split.getWidth(), pow.getWidth());
    EXPECT_EQ (bypass.getWidth(), 26);
    const auto image = pow.createComponentSnapshot (pow.getLocalBounds(), true, 1.0f);
    const auto pill = testsupport::inkOf (image, 20);
    // Two pixels are cut from each side to keep the pill's edge out of the search, so positions in
    // the text result start 2 px inside the pill.
    const auto text = testsupport::inkWhere (
        image.getClippedImage ({ pill.left + 2, pill.top + 2, pill.width() - 4, pill.height() - 4 }),
        [] (juce::Colour c) { return c.getAlpha() > 20; });
    ASSERT_FALSE (text.empty());
    // The 2 px cut off are added back to get the margin from the pill's edge.
    EXPECT_GE (text.left + 2, 4);
    // The right margin is counted the same way: in a 40 px pill the clip is 36 wide, and text
    // ending at column 30 leaves 36 - 30 - 1 = 5, plus 2 makes 7.
    EXPECT_GE (pill.width() - 4 - text.right - 1 + 2, 4);
    EXPECT_LE (pill.width() - text.width(), 14);
    EXPECT_EQ (pow.typeface, marrowind::appkit::chrome::chromeTypeface());
    EXPECT_EQ (pow.accent, juce::Colour (0xff9778ff));

    // 10 px between the badge and each toggle.
    EXPECT_EQ (pow.getX(), badgeWidth + 10);
    EXPECT_EQ (fx.getX(), pow.getRight() + 10);
    EXPECT_EQ (split.getX(), fx.getRight() + 10);
    EXPECT_EQ (bypass.getX(), split.getRight() + 10);
    EXPECT_EQ (run.getParentComponent(), &header.getProductHeader());
    // The run ends exactly at the last toggle, with no space after it.
    EXPECT_EQ (run.getWidth(), bypass.getRight());

    // All three pills come out equally wide even though POW is the widest text.
    bypass.setSize (26, 26);
    EXPECT_FLOAT_EQ (fx.pillArea().getWidth(), pow.pillArea().getWidth());
    // Both arguments come to 22, so the bypass pill is expected 22 px wide within its 26 px
    // square.
    EXPECT_FLOAT_EQ (bypass.pillArea().getWidth(), juce::jmin (20.0f + 2.0f, 22.0f));
}

TEST_F (HeaderFixture, TogglesFlipOnClick)
{
    kestrune::ui::PowerAmpButton pow ("Power amp", "POW");
    EXPECT_FALSE (pow.getToggleState());
    pow.triggerClick();
    // The click is delivered through the message queue, so the state changes only while messages
    // are pumped; the wait ends as soon as it does.
    testsupport::pumpUntil ([&pow] { return pow.getToggleState(); }, 5000);
    EXPECT_TRUE (pow.getToggleState());
    EXPECT_EQ (pow.getTitle(), "Power amp");
}
