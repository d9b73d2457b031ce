// A snapshot register button: selection click, register menu, drag to copy.
#include "appkit/chrome/RegisterButton.h"

#include "appkit/chrome/ChromeText.h"

namespace marrowind::appkit::chrome
{
// Each button is both source and target of a register copy. mouseDrag starts a drag whose
// description is dragPrefix plus the button's index; the button under the pointer decodes it with
// registerOfDrag, shows an outline while dropHover is set, and passes both indices to onDrop. The
// copying itself is left to that callback. The dragging flag runs from the start of the drag to
// mouseUp on the source, and keeps the gesture from also counting as a click.
RegisterButton::RegisterButton (int i, ChromeTheme t) : theme (std::move (t)), index (i)
{
    setButtonText (juce::String::charToString ((juce::juce_wchar) ('A' + i)));
}

// The prefix followed by "2" gives 2, while the bare prefix, a signed number or foreign text gives
// -1.
int RegisterButton::registerOfDrag (const juce::var& description)
{
    const auto text = description.toString();

    if (! text.startsWith (dragPrefix))
        return -1;

    const auto number = text.substring ((int)juce::String (dragPrefix).length());

    // Six digits at most keep the value at 999999 or below, well within an int.
    if (number.isEmpty() || ! number.containsOnly ("0123456789") || number.length() > 6)
        return -1;

    return number.getIntValue();
}

void RegisterButton::setHistoryDot (bool shown)
{
    if (shown != historyDot)
    {
        historyDot = shown;
        repaint();
    }
}

void RegisterButton::mouseDown (const juce::MouseEvent& e)
{
    // The base class never sees a right press, so the menu click cannot change the selection.
    if (e.mods.isRightButtonDown())
    {
        if (onRightClick)
            onRightClick();

        return;
    }

    TextButton::mouseDown (e);
}

void RegisterButton::mouseDrag (const juce::MouseEvent& e)
{
    // Movement of up to 6 pixels still counts as a click.
    if (! dragging && ! e.mods.isRightButtonDown() && e.getDistanceFromDragStart() > 6)
    {
        if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this))
        {
            dragging = true;
            // The base class gets no mouseUp after a drag, so its pressed state is cleared here.
            setState (juce::Button::buttonNormal);
            container->startDragging (juce::String (dragPrefix) + juce::String (index), this, juce::ScaledImage(),
                                      false);
            return;
        }
    }

    if (! dragging)
        TextButton::mouseDrag (e);
}

void RegisterButton::mouseUp (const juce::MouseEvent& e)
{
    if (dragging)
    {
        dragging = false;
        return;
    }

    if (e.mods.isRightButtonDown())
        return;

    TextButton::mouseUp (e);
}

void RegisterButton::paintButton (juce::Graphics& g, bool over, bool down)
{
    const auto b = getLocalBounds().toFloat();
    const bool selected = getToggleState();

    if (selected)
    {
        g.setColour (theme.accent.withAlpha (down ? 0.7f : 1.0f));
        g.drawRoundedRectangle (b.reduced (1.5f), 4.0f, 1.5f);
    }
    else if (over || down)
    {
        g.setColour (theme.text.withAlpha (down ? 0.16f : 0.08f));
        g.fillRoundedRectangle (b.reduced (1.0f), 4.0f);
    }

    g.setColour (selected ? theme.textBright : over ? theme.text : theme.textDim);
    // Zoomed out, the letter keeps its size at 100 %: a few pixels smaller, C, D and B read as boxes.
    const auto scale = juce::Component::getApproximateScaleFactorForComponent (this);
    // At scale 0.5 the height becomes 12.5 / 0.5 = 25, which shows as 12.5 once scaled down.
    g.setFont (themeFont (theme, scale > 0.0f && scale < 1.0f ? fontHeight / scale : fontHeight, juce::Font::bold));
    g.drawText (getButtonText(), b, juce::Justification::centred, true);

    if (historyDot)
    {
        g.setColour (theme.signal.withAlpha (isEnabled() ? 0.95f : 0.4f));
        g.fillEllipse (b.getX() + b.getWidth() - 7.0f, b.getY() + 3.0f, 4.0f, 4.0f);
    }

    if (dropHover)
    {
        g.setColour (theme.signal.withAlpha (0.9f));
        g.drawRoundedRectangle (b.reduced (1.0f), 4.0f, 2.0f);
    }
}

bool RegisterButton::isInterestedInDragSource (const SourceDetails& details)
{
    const auto from = registerOfDrag (details.description);
    // A register refuses its own drag, so onDrop gets two different indices.
    return from >= 0 && from != index;
}

void RegisterButton::itemDragEnter (const SourceDetails&)
{
    dropHover = true;
    repaint();
}

void RegisterButton::itemDragExit (const SourceDetails&)
{
    dropHover = false;
    repaint();
}

void RegisterButton::itemDropped (const SourceDetails& details)
{
    dropHover = false;
    repaint();

    if (onDrop)
        onDrop (registerOfDrag (details.description), index);
}
} // namespace marrowind::appkit::chrome
