// The editor's start size and zoom from the preferences, host scale, the display fit and the window height.
#include "EditorFixture.h"

namespace
{
using editortest::EditorFixture;
using kestrune::WindowGeometry;

// Reads the scale from the applied transform, so the tests check what is drawn and not only the
// zoom fields.
double scaleOf (const juce::Component& c)
{
    return c.getTransform().getScaleFactor();
}

struct StartCase
{
    // The preference is a percentage, while the zoom expected from it below is a factor.
    int storedZoom;
    bool low;
    double zoom;
};

class EditorStart : public EditorFixture, public ::testing::WithParamInterface<StartCase>
{
};

TEST_P (EditorStart, OpensAtTheSnappedZoomAndTheChosenHeight)
{
    const auto c = GetParam();
    // Both preferences are written before open(), because the start state is what is checked here.
    settings().setValue ("zoom", c.storedZoom);
    settings().setValue ("windowLow", c.low);
    auto& e = open();
    // The zoom sits in the transform alone, so the editor's own width stays 1040 and its height
    // 492 or 585 at every step.
    EXPECT_EQ (e.getWidth(), 1040);
    EXPECT_EQ (e.getHeight(), c.low ? 492 : 585);
    EXPECT_DOUBLE_EQ (e.chosenZoom, c.zoom);
    EXPECT_DOUBLE_EQ (e.effectiveZoom, c.zoom);
    EXPECT_NEAR (scaleOf (e), c.zoom, 1e-6);
    // Opening does not run the display fit by itself; until then the effective zoom equals the
    // chosen one.
    EXPECT_FALSE (e.fitDone);
}

// Stored values snap to the nearest step: 113 is 12 from 125 but 13 from 100, so it opens at 1.25.
// 175 lies midway between 150 and 200 and takes the lower, and 0 ends at the smallest step, 0.75.
INSTANTIATE_TEST_SUITE_P (Preferences, EditorStart,
                          ::testing::Values (StartCase{ 110, false, 1.0 }, StartCase{ 140, true, 1.5 },
                                             StartCase{ 113, false, 1.25 }, StartCase{ 175, true, 1.5 },
                                             StartCase{ 0, false, 0.75 }));

class EditorWindow : public EditorFixture
{
};

TEST_F (EditorWindow, WithNothingStoredTheEditorOpensTallAtOneHundredPercent)
{
    auto& e = open();
    EXPECT_EQ (e.getHeight(), 585);
    EXPECT_DOUBLE_EQ (e.chosenZoom, 1.0);
}

TEST_F (EditorWindow, HostScaleMultipliesTheZoomAndNonsenseCountsAsOne)
{
    settings().setValue ("zoom", 125);
    auto& e = open();
    e.setScaleFactor (2.0f);
    // The stored 125 % times the host's 2.0 gives 2.5; the zero below puts the host scale back to
    // 1, which leaves 1.25.
    EXPECT_NEAR (scaleOf (e), 2.5, 1e-6);
    e.setScaleFactor (0.0f);
    EXPECT_FLOAT_EQ (e.hostScale, 1.0f);
    EXPECT_NEAR (scaleOf (e), 1.25, 1e-6);
    e.setScaleFactor (-3.0f);
    EXPECT_FLOAT_EQ (e.hostScale, 1.0f);
}

TEST_F (EditorWindow, SetZoomStoresThePreferenceAndWithoutAnAreaKeepsTheStep)
{
    auto& e = open();
    e.setZoom (1.5);
    EXPECT_EQ (settings().getIntValue ("zoom"), 150);
    EXPECT_DOUBLE_EQ (e.effectiveZoom, 1.5);
    // A request above the largest step ends at that step, and the preference stores the step
    // (200), not the requested 700.
    e.setZoom (7.0);
    EXPECT_DOUBLE_EQ (e.chosenZoom, 2.0);
    EXPECT_EQ (settings().getIntValue ("zoom"), 200);

    // With no display area to limit them, the five steps count as fitting, and index 4, the 200 %
    // just chosen, is the current one.
    const auto steps = e.zoomSteps();
    for (size_t i = 0; i < 5; ++i)
    {
        EXPECT_TRUE (steps.fits[i]) << i;
        EXPECT_EQ (steps.current[i], i == 4) << i;
    }
    EXPECT_FALSE (steps.windowLow);
}

// The standalone application's window as JUCE builds it: its own title bar, a bar beside the editor, the size
// following the editor's, centred on the display for the size before the first fit.
class StandaloneWindow : public juce::DocumentWindow, private juce::ComponentListener
{
public:
    static constexpr int barHeight = 30;

