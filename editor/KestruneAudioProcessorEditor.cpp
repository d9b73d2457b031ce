// The editor's construction and destruction, the standalone window title and the common slider set-up.
#include "editor/KestruneAudioProcessorEditor.h"

#include "appkit/Translations.h"
#include "editor/FallbackFonts.h"

namespace
{
// Builds the editor's controls, ties them to the processor's parameters through attachments or
// click handlers, and shuts its activity down again on destruction. The constructor runs the build
// functions in turn, then takes the processor's counters, starts the timer and sizes the window.
// The row builders share helpers for knobs and choice buttons and leave the controls of the
// optional rows hidden. The tables below are parallel arrays read by index, so an entry's id,
// caption, colour and tip must keep the same position in each of them.
constexpr juce::uint32 glyphGrey = 0xffc0c0c8;
constexpr juce::uint32 textLight = 0xffd8d8d8;
constexpr juce::uint32 amber = 0xffffbb33;
constexpr juce::uint32 chorusColour = 0xff4dd0e1;
constexpr juce::uint32 delayColour = 0xff62d2a2;
constexpr juce::uint32 reverbColour = 0xfff06292;
// Slot numbers in the product header. The full screen slot is filled only in the standalone app,
// by placeFullScreenButton.
constexpr int headerSlotStamp = 0, headerSlotFullScreen = 2, headerSlotSettings = 3;
constexpr int iconSlotWidth = 30;

// The order must match the knobs array in buildPowerAmpRow, which pairs slider, parameter, tip and
// caption by index.
const char* const powerAmpIds[] = { "tight", "tubeDepth", "presence", "tubeDrive" };
const char* const powerAmpCaptions[] = { "TIGHT", "DEPTH", "PRESENCE", "VOLUME" };
const char* const powerAmpTips[] = { "Tight \xe2\x80\x94 the lows cut before the power tubes (0 = off)",
                                     "Depth \xe2\x80\x94 the lows inside the amp",
                                     "Presence \xe2\x80\x94 the highs inside the amp",
                                     "Volume \xe2\x80\x94 how hard the power tubes are driven" };

const char* const blockIds[] = { "chorusOn", "delayOn", "revOn" };
const char* const blockNames[] = { "CHORUS", "DELAY", "REVERB" };
const juce::uint32 blockColours[] = { chorusColour, delayColour, reverbColour };
const char* const blockTips[] = {
    "Chorus (click the name: on / off): the chorus of our bass amps \xe2\x80\x94 a slow swinging copy of the sound, "
    "its "
    "lows kept dry and centred",
    "Delay (click the name: on / off): the tape delay of our amps \xe2\x80\x94 its repeats darken as they go, the time "
    "a "
    "note at the song's tempo",
    "Reverb (click the name: on / off): the reverb of our reverb plug-in \xe2\x80\x94 its Plate, Hall, Ambience and "
    "Room, Modulated and Spring"
};

// Positions matter beyond this table: buildEffectRow takes fxKnobs[4] as the decay knob, and
// effectRowControls picks knobs and labels by these numbers.
const char* const fxKnobIds[] = { "chorusDepth", "delayRepeats", "delayMix", "revMix", "revDecay" };
const char* const fxCaptions[] = { "DEPTH", "REPEATS", "MIX", "MIX", "DECAY" };
const juce::uint32 fxKnobColours[] = { chorusColour, delayColour, delayColour, reverbColour, reverbColour };
const char* const fxKnobTips[] = {
    "Depth \xe2\x80\x94 how far the copy swings and how loud it is, in per cent",
    "Repeats \xe2\x80\x94 how much of each echo comes round again, in per cent",
    "Mix \xe2\x80\x94 how loud the repeats are, in per cent (the dry stays as it is)",
    "Mix \xe2\x80\x94 how much reverb, in per cent: the reverb plug-in's Mix",
    "Decay \xe2\x80\x94 how long the tail rings, in seconds. Each mode keeps its own; a double-click or an Alt click "
    "sets the mode's default"
};

// The combo box attachment links an item to the "delayTime" parameter by its position in the list,
// so the number and order of these names must follow that parameter's values.
const char* const noteNames[] = { "1/1",  "1/2.", "1/2",  "1/2T",  "1/4.", "1/4",  "1/4T",
                                  "1/8.", "1/8",  "1/8T", "1/16.", "1/16", "1/16T" };

// A plain juce::String made from a char pointer expects ASCII; texts with the dash bytes
// \xe2\x80\x94 have to be read as UTF-8 to show correctly.
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// Null when the processor has no preferences object, so callers must check the result before
// reading from it.
juce::PropertiesFile* settingsOf (KestruneAudioProcessor& p)
{
    return p.preferences != nullptr ? p.preferences->getUserSettings() : nullptr;
}
} // namespace

