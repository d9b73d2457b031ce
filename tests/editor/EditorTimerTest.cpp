// The editor's timer driven tick by tick: meters, dimming, and the refreshes after state loads and undo.
#include "EditorFixture.h"

#include "plugin/BuiltInResources.h"
#include "support/ImageProbe.h"

#include <algorithm>

namespace
{
using editortest::EditorFixture;
using testsupport::samePixels;

class EditorTimer : public EditorFixture
{
};

// 25 blocks of 64 samples at 48 kHz fall in one 30 Hz tick; a sample of value `click` sits in block `clickBlock`.
void playOneTick (KestruneAudioProcessor& p, int clickBlock, float click)
{
    juce::AudioBuffer<float> block (2, 64);
    juce::MidiBuffer midi;
    for (int b = 0; b < 25; ++b)
    {
        block.clear();
        if (b == clickBlock)
            block.setSample (0, 17, click);
        p.processBlock (block, midi);
    }
}

TEST_F (EditorTimer, MeterJumpsUpFollowsDownAndHoldsItsPeakForTwentyFourTicks)
{
    auto& p = makeProcessor();
    p.prepareToPlay (48000.0, 64);
    auto& e = open();
    playOneTick (p, 12, 0.5f);
    tick();
    EXPECT_FLOAT_EQ (e.inputMeter.level, 0.5f);
    EXPECT_FLOAT_EQ (e.inputMeter.peak, 0.5f);
    EXPECT_EQ (e.inputMeter.holdTicks, 0);

    const float levels[] = { 0.375f, 0.28125f, 0.2109375f };
    for (float expected : levels)
    {
        playOneTick (p, -1, 0.0f);
        tick();
        EXPECT_FLOAT_EQ (e.inputMeter.level, expected);
    }
    tick (21);
    EXPECT_EQ (e.inputMeter.holdTicks, 24);
    EXPECT_FLOAT_EQ (e.inputMeter.peak, 0.5f);
    tick();
    EXPECT_FLOAT_EQ (e.inputMeter.peak, 0.5f * 0.92f);
    tick();
    EXPECT_FLOAT_EQ (e.inputMeter.peak, 0.5f * 0.92f * 0.92f);

    // A negative reading counts as silence; the output meter follows its own peak.
    const float outputLevel = e.outputMeter.level;
    processor->chain.outputPeak.store (-1.0f);
    tick();
    EXPECT_FLOAT_EQ (e.outputMeter.level, outputLevel * 0.75f);
    processor->chain.outputPeak.store (1.5f);
    tick();
    EXPECT_FLOAT_EQ (e.outputMeter.peak, 1.5f);
}

// The processor keeps the largest peak of the blocks since the last tick, wherever it fell among them.
TEST_F (EditorTimer, MetersShowAClickInAnyBlockOfTheTick)
{
    auto& p = makeProcessor();
    p.prepareToPlay (48000.0, 64);
    auto& e = open();
    for (const int clickBlock : { 0, 12, 24 })
    {
        playOneTick (p, -1, 0.0f);
        tick (40);
        playOneTick (p, clickBlock, 0.99f);
        tick();
        EXPECT_FLOAT_EQ (e.inputMeter.level, 0.99f) << clickBlock;
        EXPECT_FLOAT_EQ (e.inputMeter.peak, 0.99f) << clickBlock;
        EXPECT_GT (e.outputMeter.peak, 0.0f) << clickBlock;

        // Taken once: the next quiet tick lets the level fall and holds the peak.
        playOneTick (p, -1, 0.0f);
        tick();
        EXPECT_FLOAT_EQ (e.inputMeter.level, 0.99f * 0.75f) << clickBlock;
        EXPECT_FLOAT_EQ (e.inputMeter.peak, 0.99f) << clickBlock;
    }
}

TEST_F (EditorTimer, LoadBadgeShowsLatencyAndTotal)
{
    auto& p = makeProcessor();
    auto& e = open();
    p.setAmpOn (true);
    tick();
    EXPECT_EQ (e.perfBadge.latencySamples, 31);
    EXPECT_FLOAT_EQ (e.perfBadge.latencyMs, 0.0f);
    p.perfMeter.sampleRate = 48000.0;
    p.perfMeter.mean[p.perfMeter.stageCount] = 12.5f;
    tick();
    EXPECT_NEAR (e.perfBadge.latencyMs, 31000.0f / 48000.0f, 1e-4f);
    EXPECT_FLOAT_EQ (e.perfBadge.load, 12.5f);
    EXPECT_TRUE (e.perfBadge.stageLoads.empty());
}

struct DimCase
{
    const char* name;
    bool bypass, two, muteA, muteB, slotIIReady, chorus, delay, reverb;
    bool slotIActive, slotIIActive, mixActive;
};

class EditorDimming : public EditorFixture, public ::testing::WithParamInterface<DimCase>
{
};

TEST_P (EditorDimming, StripsRailAndRowsFollowBypassMutesAndSwitches)
{
    const auto c = GetParam();
    auto& p = makeProcessor();
    p.setAmpOn (true);
    p.setFxOn (true);
    auto& e = open();
    p.setTwoIRs (c.two);
    p.slotReady[1].store (c.slotIIReady);
    setParameter ("bypass", c.bypass ? 1.0f : 0.0f);
    setParameter ("muteA", c.muteA ? 1.0f : 0.0f);
    setParameter ("muteB", c.muteB ? 1.0f : 0.0f);
    setParameter ("chorusOn", c.chorus ? 1.0f : 0.0f);
    setParameter ("delayOn", c.delay ? 1.0f : 0.0f);
    setParameter ("revOn", c.reverb ? 1.0f : 0.0f);
    tick();

    const auto expectState = [] (const juce::Component& comp, bool enabled, float alpha, const char* what)
    {
        EXPECT_EQ (comp.isEnabled(), enabled) << what;
        EXPECT_NEAR (comp.getAlpha(), alpha, 1.0f / 255.0f) << what;
    };
    const bool active[] = { c.slotIActive, c.slotIIActive };
    for (size_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ (e.slots[i].display.isEnabled(), active[i]) << "display " << i;
        expectState (e.slots[i].highPassToggle, active[i], active[i] ? 1.0f : 0.42f, "HPF");
        expectState (e.slots[i].polarityToggle, active[i], active[i] ? 1.0f : 0.42f, "polarity");
    }
    EXPECT_EQ (e.mixSlider.isEnabled(), c.mixActive);
    expectState (e.volumeKnob, ! c.bypass, c.bypass ? 0.42f : 1.0f, "volume");
    expectState (e.tubeDisplay, ! c.bypass, c.bypass ? 0.42f : 1.0f, "tube");

    const float off = 0.42f;
    const float chorusAlpha = c.bypass || ! c.chorus ? off : 1.0f;
    const float delayAlpha = c.bypass || ! c.delay ? off : 1.0f;
    const float reverbAlpha = c.bypass || ! c.reverb ? off : 1.0f;
    expectState (e.fxKnobs[0], ! c.bypass, chorusAlpha, "chorus depth");
    expectState (e.fxLabels[1], ! c.bypass, delayAlpha, "repeats label");
    expectState (e.noteBox, ! c.bypass, delayAlpha, "note box");
    expectState (e.tempoField, ! c.bypass, delayAlpha, "tempo");
    expectState (e.reverbModeBox, ! c.bypass, reverbAlpha, "reverb mode");
    expectState (e.fxKnobs[4], ! c.bypass, reverbAlpha, "decay");
    expectState (e.blockSwitches[0], ! c.bypass, c.bypass ? off : 1.0f, "chorus switch");
    const bool allOff = ! c.chorus && ! c.delay && ! c.reverb;
    expectState (e.fxPositionButtons[1], ! c.bypass, c.bypass || allOff ? off : 1.0f, "POST");
}

INSTANTIATE_TEST_SUITE_P (
    Table, EditorDimming,
    ::testing::Values (
        // name, bypass, two, muteA, muteB, slot II ready, chorus, delay, reverb -> slot I, slot II, mix active
        DimCase{ "AllLive", false, true, false, false, true, true, true, true, true, true, true },
        DimCase{ "Bypass", true, true, false, false, true, true, true, true, false, false, false },
        DimCase{ "OneIrIgnoresMuteA", false, false, true, false, true, true, false, true, true, false, false },
        DimCase{ "MuteAWithTwo", false, true, true, false, true, false, true, false, false, true, false },
        DimCase{ "MuteB", false, true, false, true, true, false, false, false, true, false, false },
        DimCase{ "SlotTwoEmpty", false, true, false, false, false, true, false, false, true, false, false }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (EditorTimer, BypassOffRestoresWhatTheSwitchesCallFor)
{
    auto& p = makeProcessor();
    p.setFxOn (true);
    auto& e = open();
    setParameter ("chorusOn", 0.0f);
    setParameter ("revOn", 1.0f);
    tick();
    setParameter ("bypass", 1.0f);
    tick();
    EXPECT_FALSE (e.fxKnobs[3].isEnabled());
    setParameter ("bypass", 0.0f);
    tick();
    EXPECT_TRUE (e.fxKnobs[3].isEnabled());
    EXPECT_FLOAT_EQ (e.fxKnobs[3].getAlpha(), 1.0f);
    EXPECT_TRUE (e.fxKnobs[0].isEnabled());
    EXPECT_NEAR (e.fxKnobs[0].getAlpha(), 0.42f, 1.0f / 255.0f);
}

TEST_F (EditorTimer, SettingsChangedElsewhereShowOnTheNextTick)
{
    auto& p = makeProcessor();
    p.setAmpOn (false);
    p.setFxOn (false);
    p.setTwoIRs (false);
    auto& e = open();
    p.setAmpOn (true);
    p.setTwoIRs (true);
    setParameter ("fxPos", 1.0f);
    EXPECT_FALSE (e.tubeDisplay.isVisible());
    tick();
    EXPECT_TRUE (e.tubeDisplay.isVisible());
    EXPECT_TRUE (e.powerAmpButton.getToggleState());
    EXPECT_TRUE (e.slots[1].isVisible());
    EXPECT_TRUE (e.mixSlider.isVisible());
    EXPECT_TRUE (e.slots[0].muteButton.isVisible());
    EXPECT_EQ (e.fxPosShown, 1);
    EXPECT_TRUE (e.fxPositionButtons[1].getToggleState());
    EXPECT_FALSE (e.fxPositionButtons[0].isVisible());

    // The tube glow moves only while the amp is on, and stays within its range.
    const float before = e.tubeDisplay.glow;
    tick (30);
    EXPECT_EQ (e.tubeDisplay.phase, 31.0f);
    EXPECT_NE (e.tubeDisplay.glow, before);
    EXPECT_GE (e.tubeDisplay.glow, 0.5f);
    EXPECT_LE (e.tubeDisplay.glow, 1.0f);
}

TEST_F (EditorTimer, StateLoadRefreshesTheStripsAndRows)
{
    auto& p = makeProcessor();
    auto& e = open();
    tick();
    const auto catalogue = kestrune::factoryIrCatalogue();
    ASSERT_GE (catalogue.size(), 2u);

    // A second processor makes the state to load: another IR in slot I, amp and two IRs on.
    juce::MemoryBlock state;
    {
        KestruneAudioProcessor source;
        const auto& other = catalogue.back();
        ASSERT_TRUE (source.loadBuiltInIR (other.data, other.size, true, other.fileName));
        source.setAmpOn (true);
        source.setTwoIRs (true);
        source.getStateInformation (state);
    }
    const auto shownBefore = e.slots[0].nameButton.getButtonText();
    p.setStateInformation (state.getData(), (int)state.getSize());
    EXPECT_EQ (e.slots[0].nameButton.getButtonText(), shownBefore);
    tick();
    EXPECT_NE (e.slots[0].nameButton.getButtonText(), shownBefore);
    EXPECT_TRUE (e.slots[0].nameButton.getButtonText().contains (
        juce::File::createFileWithoutCheckingPath (catalogue.back().fileName).getFileNameWithoutExtension()));
    EXPECT_TRUE (e.tubeDisplay.isVisible());
    EXPECT_TRUE (e.slots[1].isVisible());
    EXPECT_EQ (e.seenStateCounter, p.stateGeneration.load());
}

TEST_F (EditorTimer, UndoOfAnIrChangeShowsTheEarlierIrAfterTheSettleTicks)
{
    auto& p = makeProcessor();
    auto& e = open();
    tick (20);
    const auto first = e.slots[0].nameButton.getButtonText();
    const auto catalogue = kestrune::factoryIrCatalogue();
    const auto& other = catalogue.back();
    ASSERT_TRUE (p.loadBuiltInIR (other.data, other.size, true, other.fileName));
    tick();
    const auto second = e.slots[0].nameButton.getButtonText();
    ASSERT_NE (second, first);

    // Twelve quiet ticks commit the change as one undo step.
    tick (13);
    ASSERT_TRUE (p.history.canUndo());
    p.history.undo();
    EXPECT_EQ (e.slots[0].nameButton.getButtonText(), second);
    tick();
    EXPECT_EQ (e.slots[0].nameButton.getButtonText(), first);
    EXPECT_EQ (e.seenHistoryCounter, p.historyGeneration.load());
}

TEST_F (EditorTimer, DiLoopRowFollowsTheLoopListAndPlayState)
{
    auto& p = makeProcessor (juce::AudioProcessor::wrapperType_Standalone);
    auto& e = open();
    EXPECT_FALSE (e.loopPlayButton.isVisible());
    EXPECT_TRUE (e.loopRowArea.isEmpty());

    const auto loop = home.path().getChildFile ("bass/Fingers.wav");
    p.loopFiles[1].add (loop);
    tick();
    EXPECT_TRUE (e.loopPlayButton.isVisible());
    EXPECT_EQ (e.loopRowArea.getHeight(), 40);
    EXPECT_EQ (e.loopSourceButton.getButtonText(), juce::String::fromUTF8 ("DI loop  \xe2\x96\xbe"));

    p.currentLoopPath = loop.getFullPathName();
    p.loopPlayer.playing.store (true);
    tick();
    EXPECT_EQ (e.loopSourceButton.getButtonText(), juce::String::fromUTF8 ("Bass: Fingers  \xe2\x96\xbe"));
    EXPECT_TRUE (e.loopSourceButton.getToggleState());
    EXPECT_EQ (e.loopPlayButton.getTooltip(), "Stop the DI loop  (space)");
}
} // namespace

namespace
{
// Counts the paints of one widget: JUCE runs a component's effect each time it paints the component.
struct PaintCounter : public juce::ImageEffectFilter
{
    void applyEffect (juce::Image& image, juce::Graphics& g, float, float alpha) override
    {
        ++paints;
        g.setOpacity (alpha);
        g.drawImageAt (image, 0, 0);
    }

    int paints = 0;
};

class EditorRepaints : public EditorFixture
{
protected:
    void watch (KestruneAudioProcessorEditor& e)
    {
        widgets = { &e.inputMeter, &e.outputMeter, &e.perfBadge, &e.slots[0].display };
        for (size_t i = 0; i < widgets.size(); ++i)
            widgets[i]->setComponentEffect (&counters[i]);
    }

    // The editor in a window on screen with its widgets watched; null when they are not all drawn in time.
    KestruneAudioProcessorEditor* openWatchedOnScreen()
    {
        auto& e = open();
        watch (e);
        showInWindow();
        return waitUntilDrawn() ? &e : nullptr;
    }

    // A busy machine can expose the new window late: counting starts once every watched widget has been drawn.
    bool waitUntilDrawn()
    {
        for (int i = 0; i < 1000; ++i)
        {
            if (std::all_of (counters.begin(), counters.end(), [] (const PaintCounter& c) { return c.paints > 0; }))
                return true;
            settle (20);
        }
        return false;
    }

    // Ticks and lets the window paint what the ticks asked for; the paint count of each watched widget.
    std::array<int, 4> paintsOver (int ticks)
    {
        for (auto& c : counters)
            c.paints = 0;
        for (int i = 0; i < ticks; ++i)
        {
            tick();
            settle (40);
        }
        std::array<int, 4> counts{};
        for (size_t i = 0; i < counters.size(); ++i)
            counts[i] = counters[i].paints;
        return counts;
    }

    void TearDown() override
    {
        for (auto* w : widgets)
            w->setComponentEffect (nullptr);
        EditorFixture::TearDown();
    }

    std::array<juce::Component*, 4> widgets{};
    std::array<PaintCounter, 4> counters;
};

using Counts = std::array<int, 4>; // input meter, output meter, load badge, slot I's view

TEST_F (EditorRepaints, UnchangedInputsDrawNothingAndEachChangeDrawsOnlyItsWidget)
{
    auto& p = makeProcessor();
    auto* shown = openWatchedOnScreen();
    ASSERT_NE (shown, nullptr);
    auto& e = *shown;
    settle (200);
    EXPECT_EQ (paintsOver (10), (Counts{ 0, 0, 0, 0 }));

    p.perfMeter.mean[p.perfMeter.stageCount] = 42.0f;
    EXPECT_EQ (paintsOver (1), (Counts{ 0, 0, 1, 0 }));
    EXPECT_EQ (paintsOver (5), (Counts{ 0, 0, 0, 0 }));

    setParameter ("hpfOnA", e.slots[0].display.hpfOn ? 0.0f : 1.0f);
    EXPECT_EQ (paintsOver (1), (Counts{ 0, 0, 0, 1 }));
    EXPECT_EQ (paintsOver (5), (Counts{ 0, 0, 0, 0 }));

    // A level below the scale draws nothing; one on it draws its meter.
    p.chain.inputPeak.store (0.0005f);
    EXPECT_EQ (paintsOver (1)[0], 0);
    p.chain.inputPeak.store (0.5f);
    EXPECT_GE (paintsOver (1)[0], 1);
}

TEST_F (EditorRepaints, LoadBadgeDrawsAgainExactlyWhenItsTextOrColourChanges)
{
    auto& p = makeProcessor();
    auto* shown = openWatchedOnScreen();
    ASSERT_NE (shown, nullptr);
    auto& e = *shown;
    settle (200);

    struct Step
    {
        float load;
        int latency, paints;
    };
    // The text shows the load to a tenth ("42.0%"); the colour turns from grey to amber at 50.
    const Step steps[] = { { 42.0f, 0, 1 },   { 42.04f, 0, 0 },  { 42.06f, 0, 1 }, { 42.14f, 0, 0 },
                           { 42.151f, 0, 1 }, { 42.05f, 0, 1 },  { 42.0f, 0, 0 },  { 42.0f, 64, 1 },
                           { 49.96f, 64, 1 }, { 50.04f, 64, 1 }, { 50.0f, 64, 0 }, { 50.0f, 64, 0 } };
    for (const auto& step : steps)
    {
        p.perfMeter.mean[p.perfMeter.stageCount] = step.load;
        p.reportedLatency.store (step.latency);
        EXPECT_EQ (paintsOver (1)[2], step.paints) << step.load << " " << step.latency;
        EXPECT_EQ (e.shownBadgeText, marrowind::appkit::PerfBadge::badgeText (step.latency, step.load));
    }
}

TEST_F (EditorRepaints, MovingMetersBadgeAndGlowLeaveTheEditorsBackgroundUnpainted)
{
    auto& p = makeProcessor();
    p.setAmpOn (true);
    auto* shown = openWatchedOnScreen();
    ASSERT_NE (shown, nullptr);
    auto& e = *shown;
    // The amp switched on settles into an undo step first, which lights the undo arrow.
    tick (20);
    settle (200);
    ASSERT_TRUE (e.tubeDisplay.isVisible());

    const int before = e.backgroundPaints;
    Counts drawn{};
    for (int i = 0; i < 8; ++i)
    {
        p.chain.inputPeak.store (i % 2 == 0 ? 0.5f : 0.05f);
        p.chain.outputPeak.store (i % 2 == 0 ? 0.05f : 0.5f);
        p.perfMeter.mean[p.perfMeter.stageCount] = 10.0f + (float)i;
        const auto counts = paintsOver (1);
        for (size_t w = 0; w < drawn.size(); ++w)
            drawn[w] += counts[w];
    }
    EXPECT_GE (drawn[0], 8);
    EXPECT_GE (drawn[1], 8);
    EXPECT_GE (drawn[2], 8);
    EXPECT_EQ (e.backgroundPaints, before);
}

TEST_F (EditorRepaints, HiddenEditorDrawsNothingAndItsMetersKeepUp)
{
    auto& p = makeProcessor();
    auto& e = open();
    showInWindow().setVisible (false);
    watch (e);
    settle (200);

    p.chain.inputPeak.store (0.5f);
    p.perfMeter.mean[p.perfMeter.stageCount] = 42.0f;
    setParameter ("hpfOnA", e.slots[0].display.hpfOn ? 0.0f : 1.0f);
    EXPECT_EQ (paintsOver (3), (Counts{ 0, 0, 0, 0 }));
    EXPECT_FLOAT_EQ (e.inputMeter.peak, 0.5f);
    EXPECT_FLOAT_EQ (e.perfBadge.load, 42.0f);
    EXPECT_TRUE (e.slots[0].display.hpfOn == (p.parameters.getRawParameterValue ("hpfOnA")->load() > 0.5f));
    // Nor does it keep the tooltip window, which polls the mouse.
    EXPECT_FALSE (e.tooltipWindow.has_value());

    // Shown again, the window draws from the next tick on, tooltips included.
    window->setVisible (true);
    ASSERT_TRUE (waitUntilDrawn());
    p.chain.inputPeak.store (0.9f);
    EXPECT_GE (paintsOver (1)[0], 1);
    ASSERT_TRUE (e.tooltipWindow.has_value());
    EXPECT_EQ (e.tooltipWindow->getParentComponent(), &e);
}

} // namespace

namespace
{
// The editor drawn with only `region` to repaint, over `under` (what the window held before).
juce::Image repaintOver (juce::Image under, KestruneAudioProcessorEditor& e, const juce::RectangleList<int>& region,
                         float scale)
{
    juce::Graphics g (under);
    g.addTransform (juce::AffineTransform::scale (scale));
    g.reduceClipRegion (region);
    e.paintEntireComponent (g, true);
    return under;
}

using EditorBackdrops = EditorFixture;
} // namespace

TEST_F (EditorBackdrops, TickedWidgetsRepaintOverKeptPicturesOfTheBackgroundUnderThem)
{
    makeProcessor().setAmpOn (true);
    auto& e = open();
    tick();
    ASSERT_TRUE (e.tubeDisplay.isVisible());
    // What a tick repaints: the meters, the tube glow and the load badge (inside the header).
    juce::RectangleList<int> ticked;
    for (juce::Component* c :
         { static_cast<juce::Component*> (&e.inputMeter), static_cast<juce::Component*> (&e.outputMeter),
           static_cast<juce::Component*> (&e.tubeDisplay), static_cast<juce::Component*> (&e.perfBadge) })
        ticked.addWithoutMerging (e.getLocalArea (c, c->getLocalBounds()));
    ASSERT_EQ (ticked.getNumRectangles(), 4);

    for (const float scale : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (scale);
        for (const float bypass : { 0.0f, 1.0f, 0.0f })
        {
            setParameter ("bypass", bypass);
            tick();
            // The reference is painted in full, without the pictures.
            e.backdrops.inUse = false;
            const auto whole = e.createComponentSnapshot (e.getLocalBounds(), true, scale);
            e.backdrops.inUse = true;
            const int renders = e.backdrops.renders, paints = e.backgroundPaints;

            // A different picture underneath shows any pixel the kept pictures leave out.
            const auto over = [&] (const juce::RectangleList<int>& region)
            {
                auto under = whole.createCopy();
                for (const auto& r : region)
                    under.clear (r * (int)scale, juce::Colours::magenta);
                return repaintOver (under, e, region, scale);
            };
            // Each widget alone, the rows of a meter's moving bar, then all four in one pass as a tick's repaints
            // come, twice over the same pictures.
            for (const auto& r : ticked)
                EXPECT_TRUE (samePixels (over (r), whole)) << r.toString();
            for (const int m : { 0, 1 })
            {
                const auto rows = ticked.getRectangle (m).withTrimmedTop (100).withHeight (14);
                EXPECT_TRUE (samePixels (over (rows), whole)) << rows.toString();
            }
            EXPECT_TRUE (samePixels (over (ticked), whole));
            EXPECT_TRUE (samePixels (over (ticked), whole));
            EXPECT_EQ (e.backdrops.renders, renders + 4);
            EXPECT_EQ (e.backgroundPaints, paints);
        }
    }
}

namespace
{
// Counts the shapes drawn through it: strokes, ellipses and rounded boxes all end up as filled paths.
struct CountingContext : public juce::LowLevelGraphicsSoftwareRenderer
{
    using juce::LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;
    void fillPath (const juce::Path& path, const juce::AffineTransform& t) override
    {
        ++paths;
        juce::LowLevelGraphicsSoftwareRenderer::fillPath (path, t);
    }
    int paths = 0;
};
} // namespace

TEST_F (EditorBackdrops, MeterRepaintDrawsNothingOfTheFaderUnderIt)
{
    auto& e = open();
    for (auto [fader, meter] : { std::pair (&e.inputFader, &e.inputMeter), std::pair (&e.outputFader, &e.outputMeter) })
    {
        juce::Image image (juce::Image::ARGB, fader->getWidth(), fader->getHeight(), true);
        const auto draw = [&] (juce::Rectangle<int> area)
        {
            CountingContext context (image);
            juce::Graphics g (context);
            g.reduceClipRegion (area);
            fader->paintEntireComponent (g, true);
            return context.paths;
        };
        const auto rows = fader->getLocalArea (&e, meter->getBounds()).withTrimmedTop (100).withHeight (20);
        EXPECT_EQ (draw (rows), 0);
        // The whole fader still draws its track and thumb.
        EXPECT_GE (draw (fader->getLocalBounds()), 2);
    }
}
