// The editor's layout of rows, columns and strips, and the painting of its own panels and the MIX track.
#include "editor/KestruneAudioProcessorEditor.h"

namespace
{
// The row heights are fixed, so the strips and fader columns get whatever height is left. With the
// loop, effect, power amp and MIX rows shown, they take 40 + 64 + 64 + 46 = 214 below the header's
// 50.
constexpr int headerHeight = 50;
constexpr int loopRowHeight = 40, loopBoxWidth = 230, loopBoxIndent = 12, loopButtonGap = 4;
constexpr int effectRowHeight = 64, effectButtonHeight = 26, minKnob = 36, cellGap = 5;
constexpr int noteBoxWidth = 88, reverbBoxWidth = 94, minTempoWidth = 62;
constexpr int powerAmpRowHeight = 64, tubeDisplayWidth = 52, tubeButtonWidth = 52, classButtonWidth = 44;
constexpr int mixRowHeight = 46, mixIndent = 12, mixLabelWidth = 146, mixTrackTextWidth = 62;
constexpr int columnWidth = 58, meterWidth = 26, faderTextHeight = 15;
constexpr float dimmedAlpha = 0.42f;
constexpr juce::uint32 blockColours[] = { 0xff4dd0e1, 0xff62d2a2, 0xfff06292 };

int ceilWidth (const juce::Font& font, const juce::String& text)
{
    return (int)std::ceil (font.getStringWidthFloat (text));
}

// Returns the first direct child that is a label, or null, which the caller must test: without
// one, the tempo field falls back to its minimum width of 62.
juce::Label* textLabelOf (juce::Component& owner)
{
    for (auto* child : owner.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;
    return nullptr;
}

// A top-to-bottom gradient as bands of one colour each, one band per step of the 8-bit colour: the same picture,
// and the software renderer fills solid bands many times faster than a gradient.
void fillGradient (juce::Graphics& g, juce::Rectangle<int> area, juce::uint32 top, juce::uint32 bottom)
{
    const juce::Colour from (top), to (bottom);
    // The widest gap in one channel sets the band count: the window background goes from 0x18 to
    // 0x0d in blue, 11 steps, so 12 bands. The limits keep the divisions below valid and each band
    // at least a pixel high.
    const int steps = juce::jmax (std::abs (from.getRed() - to.getRed()), std::abs (from.getGreen() - to.getGreen()),
                                  std::abs (from.getBlue() - to.getBlue()), std::abs (from.getAlpha() - to.getAlpha()));
    const int h = area.getHeight();
    const int bands = juce::jlimit (1, juce::jmax (h, 1), steps + 1);
    for (int i = 0; i < bands; ++i)
    {
        // Both edges come from the same formula, so a band ends where the next begins and rounding
        // leaves no gap or overlap. A height of 46 in 16 bands starts with 0 to 2, then 2 to 5.
        const int y0 = area.getY() + h * i / bands, y1 = area.getY() + h * (i + 1) / bands;
        g.setColour (from.interpolatedWith (to, ((float)i + 0.5f) / (float)bands));
        g.fillRect (area.getX(), y0, area.getWidth(), y1 - y0);
    }
}

void paintPanel (juce::Graphics& g, juce::Rectangle<int> area, juce::Colour colour, float fillAlpha, float lineAlpha)
{
    g.setColour (colour.withAlpha (fillAlpha));
    g.fillRoundedRectangle (area.toFloat(), 6.0f);
    // Moved in by half a pixel and one pixel smaller, so the 1-pixel outline runs along pixel
    // centres and stays inside the area.
    const auto line = juce::Rectangle<float> ((float)area.getX() + 0.5f, (float)area.getY() + 0.5f,
                                              (float)juce::jmax (area.getWidth() - 1, 0),
                                              (float)juce::jmax (area.getHeight() - 1, 0));
    g.setColour (colour.withAlpha (lineAlpha));
    g.drawRoundedRectangle (line, 6.0f, 1.0f);
}
} // namespace

// Rows come off the bottom in a fixed order, the loop row lowest and the MIX row highest; the
// columns and strips take what remains, so they must come last. The new generation number changes
// the background key, so a background kept for the old layout no longer matches.
void KestruneAudioProcessorEditor::resized()
{
    ++layoutGeneration;
    auto area = getLocalBounds();
    header.setBounds (area.removeFromTop (headerHeight));
    layOutLoopRow (area);
    layOutEffectRow (area);
    layOutPowerAmpRow (area);
    layOutMixRow (area);
    layOutColumnsAndStrips (area);
}

// The row exists while either loop file is set. Otherwise its area is emptied, which makes paint
// skip it and leaves the space to the parts above; the two buttons keep their old bounds.
void KestruneAudioProcessorEditor::layOutLoopRow (juce::Rectangle<int>& area)
{
    const bool available = ! processor.loopFiles[0].isEmpty() || ! processor.loopFiles[1].isEmpty();
    loopRowShown = available;
    if (! available)
    {
        loopRowArea = {};
        return;
    }
    loopRowArea = area.removeFromBottom (loopRowHeight);
    auto row = loopRowArea.reduced (6, 7);
    auto box = row.removeFromLeft (loopBoxWidth);
    box.removeFromLeft (loopBoxIndent);
    loopPlayButton.setBounds (box.removeFromLeft (box.getHeight() + 10));
    box.removeFromLeft (loopButtonGap);
    loopSourceButton.setBounds (box);
}

// Measures the texts and fixed parts first, shares the width left over among the five knobs, then
// places the PRE/POST column and the three blocks from left to right. With the row off, the
// emptied areas keep paint from drawing it.
void KestruneAudioProcessorEditor::layOutEffectRow (juce::Rectangle<int>& area)
{
    if (! fxButton.getToggleState())
    {
        fxRowArea = fxPositionArea = {};
        blockAreas = {};
        return;
    }
    fxRowArea = area.removeFromBottom (effectRowHeight);
    const auto inner = fxRowArea.reduced (12, 4);
    const int W = inner.getWidth(), H = inner.getHeight();

    int tempoW = 0;
    if (auto* label = textLabelOf (tempoField))
        tempoW = ceilWidth (label->getFont(), tempoField.getTextFromValue (240.0)) + label->getBorderSize().getLeft() +
                 label->getBorderSize().getRight();
    tempoW = juce::jmax (tempoW, minTempoWidth);

    // PRE above POST, each half the column less a gap, with its text indent each side.
    const int panelHeight = juce::jmax (fxRowArea.getHeight() - 6, 0);
    const int t = (panelHeight - 4) / 2;
    auto& post = fxPositionButtons[1];
    const int postW = ceilWidth (getLookAndFeel().getTextButtonFont (post, t), "POST");
    const juce::Font nameFont (14.0f, juce::Font::bold);
    std::array<int, 3> nameW{};
    for (size_t i = 0; i < 3; ++i)
        nameW[i] = ceilWidth (nameFont, blockSwitches[i].getButtonText());
    std::array<int, 5> labelW{};
    for (size_t j = 0; j < 5; ++j)
        labelW[j] = ceilWidth (fxLabels[j].getFont(), fxLabels[j].getText()) + fxLabels[j].getBorderSize().getLeft() +
                    fxLabels[j].getBorderSize().getRight();

    struct Extra
    {
        juce::Component* control;
        int width;
    };
    const std::array<std::vector<Extra>, 3> extras{
        std::vector<Extra>{}, std::vector<Extra>{ { &noteBox, noteBoxWidth }, { &tempoField, tempoW } },
        std::vector<Extra>{ { &reverbModeBox, reverbBoxWidth } }
    };
    // Indices into the knobs and labels, from left to right: the third block shows knob 4 before
    // knob 3. Each index must appear once, since the width total counts each label and five knobs.
    const std::array<std::vector<size_t>, 3> knobsOf{ std::vector<size_t>{ 0 }, std::vector<size_t>{ 1, 2 },
                                                      std::vector<size_t>{ 4, 3 } };

    // This total has to agree with the widths handed out below. The 81 includes, for each block,
    // the 6 before it, 12 of padding and the 5 after its name, 69 for the three; change one of
    // these and the total must follow.
    int T = postW + 81;
    for (size_t i = 0; i < 3; ++i)
    {
        T += nameW[i] + 4;
        for (const auto& extra : extras[i])
            T += extra.width + cellGap;
    }
    for (auto w : labelW)
        T += w + 6;

    // Knobs stay between 36 and the inner height of 56. With 250 left over they are 50 wide; with
    // 400 they stop at 56 and the spare 120 goes in front of the blocks, 40 each; with 100 they
    // stay at 36 and the last cells are cut at the row's end.
    int k = (W - T) / 5;
    k = k < minKnob ? minKnob : juce::jmin (k, H);
    const int spare = W - 5 * k - T;

    auto rest = inner;
    const int y0 = juce::jmin (fxRowArea.getY() + 3, fxRowArea.getBottom() - 3);
    const int ys = inner.getY() + 4 + (H - effectButtonHeight) / 2;

    const int p = juce::jmin (W, postW + 2 * (int)post.getProperties()["kestTextIndent"]);
    fxPositionArea = { rest.removeFromLeft (p).getX(), y0, p, panelHeight };
    auto column = fxPositionArea;
    fxPositionButtons[0].setBounds (column.removeFromTop (t));
    fxPositionButtons[1].setBounds (column.removeFromBottom (t));

    // A control is centred on its cell; a cell cut at the row's end cuts the control with it.
    const auto centred = [ys] (juce::Component& control, juce::Rectangle<int> cell, int width)
    {
        width = juce::jmin (width, cell.getWidth());
        control.setBounds (cell.getX() + (cell.getWidth() - width) / 2, ys, width, effectButtonHeight);
    };

    for (size_t i = 0; i < 3; ++i)
    {
        rest.removeFromLeft (juce::jmax (spare, 0) / 3 + 6);
        // Must equal what the content loops below take off, plus 6 of padding on each side. If it
        // were smaller, the last knob would be cut even in a wide window.
        int b = 12 + (nameW[i] + 4) + cellGap;
        for (const auto& extra : extras[i])
            b += extra.width + cellGap;
        for (auto j : knobsOf[i])
            b += k + labelW[j] + 6;
        const auto block = rest.removeFromLeft (b);
        blockAreas[i] = { block.getX(), y0, block.getWidth(), panelHeight };

        auto content = juce::Rectangle<int> (block.getX() + 6, inner.getY(), juce::jmax (block.getWidth() - 12, 0), H);
        centred (blockSwitches[i], content.removeFromLeft (nameW[i] + 4), nameW[i] + 4);
        content.removeFromLeft (cellGap);
        for (const auto& extra : extras[i])
        {
            centred (*extra.control, content.removeFromLeft (extra.width), extra.width);
            content.removeFromLeft (cellGap);
        }
        for (auto j : knobsOf[i])
        {
            const auto labelCell = content.removeFromLeft (labelW[j] + 6);
            fxLabels[j].setBounds (labelCell.getX(), inner.getY(), juce::jmax (labelCell.getWidth() - 4, 0), H);
            fxKnobs[j].setBounds (content.removeFromLeft (k).withY (inner.getY()).withHeight (H));
        }
    }
}

void KestruneAudioProcessorEditor::layOutPowerAmpRow (juce::Rectangle<int>& area)
{
    if (! powerAmpButton.getToggleState())
    {
        powerAmpRowArea = powerAmpPanelArea = {};
        return;
    }
    powerAmpRowArea = area.removeFromBottom (powerAmpRowHeight);
    powerAmpPanelArea = powerAmpRowArea.reduced (12, 3);
    auto inner = powerAmpRowArea.reduced (16, 4);
    const int h = inner.getHeight();

    tubeDisplay.setBounds (inner.removeFromLeft (tubeDisplayWidth));
    inner.removeFromLeft (12);

    // The buttons line up with the glass the tube display draws.
    const int A = juce::jmax (tubeDisplay.getWidth() - 2, 0), B = juce::jmin (42, A - 4);
    const int C = juce::jmax (tubeDisplay.getHeight() - 4, 0), D = juce::jmin (28, C - 12);
    // With the display at 52 by 56, the glass is 42 by 31 and starts 14 below its top. Just that
    // top and height are used, so the buttons sit 14 below the display's top and are 31 high.
    const auto glass = juce::Rectangle<float> (1.0f + (float)(A - B) / 2.0f, 2.0f + (float)(C - D) / 2.0f, (float)B,
                                               (float)juce::jmax (D + 3, 0))
                           .getSmallestIntegerContainer();
    const int buttonY = tubeDisplay.getY() + glass.getY(), buttonH = juce::jmax (glass.getHeight(), 0);

    for (auto& button : tubeButtons)
    {
        button.setBounds (inner.removeFromLeft (tubeButtonWidth).withY (buttonY).withHeight (buttonH));
        inner.removeFromLeft (3);
    }
    inner.removeFromLeft (10);
    for (auto& button : classButtons)
    {
        button.setBounds (inner.removeFromLeft (classButtonWidth).withY (buttonY).withHeight (buttonH));
        inner.removeFromLeft (3);
    }
    inner.removeFromLeft (14);

    const int quarter = inner.getWidth() / 4;
    CentreUnitSlider* knobs[] = { &tightKnob, &depthKnob, &presenceKnob, &volumeKnob };
    for (size_t i = 0; i < 4; ++i)
    {
        const auto cell = inner.removeFromLeft (quarter);
        // The knob is a square at the right of its cell and the label gets the rest less a gap of
        // 4: a cell 100 wide and 56 high gives a knob of 56 and a label of 40. A narrow cell
        // squeezes the label to 0 first.
        const int c = cell.getWidth(), s = juce::jmin (c, h);
        knobs[i]->setBounds (cell.getX() + c - s, inner.getY(), s, h);
        powerAmpLabels[i].setBounds (cell.getX(), inner.getY(), juce::jmax (c - 4 - s, 0), h);
    }
}

void KestruneAudioProcessorEditor::layOutMixRow (juce::Rectangle<int>& area)
{
    if (! twoIRsShown)
    {
        mixRowArea = {};
        return;
    }
    mixRowArea = area.removeFromBottom (mixRowHeight);
    auto row = mixRowArea;
    row.removeFromLeft (mixIndent);
    const auto cell = row.removeFromLeft (mixLabelWidth);
    mixLabel.setBounds (cell.getX() + 10, row.getY(), juce::jmax (cell.getWidth() - 20, 0), row.getHeight());
    mixSlider.setBounds (row.getX() + 24, row.getY() + 12, juce::jmax (row.getWidth() - 48, 0),
                         juce::jmax (row.getHeight() - 24, 0));
    // The pixels of drag that cover the whole range: the slider's width less its text, the same
    // length paintMixTrack draws, so a drag keeps step with the track. A slider 362 wide gives
    // 300.
    mixSlider.setMouseDragSensitivity (juce::jmax (mixSlider.getWidth() - mixTrackTextWidth, 1));
}

void KestruneAudioProcessorEditor::layOutColumnsAndStrips (juce::Rectangle<int> area)
{
    leftColumnArea = area.removeFromLeft (columnWidth);
    rightColumnArea = area.removeFromRight (columnWidth);

    const auto left = leftColumnArea.reduced (4, 6);
    inputFader.setBounds (left);
    const int inW = juce::jmin (meterWidth, left.getWidth());
    // Each meter lies over its fader's bounds, on the side facing the strips, and ends 15 above
    // the bottom to leave the fader's text free.
    inputMeter.setBounds (left.getRight() - inW, left.getY(), inW, juce::jmax (left.getHeight() - faderTextHeight, 0));

    const auto right = rightColumnArea.reduced (4, 6);
    outputFader.setBounds (right);
    const int outW = juce::jmin (meterWidth, right.getWidth());
    outputMeter.setBounds (right.getX(), right.getY(), outW, juce::jmax (right.getHeight() - faderTextHeight, 0));

    const int half = area.getWidth() / 2;
    if (twoIRsShown)
    {
        slots[0].setBounds (area.removeFromLeft (half));
        slots[1].setBounds (area);
    }
    else
    {
        slots[0].setBounds (area);
        // With one IR shown, the second strip still gets bounds that overlap the first. Code that
        // finds a strip by position must therefore test twoIRsShown first, as filesDropped does.
        slots[1].setBounds (area.getX() + half, area.getY(), half, area.getHeight());
    }
}

void KestruneAudioProcessorEditor::paint (juce::Graphics& g)
{
    // A paint while the window was taken for minimised may mean it is back: the next tick asks again.
    if (seenMinimised)
        inView = false;
    // When the kept background covers this paint there is nothing left to draw. To make that
    // background, backdrops calls paint again, and such a pass runs the code below without being
    // counted.
    if (backdrops.drawOver (g))
        return;
    if (! backdrops.isRendering())
        ++backgroundPaints;

    fillGradient (g, getLocalBounds(), 0xff141418, 0xff0b0b0d);

    for (const auto& row : { mixRowArea, loopRowArea })
        if (! row.isEmpty())
            fillGradient (g, row, 0xff24242b, 0xff17171c);

    // Bypass dims the panels' fill and outline but not the row gradients: an outline of 0.75 drops
    // to 0.315, and that of a switched-off block from 0.25 to 0.105.
    const float a = rawOn ("bypass") ? dimmedAlpha : 1.0f;
    if (! powerAmpRowArea.isEmpty())
    {
        fillGradient (g, powerAmpRowArea, 0xff1f1f26, 0xff141419);
        if (! powerAmpPanelArea.isEmpty())
            paintPanel (g, powerAmpPanelArea, juce::Colour (0xffffbb33), 0.07f * a, 0.75f * a);
    }

    if (! fxRowArea.isEmpty())
    {
        fillGradient (g, fxRowArea, 0xff1f1f26, 0xff141419);
        for (size_t i = 0; i < 3; ++i)
        {
            if (blockAreas[i].isEmpty())
                continue;
            const bool on = blockSwitches[i].getToggleState();
            paintPanel (g, blockAreas[i], juce::Colour (blockColours[i]), a * (on ? 0.07f : 0.03f),
                        a * (on ? 0.75f : 0.25f));
        }
    }

    for (const auto& column : { leftColumnArea, rightColumnArea })
    {
        if (column.isEmpty())
            continue;
        const auto box =
            juce::Rectangle<int> (column.getX() + 2, column.getY() + 2, juce::jmax (column.getWidth() - 4, 0),
                                  juce::jmax (column.getHeight() - 4, 0))
                .toFloat();
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff1e1e24), 0.0f, box.getY(), juce::Colour (0xff131317),
                                                 0.0f, box.getBottom(), false));
        g.fillRoundedRectangle (box, 6.0f);
        g.setColour (juce::Colour (0x18ffffff));
        g.drawRoundedRectangle (box, 6.0f, 1.0f);
    }

    paintMixTrack (g);
}

