// The VST3 editor in a JUCE-hosted window: host scale, a host's parameter change on screen, and a mouse drag that
// reaches the host as one gesture.
#include "HostedPlugin.h"
#include "X11Screen.h"
#include "support/MessagePump.h"
#include "support/WindowAtoms.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace
{
using namespace hosttest;

// The hosted window is a top-level one, which a bare X server allows only with these.
const bool atomsMade = (testsupport::makeWindowManagerAtoms(), true);

struct ParameterLog : juce::AudioProcessorParameter::Listener
{
    enum Kind
    {
        begin,
        value,
        end
    };

    void parameterValueChanged (int index, float) override { entries.emplace_back (value, index); }
    void parameterGestureChanged (int index, bool starting) override
    {
        entries.emplace_back (starting ? begin : end, index);
    }

    std::vector<std::pair<Kind, int>> entries;
};

class Vst3Editor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr || ! screen.ok())
            GTEST_SKIP() << "no display";
        juce::String error;
        plugin = loadVst3 (48000.0, 512, error);
        ASSERT_NE (plugin, nullptr) << error;
        editor.reset (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        blank = screen.checksum (0, 0, 1040, 585);
        editor->addToDesktop (0);
        editor->setTopLeftPosition (0, 0);
        editor->setVisible (true);
        ASSERT_TRUE (settle ([this] { return editor->getWidth() == 1040 && editor->getHeight() == 585; }));
        testsupport::pumpUntil ([] { return false; }, 100);
    }

    void TearDown() override
    {
        if (editor != nullptr)
        {
            editor->removeFromDesktop();
            plugin->editorBeingDeleted (editor.get());
            editor.reset();
        }
        plugin.reset();
    }

    template <typename Condition> static bool settle (Condition done, int ms = 3000)
    {
        testsupport::pumpUntil (done, ms);
        return done();
    }

    X11Screen screen;
    // The screen where the editor goes, before it is there.
    uint64_t blank = 0;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

TEST_F (Vst3Editor, AParameterTheHostMovesMovesItsFaderOnly)
{
    if (! ownDisplay())
        GTEST_SKIP() << "reads the screen and moves the mouse: runs on a display of its own";
    const int inX = 4, outX = 986, y = 56, w = 50, h = 250;
    // Drawn once the picture has left what the screen showed before; only then does a still picture count.
    ASSERT_TRUE (settle ([&] { return screen.checksum (0, 0, 1040, 585) != blank; }, 60000)) << "never drawn";
    ASSERT_TRUE (screen.waitUntilStill ([] { testsupport::pumpUntil ([] { return false; }, 10); }, 0, 0, 1040, 585));
    const auto inBefore = screen.checksum (inX, y, w, h);
    const auto outBefore = screen.checksum (outX, y, w, h);

    auto* inputGain = plugin->getParameters()[0];
    ASSERT_NE (inputGain, nullptr);
    inputGain->setValueNotifyingHost (0.0f);

    EXPECT_TRUE (settle ([&] { return screen.checksum (inX, y, w, h) != inBefore; }, 60000));
    EXPECT_EQ (screen.checksum (outX, y, w, h), outBefore);
}

TEST_F (Vst3Editor, AMouseDragOnAFaderReachesTheHostAsOneGesture)
{
    if (! ownDisplay())
        GTEST_SKIP() << "reads the screen and moves the mouse: runs on a display of its own";
    if (! screen.hasXTest())
        GTEST_SKIP() << "no XTest on this display";
    ParameterLog log;
    for (auto* parameter : plugin->getParameters())
        parameter->addListener (&log);

    screen.moveMouse (16, 300);
    testsupport::pumpUntil ([] { return false; }, 50);
    screen.button (true);
    testsupport::pumpUntil ([&] { return ! log.entries.empty(); }, 60000);
    for (int dy = 10; dy <= 120; dy += 10)
    {
        screen.moveMouse (16, 300 - dy);
        testsupport::pumpUntil ([] { return false; }, 15);
    }
    screen.button (false);
    // The release reaches the editor when its message loop gets to it, however busy the machine is.
    settle ([&] { return ! log.entries.empty() && log.entries.back().first == ParameterLog::end; }, 60000);

    for (auto* parameter : plugin->getParameters())
        parameter->removeListener (&log);

    ASSERT_GE (log.entries.size(), 3u);
    EXPECT_EQ (log.entries.front(), std::make_pair (ParameterLog::begin, 0));
    EXPECT_EQ (log.entries.back(), std::make_pair (ParameterLog::end, 0));
    int begins = 0, ends = 0, values = 0;
    for (const auto& [kind, index] : log.entries)
    {
        EXPECT_EQ (index, 0);
        begins += kind == ParameterLog::begin;
        ends += kind == ParameterLog::end;
        values += kind == ParameterLog::value;
    }
    EXPECT_EQ (begins, 1);
    EXPECT_EQ (ends, 1);
    EXPECT_GE (values, 1);
}

TEST_F (Vst3Editor, HostScaleReachesTheEditor)
{
    editor->setScaleFactor (1.5f);
    EXPECT_TRUE (settle ([this] { return editor->getWidth() == 1560 && editor->getHeight() == 878; }))
        << editor->getWidth() << " x " << editor->getHeight();
    // Back at 1 the hosting's round trip through the view's rectangle may leave one pixel of height.
    editor->setScaleFactor (1.0f);
    EXPECT_TRUE (settle ([this] { return editor->getWidth() == 1040 && std::abs (editor->getHeight() - 585) <= 1; }))
        << editor->getWidth() << " x " << editor->getHeight();
}
} // namespace
