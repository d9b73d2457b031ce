// The header bar: where clicks are taken, the right-hand slots, the preset name's room and the brand tab.
#include "appkit/chrome/ProductHeader.h"

#include "support/MouseEvents.h"

#include <gtest/gtest.h>

using namespace marrowind::appkit::chrome;

namespace
{
// Gives a header bar chosen sizes and checks where its parts land, where it takes clicks and which
// pixels it fills. The fixture owns plain components, and fill() hands them to the four right-hand
// slots. Bounds are read straight after a slot, a visibility or the header's size changes, so the
// header has to lay itself out again at once. Expected positions are worked from the right: the
// slots first, then the compare and preset cells between them and the brand tab.
constexpr BrandInfo brand{ "Brambleworth", "Tonvessel", "tonvessel", "https://example.test/p",
                           "id",           "tonvessel", "",          0xff7c4dff };

class ProductHeaderFixture : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
    // The strip is 34 high and the brand tab 50, so a point at y = 40 is inside the header's
    // clickable area only where the tab is.
    ProductHeader header{ brand, {}, ChromeTheme{}, HeaderGeometry{ 34.0f, 50.0f, false } };
    // Members are destroyed in reverse order, so these go before the header while it may still
    // hold them in its slots. The JUCE initialiser comes first in the class because it has to
    // outlive every component.
    juce::Component stamp, toolbar, fullScreen, settings;

    void fill()
    {
        header.setSlot (0, &stamp, 80);
        header.setSlot (1, &toolbar, 100);
        header.setSlot (2, &fullScreen, 30);
        header.setSlot (3, &settings, 30);
    }
};
} // namespace

TEST_F (ProductHeaderFixture, TakesClicksInTheStripAndTheBrandTabOnly)
{
    header.setBounds (0, 0, 1000, 60);
    const auto tab = header.getBrandTab().getBounds();
    ASSERT_GT (tab.getWidth(), 60);

    EXPECT_TRUE (header.hitTest (500, 0));
    EXPECT_TRUE (header.hitTest (999, 33));
    EXPECT_FALSE (header.hitTest (500, 34));
    EXPECT_FALSE (header.hitTest (tab.getRight() + 5, 40));
    EXPECT_TRUE (header.hitTest (tab.getX() + 20, 40));
}

TEST_F (ProductHeaderFixture, SlotsReadLeftToRightAtTheRightEnd)
{
    header.setBounds (0, 0, 1000, 60);
    fill();

    // The row ends 8 before the right edge, at 992. Each component is inset by 2 on both sides of
    // its slot, and 6 separate the slots. The settings slot spans 962 to 992, so its component
    // starts at 964; the next slot of 30 puts full screen 36 further left, at 928.
    EXPECT_EQ (settings.getBounds(), juce::Rectangle<int> (964, 4, 26, 26));
    EXPECT_EQ (fullScreen.getBounds(), juce::Rectangle<int> (928, 4, 26, 26));
    EXPECT_EQ (toolbar.getBounds(), juce::Rectangle<int> (822, 4, 96, 26));
    EXPECT_EQ (stamp.getBounds(), juce::Rectangle<int> (736, 4, 76, 26));
    EXPECT_EQ (stamp.getParentComponent(), &header);

    // A hidden component gives up its 30 and the gap of 6, so the toolbar moves from 822 to 858
    // without a call to resize the header.
    fullScreen.setVisible (false);
    EXPECT_EQ (toolbar.getBounds(), juce::Rectangle<int> (858, 4, 96, 26));
    fullScreen.setVisible (true);
    EXPECT_EQ (toolbar.getBounds(), juce::Rectangle<int> (822, 4, 96, 26));

    // A null component empties the slot: the old one leaves the header, and the width passed with
    // the null takes no room.
    header.setSlot (2, nullptr, 30);
    EXPECT_EQ (fullScreen.getParentComponent(), nullptr);
    EXPECT_EQ (toolbar.getBounds(), juce::Rectangle<int> (858, 4, 96, 26));
}

