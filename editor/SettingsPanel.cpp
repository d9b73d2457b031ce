// The settings call-out's controls and their layout.
#include "editor/SettingsPanel.h"

namespace
{
// Builds the settings controls once from the values given to the constructor and reports each
// later change by the user through a callback. Starting values are set with dontSendNotification,
// so opening the panel does not run the callbacks. The panel does not read the settings again, so
// a change made elsewhere while it is open is not shown. An empty callback is skipped. resized()
// lays the rows out from the top down and leaves the divider's position for paint().
constexpr juce::uint32 accent = 0xff7c4dff;
}

SettingsPanel::SettingsPanel (bool headTrim, int inputSource, bool spectrumOn, std::function<void (bool)> onHeadTrim,
                              std::function<void (int)> onInputSource, std::function<void (bool)> onSpectrum,
                              ZoomSteps zoom)
    : steps (std::move (zoom))
{
    titleLabel.setText ("Settings", juce::dontSendNotification);
    titleLabel.setFont (juce::Font (13.0f, juce::Font::bold));
    titleLabel.setColour (juce::Label::textColourId, juce::Colour (0xffe8e8ee));
    addAndMakeVisible (titleLabel);

    setUp (headTrimToggle, "Trim leading silence", headTrim,
           juce::String::fromUTF8 ("Snap each IR to its onset \xe2\x80\x94 drops the baked-in cabinet pre-delay so "
                                   "dry/wet and A/B blends stay phase-aligned."),
           std::move (onHeadTrim));

    addHeading (inputLabel, "Input");
    inputBox.addItem ("Stereo (L/R)", 1);
    inputBox.addItem ("Left (mono)", 2);
    inputBox.addItem ("Right (mono)", 3);
    // The setting counts from 0, but JUCE keeps item id 0 for "nothing selected", so the ids start
    // at 1. Input 2 selects id 3, the right channel; an out-of-range 7 is clamped to 2 and shows
    // the same item.
    inputBox.setSelectedId (juce::jlimit (0, 2, inputSource) + 1, juce::dontSendNotification);
    inputBox.setTooltip ("Take the input from one channel and send it to both outputs - for a mono source (a guitar) "
                         "on a single interface input. Stereo = process left and right independently (unchanged).");
    // Turns the item id back into the setting: id 3 reports 2. With nothing selected the id is 0,
    // and the resulting -1 is clamped to 0, which is stereo.
    inputBox.onChange = [this, callback = std::move (onInputSource)]
    {
        if (callback)
            callback (juce::jlimit (0, 2, inputBox.getSelectedId() - 1));
    };
    addAndMakeVisible (inputBox);

    setUp (spectrumToggle, "Spectrum analyser", spectrumOn, "Show the faint pre/post spectrum behind the waveforms.",
           std::move (onSpectrum));

    addHeading (zoomLabel, "Zoom");
    for (size_t i = 0; i < zoomButtons.size(); ++i)
    {
        auto& button = zoomButtons[i];
        // One index ties the level, its button and its entries in steps together. A level of 1.25
        // gives the text "125 %".
        const double z = zoomLevels[i];
        const juce::String text = juce::String (juce::roundToInt (z * 100.0)) + " %";
        button.setButtonText (text);
        button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (accent));
        button.setToggleState (steps.current[i], juce::dontSendNotification);
        // A level that does not fit stays visible but cannot be clicked, and the tooltip gives the
        // reason. ZoomSteps starts with every fits entry false, so a caller that leaves it
        // unfilled gets five disabled buttons.
        button.setEnabled (steps.fits[i]);
        button.setTooltip (steps.fits[i] ? "Scale the window to " + text
                                         : "The display cannot hold the window at " + text);
        // These buttons do not toggle themselves, so the handler lights the clicked one and puts
        // out the others. The index and level are captured by value because the loop variables are
        // gone by the time of a click.
        button.onClick = [this, i, z]
        {
            for (size_t j = 0; j < zoomButtons.size(); ++j)
                zoomButtons[j].setToggleState (j == i, juce::dontSendNotification);
            if (steps.setZoom)
                steps.setZoom (z);
        };
        addAndMakeVisible (button);
    }

    addHeading (windowLabel, "Window");
    const char* windowTexts[] = { "16:9", "Low" };
    const char* windowTips[] = { "The window 16:9; the rows take their height from the IR view",
                                 "A lower window at the same width; the rows take their height from the IR view" };
    for (size_t i = 0; i < windowButtons.size(); ++i)
    {
        auto& button = windowButtons[i];
        button.setButtonText (windowTexts[i]);
        button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (accent));
        // Button 0 stands for 16:9 and button 1 for the low window. With windowLow false, the test
        // is true for i = 0 and false for i = 1, so exactly one button is lit.
        button.setToggleState ((i == 1) == steps.windowLow, juce::dontSendNotification);
        button.setTooltip (windowTips[i]);
        button.onClick = [this, i]
        {
            for (size_t j = 0; j < windowButtons.size(); ++j)
                windowButtons[j].setToggleState (j == i, juce::dontSendNotification);
            if (steps.setWindowLow)
                steps.setWindowLow (i == 1);
        };
        addAndMakeVisible (button);
    }

    addHeading (projectHeading, "SAVED WITH THE PROJECT");
    addHeading (computerHeading, "THIS COMPUTER");
    // Comes last because it triggers resized(), which places the children set up above. The rows
    // there use 225 of the 258 pixels between the margins, so a new row must fit in the other 33
    // or the height must grow.
    setSize (264, 282);
}

