// The settings panel: child bounds, start states, radio groups and callbacks.
#include "editor/SettingsPanel.h"

#include <gtest/gtest.h>

namespace
{

// Builds a SettingsPanel from plain values and callbacks, then reads its children directly, with
// no window. This helper supplies the zoom part: the second step is current, the last does not fit
// the display and the low window is chosen. Its callbacks stay empty unless a vector is passed;
// the lambdas keep that pointer, so the vector must outlive the panel. Tests drive controls by
// synchronous notifications or by calling onClick, so results can be checked on the next line.
SettingsPanel::ZoomSteps steps (std::vector<double>* zooms = nullptr, std::vector<bool>* lows = nullptr)
{
    SettingsPanel::ZoomSteps z;
    z.current = { false, true, false, false, false };
    z.fits = { true, true, true, true, false };
    z.windowLow = true;
    if (zooms != nullptr)
        z.setZoom = [zooms] (double v) { zooms->push_back (v); };
    if (lows != nullptr)
        z.setWindowLow = [lows] (bool v) { lows->push_back (v); };
    return z;
}

TEST (SettingsPanel, ChildrenSitWhereTheLayoutPutsThem)
{
    SettingsPanel panel (true, 0, true, {}, {}, {}, steps());
    ASSERT_EQ (panel.getWidth(), 264);
    ASSERT_EQ (panel.getHeight(), 282);
    using R = juce::Rectangle<int>;
    // 264 less a margin of 14 on both sides leaves the 236 used by the full-width rows.
    EXPECT_EQ (panel.titleLabel.getBounds(), R (14, 12, 236, 20));
    EXPECT_EQ (panel.projectHeading.getBounds(), R (14, 38, 236, 14));
    EXPECT_EQ (panel.headTrimToggle.getBounds(), R (14, 52, 236, 26));
    EXPECT_EQ (panel.inputLabel.getBounds(), R (14, 88, 58, 20));
    EXPECT_EQ (panel.inputBox.getBounds(), R (72, 85, 118, 20));
    EXPECT_EQ (panel.dividerY, 115);
    EXPECT_EQ (panel.computerHeading.getBounds(), R (14, 123, 236, 14));
    EXPECT_EQ (panel.spectrumToggle.getBounds(), R (14, 137, 236, 26));
    EXPECT_EQ (panel.zoomLabel.getBounds(), R (14, 169, 236, 14));
    // Five buttons of 44 with gaps of 4 step by 48, and the last ends at 206 + 44 = 250, the right
    // margin.
    const int zoomX[] = { 14, 62, 110, 158, 206 };
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ (panel.zoomButtons[i].getBounds(), R (zoomX[i], 183, 44, 24)) << i;
    EXPECT_EQ (panel.windowLabel.getBounds(), R (14, 218, 58, 19));
    // The two share what the label column leaves: (250 - 72 - 4) / 2 = 87, so the second starts at
    // 72 + 87 + 4 = 163.
    EXPECT_EQ (panel.windowButtons[0].getBounds(), R (72, 213, 87, 24));
    EXPECT_EQ (panel.windowButtons[1].getBounds(), R (163, 213, 87, 24));

    // The divider line is painted at its y.
    const auto image = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);
    // Two rows higher the image is fully transparent, so the alpha found here belongs to the line
    // and not to a panel background.
    EXPECT_GT (image.getPixelAt (100, 115).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (100, 113).getAlpha(), 0);

    // Far smaller than the rows need: the layout runs out of room and must not hand out negative
    // heights.
    panel.setSize (40, 30);
    for (auto* c : panel.getChildren())
        EXPECT_GE (c->getHeight(), 0);
}