// The spectrum view gets pointers to the displays inside the two slots, which are members of this
// editor. Later steps rely on earlier ones: the builders create the controls, the refreshes set
// their state, and only then does the timer start.
KestruneAudioProcessorEditor::KestruneAudioProcessorEditor (KestruneAudioProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p), slots{ SlotComponent (p, 0), SlotComponent (p, 1) },
      versionStamp (p.updateChecker, kestrune::pluginFormatName (p)),
      fullScreenButton (marrowind::appkit::IconButton::Icon::FullScreen),
      leaveFullScreenButton (marrowind::appkit::IconButton::Icon::ExitFullScreen), powerAmpButton ("Power amp", "POW"),
      fxButton ("FX", "FX"), splitButton ("Two IRs", "2IR"),
      perfBadge (marrowind::appkit::PerfBadge::Config{ {},
                                                       "DSP load",
                                                       utf8 ("DSP latency & load \xe2\x80\x94 click for the "
                                                             "per-stage breakdown"),
                                                       juce::Colour (0xffd8d8d8) }),
      loopPlayButton ("Play loop", juce::Colour (0xffb8b8c0), juce::Colour (0xffe6e6ea), juce::Colours::white),
      versionBadge (p.updateChecker, kestrune::about::badgeConfig(), kestrune::pluginFormatName (p)),
      spectrum (p, { &slots[0].display, &slots[1].display }), presetStore (p)
{
    // Comes before buildHeader, which measures the version stamp's text to size its slot.
    kestrune::loadFallbackFonts();
    tooltipWindow.emplace (this, tooltipDelayMs);
    buildHeader();

    // The "bypass" attachment, the toolbar run and the hidden badge.
    bypassAttachment = std::make_unique<ButtonAttachment> (processor.parameters, "bypass", bypassButton);
    header.setToolbar (&perfBadge, &powerAmpButton, &fxButton, &splitButton, &bypassButton);
    addAndMakeVisible (header);
    addChildComponent (versionBadge);
    perfBadge.setTooltip ("DSP load: click for the stages, the worst block and the last 12 seconds");
    perfBadge.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // The backdrops keep only a pointer to the child, so whatever is added here must live as long
    // as they do.
    backdrops.add (perfBadge);

    // Runs only while there is no fingerprint text, so opening the editor again does not repeat it
    // once the text is there.
    if (processor.soundFingerprintText.isEmpty())
        processor.noteSoundChanged();

    setWantsKeyboardFocus (true);
    spectrumOn = spectrum.isOn();
    // The destructor takes this flag back; the processor lives on after the editor and would
    // otherwise still count it as open.
    processor.editorOpen.store (true);
    processor.displayDirty.store (true);

    for (auto& slot : slots)
    {
        slot.display.floorDb = -60.0f;
        slot.display.repaint();
    }
    refreshHistoryButtons();
    for (auto& slot : slots)
    {
        // Both slots rebuild their lists before either is refreshed, so no slot is refreshed while
        // the other still holds an old list.
        slot.onListsChanged = [this]
        {
            for (auto& s : slots)
                s.rebuildIRList();
            for (auto& s : slots)
                s.refreshFromSlot();
        };
        slot.onSlotBFilled = [this]
        {
            // The host call takes a normalised value: 0.5 is the middle of the range, not 0.5 on
            // the mix slider's scale of 0 to 100. Going through the parameter also tells the host
            // and moves the attached slider.
            if (auto* mix = processor.parameters.getParameter ("mixAB"))
                mix->setValueNotifyingHost (0.5f);
        };
        addAndMakeVisible (slot);
    }

    buildFadersAndMix();
    buildPowerAmpRow();
    buildEffectRow();
    buildLoopRow();
    backdrops.add (inputMeter);
    backdrops.add (outputMeter);
    backdrops.add (tubeDisplay);

    refreshDiLoopButton();
    refreshAfterSoundChange (true);

    bindCommands();
    bindSnapshotCallbacks();
    bindPanelCallbacks();
    wrapSliderGestures();

    // The present counts are taken as already seen, after the refresh above and before the first
    // timer tick, so only later changes make the processor's counters differ from these.
    seenIrCounter = processor.irGeneration.load();
    seenHistoryCounter = processor.historyGeneration.load();
    seenStateCounter = processor.stateGeneration.load();
    startTimerHz (30);

    auto* settings = settingsOf (processor);
    // Without a settings file windowLow is false, and the zoom further down falls back to 100.
    windowLow = settings != nullptr && settings->getBoolValue ("windowLow", false);
    // A change of size calls resized() at once, so this has to wait until the builders have
    // created and added the controls.
    setSize (WindowGeometry::baseWidth, geometry().baseHeight);

    refreshTwoIRs();
    refreshPowerAmpButtons();
    refreshFxButtons();

    const int storedZoom = settings != nullptr ? settings->getIntValue ("zoom", 100) : 100;
    // The step is a percentage and the zoom fields hold a factor: 150 becomes 1.5. Dividing by
    // 100.0 rather than 100 keeps the fraction.
    chosenZoom = effectiveZoom = WindowGeometry::nearestZoomStep (storedZoom) / 100.0;
    applyScale();
}