juce::int64 KestruneAudioProcessorEditor::backgroundKey() const
{
    // The parts sit side by side without overlap: 32 bits of layout count, 24 of the view counter,
    // 3 block switches, then bypass and the slider's state, 61 of 64 bits. Other state that paint
    // comes to read needs a bit here, or an old background would stay on screen.
    juce::uint64 key = (juce::uint32)layoutGeneration;
    key = key << 24 | ((juce::uint32)shownMixViewCounter & 0xffffffu);
    for (const auto& block : blockSwitches)
        key = key << 1 | (block.getToggleState() ? 1 : 0);
    key = key << 2 | (rawOn ("bypass") ? 2 : 0) | (mixSlider.isEnabled() ? 1 : 0);
    return (juce::int64)key;
}

void KestruneAudioProcessorEditor::paintMixTrack (juce::Graphics& g)
{
    const auto bounds = mixSlider.getBounds();
    // Its marks are a fill per pixel column: skipped when only another part of the editor is drawn.
    if (! mixSlider.isVisible() || bounds.isEmpty() || ! g.clipRegionIntersects (bounds.expanded (4, 20)))
        return;

    const float tw = (float)juce::jmax (bounds.getWidth() - mixTrackTextWidth, 0);
    const float x0 = (float)bounds.getX();
    const float y0 = (float)bounds.getY() + (float)(bounds.getHeight() - 5) / 2.0f;
    const bool enabled = mixSlider.isEnabled();

    if (enabled)
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff7c4dff), x0, 0.0f, juce::Colour (0xffff8822),
                                                 x0 + tw, 0.0f, false));
    else
        g.setColour (juce::Colour (0x40c0c0c8));
    g.fillRoundedRectangle (x0, y0, tw, 5.0f, 2.5f);

    g.setColour (juce::Colour (0x88ffffff));
    g.fillRect (x0 + tw / 2.0f - 0.5f, y0 - 4.0f, 1.0f, 13.0f);
    g.setFont (juce::Font (8.0f, juce::Font::bold));
    g.drawText ("0", juce::Rectangle<float> (x0 + tw / 2.0f - 6.0f, y0 - 14.0f, 12.0f, 9.0f),
                juce::Justification::centred, false);

    const auto& view = processor.irResponse;
    const int n = (int)view.size();
    if (! enabled || n <= 0)
        return;
    const int marks = juce::jmax ((int)tw, 1);
    const juce::Colour cancel (0xffff5a52), boost (0xff69d18f);
    for (int i = 0; i < marks; ++i)
    {
        // Spreads the view over the track so that the first and last marks show the first and last
        // values: with 300 marks and 600 values, mark 1 reads index 2 and mark 299 index 599. A
        // single mark would divide by zero.
        const int index =
            marks == 1 ? 0 : juce::jlimit (0, n - 1, (int)std::round ((double)i / (double)(marks - 1) * (n - 1)));
        const double v = view[(size_t)index];
        // Values from -0.5 to 0.5 draw nothing. Beyond that the mark grows more opaque: from 0.1
        // at -0.5 to 0.85 at -12 and lower, and from 0.1 at 0.5 to 0.7 at 3 and higher. At -6 it
        // is 5.5 * 0.75 / 11.5 + 0.1, about 0.46.
        if (v < -0.5)
            g.setColour (
                cancel.withAlpha ((float)((juce::jmin (juce::jmax (-v, 0.5), 12.0) - 0.5) * 0.75 / 11.5 + 0.1)));
        else if (v > 0.5)
            g.setColour (boost.withAlpha ((float)((juce::jmin (juce::jmax (v, 0.5), 3.0) - 0.5) * 0.6 / 2.5 + 0.1)));
        else
            continue;
        g.fillRect (x0 + (float)i, y0 - 1.0f, 1.0f, 4.0f);
    }
}
