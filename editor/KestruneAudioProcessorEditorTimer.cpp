// The editor's 30 Hz timer and the row refreshes it runs when what the processor holds has changed.
#include "editor/KestruneAudioProcessorEditor.h"

#include "appkit/QueuedWindowEvents.h"
#include "editor/VisibleUpTo.h"

namespace
{
constexpr float dimmedAlpha = 0.42f;
// Ticks between two questions to the window system whether the window is minimised (a round trip each).
constexpr int minimisedCheckTicks = 8;

// Dimming also disables the component. Code that wants a control faded but still usable sets the
// alpha alone, as refreshDimming does for effects that are off.
void setDimmed (juce::Component& c, bool dimmed)
{
    c.setEnabled (! dimmed);
    c.setAlpha (dimmed ? dimmedAlpha : 1.0f);
}
} // namespace

// Each tick compares what the processor holds with what was last shown and refreshes only the
// parts that differ. Locks are merely tried here, so a long state load on another thread does not
// freeze the interface.
void KestruneAudioProcessorEditor::timerCallback()
{
    // The values follow the processor while hidden or minimised; only a showing editor draws them.
    const bool showing = showingThisTick();
    // The tooltip window exists only while the editor shows; the optional's own state records
    // which case was last applied.
    if (showing != tooltipWindow.has_value())
    {
        if (showing)
            tooltipWindow.emplace (this, tooltipDelayMs);
        else
            tooltipWindow.reset();
    }
    for (auto [meter, peak] :
         { std::pair (&inputMeter, &processor.chain.inputPeak), std::pair (&outputMeter, &processor.chain.outputPeak) })
    {
        // Reading the peak also resets it, so each tick sees only the level since the last one.
        // This goes on while hidden, or an old peak would jump out when the editor comes back.
        meter->advance (peak->exchange (0.0f, std::memory_order_relaxed));
        if (showing)
            meter->repaintChanges();
    }

    const auto& perf = processor.perfMeter;
    const int latency = processor.reportedLatency.load();
    // A negative stage count reads as load 0, and the index into the means is capped at 8.
    const float load =
        perf.stageCount >= 0 ? static_cast<float> (perf.mean[juce::jmin ((int)perf.stageCount, 8)]) : 0.0f;
    const bool colourMoved = marrowind::appkit::PerfBadge::colourForLoad (load) !=
                             marrowind::appkit::PerfBadge::colourForLoad (perfBadge.load);
    const double rate = perf.sampleRate.load (std::memory_order_relaxed);
    perfBadge.latencySamples = latency;
    // At 48000 Hz, 480 samples give 10 ms. Until a sample rate is known the latency reads 0 ms
    // instead of dividing by zero.
    perfBadge.latencyMs = rate > 0.0 ? (float)(latency * 1000.0 / rate) : 0.0f;
    perfBadge.load = load;
    perfBadge.stageLoads.clear();
    // The badge draws its text, the load to a tenth, in the colour of the load; it is drawn again only when either
    // changes. The text is made again only when the latency moved or the load left the loads that surely read as
    // the tenth it shows.
    const float tenths = load * 10.0f;
    if (showing && (colourMoved || latency != badgeLatencyShown || ! badgeTenthsShown.contains (tenths)))
    {
        auto text = marrowind::appkit::PerfBadge::badgeText (latency, load);
        if (text != shownBadgeText || colourMoved)
        {
            shownBadgeText = std::move (text);
            perfBadge.repaint();
        }
        badgeLatencyShown = latency;
        // Within 0.49 of a whole tenth every rounding gives that tenth; a load nearer a half tenth keeps no band.
        const float shown = std::round (tenths);
        // A load of 12.34 gives 123.4 tenths, shown as 123, and the text is kept while the load
        // stays from 122.51 up to 123.49 tenths. A load of 12.35 lies half a tenth away, so the
        // range stays empty, contains nothing, and the text is made again next tick.
        badgeTenthsShown = std::abs (tenths - shown) <= 0.49f ? juce::Range<float> (shown - 0.49f, shown + 0.49f)
                                                              : juce::Range<float>();
    }

    for (auto& slot : slots)
        slot.syncControls();
    refreshDimming();

    spectrum.tick (showing);
    spectrumOn = spectrum.isOn();

    const int mixViewCounter = processor.irResponseGeneration.load();
    if (mixViewCounter != shownMixViewCounter)
    {
        shownMixViewCounter = mixViewCounter;
        const auto b = mixSlider.getBounds();
        // Only the slider's surroundings are redrawn: 2 pixels more on each side and 16 above and
        // below, so a slider of 200 by 20 repaints 204 by 52.
        if (b.getWidth() > 0 && b.getHeight() > 0)
            repaint (b.getX() - 2, b.getY() - 16, b.getWidth() + 4, b.getHeight() + 32);
    }

    // The tube type and the topology are packed into one number for the comparison: type 2 with
    // the topology switch on gives 5. Clamping the type to 0 to 3 keeps the eight combinations
    // distinct.
    const int tubeType = juce::jlimit (0, 3, (int)std::round (rawValue ("tubeType")));
    if (processor.ampOn.load() != ampOnShown || tubeType * 2 + (rawOn ("tubeTopo") ? 1 : 0) != tubeSignature)
        refreshPowerAmpButtons();

    if (powerAmpButton.getToggleState())
    {
        tubeDisplay.advanceGlow();
        if (showing)
            tubeDisplay.repaint();
    }

    // These compare with the values the refresh methods store, so a change from the host or a
    // recalled sound reaches the buttons as surely as a click does.
    if (processor.fxOn.load() != fxOnShown || (rawOn ("fxPos") ? 1 : 0) != fxPosShown)
        refreshFxButtons();

    if (processor.twoIRs.load() != twoIRsShown)
        refreshTwoIRs();

    refreshDiLoopButton();

    const double tempo = processor.isStandalone ? processor.standaloneTempo.load() : processor.effectiveTempo.load();
    if (! (tempo == shownTempo))
    {
        shownTempo = tempo;
        tempoField.setValue (tempo, juce::dontSendNotification);
    }

    {
        // A host's state call holds the lock for the length of a load; the next tick settles the history.
        const juce::ScopedTryLock lock (processor.slotLock);
        // The history is settled even while the editor is hidden, since this step does not depend
        // on showing.
        if (lock.isLocked())
            processor.history.settleTick();
    }

    // The first fit waits until the editor is showing, because availableDisplayArea has no display
    // to measure before that. In full screen the fit is skipped, but it still counts as done.
    if (! fitDone && showing)
    {
        fitDone = true;
        if (! fullScreen)
            fitZoomToDisplay();
    }
    takeKeysInStandalone();

    // Kiosk mode can end without the editor's button; the editor then follows and restores its
    // normal window.
    if (fullScreen && juce::Desktop::getInstance().getKioskModeComponent() != getTopLevelComponent())
        setFullScreen (false);

    followChangeCounters();
    refreshHeader();

    // Last: an event handled here may close or delete this editor.
    marrowind::appkit::dispatchQueuedWindowEvents();
}