// The body runs while the members still exist. The timer stops first, so no tick can arrive during
// the rest, and what the editor switched on in the longer-lived processor is switched off.
KestruneAudioProcessorEditor::~KestruneAudioProcessorEditor()
{
    stopTimer();
    endOpenGestures();
    closePopups();
    // The loop's play button goes away with the window, so a loop still playing in place of the
    // input is ended here.
    processor.loopPlayer.stopAndRewind();
    processor.chain.spectrumEnabled.store (false);
    processor.editorOpen.store (false);
    // The component holds only a pointer to the look-and-feel and must let go of it before that
    // object is destroyed.
    setLookAndFeel (nullptr);
}

// The editor's look-and-feel is set before anything else, so the parts added later inherit it. The
// header's menus have a look of their own and are given the editor's five menu colours explicitly.
void KestruneAudioProcessorEditor::buildHeader()
{
    setLookAndFeel (&lookAndFeel);
    auto& chrome = header.getProductHeader();
    marrowind::appkit::chrome::applyMenuColours (
        chrome.getMenuLook(), { lookAndFeel.findColour (juce::PopupMenu::backgroundColourId),
                                lookAndFeel.findColour (juce::PopupMenu::textColourId),
                                lookAndFeel.findColour (juce::PopupMenu::headerTextColourId),
                                lookAndFeel.findColour (juce::PopupMenu::highlightedBackgroundColourId),
                                lookAndFeel.findColour (juce::PopupMenu::highlightedTextColourId) });

    settingsButton.setTooltip ("Settings");
    settingsButton.glyphColour = juce::Colour (glyphGrey);
    settingsButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);

    const auto& theme = chrome.getTheme();
    versionStamp.typeface = theme.typeface;
    versionStamp.tracking = 0.06f;
    versionStamp.textColour = theme.textDim;
    versionStamp.hoverColour = theme.text;
    versionStamp.markColour = theme.signal;
    // Measured after the typeface and tracking are set. An ideal width of 80.4 gives 80 + 15 = 95,
    // or 108 while the update mark is shown.
    const int stampWidth = juce::roundToInt (versionStamp.getIdealWidth (versionStamp.getLongText())) + 15 +
                           (versionStamp.isUpdateShown() ? 13 : 0);
    chrome.setSlot (headerSlotStamp, &versionStamp, stampWidth);

    for (auto* button : { &fullScreenButton, &leaveFullScreenButton })
        button->glyphColour = settingsButton.glyphColour;
    fullScreenButton.setTooltip ("Full screen");
    leaveFullScreenButton.setTooltip ("Leave full screen (Esc)");
    // One handler serves both buttons: it reads fullScreen at the time of the click and asks for
    // the opposite.
    fullScreenButton.onClick = leaveFullScreenButton.onClick = [this] { setFullScreen (! fullScreen); };
    placeFullScreenButton();
    chrome.setSlot (headerSlotSettings, &settingsButton, iconSlotWidth);

    powerAmpButton.setTooltip (utf8 ("POW: the tube power amp in front of the cab \xe2\x80\x94 our Power Amp inside. "
                                     "On, its controls show under the cab and it adds 31 samples of latency; off, "
                                     "none."));
    fxButton.setTooltip (utf8 ("FX: a chorus, a delay and a reverb \xe2\x80\x94 small ones of ours \xe2\x80\x94 before "
                               "the power amp and the cab (PRE) or after them (POST). On, their row shows under the "
                               "cab; no latency."));
    splitButton.setTooltip (utf8 ("2IR: two IRs \xe2\x80\x94 the window split into I and II, with the MIX rail under "
                                  "them"));
    bypassButton.setTooltip ("Bypass: the input passes untouched, at the plug-in's latency (the host's bypass is "
                             "this one)");

    // The three states are copied from the processor without notification and before the click
    // handlers exist, so opening the editor writes nothing back.
    powerAmpButton.setToggleState (processor.ampOn.load(), juce::dontSendNotification);
    fxButton.setToggleState (processor.fxOn.load(), juce::dontSendNotification);
    splitButton.setToggleState (processor.twoIRs.load(), juce::dontSendNotification);
    // This handler and the next two have the same shape: the toggle state goes to the processor
    // first, then the refresh runs, so it finds the new value there.
    powerAmpButton.onClick = [this]
    {
        processor.setAmpOn (powerAmpButton.getToggleState());
        refreshPowerAmpButtons();
    };
    fxButton.onClick = [this]
    {
        processor.setFxOn (fxButton.getToggleState());
        refreshFxButtons();
    };
    splitButton.onClick = [this]
    {
        processor.setTwoIRs (splitButton.getToggleState());
        refreshTwoIRs();
    };
}

