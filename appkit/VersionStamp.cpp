// The version stamp: fixed texts, the update dot and its 2 Hz poll of the release checker.
#include "appkit/VersionStamp.h"

#include "appkit/FontOptions.h"
#include "appkit/UpdateChecker.h"
#include "appkit/Version.h"
#include "appkit/chrome/DrawTracked.h"

#include <cmath>

namespace marrowind::appkit
{
// Draws a right-aligned version text, preceded by a dot while the checker reports an update. Both
// text forms are built once here; paint then picks one by the current width. A timer calls poll,
// which compares the checker's answer with updateShown and refreshes tooltip, layout and drawing
// on a change. Text choice, text box and dot position all derive from updateShown and the width,
// so they agree within one paint. The checker is held by reference and must outlive this
// component.
VersionStamp::VersionStamp (UpdateChecker& c, const juce::String& formatLabel) : checker (c)
{
    shortText = shortTextFor (checker.getConfig().currentVersion);
    longText = shortText + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")) + formatLabel;
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
    setRepaintsOnMouseActivity (true);
    updateShown = checker.hasUpdate();
    setTooltip (updateShown ? updateTooltip : plainTooltip);
    startTimerHz (2);
}

VersionStamp::~VersionStamp()
{
    stopTimer();
}

juce::String VersionStamp::shortTextFor (const juce::String& currentVersion)
{
    const auto trimmed = currentVersion.trim();
    auto version = trimmed;

    if (version.startsWithIgnoreCase ("v"))
        version = version.substring (1);

    version = version.upToFirstOccurrenceOf ("-", false, false);

    // Reached by blank input, a lone "v" or text such as "-dev", which has nothing before its
    // hyphen.
    if (version.isEmpty())
        version = "0.0.0";

    // The strictness test gets the trimmed input, not the shortened one, so parts cut off above
    // still count towards the "+".
    return "v" + version + (isStrictVersion (trimmed.toStdString(), true) ? "" : "+");
}

juce::Font VersionStamp::font() const
{
    if (typeface != nullptr)
        return FontOptions (typeface).withHeight (11.0f);

    return juce::Font (11.0f);
}

float VersionStamp::getIdealWidth (const juce::String& text) const
{
    return chrome::trackedWidth (text, font(), tracking);
}

juce::String VersionStamp::chosenText() const
{
    // The dot starts 9 px left of the text; reserving 13 leaves 4 px before it. At width 100 the
    // long text must measure 87 or less while the dot shows.
    const auto room = (float)getWidth() - (updateShown ? 13.0f : 0.0f);
    return room >= getIdealWidth (longText) ? longText : shortText;
}

juce::Rectangle<float> VersionStamp::textBox() const
{
    auto box = getLocalBounds();

    if (updateShown)
    {
        const auto w = box.getWidth();
        // Moves the box's left edge to where the text starts, so the dot can sit beside it. Width
        // 100 and text 60 give a shift of 40 and a dot from 31 to 37. The limit keeps text wider
        // than the component from giving a negative shift.
        const auto shift = juce::jlimit (0, w, w - (int)std::round (getIdealWidth (chosenText())));
        box = box.withTrimmedLeft (shift);
    }

    return box.toFloat();
}

juce::Rectangle<float> VersionStamp::dotArea() const
{
    if (! updateShown)
        return {};

    const auto box = textBox();
    const auto centreY = getLocalBounds().getY() + getLocalBounds().getHeight() / 2;
    return { box.getX() - 9.0f, (float)(centreY - 3), 6.0f, 6.0f };
}

void VersionStamp::paint (juce::Graphics& g)
{
    const auto text = chosenText();

    if (updateShown)
    {
        g.setColour (markColour);
        g.fillEllipse (dotArea());
    }

    g.setColour (isMouseOver() ? hoverColour : textColour);
    chrome::drawTracked (g, text, textBox(), font(), tracking, juce::Justification::centredRight);
}

void VersionStamp::mouseUp (const juce::MouseEvent& e)
{
    if (onClick && getLocalBounds().contains (e.getPosition()))
        onClick();
}

void VersionStamp::poll()
{
    const auto now = checker.hasUpdate();

    if (now == updateShown)
        return;

    updateShown = now;
    setTooltip (updateShown ? updateTooltip : plainTooltip);

    // The dot changes the width this label wants, but the parent's bounds stay the same, so its
    // layout has to be called directly.
    if (auto* parent = getParentComponent())
        parent->resized();

    repaint();
}
} // namespace marrowind::appkit