    // The base class gets false for its desktop argument, so the window reaches the screen only at
    // the end, once it has its size and position.
    explicit StandaloneWindow (juce::Component& e)
        : juce::DocumentWindow ("Tonvessel", juce::Colours::black, juce::DocumentWindow::closeButton, false), editor (e)
    {
        setUsingNativeTitleBar (false);
        content.addAndMakeVisible (editor);
        editor.addComponentListener (this);
        // The content needs its size before it is handed over, because the window takes its own
        // size from it and the centring below uses that.
        follow();
        setContentNonOwned (&content, true);
        const auto area = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
        setBounds (area.getCentreX() - getWidth() / 2, area.getCentreY() - getHeight() / 2, getWidth(), getHeight());
        addToDesktop();
        setVisible (true);
    }

    ~StandaloneWindow() override
    {
        // The editor outlives this window, so the listener must be taken off. The content is a
        // member and dies before the base class, which therefore has to let go of it here.
        editor.removeComponentListener (this);
        clearContentComponent();
    }

    // The window on the screen, with the frame a window manager may add.
    juce::Rectangle<int> outerBounds() const
    {
        auto bounds = getScreenBounds();
        // Without a peer or a known frame the plain screen bounds are returned.
        if (auto* peer = getPeer())
            if (const auto frame = peer->getFrameSizeIfPresent())
                bounds = frame->addedTo (bounds);
        return bounds;
    }

private:
    // JUCE also sends this for a changed transform, so a new zoom resizes the window. Moving the
    // editor in follow() calls back here, but ends once it is at 0, 0.
    void componentMovedOrResized (juce::Component&, bool, bool) override { follow(); }

    void follow()
    {
        editor.setTopLeftPosition (0, 0);
        // Bounds in the parent include the transform: the low editor, 1040 by 492, at 1.5 is drawn
        // 1560 by 738, and the content becomes 1560 by 768 with the bar.
        const auto drawn = editor.getBoundsInParent();
        content.setSize (drawn.getWidth(), drawn.getHeight() + barHeight);
    }

    juce::Component& editor;
    juce::Component content;
};

struct PlacementCase
{
    int storedZoom;
    bool low;
};

class EditorWindowPlacement : public EditorFixture, public ::testing::WithParamInterface<PlacementCase>
{
protected:
    void TearDown() override
    {
        // The window's destructor still calls the editor, so it has to go before the fixture's own
        // teardown.
        standalone.reset();
        EditorFixture::TearDown();
    }

    KestruneAudioProcessorEditor& openStandalone()
    {
        makeProcessor (juce::AudioProcessor::wrapperType_Standalone);
        settings().setValue ("zoom", GetParam().storedZoom);
        settings().setValue ("windowLow", GetParam().low);
        auto& e = open();
        standalone = std::make_unique<StandaloneWindow> (e);
        settle();
        return e;
    }

    // The whole window, frame included, and so the editor lie inside the display's user area.
    void expectOnDisplay (const char* when)
    {
        settle();
        // The display is looked up from the window's rectangle, so the check holds on whichever
        // screen the window lies.
        const auto outer = standalone->outerBounds();
        const auto userArea = juce::Desktop::getInstance().getDisplays().getDisplayForRect (outer)->userArea;
        EXPECT_TRUE (userArea.contains (outer))
            << when << ": window " << outer.toString() << " on " << userArea.toString();
        EXPECT_TRUE (userArea.contains (editor->getScreenBounds()))
            << when << ": editor " << editor->getScreenBounds().toString() << " in " << outer.toString();
    }