// Tells whether this tick should draw. Asking for the minimised state is costly, so the last
// answer is reused and renewed on every eighth tick, about four times a second, or at once when
// the editor comes back into view.
bool KestruneAudioProcessorEditor::showingThisTick()
{
    auto* peer = visibleUpTo (*this) ? getPeer() : nullptr;
    if (peer == nullptr)
    {
        // Clearing this makes the next visible tick ask the window system at once instead of
        // trusting an old answer.
        inView = false;
        return false;
    }
    // Back in view, or painted while taken for minimised (the window came back): ask at once.
    if (! inView || ++ticksSinceMinimisedCheck >= minimisedCheckTicks)
    {
        seenMinimised = peer->isMinimised();
        ticksSinceMinimisedCheck = 0;
    }
    inView = true;
    return ! seenMinimised;
}

void KestruneAudioProcessorEditor::followChangeCounters()
{
    // Reports a change once: it stores the value it compared, not a second reading, so a count
    // that rises in between is caught next time.
    const auto taken = [] (const std::atomic<int>& counter, int& seen)
    {
        const int now = counter.load();
        if (now == seen)
            return false;
        seen = now;
        return true;
    };

    // The counter is taken first, so it is marked as seen even when the stale flag alone would
    // have asked for the refresh.
    if (taken (processor.historyStateGeneration, seenHistoryStateCounter) || historyButtonsStale)
        refreshHistoryButtons();
    if (processor.stateGeneration.load() != seenStateCounter)
    {
        // A host's state restore holds the lock for the length of a load; the lists follow on a later tick.
        const juce::ScopedTryLock lock (processor.slotLock);
        // The lock is tested before the counter is taken. In the other order a failed try would
        // mark the change as seen and the lists would never follow it.
        if (lock.isLocked() && taken (processor.stateGeneration, seenStateCounter))
        {
            // Both lists are rebuilt before either slot is refreshed, so each slot picks its entry
            // from a current list.
            for (auto& slot : slots)
                slot.rebuildIRList();
            for (auto& slot : slots)
                slot.refreshFromSlot();
        }
    }
    if (taken (processor.historyGeneration, seenHistoryCounter))
    {
        refreshHistoryButtons();
        for (auto& slot : slots)
            slot.refreshFromSlot();
    }
    if (taken (processor.irGeneration, seenIrCounter))
    {
        for (auto& slot : slots)
            slot.refreshFromSlot();
        for (auto& slot : slots)
            slot.syncControls();
    }
}

