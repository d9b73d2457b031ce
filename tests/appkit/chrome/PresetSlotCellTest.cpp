// The preset cell: inner layout, eliding of a long name, the arrows' steps and the name's menu anchor.
#include "appkit/chrome/PresetSlotCell.h"
#include "appkit/chrome/DrawTracked.h"
#include "support/ImageProbe.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace marrowind::appkit;
using namespace marrowind::appkit::chrome;

namespace
{
// Lays out a preset cell without a header around it and checks where its parts land, how a long
// name is shortened and what its callbacks receive. show() does the owner's work: it sets the text
// first, because the required width is read from the name button, then allots a width and lays the
// cell out. The other tests compare the button's ideal width with rendered pixels, or call the
// click handlers directly.
class PresetCellFixture : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
    PresetSlotCell cell{ ChromeTheme{} };

    void show (const juce::String& name, int allotted)
    {
        cell.getNameButton().setButtonText (name);
        cell.requiredWidth = cell.getNameButton().getIdealWidth() + 4;
        cell.setAllottedWidth (allotted);
        // The 48 beyond the name's room are the 40 before the name, where the arrows sit, and 8
        // after it.
        cell.setBounds (0, 0, allotted + 48, 34);
        // setBounds lays out only when the bounds change. A second show() with the same width
        // would otherwise keep the layout of the previous name.
        cell.resized();
    }
};
} // namespace

TEST_F (PresetCellFixture, ArrowsNameAndDotTakeTheirPlaces)
{
    show ("Default", 200);
    const auto needed = cell.requiredWidth;
    EXPECT_EQ (cell.getPreviousArrow().getBounds(), juce::Rectangle<int> (0, 0, 18, 34));
    EXPECT_EQ (cell.getNextArrow().getBounds(), juce::Rectangle<int> (18, 0, 18, 34));
    // The name takes the width it needs, not the 200 allotted, and the dot follows 1 pixel after
    // its right edge.
    EXPECT_EQ (cell.getNameButton().getBounds(), juce::Rectangle<int> (40, 4, needed, 26));
    EXPECT_EQ (cell.getDotX(), needed + 41);
    EXPECT_EQ (cell.measureWidth ("Default", {}), needed);
}

TEST_F (PresetCellFixture, NameWidthIsTheDrawnNameAndDetail)
{
    auto& button = cell.getNameButton();
    const auto drawnInk = [&button]
    {
        // The 40 spare pixels keep the text from being cut, so the ink is that of the whole name.
        button.setSize (button.getIdealWidth() + 40, 26);
        return testsupport::inkOf (button.createComponentSnapshot (button.getLocalBounds(), true, 1.0f), 20);
    };

    button.setButtonText ("Clean Twin");
    const auto name = drawnInk();
    EXPECT_NEAR ((float)button.getIdealWidth(), (float)name.width(), 2.5f);

    // A dimmed detail first, 0.45 x 12 = 5.4 px before the name: the pair measures as it is drawn.
    button.setDetail ("F");
    const auto pair = drawnInk();
    EXPECT_NEAR ((float)button.getIdealWidth(), (float)pair.width(), 2.5f);
    EXPECT_NEAR ((float)(pair.width() - name.width()), button.textWidth ("F") + 5.4f, 1.5f);
}

TEST_F (PresetCellFixture, ALongNameIsElidedInTheNarrowestSlot)
{
    show ("A Preset Name Far Too Long For The Slot", 48);
    EXPECT_EQ (cell.getNameButton().getWidth(), 48);
    EXPECT_EQ (cell.getNextArrow().getRight(), 36);
    const auto shown = cell.getNameButton().displayedName (48.0f);
    EXPECT_TRUE (shown.endsWith ("...")) << shown;
    EXPECT_LE (cell.getNameButton().textWidth (shown), 48.0f);
    EXPECT_TRUE (juce::String ("A Preset Name Far Too Long For The Slot").startsWith (shown.dropLastCharacters (3)));

    show ("Short", 48);
    EXPECT_EQ (cell.getNameButton().displayedName (48.0f), "Short");
}

TEST_F (PresetCellFixture, ArrowsStepThroughTheModelAndTheNameAsksForTheMenu)
{
    std::vector<presetmenu::Step> steps;
    juce::Component* anchor = nullptr;
    cell.onStep = [&steps] (const presetmenu::Step& s) { steps.push_back (s); };
    cell.onMenu = [&anchor] (juce::Component& c) { anchor = &c; };
    cell.model.factory = { { 0, "Clean" } };
    cell.model.categories = { "Guitar" };
    cell.model.currentKind = presetmenu::Step::Factory;
    cell.model.currentIndex = 0;

    // onStep only records and leaves the model alone, so both clicks start from factory entry 0.
    // It is the only factory preset, so next and previous both arrive at Default with index -1.
    cell.getNextArrow().onClick();
    cell.getPreviousArrow().onClick();
    cell.getNameButton().onClick();
    EXPECT_EQ (steps,
               (std::vector<presetmenu::Step>{ { presetmenu::Step::Default, -1 }, { presetmenu::Step::Default, -1 } }));
    EXPECT_EQ (anchor, &cell.getNameButton());
    EXPECT_FALSE (cell.getNextArrow().getWantsKeyboardFocus());
    EXPECT_FALSE (cell.getNameButton().getWantsKeyboardFocus());
    EXPECT_EQ (cell.getNextArrow().getName(), "Next preset");
}
