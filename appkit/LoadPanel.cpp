// The DSP report: rows, graph, buttons and the plain-text copy.
#include "appkit/LoadPanel.h"

#include "appkit/Clipboard.h"

#include "appkit/chrome/ChromeTypeface.h"
#include "appkit/chrome/DrawTracked.h"

#include <cmath>
#include <cstdio>

namespace marrowind::appkit
{
namespace
{
// Shows a load source's figures as a history graph, a row for each stage, a total and an overrun
// count. Each paint reads the source afresh, and a 15 Hz timer runs for as long as the panel
// lives. Painting and mouse handling take their rectangles from the same layout, so the buttons
// react where they are drawn. The copy button puts the figures on the clipboard as plain text and
// starts a countdown that tick runs down while the label says so.
juce::Font numberFont()
{
    if (auto face = chrome::numberTypeface())
        return chrome::fontWithTypeface (face, 13.0f);

    return juce::Font (13.0f);
}

// The format must take one string and two doubles, in that order. Text beyond 255 bytes is cut
// off, and a padded name column counts bytes, not characters.
juce::String line (const char* format, const juce::String& name, double a, double b)
{
    char buffer[256];
    std::snprintf (buffer, sizeof (buffer), format, name.toRawUTF8(), a, b);
    return juce::String::fromUTF8 (buffer);
}
} // namespace

LoadPanel::LoadPanel (std::shared_ptr<LoadSource> source, Config c) : meter (std::move (source)), config (std::move (c))
{
    // The source must not be null, as it is used here untested. Five stages give 24 * 5 + 192 =
    // 312, for which layoutFor puts the top of the buttons at 280.
    setSize (340, 24 * meter->stageCount() + 192);
    startTimerHz (15);
}

LoadPanel::~LoadPanel()
{
    // Ends the callbacks before the members they use are destroyed.
    stopTimer();
}

LoadPanel::Layout LoadPanel::layoutFor (int width, int height, int stageCount)
{
    Layout l;
    const auto cw = (float)juce::jmax (width - 24, 0);
    l.heading = { 12.0f, 6.0f, cw, 24.0f };
    l.graph = { 12.0f, 30.0f, cw, 70.0f };
    l.rowsTop = 108.0f;
    // One row more than there are stages, for the total.
    const auto rowsEnd = l.rowsTop + l.rowHeight * (float)(stageCount + 1);
    // The overrun line takes what is left below the rows, up to 26, and shrinks to nothing when
    // they reach the bottom.
    l.overruns = { 12.0f, rowsEnd, cw, juce::jlimit (0.0f, 26.0f, (float)height - rowsEnd) };
    const auto bw = juce::jmin (90.0f, cw);
    const auto by = (float)height - 6.0f - 26.0f;
    l.resetButton = { 12.0f, by, bw, 26.0f };
    // Aligned to the right edge of the content: at width 340 it starts at 12 + 316 - 90 = 238 and
    // ends at 328.
    l.copyButton = { 12.0f + cw - bw, by, bw, 26.0f };
    return l;
}

juce::String LoadPanel::reportText (const LoadSource& m, const Config& c)
{
    juce::String out;
    out << c.productName << " DSP report  |  " << juce::String (m.sampleRate() / 1000.0, 1) << " kHz  |  block "
        << juce::String (m.blockSize()) << "\n";

    char header[64];
    std::snprintf (header, sizeof (header), "%-10s %8s %8s\n", "STAGE", "MEAN", "WORST");
    out << header;

    const auto n = m.stageCount();

    // The loop includes n itself, so the source must answer index stageCount with the total. A
    // stage without a configured label gets an empty name.
    for (int i = 0; i <= n; ++i)
    {
        const auto name = i == n ? c.totalLabel : (i < c.stages.size() ? c.stages[i] : juce::String());
        out << line ("%-10s %7.1f%% %7.0f%%", name, m.mean (i), m.worst (i)) << "\n";
    }

    out << "OVERRUNS " << juce::String (m.overruns()) << "\n";
    return out;
}

void LoadPanel::paint (juce::Graphics& g)
{
    const auto n = meter->stageCount();
    const auto l = layout();

    g.setColour (config.text);
    chrome::drawTracked (g, config.title, l.heading, chrome::chromeFont (13.0f), 0.12f,
                         juce::Justification::centredLeft);
    g.setColour (config.textDim);
    chrome::drawTracked (g, config.columnsLabel, l.heading, chrome::chromeFont (11.0f), 0.1f,
                         juce::Justification::centredRight);

    const auto graph = l.graph;
    g.setColour (config.graphBackground);
    g.fillRoundedRectangle (graph, 3.0f);
    g.setColour (config.line);
    // Marks 100 percent: the graph's full height stands for 150, and 100 / 150 is two thirds. It
    // has to change together with the divisor used for the bars.
    g.fillRect (graph.getX(), graph.getBottom() - graph.getHeight() * 2.0f / 3.0f, graph.getWidth(), 1.0f);

    const auto length = meter->historyLength();

    if (length > 0)
    {
        const auto barWidth = juce::jmax (1.0f, graph.getWidth() / (float)length);

        for (int i = 0; i < length; ++i)
        {
            // Walks the ring from the entry after historyPos round to historyPos itself, which is
            // drawn rightmost. With length 4 and position 2 the order is 3, 0, 1, 2.
            const auto value = meter->history ((meter->historyPos() + 1 + i) % length);

            // Written as a negation so that NaN is skipped too, since comparisons with it are
            // false.
            if (! (value > 0.01f))
                continue;

            // A value of 120 fills 0.8 of the height, 56 of 70, in the warning colour; from 150
            // upwards the bar stays full.
            const auto h = graph.getHeight() * juce::jlimit (0.0f, 1.0f, value / 150.0f);
            g.setColour (value > 100.0f ? config.warning : config.accent.withAlpha (0.75f));
            g.fillRect (graph.getX() + barWidth * (float)i, graph.getBottom() - h, barWidth, h);
        }
    }

    const auto names = chrome::chromeFont (11.0f);
    const auto numbers = numberFont();

    for (int i = 0; i <= n; ++i)
    {
        const bool total = i == n;
        const juce::Rectangle<float> row{ 12.0f, l.rowsTop + l.rowHeight * (float)i, l.heading.getWidth(),
                                          l.rowHeight };
        const auto name = total ? config.totalLabel : (i < config.stages.size() ? config.stages[i] : juce::String());
        const auto mean = meter->mean (i);
        const auto worst = meter->worst (i);

        g.setColour (total ? config.text : config.textDim);
        chrome::drawTracked (g, name, row.withWidth (92.0f), names, 0.1f, juce::Justification::centredLeft);

        // The number columns are cut from the right, worst first. Of a 316-wide row, 316 - 92 - 56
        // - 52 - 12 = 104 remains for the bar, with 6 on either side.
        auto rest = row.withTrimmedLeft (92.0f);
        const auto worstBox = rest.removeFromRight (52.0f);
        const auto meanBox = rest.removeFromRight (56.0f);

        g.setFont (numbers);
        g.setColour (worst > 100.0f ? config.warning : config.textFaint);
        // Clamped before rounding, because llround has no defined result for values outside the
        // integer's range.
        g.drawText (juce::String ((juce::int64)std::llround (juce::jlimit (-1.0e12f, 1.0e12f, worst))) + " %", worstBox,
                    juce::Justification::centredRight, true);
        // The mean warns above 50, the worst value only above 100.
        g.setColour (mean > 50.0f ? config.warning : total ? config.text : config.textDim);
        g.drawText (juce::String (mean, 1) + " %", meanBox, juce::Justification::centredRight, true);

        const auto barWidth = row.getWidth() - 92.0f - 56.0f - 52.0f - 12.0f;
        const juce::Rectangle<float> bar{ row.getX() + 92.0f + 6.0f, row.getY() + 8.0f, juce::jmax (0.0f, barWidth),
                                          juce::jmax (0.0f, row.getHeight() - 16.0f) };
        g.setColour (config.barTrack);
        g.fillRoundedRectangle (bar, 2.0f);
        g.setColour (total ? config.accent : config.stageBar.withAlpha (0.8f));
        g.fillRoundedRectangle (bar.withWidth (bar.getWidth() * juce::jlimit (0.0f, 1.0f, mean / 100.0f)), 2.0f);
    }

    const auto overruns = meter->overruns();
    g.setFont (numbers);
    g.setColour (overruns > 0 ? config.warning : config.textDim);
    g.drawText ("Overruns " + juce::String (overruns), l.overruns, juce::Justification::centredLeft, false);

    for (const auto& [area, label] : { std::pair{ l.resetButton, juce::String ("RESET") },
                                       std::pair{ l.copyButton, juce::String (copiedTicks > 0 ? "COPIED" : "COPY") } })
    {
        const auto face = area.reduced (1.0f);
        g.setColour (config.buttonFill);
        g.fillRoundedRectangle (face, 4.0f);
        g.setColour (config.line);
        g.drawRoundedRectangle (face, 4.0f, 1.0f);
        g.setColour (config.text);
        chrome::drawTracked (g, label, area, names, 0.1f, juce::Justification::centred);
    }
}

void LoadPanel::mouseDown (const juce::MouseEvent& e)
{
    const auto l = layout();
    const auto p = e.position;

    if (l.resetButton.contains (p))
    {
        meter->resetPeaks();
    }
    else if (l.copyButton.contains (p))
    {
        copyTextToClipboard (reportText (*meter, config));
        copiedTicks = copiedTicksAfterCopy;
    }

    // Shows the result of the click at once instead of at the next tick.
    repaint();
}

void LoadPanel::tick()
{
    // Stops at zero, where paint returns to the normal copy label.
    if (copiedTicks > 0)
        --copiedTicks;

    repaint();
}
} // namespace marrowind::appkit