// The shown values are stored first, so the timer sees no difference on its next tick. Setting the
// toggles without notification keeps this from acting like a click and writing back to the
// processor.
void KestruneAudioProcessorEditor::refreshPowerAmpButtons()
{
    const bool on = processor.ampOn.load();
    const int type = juce::jlimit (0, 3, (int)std::round (rawValue ("tubeType")));
    const bool singleEnded = rawOn ("tubeTopo");
    ampOnShown = on;
    tubeSignature = type * 2 + (singleEnded ? 1 : 0);

    powerAmpButton.setToggleState (on, juce::dontSendNotification);
    for (int k = 0; k < 4; ++k)
        tubeButtons[(size_t)k].setToggleState (k == type, juce::dontSendNotification);
    classButtons[0].setToggleState (! singleEnded, juce::dontSendNotification);
    classButtons[1].setToggleState (singleEnded, juce::dontSendNotification);
    tubeDisplay.on = on;

    const bool visible = powerAmpButton.getToggleState();
    for (auto* c : powerAmpRowControls())
        c->setVisible (visible);
    // Rows that appear or vanish change the room left for the others, so the layout is run after
    // the visibility is set.
    resized();
    repaint();
}

// Follows the same pattern for the effects row: remember, set the buttons silently, show or hide
// the row, then lay out again.
void KestruneAudioProcessorEditor::refreshFxButtons()
{
    fxOnShown = processor.fxOn.load();
    fxPosShown = rawOn ("fxPos") ? 1 : 0;
    fxButton.setToggleState (fxOnShown, juce::dontSendNotification);
    fxPositionButtons[0].setToggleState (fxPosShown == 0, juce::dontSendNotification);
    fxPositionButtons[1].setToggleState (fxPosShown == 1, juce::dontSendNotification);

    const bool visible = fxButton.getToggleState();
    for (auto* c : effectRowControls())
        c->setVisible (visible);
    resized();
    repaint();
}

// With a single IR the second slot, the mix slider and the first slot's mute and polarity controls
// are hidden, as they matter only between two IRs.
void KestruneAudioProcessorEditor::refreshTwoIRs()
{
    twoIRsShown = processor.twoIRs.load();
    splitButton.setToggleState (twoIRsShown, juce::dontSendNotification);
    slots[1].setVisible (twoIRsShown);

    auto& first = slots[0];
    bool relayFirst = false;
    for (juce::Component* c :
         { static_cast<juce::Component*> (&first.muteButton), static_cast<juce::Component*> (&first.polarityToggle) })
        if (c->isVisible() != twoIRsShown)
        {
            // The first slot is laid out again only if one of its controls really changed
            // visibility.
            c->setVisible (twoIRsShown);
            relayFirst = true;
        }
    if (relayFirst)
        first.resized();

    mixSlider.setVisible (twoIRsShown);
    mixLabel.setVisible (twoIRsShown);
    resized();
    repaint();
}

