// The DSP-load badge and its own small panel.
#include "appkit/PerfBadge.h"

#include "appkit/CallOut.h"

namespace marrowind::appkit
{
// Draws the latency and load text on the badge and, on a click, either calls onClick or opens a
// Panel with one bar per stage. The owner writes the public latency and load fields; the panel
// reads them through a SafePointer at each repaint, which its timer asks for 20 times a second.
// The panel copies stages, label and colour when it is built, so it can still draw, with zeros,
// once the badge is gone.
PerfBadge::PerfBadge (Config c) : config (std::move (c))
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setTooltip (config.tooltip);
}

// A limit belongs to the higher band: 49.9 is grey, 50.0 amber, 80.0 red.
juce::Colour PerfBadge::colourForLoad (float value)
{
    if (value < 50.0f)
        return juce::Colour (0xff70707a);

    if (value < 80.0f)
        return juce::Colour (0xffe0b020);

    return juce::Colour (0xffe06060);
}

juce::String PerfBadge::badgeText (int samples, float value)
{
    return juce::String (samples) + " smp  " + juce::String (value, 1) + "%";
}

void PerfBadge::paint (juce::Graphics& g)
{
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.setColour (colourForLoad (load));
    g.drawText (badgeText (latencySamples, load), getLocalBounds(), juce::Justification::centredRight, false);
}

void PerfBadge::mouseUp (const juce::MouseEvent& e)
{
    if (! getLocalBounds().contains (e.getPosition()))
        return;

    if (onClick)
        onClick();
    else
        showCallOut (*this, std::make_unique<Panel> (*this));
}

PerfBadge::Panel::Panel (PerfBadge& b)
    : badge (&b), stages (b.config.stages), label (b.config.label), tooltip (b.config.tooltip), colour (b.config.colour)
{
    // The rows in paint() use 12 + 18 + 16 + 6 + 4 + 22 = 78 px besides 20 px per stage, which
    // leaves 20 px below the total. Three stages give a height of 158.
    setSize (236, 20 * (int)stages.size() + 98);
    startTimerHz (20);
}

PerfBadge::Panel::~Panel()
{
    stopTimer();
}

void PerfBadge::Panel::paint (juce::Graphics& g)
{
    const auto* b = badge.getComponent();
    const auto samples = b != nullptr ? b->latencySamples : 0;
    const auto ms = b != nullptr ? b->latencyMs : 0.0f;
    const auto total = b != nullptr ? b->load : 0.0f;

    auto area = getLocalBounds().toFloat().withTrimmedLeft (14.0f).withTrimmedRight (14.0f).withTrimmedTop (12.0f);

    g.setColour (colour);
    g.setFont (juce::Font (13.0f, juce::Font::bold));
    g.drawText (label, area.removeFromTop (18.0f), juce::Justification::centredLeft, false);

    g.setColour (juce::Colour (0xff9a9aa4));
    g.setFont (juce::Font (11.0f));
    // The separator holds bytes above 127, which juce::String takes correctly only through
    // CharPointer_UTF8.
    g.drawText ("Latency " + juce::String (samples) + juce::String (juce::CharPointer_UTF8 (" smp  \xc2\xb7  ")) +
                    juce::String (ms, 2) + " ms" + (samples > 0 ? "  (PDC)" : "  (zero)"),
                area.removeFromTop (16.0f), juce::Justification::centredLeft, false);
    area.removeFromTop (6.0f);

    const auto drawRow = [&g] (juce::Rectangle<float> row, const juce::String& name, float value, juce::Colour fill,
                               juce::Colour textColour, bool bold)
    {
        g.setFont (juce::Font (11.0f, bold ? juce::Font::bold : juce::Font::plain));
        g.setColour (textColour);
        g.drawText (name, row.withWidth (60.0f), juce::Justification::centredLeft, false);
        g.drawText (juce::String (value, 1) + "%", row.withTrimmedLeft (row.getWidth() - 44.0f),
                    juce::Justification::centredRight, false);

        // The bar gets what the name and the value leave, less 4 px on each side: 208 - 60 - 44 -
        // 8 = 96 px at the panel's width.
        const auto track = juce::Rectangle<float> (row.getX() + 64.0f, row.getCentreY() - 3.0f,
                                                   juce::jmax (0.0f, row.getWidth() - 60.0f - 44.0f - 8.0f), 6.0f);
        g.setColour (juce::Colour (0x33ffffff));
        g.fillRoundedRectangle (track, 3.0f);
        g.setColour (fill);
        // A load above 100 fills the track and no more; the number beside it still shows the real
        // value.
        g.fillRoundedRectangle (track.withWidth (track.getWidth() * juce::jlimit (0.0f, 1.0f, value / 100.0f)), 3.0f);
    };

    for (size_t i = 0; i < stages.size(); ++i)
    {
        // stageLoads may be shorter than the stage list, or still empty; such rows show 0.
        const auto value = b != nullptr && i < b->stageLoads.size() ? b->stageLoads[i] : 0.0f;
        drawRow (area.removeFromTop (20.0f), stages[i].name, value, stages[i].colour, colour, false);
    }

    area.removeFromTop (4.0f);
    drawRow (area.removeFromTop (juce::jmin (22.0f, area.getHeight())), "Total", total, juce::Colour (0xffd0d0d8),
             colour, true);
}
} // namespace marrowind::appkit