// The two full screen buttons take turns in one header slot, chosen by fullScreen, so this has to
// run again whenever that flag changes. In a plug-in it returns at once and the slot stays
// unfilled.
void KestruneAudioProcessorEditor::placeFullScreenButton()
{
    if (! processor.isStandalone)
        return;
    // The button that leaves the slot is hidden explicitly, because the slot is told only about
    // the one that takes its place.
    auto& button = fullScreen ? leaveFullScreenButton : fullScreenButton;
    (fullScreen ? fullScreenButton : leaveFullScreenButton).setVisible (false);
    header.getProductHeader().setSlot (headerSlotFullScreen, &button, iconSlotWidth);
}

// Sets only the looks and the tooltip. The caller makes the parameter attachment afterwards and
// then sets the text parser, in that order, because a slider attachment installs text functions of
// its own.
void KestruneAudioProcessorEditor::setUpFader (juce::Slider& fader, const juce::String& title,
                                               const juce::String& tooltip, bool atRight)
{
    // A child first, so that each rebuild of the value box below takes the editor's look-and-feel.
    addAndMakeVisible (fader);
    fader.setTitle (title);
    fader.setTooltip (tooltip);
    fader.setSliderStyle (juce::Slider::LinearVertical);
    // juce::Slider has no settings for these two, so they travel with the component as named
    // properties.
    fader.getProperties().set ("faderWidth", 24);
    fader.getProperties().set ("faderAtRight", atRight);
    fader.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 50, 15);
    fader.setColour (juce::Slider::trackColourId, juce::Colour (glyphGrey));
    fader.setColour (juce::Slider::thumbColourId, juce::Colour (glyphGrey));
    fader.setColour (juce::Slider::textBoxTextColourId, juce::Colour (textLight));
    fader.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    fader.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
}

// Leaves the knob visible, in grey and with whole-number text; the row builders then hide it,
// recolour it and, where needed, replace the text function. The attachment is written into the
// caller's pointer, which must not outlive the knob.
void KestruneAudioProcessorEditor::setUpKnob (juce::Slider& knob, const juce::String& parameterId,
                                              std::unique_ptr<SliderAttachment>& attachment,
                                              const juce::String& tooltip, const juce::String& unit)
{
    knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    knob.getProperties().set ("valueInside", true);
    knob.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 52, 14);
    knob.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    knob.getProperties().set ("unit", unit);
    knob.setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (glyphGrey));
    knob.setColour (juce::Slider::thumbColourId, juce::Colour (glyphGrey));
    knob.setTooltip (tooltip);
    addAndMakeVisible (knob);
    attachment = std::make_unique<SliderAttachment> (processor.parameters, parameterId, knob);
    // Set after the attachment, which would otherwise overwrite both functions with the
    // parameter's own. A value of 54.6 then reads "55".
    knob.textFromValueFunction = [] (double v) { return juce::String (juce::roundToInt (v)); };
    knob.valueFromTextFunction = [] (const juce::String& text) { return kestrune::parseTypedNumber (text); };
    // The attachment has already filled the box using its own text function, so the text must be
    // made again with the new one.
    knob.updateText();
}