void KestruneAudioProcessorEditor::refreshDiLoopButton()
{
    const bool available = ! processor.loopFiles[0].isEmpty() || ! processor.loopFiles[1].isEmpty();
    const bool playing = processor.loopPlayer.playing.load();
    // The signature joins all that the buttons show: with loops available and one playing it is
    // "11" followed by the path. An unchanged signature ends the method, which makes it cheap
    // enough to call on each tick.
    const auto signature = juce::String ((int)available) + juce::String ((int)playing) + processor.currentLoopPath;
    if (signature == loopSignature)
        return;

    loopSignature = signature;
    loopPlayButton.setVisible (available);
    loopSourceButton.setVisible (available);
    // The row is laid out again only when it appears or vanishes, not when the loop merely starts
    // or stops.
    if (available != loopRowShown)
    {
        resized();
        repaint();
    }
    if (! available)
        return;

    juce::Path shape;
    if (playing)
        shape.addRectangle (0.0f, 0.0f, 10.0f, 10.0f);
    else
        shape.addTriangle (0.0f, 0.0f, 0.0f, 12.0f, 10.4f, 6.0f);
    loopPlayButton.setShape (shape, false, true, false);
    loopPlayButton.setBorderSize (juce::BorderSize<int> (7));
    loopPlayButton.setTooltip (juce::String (playing ? "Stop the DI loop" : "Play a DI loop in place of the input") +
                               "  (space)");

    juce::String text = "DI loop";
    if (processor.currentLoopPath.isNotEmpty())
    {
        const juce::File file (processor.currentLoopPath);
        // A path found in the second list reads "Bass"; every other path reads "Guitar", even one
        // in neither list.
        text = (processor.loopFiles[1].contains (file) ? "Bass" : "Guitar") + juce::String (": ") +
               file.getFileNameWithoutExtension();
    }
    loopSourceButton.setButtonText (text + juce::String::fromUTF8 ("  \xe2\x96\xbe"));
    loopSourceButton.setToggleState (playing, juce::dontSendNotification);
}

void KestruneAudioProcessorEditor::refreshDimming()
{
    const bool bypass = rawOn ("bypass");
    const bool two = processor.twoIRs.load();
    // Mute A counts only with two IRs, because its button is hidden with one; a mute left on there
    // must not dim the only slot.
    const bool muteA = two && rawOn ("muteA");
    const bool muteB = rawOn ("muteB");
    const bool slotII = processor.slotReady[1].load() && two;

    // With two IRs, the second one ready and only mute B on, the first slot is active and the
    // second is dimmed. The mix is then inactive too, since it needs both slots to be heard.
    const std::array<bool, 2> active{ ! bypass && ! muteA, ! bypass && slotII && ! muteB };
    for (size_t i = 0; i < 2; ++i)
    {
        if (active[i] == slotActive[i])
            continue;
        slotActive[i] = active[i];
        auto& slot = slots[i];
        slot.display.setEnabled (active[i]);
        for (juce::Component* c : { &slot.highPassToggle, &slot.lowPassToggle, &slot.trimToggle, &slot.polarityToggle })
            setDimmed (*c, ! active[i]);
    }

    const bool mix = ! (bypass || muteA) && slotII && ! muteB;
    if (mix != mixActive)
    {
        mixActive = mix;
        mixSlider.setEnabled (mix);
        repaint (mixRowArea);
    }

    if (bypass != bypassDimmed)
    {
        bypassDimmed = bypass;
        for (auto* c : powerAmpRowControls())
            setDimmed (*c, bypass);
        repaint (powerAmpRowArea);
    }

    const bool chorus = rawOn ("chorusOn"), delay = rawOn ("delayOn"), reverb = rawOn ("revOn");
    // Each switch has its own bit, so one comparison covers all four: delay and chorus on without
    // bypass give 3, and bypass adds 8.
    const int state = (bypass ? 8 : 0) + (reverb ? 4 : 0) + (delay ? 2 : 0) + (chorus ? 1 : 0);
    if (state == fxDimState)
        return;
    fxDimState = state;
    // Every control is first set to full or dimmed by bypass, which also undoes old fades; the
    // single effects are then faded on top. Under bypass that second pass is left out, as the row
    // is dimmed already.
    for (auto* c : effectRowControls())
        setDimmed (*c, bypass);
    if (! bypass)
    {
        // An effect that is off fades its controls without disabling them, so they can be set
        // before it is switched on.
        const auto fade = [] (juce::Component& c) { c.setAlpha (dimmedAlpha); };
        if (! chorus)
            fade (fxLabels[0]), fade (fxKnobs[0]);
        if (! delay)
            fade (fxLabels[1]), fade (fxKnobs[1]), fade (fxLabels[2]), fade (fxKnobs[2]), fade (noteBox),
                fade (tempoField);
        if (! reverb)
            fade (fxLabels[3]), fade (fxKnobs[3]), fade (fxLabels[4]), fade (fxKnobs[4]), fade (reverbModeBox);
        // The position buttons serve the three effects together, so they fade only when all three
        // are off.
        if (! chorus && ! delay && ! reverb)
            fade (fxPositionButtons[0]), fade (fxPositionButtons[1]);
    }
    repaint (fxRowArea);
}