TEST_F (ProductHeaderFixture, ASlotComponentDeletedElsewhereIsForgotten)
{
    header.setBounds (0, 0, 1000, 60);
    fill();
    {
        // The inner block destroys this component while it is still in the slot, so the header
        // must drop its pointer and close the space by itself.
        juce::Component temporary;
        header.setSlot (2, &temporary, 30);
    }
    EXPECT_EQ (header.getSlot (2), nullptr);
    EXPECT_EQ (toolbar.getBounds(), juce::Rectangle<int> (858, 4, 96, 26));
}

TEST_F (ProductHeaderFixture, MiddleRunSitsBetweenTabAndSlots)
{
    header.setBounds (0, 0, 1000, 60);
    fill();
    auto& preset = header.getPresetCell();
    preset.preferredWidth = 120;
    preset.requiredWidth = 120;
    // The widths are plain fields of the cell, so the header takes them up only when it is laid
    // out again.
    header.resized();

    const auto brandWidth = header.brandWidth();
    const auto& compare = header.getCompareCell();
    EXPECT_EQ (header.getBrandTab().getBounds(), juce::Rectangle<int> (0, 0, brandWidth, 50));
    EXPECT_EQ (preset.getAllottedWidth(), 120);
    EXPECT_EQ (compare.getWidth(), 160);
    EXPECT_EQ (preset.getWidth(), 168);

    // right = 728 after the slots; P = 726 - brandWidth; the gap is 40 when there is room.
    const auto p = 728 - brandWidth;
    // The group is 160 for compare, 168 for the preset cell and a gap of 40, together 368. It is
    // centred in the free room, but jmin makes it end at least 8 before 728. With a brand width of
    // 200, p is 528 and the group starts at 200 + 80 = 280.
    const auto start = juce::jmin (brandWidth + (p - 328 - 40) / 2, 728 - 368 - 8);
    EXPECT_EQ (compare.getX(), start);
    EXPECT_EQ (preset.getX(), start + 160 + 40);
    EXPECT_EQ (preset.getNameButton().getBounds(), juce::Rectangle<int> (40, 4, 120, 26));
}

TEST_F (ProductHeaderFixture, PresetNameRoomIsCappedAndNeverBelowFortyEight)
{
    fill();
    auto& preset = header.getPresetCell();
    preset.preferredWidth = 5000;
    preset.requiredWidth = 5000;
    header.setBounds (0, 0, 1000, 60);

    const auto brandWidth = header.brandWidth();
    // The slots and their gaps take 264 of the 992. What is left after the other fixed widths and
    // the brand tab caps the name, though it asks for 5000.
    const auto room = 992 - (80 + 100 + 30 + 30 + 24) - 26 * 4 - brandWidth - 126;
    EXPECT_EQ (preset.getAllottedWidth(), room);
    EXPECT_EQ (header.getBrandTab().getX(), 0);

    header.setBounds (0, 0, 300, 60);
    EXPECT_EQ (preset.getAllottedWidth(), 48);
    // At a width of 300 this is -202 - brandWidth. The name still keeps 48, and the shortfall
    // moves the brand tab to -250 - brandWidth, wholly past the left edge.
    const auto tinyRoom = 292 - 264 - 104 - brandWidth - 126;
    EXPECT_EQ (header.getBrandTab().getX(), tinyRoom - 48);
    EXPECT_LT (header.getCompareCell().getRight(), stamp.getX()) << "the left group moves left instead of overlapping";
    EXPECT_EQ (preset.getNameWidth(), 48);
}