    std::unique_ptr<StandaloneWindow> standalone;
};

TEST_P (EditorWindowPlacement, TheStandaloneWindowStaysInsideTheDisplayAfterEveryFit)
{
    auto& e = openStandalone();
    ASSERT_TRUE (e.isShowing());
    // The fit waits for a showing editor and a tick, hence the assertion before it.
    tick();
    EXPECT_TRUE (e.fitDone);
    expectOnDisplay ("first fit");
    // A fit may lower the effective zoom, but the user's stored choice must survive it.
    EXPECT_EQ (settings().getIntValue ("zoom"), GetParam().storedZoom);
    const double base = e.effectiveZoom;

    // The steps that do not fit show as such, and none is current when the fit reduced the zoom.
    if (e.effectiveZoom < e.chosenZoom)
        for (auto current : e.zoomSteps().current)
            EXPECT_FALSE (current);

    // The order covers growing to the largest step, shrinking to the smallest and growing again
    // from there.
    for (const double zoom : { 2.0, 0.75, 1.25 })
    {
        e.setZoom (zoom);
        expectOnDisplay (("zoom " + juce::String (zoom)).toRawUTF8());
    }
    e.zoomSteps().setWindowLow (! GetParam().low);
    expectOnDisplay ("other window height");
    // Dividing by 100.0 keeps the fraction; 75 / 100 in integers would be 0. With both choices
    // restored, the effective zoom must equal the first fit's, so earlier fits leave no trace.
    e.setZoom (GetParam().storedZoom / 100.0);
    e.zoomSteps().setWindowLow (GetParam().low);
    expectOnDisplay ("back");
    EXPECT_DOUBLE_EQ (e.effectiveZoom, base);
}

// At 200 the tall editor is drawn 2080 by 1170, which a 1920 by 1080 display cannot hold, so such
// a screen forces a reduction.
INSTANTIATE_TEST_SUITE_P (StoredZooms, EditorWindowPlacement,
                          ::testing::Values (PlacementCase{ 100, false }, PlacementCase{ 150, false },
                                             PlacementCase{ 200, false }, PlacementCase{ 200, true },
                                             PlacementCase{ 75, true }));

class EditorKeyboardFocus : public EditorFixture
{
};

TEST_F (EditorKeyboardFocus, TheStandaloneEditorTakesTheKeysWhenShownAPluginWaitsForAClick)
{
    for (const auto type : { juce::AudioProcessor::wrapperType_Standalone, juce::AudioProcessor::wrapperType_VST3 })
    {
        // The window goes before the editor it shows, and the editor before its processor is
        // replaced.
        window.reset();
        editor.reset();
        makeProcessor (type);
        auto& e = open();
        showInWindow();
        // For the plugin the condition should stay false, so the wait runs to its limit and gives
        // an unwanted focus grab time to appear.
        testsupport::pumpUntil (
            [&]
            {
                tick();
                return e.hasKeyboardFocus (true);
            },
            1000);
        EXPECT_EQ (e.hasKeyboardFocus (true), type == juce::AudioProcessor::wrapperType_Standalone) << (int)type;
    }
}

TEST_F (EditorWindow, LowWindowResizesAndKeepsTheZoom)
{
    auto& e = open();
    // This copy of the steps is kept so that its functions can be called again after the editor is
    // gone.
    auto steps = e.zoomSteps();
    steps.setWindowLow (true);
    EXPECT_EQ (e.getHeight(), 492);
    EXPECT_TRUE (e.windowLow);
    EXPECT_TRUE (settings().getBoolValue ("windowLow"));
    EXPECT_DOUBLE_EQ (e.effectiveZoom, 1.0);
    EXPECT_TRUE (e.zoomSteps().current[1]);
    steps.setWindowLow (false);
    EXPECT_EQ (e.getHeight(), 585);

    // The functions outlive the editor harmlessly.
    editor.reset();
    steps.setZoom (1.5);
    steps.setWindowLow (true);
    // The height keeps the false stored earlier, and the zoom was not stored in this test, so the
    // fallback of 100 comes back.
    EXPECT_FALSE (settings().getBoolValue ("windowLow"));
    EXPECT_EQ (settings().getIntValue ("zoom", 100), 100);
}
} // namespace

namespace
{
class EditorSettingsCallOut : public editortest::EditorFixture
{
};

TEST_F (EditorSettingsCallOut, OpensWithTheZoomStepsAndItsButtonsZoomTheEditor)
{
    settings().setValue ("zoom", 125);
    auto& e = open();
    e.settingsButton.triggerClick();
    // triggerClick() only posts the click, so messages must be pumped before its effect can be
    // seen.
    testsupport::pumpUntil ([&] { return e.settingsCallOut != nullptr; }, 2000);
    ASSERT_NE (e.settingsCallOut, nullptr);

    SettingsPanel* panel = nullptr;
    for (auto* child : e.settingsCallOut->getChildren())
        if (auto* p = dynamic_cast<SettingsPanel*> (child))
            panel = p;
    ASSERT_NE (panel, nullptr);
    // The stored 125 is the third step, so only button 2 may be on.
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ (panel->zoomButtons[i].getToggleState(), i == 2) << i;
    EXPECT_TRUE (panel->windowButtons[0].getToggleState());

    panel->zoomButtons[3].triggerClick();
    testsupport::pumpUntil ([&] { return e.chosenZoom == 1.5; }, 2000);
    EXPECT_DOUBLE_EQ (e.chosenZoom, 1.5);
    EXPECT_EQ (settings().getIntValue ("zoom"), 150);
    panel->windowButtons[1].triggerClick();
    testsupport::pumpUntil ([&] { return e.windowLow; }, 2000);
    EXPECT_EQ (e.getHeight(), 492);

    panel->spectrumToggle.triggerClick();
    testsupport::pumpUntil ([&] { return ! e.spectrumOn; }, 2000);
    EXPECT_FALSE (e.spectrumOn);
    // The fallback is true, so a false result proves that the toggle stored its state.
    EXPECT_FALSE (settings().getBoolValue ("spectrumOn", true));
}
} // namespace