// For buttons that each stand for one value of a shared parameter. There is no attachment: a click
// writes the button's fixed normalised value, and the given refresh then brings the group up to
// date.
void KestruneAudioProcessorEditor::setUpChoiceButton (juce::TextButton& button, const juce::String& tooltip,
                                                      juce::uint32 onColour, juce::uint32 textOnColour,
                                                      const char* parameterId, float normalised,
                                                      void (KestruneAudioProcessorEditor::*refresh)())
{
    button.setTooltip (tooltip);
    // The button must not flip itself: a second click on the chosen one would turn it off although
    // the parameter still has its value.
    button.setClickingTogglesState (false);
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (onColour));
    button.setColour (juce::TextButton::textColourOnId, juce::Colour (textOnColour));
    // The lambda keeps the parameterId pointer and not a copy of the text, so callers must pass a
    // string that lives as long as the button, such as a literal.
    button.onClick = [this, parameterId, normalised, refresh]
    {
        if (auto* parameter = processor.parameters.getParameter (parameterId))
            parameter->setValueNotifyingHost (normalised);
        (this->*refresh)();
    };
    addChildComponent (button);
}

// The two gain faders keep the value text of their attachments and replace only the parser for
// typed text. The mix slider replaces both directions, because it shows a percentage as a level
// difference.
void KestruneAudioProcessorEditor::buildFadersAndMix()
{
    setUpFader (inputFader, "Input gain", "Input gain", false);
    inputAttachment = std::make_unique<SliderAttachment> (processor.parameters, "inputGain", inputFader);
    inputFader.valueFromTextFunction = [] (const juce::String& text) { return kestrune::parseTypedNumber (text); };
    addAndMakeVisible (inputMeter);

    setUpFader (outputFader, "Output gain", "Output level", true);
    outputAttachment = std::make_unique<SliderAttachment> (processor.parameters, "gain", outputFader);
    outputFader.valueFromTextFunction = [] (const juce::String& text) { return kestrune::parseTypedNumber (text); };
    addAndMakeVisible (outputMeter);

    mixSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    mixSlider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 58, 18);
    // A press beside the thumb does not make it jump there; the drag starts from the present
    // value.
    mixSlider.setSliderSnapsToMousePosition (false);
    mixSlider.setDoubleClickReturnValue (true, 50.0, juce::ModifierKeys::altModifier);
    mixSlider.setColour (juce::Slider::trackColourId, juce::Colours::transparentBlack);
    mixSlider.setColour (juce::Slider::backgroundColourId, juce::Colours::transparentBlack);
    mixSlider.setColour (juce::Slider::thumbColourId, juce::Colour (glyphGrey));
    mixSlider.setColour (juce::Slider::textBoxTextColourId, juce::Colour (textLight));
    mixSlider.setTooltip ("Box I / II balance");
    addAndMakeVisible (mixSlider);
    mixAttachment = std::make_unique<SliderAttachment> (processor.parameters, "mixAB", mixSlider);
    mixSlider.textFromValueFunction = [] (double v) -> juce::String
    {
        if (v <= 0.5)
            return "I";
        if (v >= 99.5)
            return "II";
        const double share = v / 100.0;
        const double db = juce::jlimit (-24.0, 24.0, 20.0 * std::log10 ((1.0 - share) / share));
        double rounded = std::round (db * 10.0) / 10.0;
        // Looks idle but removes the sign of a negative zero: at 50.05 the level is about -0.017
        // dB, which rounds to -0.0 and could be shown with a minus.
        if (rounded == 0.0)
            rounded = 0.0;
        return juce::String (rounded, 1) + " dB";
    };
    mixSlider.valueFromTextFunction = [] (const juce::String& text)
    {
        const auto t = text.trim();
        if (t.equalsIgnoreCase ("ii"))
            return 100.0;
        if (t.equalsIgnoreCase ("i"))
            return 0.0;
        const double db = kestrune::parseTypedNumber (t);
        return juce::jlimit (0.0, 100.0, 100.0 / (std::pow (10.0, db / 20.0) + 1.0));
    };
    // The attachment wrote the box's text before these functions were set, so it is made again.
    mixSlider.updateText();

    mixLabel.setText (utf8 ("I    \xe2\x80\x94    MIX    \xe2\x80\x94    II"), juce::dontSendNotification);
    mixLabel.setJustificationType (juce::Justification::centred);
    mixLabel.setFont (juce::Font (11.0f, juce::Font::bold));
    addAndMakeVisible (mixLabel);
}

