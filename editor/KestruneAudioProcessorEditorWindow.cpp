// The editor's window size: zoom steps, the fit to the display, the two window heights, host scale, full screen.
#include "editor/KestruneAudioProcessorEditor.h"

namespace
{
constexpr int workAreaMargin = 40;

// Null when there are no preferences, so callers must test the result before storing anything.
juce::PropertiesFile* settingsOf (KestruneAudioProcessor& p)
{
    return p.preferences != nullptr ? p.preferences->getUserSettings() : nullptr;
}
} // namespace

// The base class is named explicitly: the editor's own setScaleFactor calls this method, and an
// unqualified call would recurse without end.
void KestruneAudioProcessorEditor::applyScale()
{
    juce::AudioProcessorEditor::setScaleFactor (appliedScale());
}

// The host's scale must stay above zero, since the display sizes are divided by it; a zero,
// negative or NaN value becomes 1.
void KestruneAudioProcessorEditor::setScaleFactor (float newScale)
{
    hostScale = newScale > 0.0f ? newScale : 1.0f;
    applyScale();
}

// Null in a plug-in, where the surrounding window belongs to the host and must not be moved, and
// also while the editor has no separate window on the desktop.
juce::Component* KestruneAudioProcessorEditor::standaloneWindow() const
{
    auto* window = getTopLevelComponent();
    return processor.isStandalone && window != nullptr && window != this && window->isOnDesktop() ? window : nullptr;
}

juce::Rectangle<int> KestruneAudioProcessorEditor::standaloneWindowBounds() const
{
    auto* window = standaloneWindow();
    if (window == nullptr)
        return {};
    auto bounds = window->getScreenBounds();
    // The window's own bounds leave out the system's frame and title bar, so these are added when
    // the peer knows their size.
    if (auto* peer = window->getPeer())
        if (const auto frame = peer->getFrameSizeIfPresent())
            bounds = frame->addedTo (bounds);
    return bounds;
}

// Gives the room for the editor in its own units before zoom, with the host's scale divided out:
// 1920 pixels at a host scale of 1.5 leave 1280. It is empty while the editor is not showing or no
// display is found.
kestrune::WindowSize KestruneAudioProcessorEditor::availableDisplayArea() const
{
    if (! isShowing())
        return {};
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds());
    if (display == nullptr)
        return {};
    auto area = display->userArea;

    // The standalone window's title bar, frame and bars around the editor need their room on the display too,
    // and one pixel more each way: the window takes the zoomed editor's size rounded up.
    if (const auto window = standaloneWindowBounds(); ! window.isEmpty())
    {
        const auto editor = getScreenBounds();
        const int chromeWidth = juce::jmax (window.getWidth() - editor.getWidth(), 0) + 1;
        const int chromeHeight = juce::jmax (window.getHeight() - editor.getHeight(), 0) + 1;
        area.setWidth (juce::jmax (area.getWidth() - chromeWidth, 0));
        // The margin taken off below already covers 40 pixels of the window's extra height, so
        // only the excess is subtracted here. Extra height of 61 takes 21 here and 40 below; 31
        // takes nothing here.
        area.setHeight (area.getHeight() - juce::jmax (chromeHeight - workAreaMargin, 0));
    }
    return { (int)std::floor (area.getWidth() / hostScale),
             (int)std::floor (juce::jmax (area.getHeight() - workAreaMargin, 0) / hostScale) };
}

// Only the effective zoom is fitted; the chosen zoom is kept, so a larger display later gives it
// back. The scale is applied before the window is moved, because the move depends on its new size.
void KestruneAudioProcessorEditor::fitZoomToDisplay()
{
    effectiveZoom = geometry().fittedZoom (chosenZoom, availableDisplayArea());
    applyScale();
    keepWindowOnDisplay();
    placeCallOuts();
}

void KestruneAudioProcessorEditor::keepWindowOnDisplay()
{
    auto* window = standaloneWindow();
    const auto outer = standaloneWindowBounds();
    if (window == nullptr || fullScreen || outer.isEmpty())
        return;
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (outer);
    if (display == nullptr)
        return;
    // Inside the user area, the top-left corner first when the window is larger than it.
    const auto area = display->userArea;
    // On an area from 0 to 1920, a window 800 wide at 1500 moves to 1120. One 2000 wide would give
    // -80, and the outer maximum then holds its left edge at 0.
    const int x = juce::jmax (area.getX(), juce::jmin (outer.getX(), area.getRight() - outer.getWidth()));
    const int y = juce::jmax (area.getY(), juce::jmin (outer.getY(), area.getBottom() - outer.getHeight()));
    // The corner was computed for the framed bounds, so the window is moved by the difference, not
    // set to that corner.
    if (x != outer.getX() || y != outer.getY())
        window->setTopLeftPosition (window->getX() + x - outer.getX(), window->getY() + y - outer.getY());
}

void KestruneAudioProcessorEditor::takeKeysInStandalone()
{
    // The standalone window, once active, hands its keys to the editor unless a control inside holds them; in a
    // plug-in the host's rules hold (focus on click).
    auto* window = standaloneWindow();
    if (window == nullptr || window->getPeer() == nullptr || ! window->getPeer()->isFocused())
        return;
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (focused == nullptr || focused == window)
        grabKeyboardFocus();
}