void SettingsPanel::setUp (juce::ToggleButton& toggle, const juce::String& text, bool on, const juce::String& tooltip,
                           std::function<void (bool)> callback)
{
    toggle.setButtonText (text);
    toggle.setToggleState (on, juce::dontSendNotification);
    toggle.setTooltip (tooltip);
    toggle.setColour (juce::ToggleButton::tickColourId, juce::Colour (accent));
    // The reference to the toggle stays valid because the handler is stored in that same toggle.
    // JUCE flips the state before it calls onClick, so the callback gets the new state.
    toggle.onClick = [&toggle, callback = std::move (callback)]
    {
        if (callback)
            callback (toggle.getToggleState());
    };
    addAndMakeVisible (toggle);
}

void SettingsPanel::addHeading (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (juce::Font (9.5f, juce::Font::bold));
    label.setColour (juce::Label::textColourId, juce::Colour (0xff80808a));
    addAndMakeVisible (label);
}

void SettingsPanel::paint (juce::Graphics& g)
{
    // dividerY is 0 until resized() has placed the rows, and no line is drawn before that.
    if (dividerY > 0)
    {
        g.setColour (juce::Colour (0x22ffffff));
        g.fillRect (14, dividerY, getWidth() - 28, 1);
    }
}

void SettingsPanel::resized()
{
    auto area = getLocalBounds().reduced (14, 12);
    const int W = area.getWidth();
    // Cuts the next strip off the top, so the order of the calls is the order on screen, and a
    // call whose result is dropped is a gap. In a panel that is too short the last rows shrink to
    // zero height.
    auto take = [&area] (int height) { return area.removeFromTop (std::min (height, area.getHeight())); };

    titleLabel.setBounds (take (20));
    take (6);
    projectHeading.setBounds (take (14));
    headTrimToggle.setBounds (take (26));
    take (4);

    const auto inputRow = take (26);
    const int labelWidth = std::min (58, W);
    // The label starts 6 pixels down and is 20 high in the 26-pixel row. The box reuses that
    // height from 3 pixels down, which leaves 3 pixels above and below it.
    inputLabel.setBounds (inputRow.getX(), inputRow.getY() + 6, labelWidth, std::max (inputRow.getHeight() - 6, 0));
    inputBox.setBounds (inputRow.getX() + labelWidth, inputRow.getY() + 3,
                        std::min (118, std::max (inputRow.getWidth() - labelWidth, 0)), inputLabel.getHeight());

    take (7);
    // The line sits inside the gap between the two groups, with 7 pixels above it and 8 below.
    dividerY = area.getY();
    take (8);

    computerHeading.setBounds (take (14));
    spectrumToggle.setBounds (take (26));
    take (6);
    zoomLabel.setBounds (take (14));

    auto zoomRow = take (24);
    // The 44 is both side margins (28) plus four gaps of 4 (16). At a width of 264 each button
    // gets 220 / 5 = 44 pixels, and the row is filled exactly.
    const int zoomWidth = (getWidth() - 44) / 5;
    for (size_t i = 0; i < zoomButtons.size(); ++i)
    {
        zoomButtons[i].setBounds (zoomRow.removeFromLeft (std::min (zoomWidth, zoomRow.getWidth())));
        zoomRow.removeFromLeft (std::min (4, zoomRow.getWidth()));
    }

    take (6);
    auto windowRow = take (24);
    const int windowLabelWidth = std::min (58, windowRow.getWidth());
    windowLabel.setBounds (windowRow.getX(), windowRow.getY() + 5, windowLabelWidth,
                           std::max (windowRow.getHeight() - 5, 0));
    windowRow.removeFromLeft (windowLabelWidth);
    // The 58 is the label and the 4 is the gap between the buttons: (236 - 58 - 4) / 2 = 87. The
    // second button takes what is left, so an odd pixel goes to it.
    const int half = std::max ((W - 58 - 4) / 2, 0);
    windowButtons[0].setBounds (windowRow.removeFromLeft (std::min (half, windowRow.getWidth())));
    windowRow.removeFromLeft (std::min (4, windowRow.getWidth()));
    windowButtons[1].setBounds (windowRow);
}