// Everything in this row is left hidden. The constructor calls refreshPowerAmpButtons later, once
// the window has its size.
void KestruneAudioProcessorEditor::buildPowerAmpRow()
{
    // Neither the display nor its children take the mouse, so clicks on it reach the editor
    // behind.
    tubeDisplay.setInterceptsMouseClicks (false, false);
    addChildComponent (tubeDisplay);

    const char* const tubeNames[] = { "6L6", "EL34", "EL84", "KT88" };
    for (int i = 0; i < 4; ++i)
    {
        tubeButtons[(size_t)i].setButtonText (tubeNames[i]);
        // Four choices spread evenly over the normalised range: 0, 1/3, 2/3 and 1, so EL84 at
        // index 2 writes about 0.667. A fifth tube would need a new divisor as well as a longer
        // loop.
        setUpChoiceButton (tubeButtons[(size_t)i], juce::String ("Power tubes: ") + tubeNames[i], amber, 0xff1a1408,
                           "tubeType", (float)i / 3.0f, &KestruneAudioProcessorEditor::refreshPowerAmpButtons);
    }

    const char* const classTitles[] = { "Push-pull", "Single-ended" };
    const char* const classTips[] = { "Push-pull: two tubes", "Single-ended: one tube" };
    for (int i = 0; i < 2; ++i)
    {
        classButtons[(size_t)i].setTitle (classTitles[i]);
        // Push-pull is index 0 and has two tubes; it writes 0 to the parameter, and single-ended
        // writes 1.
        classButtons[(size_t)i].tubeCount = i == 0 ? 2 : 1;
        setUpChoiceButton (classButtons[(size_t)i], classTips[i], amber, 0xff1a1408, "tubeTopo", i == 1 ? 1.0f : 0.0f,
                           &KestruneAudioProcessorEditor::refreshPowerAmpButtons);
    }

    // Same order as powerAmpIds; swapping two entries here alone would tie a knob to the wrong
    // parameter and caption.
    CentreUnitSlider* knobs[] = { &tightKnob, &depthKnob, &presenceKnob, &volumeKnob };
    for (size_t k = 0; k < 4; ++k)
    {
        auto& knob = *knobs[k];
        setUpKnob (knob, powerAmpIds[k], powerAmpAttachments[k], utf8 (powerAmpTips[k]), {});
        knob.setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (amber));
        knob.setColour (juce::Slider::thumbColourId, juce::Colour (amber));
        // Undoes the visibility that setUpKnob gives each knob, so the row starts hidden as a
        // whole.
        knob.setVisible (false);
        // Replaces the whole-number text of setUpKnob with one decimal, so 5.25 is no longer shown
        // as "5"; the typed-text parser stays as it was.
        knob.textFromValueFunction = [] (double v) { return juce::String (v, 1); };
        knob.updateText();

        auto& label = powerAmpLabels[k];
        label.setText (powerAmpCaptions[k], juce::dontSendNotification);
        label.setFont (juce::Font (11.0f, juce::Font::bold));
        label.setJustificationType (juce::Justification::centredRight);
        addChildComponent (label);
    }
}