TEST_F (ProductHeaderFixture, BrandMarkReleaseOutsideDoesNotOpenThePage)
{
    header.setBounds (0, 0, 1000, 60);
    auto& mark = header.getBrandMark();
    std::vector<juce::String> opened;
    mark.onOpenUrl = [&opened] (const juce::URL& u) { opened.push_back (u.toString (true)); };

    // Only the release is sent, and both calls differ in nothing but its position, so the release
    // point alone decides whether the page opens.
    const auto release = [&mark] (juce::Point<float> p)
    { mark.mouseUp (testsupport::mouseEvent (mark, p, {}, juce::Point<float> (5.0f, 5.0f))); };

    release ({ -5.0f, 5.0f });
    EXPECT_TRUE (opened.empty());
    release ({ 20.0f, 20.0f });
    EXPECT_EQ (opened, std::vector<juce::String>{ "https://example.test/p" });
}

TEST (BrandMark, ProductLineHeightFollowsTheWidthRatioWithinItsLimits)
{
    juce::ScopedJuceInitialiser_GUI juce;
    // The maker line twice as wide as the product line: the product line is 1.6 times as tall.
    BrandMark wide ({ "WWWWWWWW", "WWWW", "", "", "", "", "", 0 }, {});
    const auto a = wide.placementFor (50.0f);
    ASSERT_TRUE (a.valid);
    EXPECT_NEAR (a.productHeight / a.makerHeight, 1.6f, 1e-4f);

    // A product line wider than the maker line: limited to 0.9.
    BrandMark narrow ({ "WWWWW", "WWWWWW", "", "", "", "", "", 0 }, {});
    const auto b = narrow.placementFor (50.0f);
    ASSERT_TRUE (b.valid);
    EXPECT_NEAR (b.productHeight / b.makerHeight, 0.9f, 1e-4f);

    // No room for the text block: nothing is painted and only the base width is asked for.
    EXPECT_FALSE (wide.placementFor (11.0f).valid);
    EXPECT_EQ (wide.getIdealWidth (11), 36);
}

TEST_F (ProductHeaderFixture, StripAndTabAreFilledAndTheTabCurvesUpAtItsRight)
{
    header.setBounds (0, 0, 1000, 60);
    // At scale 1 the image's pixels match the header's coordinates, and places where nothing was
    // painted stay transparent.
    const auto image = header.createComponentSnapshot (header.getLocalBounds(), true, 1.0f);
    const auto background = ChromeTheme{}.background;
    const auto brandWidth = header.brandWidth();

    EXPECT_EQ (image.getPixelAt (500, 10), background);
    EXPECT_EQ (image.getPixelAt (10, 44), background);
    // At y = 46, close to the tab's bottom at 50, the fill is still there 60 before the right edge
    // and gone 14 before it, which shows the curve.
    EXPECT_EQ (image.getPixelAt (brandWidth - 60, 46), background);
    EXPECT_EQ (image.getPixelAt (brandWidth - 14, 46).getAlpha(), 0) << "outside the tab's right shoulder";
    EXPECT_EQ (image.getPixelAt (brandWidth + 20, 45).getAlpha(), 0);
}

TEST_F (ProductHeaderFixture, MenuLookTakesTheThemeColours)
{
    ChromeTheme theme;
    auto& look = header.getMenuLook();
    // The fixture's header was built with a default theme too, so this local one holds the same
    // colours.
    EXPECT_EQ (look.findColour (juce::PopupMenu::backgroundColourId), theme.background.brighter (0.25f));
    EXPECT_EQ (look.findColour (juce::PopupMenu::textColourId), theme.text);
    EXPECT_EQ (look.findColour (juce::PopupMenu::headerTextColourId), theme.textDim);
    EXPECT_EQ (look.findColour (juce::PopupMenu::highlightedBackgroundColourId), theme.accent.withAlpha (0.35f));

    applyMenuColours (look, { juce::Colours::red, juce::Colours::green, juce::Colours::blue, juce::Colours::white,
                              juce::Colours::black });
    EXPECT_EQ (look.findColour (juce::PopupMenu::highlightedTextColourId), juce::Colours::black);
    EXPECT_EQ (look.findColour (juce::PopupMenu::backgroundColourId), juce::Colours::red);
}