TEST (SettingsPanel, StartsFromTheGivenValues)
{
    SettingsPanel panel (false, 1, false, {}, {}, {}, steps());
    EXPECT_FALSE (panel.headTrimToggle.getToggleState());
    EXPECT_FALSE (panel.spectrumToggle.getToggleState());
    EXPECT_EQ (panel.inputBox.getText(), "Left (mono)");
    EXPECT_TRUE (panel.zoomButtons[1].getToggleState());
    EXPECT_FALSE (panel.zoomButtons[0].getToggleState());
    // A step that does not fit is disabled, and its tooltip gives the reason in place of the
    // action.
    EXPECT_FALSE (panel.zoomButtons[4].isEnabled());
    EXPECT_EQ (panel.zoomButtons[4].getButtonText(), "200 %");
    EXPECT_EQ (panel.zoomButtons[0].getButtonText(), "75 %");
    EXPECT_EQ (panel.zoomButtons[4].getTooltip(), "The display cannot hold the window at 200 %");
    EXPECT_EQ (panel.zoomButtons[2].getTooltip(), "Scale the window to 125 %");
    EXPECT_FALSE (panel.windowButtons[0].getToggleState());
    EXPECT_TRUE (panel.windowButtons[1].getToggleState());
    EXPECT_EQ (panel.titleLabel.getText(), "Settings");
    EXPECT_EQ (panel.projectHeading.getText(), "SAVED WITH THE PROJECT");

    // Indices outside 0 to 2 are clamped: -4 becomes the first entry and 9 the last.
    EXPECT_EQ (SettingsPanel (true, -4, true, {}, {}, {}, steps()).inputBox.getText(), "Stereo (L/R)");
    EXPECT_EQ (SettingsPanel (true, 9, true, {}, {}, {}, steps()).inputBox.getText(), "Right (mono)");
}

TEST (SettingsPanel, ControlsReportThroughTheirCallbacks)
{
    std::vector<bool> headTrims, spectra, lows;
    std::vector<int> inputs;
    std::vector<double> zooms;
    SettingsPanel panel (
        true, 0, true, [&] (bool on) { headTrims.push_back (on); }, [&] (int i) { inputs.push_back (i); },
        [&] (bool on) { spectra.push_back (on); }, steps (&zooms, &lows));

    panel.headTrimToggle.setToggleState (false, juce::sendNotificationSync);
    panel.spectrumToggle.setToggleState (false, juce::sendNotificationSync);
    // Box ids are the input index plus one, so id 3 is reported as 2.
    panel.inputBox.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (headTrims, std::vector<bool>{ false });
    EXPECT_EQ (spectra, std::vector<bool>{ false });
    EXPECT_EQ (inputs, std::vector<int>{ 2 });

    // Zoom and window buttons act as radio groups; a click on the lit one keeps it lit and still reports.
    panel.zoomButtons[3].onClick();
    panel.zoomButtons[3].onClick();
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ (panel.zoomButtons[i].getToggleState(), i == 3) << i;
    // The fourth step reports the factor 1.5, not a percentage or an index. The extra parentheses
    // keep the macro from splitting its arguments at the comma inside the braces.
    EXPECT_EQ (zooms, (std::vector<double>{ 1.5, 1.5 }));

    // The panel starts with the low window chosen, so this click really switches; the first button
    // reports false, meaning not low.
    panel.windowButtons[0].onClick();
    EXPECT_TRUE (panel.windowButtons[0].getToggleState());
    EXPECT_FALSE (panel.windowButtons[1].getToggleState());
    EXPECT_EQ (lows, std::vector<bool>{ false });
}

TEST (SettingsPanel, EmptyCallbacksAreNotCalled)
{
    // Calling an empty std::function throws std::bad_function_call, so reaching the end of this
    // test is itself the check.
    SettingsPanel panel (true, 0, true, {}, {}, {}, SettingsPanel::ZoomSteps{});
    panel.headTrimToggle.setToggleState (false, juce::sendNotificationSync);
    panel.inputBox.setSelectedId (2, juce::sendNotificationSync);
    // Calling onClick directly reaches the handler even though default steps leave the button
    // disabled.
    panel.zoomButtons[0].onClick();
    panel.windowButtons[1].onClick();
    for (auto& b : panel.zoomButtons)
        EXPECT_FALSE (b.isEnabled());
    // The pair still switches with nobody listening, so the shown state does not depend on the
    // callback.
    EXPECT_TRUE (panel.windowButtons[1].getToggleState());
}

} // namespace