// Fills the row from the tables by index and then gives the decay knob, the note box, the tempo
// field and the mode box what they need beyond that. All of it stays hidden here.
void KestruneAudioProcessorEditor::buildEffectRow()
{
    for (size_t i = 0; i < 3; ++i)
    {
        auto& block = blockSwitches[i];
        block.setButtonText (blockNames[i]);
        block.setTooltip (utf8 (blockTips[i]));
        block.setColour (juce::ToggleButton::tickColourId, juce::Colour (blockColours[i]));
        blockAttachments[i] = std::make_unique<ButtonAttachment> (processor.parameters, blockIds[i], block);
        // The attachment listens to the button separately, so onClick is free for repainting the
        // row. The area is read at the time of the click, after the layout has set it.
        block.onClick = [this] { repaint (fxRowArea); };
        addChildComponent (block);
    }

    for (size_t j = 0; j < 5; ++j)
    {
        auto& knob = fxKnobs[j];
        setUpKnob (knob, fxKnobIds[j], fxAttachments[j], utf8 (fxKnobTips[j]), {});
        knob.setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (fxKnobColours[j]));
        knob.setColour (juce::Slider::thumbColourId, juce::Colour (fxKnobColours[j]));
        knob.setVisible (false);

        auto& label = fxLabels[j];
        label.setText (fxCaptions[j], juce::dontSendNotification);
        label.setFont (juce::Font (11.0f, juce::Font::bold));
        label.setJustificationType (juce::Justification::centredRight);
        label.setBorderSize ({ 1, 2, 1, 2 });
        addChildComponent (label);
    }

    // The decay text switches to whole numbers at 9.95, where one decimal would already round up
    // to "10.0": 9.94 reads "9.9" and 9.96 reads "10".
    auto& decay = fxKnobs[4];
    decay.textFromValueFunction = [] (double v)
    { return v < 9.95 ? juce::String (v, 1) : juce::String (juce::roundToInt (v)); };
    // A function and not a number, because the default depends on the reverb mode at the time it
    // is asked for. Mode 2 gives 0.8, for example. The index is clamped to the six entries, so a
    // new mode needs its own entry or it would share the last one.
    decay.defaultValue = [this]
    {
        static constexpr double defaults[] = { 2.0, 3.5, 0.8, 1.3, 3.0, 2.6 };
        const int mode = juce::jlimit (0, 5, (int)std::round (rawValue ("revMode")));
        return defaults[mode];
    };
    decay.updateText();

    // Combo box ids start at 1, as 0 means that nothing is selected; hence the id - 1 into the
    // names. The items must be in place before the attachment below is made, because it selects
    // one of them straight away.
    for (int id = 1; id <= 13; ++id)
        noteBox.addItem (noteNames[id - 1], id);
    noteBox.setTooltip (utf8 ("Time \xe2\x80\x94 the note the echo keeps, at the tempo beside it"));
    noteBox.setJustificationType (juce::Justification::centred);
    noteBox.setColour (juce::ComboBox::outlineColourId, juce::Colour (delayColour).withAlpha (0.6f));
    noteBox.setColour (juce::ComboBox::arrowColourId, juce::Colour (delayColour));
    // Asked for on each call, so the box follows tempo changes. The standalone app has no host to
    // give a tempo and uses its own stored one.
    noteBox.tempo = [this]
    { return processor.isStandalone ? processor.standaloneTempo.load() : processor.effectiveTempo.load(); };
    noteAttachment = std::make_unique<ComboBoxAttachment> (processor.parameters, "delayTime", noteBox);
    addChildComponent (noteBox);

    tempoField.setColour (juce::ComboBox::outlineColourId, juce::Colour (delayColour).withAlpha (0.6f));
    // Only the standalone app writes a tempo back to the processor. In a plug-in the field is
    // switched to host mode and gets no change handler.
    if (processor.isStandalone)
    {
        tempoField.setTooltip (utf8 ("Tempo \xe2\x80\x94 the BPM the delay counts its note in: click to type it, or "
                                     "drag up and down. The app keeps it with its state"));
        tempoField.onValueChange = [this]
        {
            const double v = tempoField.getValue();
            // A value that is not finite becomes 120 before the limits are tried, since jlimit
            // would let a NaN through: its comparisons with NaN are false. Otherwise 300 is held
            // at 240 and 10 at 40.
            processor.setStandaloneTempo (std::isfinite (v) ? juce::jlimit (40.0, 240.0, v) : 120.0);
        };
    }
    else
    {
        tempoField.switchToHostMode();
        tempoField.setTooltip (utf8 ("Tempo \xe2\x80\x94 from the host: the delay counts its note in the song's "
                                     "tempo"));
    }
    addChildComponent (tempoField);
    // Remembers the tempo the field now shows. The field is set without notification, so in the
    // standalone app the handler above does not write the same tempo back.
    shownTempo = processor.isStandalone ? processor.standaloneTempo.load() : processor.effectiveTempo.load();
    tempoField.setValue (shownTempo, juce::dontSendNotification);

    // The reverb mode names, as the parameter lists its choices.
    if (auto* modes = dynamic_cast<juce::AudioParameterChoice*> (processor.parameters.getParameter ("revMode")))
        reverbModeBox.addItemList (modes->choices, 1);
    reverbModeBox.setTooltip (utf8 ("Reverb mode: the reverb plug-in's Plate, Hall, Ambience and Room, Modulated "
                                    "\xe2\x80\x94 our tank in slow, wide motion \xe2\x80\x94 and Spring, the spring "
                                    "tank of a guitar amp. Each mode keeps its own Decay"));
    reverbModeBox.setJustificationType (juce::Justification::centred);
    reverbModeBox.setColour (juce::ComboBox::outlineColourId, juce::Colour (reverbColour).withAlpha (0.6f));
    reverbModeBox.setColour (juce::ComboBox::arrowColourId, juce::Colour (reverbColour));
    // Made after the mode names have been added, for the attachment selects an item by its
    // position in the list.
    reverbModeAttachment = std::make_unique<ComboBoxAttachment> (processor.parameters, "revMode", reverbModeBox);
    addChildComponent (reverbModeBox);

    const char* const positionNames[] = { "PRE", "POST" };
    const char* const positionTips[] = { "PRE \xe2\x80\x94 the effects before the power amp and the cab, as pedals in "
                                         "front of an amp",
                                         "POST \xe2\x80\x94 the effects after the cab" };
    // PRE writes 0 and POST writes 1 to "fxPos". Both go through setUpChoiceButton, so the
    // parameter and not the click decides which one is on.
    for (int k = 0; k < 2; ++k)
    {
        auto& button = fxPositionButtons[(size_t)k];
        button.setButtonText (positionNames[k]);
        button.getProperties().set ("kestFrameLine", true);
        button.getProperties().set ("kestTextIndent", 6);
        setUpChoiceButton (button, utf8 (positionTips[k]), glyphGrey, 0xff16161a, "fxPos", k == 1 ? 1.0f : 0.0f,
                           &KestruneAudioProcessorEditor::refreshFxButtons);
    }
}

