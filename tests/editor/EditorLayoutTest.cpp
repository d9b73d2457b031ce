// Where every row, column and strip lands at 1040 x 585 and in the low window, and what paint draws.
#include "EditorFixture.h"
#include "support/ImageProbe.h"

namespace
{
using editortest::EditorFixture;
using R = juce::Rectangle<int>;

class EditorLayout : public EditorFixture, public ::testing::WithParamInterface<bool>
{
protected:
    // Every row on: two IRs, power amp, effects and a DI loop to offer.
    KestruneAudioProcessorEditor& openWithEveryRow (bool low)
    {
        settings().setValue ("windowLow", low);
        auto& p = *processor;
        p.setAmpOn (true);
        p.setFxOn (true);
        p.setTwoIRs (true);
        p.loopFiles[0].add (home.path().getChildFile ("loop.wav"));
        return open();
    }
};

TEST_P (EditorLayout, RowsStackFromTheBottomUp)
{
    const bool low = GetParam();
    auto& e = openWithEveryRow (low);
    const int h = low ? 492 : 585;
    ASSERT_EQ (e.getBounds(), R (0, 0, 1040, h));
    const int shift = 585 - h;

    EXPECT_EQ (e.header.getBounds(), R (0, 0, 1040, 50));
    EXPECT_EQ (e.loopRowArea, R (0, 545 - shift, 1040, 40));
    EXPECT_EQ (e.fxRowArea, R (0, 481 - shift, 1040, 64));
    EXPECT_EQ (e.powerAmpRowArea, R (0, 417 - shift, 1040, 64));
    EXPECT_EQ (e.powerAmpPanelArea, R (12, 420 - shift, 1016, 58));
    EXPECT_EQ (e.mixRowArea, R (0, 371 - shift, 1040, 46));

    const int stripH = low ? 228 : 321;
    EXPECT_EQ (e.leftColumnArea, R (0, 50, 58, stripH));
    EXPECT_EQ (e.rightColumnArea, R (982, 50, 58, stripH));
    EXPECT_EQ (e.slots[0].getBounds(), R (58, 50, 462, stripH));
    EXPECT_EQ (e.slots[1].getBounds(), R (520, 50, 462, stripH));
    EXPECT_EQ (e.inputFader.getBounds(), R (4, 56, 50, stripH - 12));
    EXPECT_EQ (e.inputMeter.getBounds(), R (28, 56, 26, stripH - 27));
    EXPECT_EQ (e.outputFader.getBounds(), R (986, 56, 50, stripH - 12));
    EXPECT_EQ (e.outputMeter.getBounds(), R (986, 56, 26, stripH - 27));

    EXPECT_EQ (e.loopPlayButton.getBounds(), R (18, 552 - shift, 36, 26));
    EXPECT_EQ (e.loopSourceButton.getBounds(), R (58, 552 - shift, 178, 26));
    EXPECT_TRUE (e.loopRowShown);

    EXPECT_EQ (e.mixLabel.getBounds(), R (22, 371 - shift, 126, 46));
    EXPECT_EQ (e.mixSlider.getBounds(), R (182, 383 - shift, 834, 22));
    EXPECT_EQ (e.mixSlider.getMouseDragSensitivity(), 772);
}

TEST_P (EditorLayout, PowerAmpRowLinesItsButtonsUpWithTheTube)
{
    auto& e = openWithEveryRow (GetParam());
    const int y = e.powerAmpRowArea.getY() + 4;
    EXPECT_EQ (e.tubeDisplay.getBounds(), R (16, y, 52, 56));
    // The glass: 42 x 31 at (5, 14) inside the 52 x 56 tube display.
    const int xs[] = { 80, 135, 190, 245 };
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ (e.tubeButtons[i].getBounds(), R (xs[i], y + 14, 52, 31)) << i;
    EXPECT_EQ (e.classButtons[0].getBounds(), R (310, y + 14, 44, 31));
    EXPECT_EQ (e.classButtons[1].getBounds(), R (357, y + 14, 44, 31));

    juce::Slider* knobs[] = { &e.tightKnob, &e.depthKnob, &e.presenceKnob, &e.volumeKnob };
    for (int i = 0; i < 4; ++i)
    {
        const int cell = 418 + 151 * i;
        EXPECT_EQ (knobs[i]->getBounds(), R (cell + 95, y, 56, 56)) << i;
        EXPECT_EQ (e.powerAmpLabels[(size_t)i].getBounds(), R (cell, y, 91, 56)) << i;
    }
}

// The width of the text a component draws at the given width.
int drawnWidth (juce::Component& c, int width)
{
    const auto bounds = c.getBounds();
    c.setSize (width, bounds.getHeight());
    const auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    c.setBounds (bounds);
    // Text pixels: clearly lighter or darker than the fill at the left edge, over black.
    const auto level = [] (juce::Colour p) { return p.getPerceivedBrightness() * p.getFloatAlpha(); };
    const auto fill = level (image.getPixelAt (0, image.getHeight() / 2));
    return testsupport::inkWhere (image, [&] (juce::Colour p) { return std::abs (level (p) - fill) > 0.25f; }).width();
}

// The width of the text a button draws at the given width: where it differs clearly from the button without text.
int buttonTextWidth (juce::TextButton& b, int width)
{
    const auto bounds = b.getBounds();
    const auto text = b.getButtonText();
    b.setSize (width, bounds.getHeight());
    const auto withText = b.createComponentSnapshot (b.getLocalBounds(), true, 1.0f);
    b.setButtonText ({});
    const auto without = b.createComponentSnapshot (b.getLocalBounds(), true, 1.0f);
    b.setButtonText (text);
    b.setBounds (bounds);
    int left = width, right = -1;
    for (int y = 0; y < withText.getHeight(); ++y)
        for (int x = 0; x < withText.getWidth(); ++x)
            if (! testsupport::near (withText.getPixelAt (x, y), without.getPixelAt (x, y), 60))
                left = juce::jmin (left, x), right = juce::jmax (right, x);
    return juce::jmax (0, right - left + 1);
}

TEST_P (EditorLayout, EffectRowSharesItsWidthAmongFiveEqualKnobs)
{
    auto& e = openWithEveryRow (GetParam());
    const auto inner = e.fxRowArea.reduced (12, 4);
    const int H = inner.getHeight();
    e.tempoField.setValue (240.0, juce::dontSendNotification);

    // Every text of the row is drawn whole in its place: as wide as with all the room it could want.
    const auto whole = [] (juce::Component& c)
    {
        const auto placed = drawnWidth (c, c.getWidth());
        EXPECT_GT (placed, 0) << c.getTitle();
        EXPECT_EQ (placed, drawnWidth (c, c.getWidth() + 200)) << c.getWidth();
    };
    for (auto& label : e.fxLabels)
        whole (label);
    for (auto& block : e.blockSwitches)
        whole (block);
    for (auto* child : e.tempoField.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            whole (*label);
    for (auto& position : e.fxPositionButtons)
    {
        const auto placed = buttonTextWidth (position, position.getWidth());
        EXPECT_GT (placed, 0) << position.getButtonText();
        EXPECT_EQ (placed, buttonTextWidth (position, position.getWidth() + 200)) << position.getButtonText();
    }

    const int k = e.fxKnobs[0].getWidth();
    ASSERT_GE (k, 36);
    for (auto& knob : e.fxKnobs)
    {
        EXPECT_EQ (knob.getWidth(), k);
        EXPECT_EQ (knob.getY(), inner.getY());
        EXPECT_EQ (knob.getHeight(), H);
    }
    // Labels stand just left of their knobs: DEPTH, REPEATS, MIX, then the reverb's DECAY before its MIX.
    for (size_t j = 0; j < 5; ++j)
        EXPECT_EQ (e.fxLabels[j].getRight() + 4, e.fxKnobs[j].getX()) << j;
    EXPECT_LT (e.fxKnobs[4].getX(), e.fxKnobs[3].getX());

    const int y0 = e.fxRowArea.getY() + 3;
    EXPECT_EQ (e.fxPositionArea.getX(), inner.getX());
    EXPECT_EQ (e.fxPositionArea.getY(), y0);
    EXPECT_EQ (e.fxPositionArea.getHeight(), 58);
    EXPECT_EQ (e.fxPositionButtons[0].getBounds(), e.fxPositionArea.withHeight (27));
    EXPECT_EQ (e.fxPositionButtons[1].getBounds(), e.fxPositionArea.withTrimmedTop (31));

    // The blocks follow with equal gaps of at least 6; what the knobs leave over is less than one more pixel
    // for each of the five, unless they are as tall as the row.
    const int gap = e.blockAreas[0].getX() - e.fxPositionArea.getRight();
    EXPECT_GE (gap, 6);
    int x = e.fxPositionArea.getRight();
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (e.blockAreas[i].getX() - x, gap) << i;
        EXPECT_EQ (e.blockAreas[i].getY(), y0);
        EXPECT_EQ (e.blockAreas[i].getHeight(), 58);
        EXPECT_TRUE (e.blockAreas[i].contains (e.blockSwitches[i].getBounds())) << i;
        EXPECT_EQ (e.blockSwitches[i].getHeight(), 26);
        x = e.blockAreas[i].getRight();
    }
    EXPECT_LE (x, inner.getRight());
    const int leftOver = 3 * (gap - 6) + inner.getRight() - x;
    if (k < H)
        EXPECT_LT (leftOver, 5);
    EXPECT_EQ (e.noteBox.getWidth(), 88);
    EXPECT_EQ (e.reverbModeBox.getWidth(), 94);
    EXPECT_GE (e.tempoField.getWidth(), 62);
    EXPECT_TRUE (e.blockAreas[1].contains (e.tempoField.getBounds()));
    EXPECT_TRUE (e.blockAreas[2].contains (e.reverbModeBox.getBounds()));
}

INSTANTIATE_TEST_SUITE_P (Heights, EditorLayout, ::testing::Values (false, true),
                          [] (const auto& info) { return info.param ? "Low" : "Tall"; });

class EditorLayoutRows : public EditorFixture
{
};

TEST_F (EditorLayoutRows, WithoutRowsTheStripsFillTheWindowAndSlotTwoTakesNoRoom)
{
    auto& p = makeProcessor();
    p.setAmpOn (false);
    p.setFxOn (false);
    p.setTwoIRs (false);
    auto& e = open();
    EXPECT_TRUE (e.fxRowArea.isEmpty());
    EXPECT_TRUE (e.powerAmpRowArea.isEmpty());
    EXPECT_TRUE (e.mixRowArea.isEmpty());
    EXPECT_TRUE (e.loopRowArea.isEmpty());
    EXPECT_EQ (e.slots[0].getBounds(), R (58, 50, 924, 535));
    EXPECT_EQ (e.slots[1].getBounds(), R (520, 50, 462, 535));
    EXPECT_FALSE (e.slots[1].isVisible());
}

TEST_F (EditorLayoutRows, ATinyWindowCutsEveryPieceToWhatRemains)
{
    auto& p = makeProcessor();
    p.setAmpOn (true);
    p.setFxOn (true);
    p.setTwoIRs (true);
    auto& e = open();
    e.setSize (120, 150);
    const auto bounds = e.getLocalBounds();
    for (auto* child : e.getChildren())
    {
        if (! child->isVisible())
            continue;
        EXPECT_GE (child->getWidth(), 0);
        EXPECT_GE (child->getHeight(), 0);
        EXPECT_TRUE (bounds.contains (child->getBounds()) || child->getBounds().isEmpty())
            << child->getTitle() << " " << child->getBounds().toString();
    }
}

TEST_F (EditorLayoutRows, BypassDrawsThePanelsAtTheDimmedAlpha)
{
    auto& p = makeProcessor();
    p.setAmpOn (true);
    p.setFxOn (false);
    auto& e = open();
    const auto panel = e.powerAmpPanelArea;
    // A point on the panel's outline (1 px line at x + 0.5) and one inside it, away from any child.
    const juce::Point<int> edge (panel.getX() + 200, panel.getY()), inside (panel.getX() + 2, panel.getY() + 20);

    const auto pixels = [&]
    {
        juce::Image image (juce::Image::ARGB, e.getWidth(), e.getHeight(), true);
        juce::Graphics g (image);
        e.paint (g);
        return std::pair (image.getPixelAt (edge.x, edge.y), image.getPixelAt (inside.x, inside.y));
    };
    const auto [litEdge, litInside] = pixels();
    setParameter ("bypass", 1.0f);
    const auto [dimEdge, dimInside] = pixels();
    // The amber outline shows less red over the same background.
    EXPECT_GT (litEdge.getRed(), dimEdge.getRed() + 40);
    EXPECT_GE (litInside.getRed(), dimInside.getRed());
}
} // namespace