// Full screen is left first, since leaving it restores the old chosen zoom; the new one is then
// stored and fitted. It is saved as a whole percentage, 1.25 as 125, and as chosen, not as fitted.
void KestruneAudioProcessorEditor::setZoom (double zoom)
{
    zoom = juce::jlimit (WindowGeometry::minScale, WindowGeometry::maxScale, zoom);
    if (fullScreen)
        setFullScreen (false);
    chosenZoom = zoom;
    if (auto* settings = settingsOf (processor))
    {
        settings->setValue ("zoom", juce::roundToInt (zoom * 100.0));
        settings->saveIfNeeded();
    }
    fitZoomToDisplay();
}

// The preference is written even if the height does not change. In full screen only the layout is
// run again, and setFullScreen sets the window's size on the way out.
void KestruneAudioProcessorEditor::setWindowLow (bool low)
{
    if (processor.preferences != nullptr)
        processor.preferences->setBool ("windowLow", low);
    if (low == windowLow)
        return;
    windowLow = low;
    if (fullScreen)
    {
        resized();
        return;
    }
    setSize (WindowGeometry::baseWidth, geometry().baseHeight);
    // The same zoom is set again because a different height may need a different fit to the
    // display.
    setZoom (chosenZoom);
}

SettingsPanel::ZoomSteps KestruneAudioProcessorEditor::zoomSteps()
{
    const auto g = geometry();
    const auto area = availableDisplayArea();
    const int current = juce::roundToInt (getHeight() * effectiveZoom);

    SettingsPanel::ZoomSteps steps;
    for (size_t i = 0; i < WindowGeometry::zoomStepPercents.size(); ++i)
    {
        const double z = WindowGeometry::zoomStepPercents[i] / 100.0;
        // Heights are compared in whole pixels with a tolerance of 2, so rounding does not hide
        // the current step. The effective zoom is used, so a zoom reduced to fit marks the step
        // really shown.
        steps.current[i] = ! fullScreen && std::abs (current - (int)std::lround (g.baseHeight * z)) <= 2;
        steps.fits[i] = g.fitsAt (z, area);
    }
    // The callbacks may be called after the editor has gone, so they hold a safe pointer and then
    // do nothing.
    juce::Component::SafePointer<KestruneAudioProcessorEditor> self (this);
    steps.setZoom = [self] (double z)
    {
        if (self != nullptr)
            self->setZoom (z);
    };
    steps.windowLow = windowLow;
    steps.setWindowLow = [self] (bool low)
    {
        if (self != nullptr)
            self->setWindowLow (low);
    };
    return steps;
}

// Does nothing in a plug-in or when the state is already as asked. Going in can also fail without
// a window, a peer or a display, and then nothing has been changed.
void KestruneAudioProcessorEditor::setFullScreen (bool on)
{
    if (! processor.isStandalone || on == fullScreen)
        return;

    auto& desktop = juce::Desktop::getInstance();
    auto* window = getTopLevelComponent();
    const bool separateWindow = window != nullptr && window != this;

    if (on)
    {
        if (! separateWindow || window->getPeer() == nullptr)
            return;
        const auto* display = desktop.getDisplays().getDisplayForRect (window->getScreenBounds());
        if (display == nullptr)
            return;

        // The position must be saved before kiosk mode moves the window.
        savedWindowPosition = window->getPosition();
        const auto editorBounds = getScreenBounds();
        auto contentBounds = window->getScreenBounds();
        if (auto* resizable = dynamic_cast<juce::ResizableWindow*> (window))
            if (auto* content = resizable->getContentComponent())
                contentBounds = content->getScreenBounds();
        const auto displayArea = display->totalArea;

        const double h0 = geometry().baseHeight;
        // What surrounds the editor inside the window's content keeps its room: on a display 1080
        // high, content of 628 around an editor of 600 leaves 1052. The tighter direction decides,
        // and the minimum scale, applied last, wins if the display is too small.
        double scale = juce::jmin ((displayArea.getWidth() + editorBounds.getWidth() - contentBounds.getWidth()) /
                                       (hostScale * (double)WindowGeometry::baseWidth),
                                   (displayArea.getHeight() + editorBounds.getHeight() - contentBounds.getHeight()) /
                                       (hostScale * h0),
                                   WindowGeometry::maxScale);
        scale = juce::jmax (scale, WindowGeometry::minScale);

        // The flag and the scale are set before kiosk mode resizes the window, so that a layout it
        // causes already finds them.
        fullScreen = true;
        effectiveZoom = scale;
        applyScale();
        desktop.setKioskModeComponent (window, false);
    }
    else
    {
        // The flag is cleared before the fit, because keepWindowOnDisplay does nothing in full
        // screen.
        fullScreen = false;
        // Kiosk mode may have ended already, which is how the timer comes to call this, so it is
        // released only if this window still holds it.
        if (desktop.getKioskModeComponent() == window)
            desktop.setKioskModeComponent (nullptr);
        effectiveZoom = chosenZoom;
        applyScale();
        setSize (WindowGeometry::baseWidth, geometry().baseHeight);
        fitDone = true;
        if (isShowing())
            fitZoomToDisplay();
        // The old position comes last, since the fit above may have moved the window.
        if (separateWindow)
            window->setTopLeftPosition (savedWindowPosition);
    }

    placeFullScreenButton();
    header.resized();
}