// Sets looks and tooltips only and leaves both controls hidden; the constructor calls
// refreshDiLoopButton once all rows are built.
void KestruneAudioProcessorEditor::buildLoopRow()
{
    loopPlayButton.setTooltip ("Play a DI loop in place of the input  (space)");
    loopSourceButton.setTooltip ("The DI loop: guitar or bass, from the loops on this computer");
    loopSourceButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff24242b));
    loopSourceButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff7c4dff).withAlpha (0.35f));
    loopSourceButton.setColour (juce::TextButton::textColourOffId, juce::Colour (textLight));
    loopSourceButton.setColour (juce::TextButton::textColourOnId, juce::Colour (textLight));
    addChildComponent (loopPlayButton);
    addChildComponent (loopSourceButton);
}

// The window title is set here because the editor has no parent window yet while it is being
// constructed. In a plug-in the window belongs to the host and is left alone. The lookup gives
// null while the editor is outside a window, and then nothing happens.
void KestruneAudioProcessorEditor::parentHierarchyChanged()
{
    if (! processor.isStandalone)
        return;
    if (auto* window = findParentComponentOfClass<juce::DocumentWindow>())
        window->setName (marrowind::appkit::withCurlyApostrophes ("Brambleworth") + " " +
                         marrowind::appkit::withCurlyApostrophes ("Tonvessel"));
}

// Switch parameters are held as floats, 0 for off and 1 for on, so the test is against the middle.
// An id that does not exist reads as off.
bool KestruneAudioProcessorEditor::rawOn (const char* parameterId) const
{
    return rawValue (parameterId) > 0.5f;
}

// Reads the parameter's atomic value in its own units, not normalised: a choice parameter gives
// its index, as the decay default relies on. An unknown id gives 0 rather than an error, so a
// misspelt one goes unnoticed.
float KestruneAudioProcessorEditor::rawValue (const char* parameterId) const
{
    if (auto* value = processor.parameters.getRawParameterValue (parameterId))
        return value->load();
    return 0.0f;
}

// Pointers to members, not owned by the caller. The order is not that of the tables: DECAY, index
// 4, comes before the reverb's MIX, index 3. The size must be kept in step with the list, as too
// few entries would compile and leave null pointers at the end.
std::array<juce::Component*, 18> KestruneAudioProcessorEditor::effectRowControls()
{
    return { &fxPositionButtons[0],
             &fxPositionButtons[1],
             &blockSwitches[0],
             &fxLabels[0],
             &fxKnobs[0],
             &blockSwitches[1],
             &noteBox,
             &tempoField,
             &fxLabels[1],
             &fxKnobs[1],
             &fxLabels[2],
             &fxKnobs[2],
             &blockSwitches[2],
             &reverbModeBox,
             &fxLabels[4],
             &fxKnobs[4],
             &fxLabels[3],
             &fxKnobs[3] };
}

// The display, four tube buttons, two class buttons, four knobs and four labels make 15. A control
// added to buildPowerAmpRow has to be added here too, with the size raised in the declaration as
// well, or code that goes through this list will miss it.
std::array<juce::Component*, 15> KestruneAudioProcessorEditor::powerAmpRowControls()
{
    return { &tubeDisplay,     &tubeButtons[0],    &tubeButtons[1],    &tubeButtons[2],    &tubeButtons[3],
             &classButtons[0], &classButtons[1],   &tightKnob,         &depthKnob,         &presenceKnob,
             &volumeKnob,      &powerAmpLabels[0], &powerAmpLabels[1], &powerAmpLabels[2], &powerAmpLabels[3] };
}
