// The DSP report and the settings call-out on screen: they follow the zoom, stay inside the editor, leave their
// button free and are opaque.
#include "EditorFixture.h"

namespace
{
using editortest::EditorFixture;
using Editor = KestruneAudioProcessorEditor;

// Describes one call-out through functions that take the editor, so one test body serves both and
// looks up the current box each time. The box function gives null once the call-out is gone.
struct CallOut
{
    const char* name;
    std::function<void (Editor&)> open;
    std::function<juce::CallOutBox*(Editor&)> box;
    std::function<juce::Component&(Editor&)> anchor;
};

// The order matters: Case::callOut indexes this list, and the test names below also take 0 as the
// report.
std::vector<CallOut> callOuts()
{
    return {
        { "DSP report", [] (Editor& e) { e.showLoadReport(); }, [] (Editor& e) { return e.loadCallOut.getComponent(); },
          [] (Editor& e) -> juce::Component& { return e.perfBadge; } },
        { "settings", [] (Editor& e) { e.settingsButton.triggerClick(); },
          [] (Editor& e) { return e.settingsCallOut.getComponent(); },
          [] (Editor& e) -> juce::Component& { return e.settingsButton; } },
    };
}

// One parameter set: the call-out's index, the starting zoom in percent and window height, and the
// zoom to change to while the call-out is open.
struct Case
{
    size_t callOut;
    int zoom;
    bool low;
    int nextZoom;
};

class EditorCallOut : public EditorFixture, public ::testing::WithParamInterface<Case>
{
protected:
    juce::CallOutBox* openCallOut (Editor& e)
    {
        const auto c = callOuts()[GetParam().callOut];
        c.open (e);
        // triggerClick acts through a posted message, so the message loop has to run before the
        // box exists. If none appears the result is null, which callers must assert.
        testsupport::pumpUntil ([&] { return c.box (e) != nullptr && c.box (e)->isShowing(); }, 2000);
        return c.box (e);
    }

    // On screen at the editor's scale, inside the editor, its content clear of the button it points at.
    void expectPlaced (Editor& e, const char* when)
    {
        settle();
        const auto c = callOuts()[GetParam().callOut];
        auto* open = c.box (e);
        // The box is looked up again at each stage, so a call-out that closed during a zoom change
        // fails here. The assertion leaves this helper but not the calling test.
        ASSERT_NE (open, nullptr) << c.name << ", " << when << ": closed";
        auto& box = *open;
        const auto onScreen = box.getScreenBounds();
        const auto editorArea = e.getScreenBounds();
        EXPECT_TRUE (editorArea.contains (onScreen))
            << c.name << ", " << when << ": " << onScreen.toString() << " in " << editorArea.toString();
        // Screen height must be the box's own height times the scale: 200 units at 75 % should
        // cover 150 pixels. The tolerance of 2 absorbs rounding.
        EXPECT_NEAR (onScreen.getHeight(), box.getHeight() * e.appliedScale(), 2.0) << c.name << ", " << when;
        auto* content = box.getChildComponent (0);
        ASSERT_NE (content, nullptr);
        // Tests the content and not the whole box, whose arrow and border reach towards the
        // button.
        EXPECT_FALSE (content->getScreenBounds().intersects (c.anchor (e).getScreenBounds()))
            << c.name << ", " << when << ": covers its button " << content->getScreenBounds().toString() << " / "
            << c.anchor (e).getScreenBounds().toString() << " box " << box.getBounds().toString();
    }
};

TEST_P (EditorCallOut, FollowsTheZoomStaysInsideAndLeavesItsButtonFree)
{
    // Settings are written before open() so that the editor starts with them.
    settings().setValue ("zoom", GetParam().zoom);
    settings().setValue ("windowLow", GetParam().low);
    auto& e = open();
    showInWindow();
    ASSERT_NE (openCallOut (e), nullptr);
    expectPlaced (e, "opened");
    // The call-out stays open through this and the next step, so one box has to follow both
    // changes. setZoom takes a factor, 0.75 for 75 %.
    e.setZoom (GetParam().nextZoom / 100.0);
    expectPlaced (e, "after a zoom change");
    e.zoomSteps().setWindowLow (! GetParam().low);
    expectPlaced (e, "after the other window height");
}

TEST_P (EditorCallOut, IsOpaque)
{
    settings().setValue ("zoom", GetParam().zoom);
    settings().setValue ("windowLow", GetParam().low);
    auto& e = open();
    showInWindow();
    auto* box = openCallOut (e);
    ASSERT_NE (box, nullptr);
    auto* content = box->getChildComponent (0);
    ASSERT_NE (content, nullptr);

    // Drawn alone over nothing: every pixel under the content is fully covered.
    const auto picture = box->createComponentSnapshot (box->getLocalBounds(), false, 1.0f);
    // The snapshot starts at the box's origin at scale 1, so the content's bounds in its parent
    // serve directly as pixel coordinates.
    const auto area = content->getBounds();
    // Counts the pixels with alpha below 255, each comparison adding 0 or 1, so a failure reports
    // how many there are instead of stopping at the first.
    int seeThrough = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            seeThrough += picture.getPixelAt (x, y).getAlpha() < 255;
    EXPECT_EQ (seeThrough, 0) << callOuts()[GetParam().callOut].name;
}

// Every case changes to a different zoom, in both directions, and both call-outs start from a low
// and a tall window.
INSTANTIATE_TEST_SUITE_P (Zooms, EditorCallOut,
                          ::testing::Values (Case{ 0, 75, true, 100 }, Case{ 0, 100, false, 75 },
                                             Case{ 0, 150, true, 75 }, Case{ 1, 75, true, 125 },
                                             Case{ 1, 125, false, 75 }),
                          [] (const auto& info)
                          {
                              const auto& c = info.param;
                              // GoogleTest needs unique names made of letters, digits and
                              // underscores. The first case becomes Report75LowThen100.
                              return std::string (c.callOut == 0 ? "Report" : "Settings") + std::to_string (c.zoom) +
                                     (c.low ? "Low" : "Tall") + "Then" + std::to_string (c.nextZoom);
                          });
} // namespace
