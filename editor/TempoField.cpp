// The tempo field.
#include "editor/TempoField.h"

#include "appkit/FontOptions.h"

// Builds a tempo box on a JUCE slider that draws only its own background and outline, leaving the
// number to the slider's child label. One flag, hostTempo, decides whether mouse input reaches the
// slider and how the label and outline are dimmed. Label styling is applied again whenever the
// flag or the look and feel changes.
TempoField::TempoField() : juce::Slider (juce::Slider::LinearBarVertical, juce::Slider::TextBoxBelow)
{
    setRange (40.0, 240.0, 1.0);
    setValue (120.0, juce::dontSendNotification);
    textFromValueFunction = [] (double v) { return tempoText (v); };
    setTextValueSuffix (" BPM");
    setSliderSnapsToMousePosition (false);
    setMouseDragSensitivity (400);
    setTextBoxIsEditable (true);
    setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    styleValueBox();
}

juce::String TempoField::tempoText (double bpm)
{
    const auto whole = std::round (bpm);
    // Keeps a near-whole tempo from showing a pointless decimal: 119.96 gives "120" rather than
    // "120.0", while 120.5 stays "120.5".
    if (std::abs (bpm - whole) < 0.05)
        return juce::String ((juce::int64)whole);
    return juce::String (bpm, 1);
}

void TempoField::switchToHostMode()
{
    // Set before styleValueBox, which picks the text colour from it.
    hostTempo = true;
    // An interval of 0 turns off stepping, so a fractional tempo such as 120.5 is not rounded.
    setRange (1.0, 999.0, 0.0);
    setTextBoxIsEditable (false);
    setMouseCursor (juce::MouseCursor::NormalCursor);
    styleValueBox();
    repaint();
}

void TempoField::styleValueBox()
{
    for (auto* child : getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
        {
            label->setFont (marrowind::appkit::FontOptions (14.0f));
            label->setJustificationType (juce::Justification::centred);
            label->setColour (juce::Label::textColourId, juce::Colour (hostTempo ? 0x8cffffffu : 0xffd8d8d8u));
            label->setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
            label->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
        }
}

void TempoField::mouseDown (const juce::MouseEvent& e)
{
    if (! hostTempo)
        juce::Slider::mouseDown (e);
}

void TempoField::mouseDrag (const juce::MouseEvent& e)
{
    if (! hostTempo)
        juce::Slider::mouseDrag (e);
}

void TempoField::mouseUp (const juce::MouseEvent& e)
{
    if (! hostTempo)
        juce::Slider::mouseUp (e);
}

void TempoField::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (! hostTempo)
        juce::Slider::mouseDoubleClick (e);
}

void TempoField::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // In host mode the event ends here; it isn't passed to a parent component either.
    if (! hostTempo)
        juce::Slider::mouseWheelMove (e, wheel);
}

void TempoField::lookAndFeelChanged()
{
    // The base call replaces the value label, so styling must follow it or the new label keeps
    // default looks.
    juce::Slider::lookAndFeelChanged();
    styleValueBox();
}

void TempoField::paint (juce::Graphics& g)
{
    // Half-pixel edges let the 1 px outline fill whole pixels: a width of 60 gives 0.5 to 59.5,
    // stroked from 0 to 60.
    const auto box =
        getLocalBounds().toFloat().translated (0.5f, 0.5f).withTrimmedRight (1.0f).withTrimmedBottom (1.0f);
    g.setColour (findColour (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (box, 3.0f);
    auto outline = findColour (juce::ComboBox::outlineColourId);
    if (hostTempo)
        outline = outline.withMultipliedAlpha (0.45f);
    g.setColour (outline);
    g.drawRoundedRectangle (box, 3.0f, 1.0f);
}
