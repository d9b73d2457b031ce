// The CLAP editor in a host window: host scale, a host's parameter change on screen, and a mouse drag that reaches
// the host as one gesture.
#include "ClapInstance.h"
#include "X11Screen.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace
{
using namespace hosttest;

// Each test gets a new screen, host and plug-in with its editor created but not yet embedded.
// Tests that need a picture call embed themselves.
class ClapEditor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping here also skips the test body, but TearDown still runs, which is why it checks
        // the created flag.
        if (std::getenv ("DISPLAY") == nullptr || ! screen.ok())
            GTEST_SKIP() << "no display";
        ASSERT_TRUE (clap.ready);
        ASSERT_TRUE (clap.gui->create (clap.plugin, clapabi::guiApiX11, false));
        // Reached only if create succeeded, since the ASSERT above returns on failure.
        created = true;
    }

    void TearDown() override
    {
        if (created)
            clap.gui->destroy (clap.plugin);
        // Gives the plug-in a few more turns after the editor is gone, while the host and the
        // instance still exist.
        pump (5);
    }

    // Each round gives the host one turn and sleeps 5 ms, so the 40 rounds after embedding last at
    // least 200 ms.
    void pump (int rounds)
    {
        for (int i = 0; i < rounds; ++i)
        {
            host.pump (clap.plugin);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    }

    // Runs the plug-in's loop until the picture in the rectangle differs from what it was.
    bool pumpUntilChanged (uint64_t before, int x, int y, int w, int h, int maxRounds = 4000)
    {
        // The limit of 4000 rounds is at least 20 seconds of sleeping; a change ends the wait at
        // once.
        for (int i = 0; i < maxRounds; ++i)
        {
            pump (1);
            if (screen.checksum (x, y, w, h) != before)
                return true;
        }
        return false;
    }

    // The caller must hold the returned parent for as long as it works with the embedded editor,
    // because the window belongs to it.
    std::unique_ptr<X11Parent> embed()
    {
        uint32_t w = 0, h = 0;
        EXPECT_TRUE (clap.gui->getSize (clap.plugin, &w, &h));
        auto parent = std::make_unique<X11Parent> (screen, w, h);
        // Taken before the editor is attached, as the picture the first drawing has to differ
        // from.
        const auto blank = screen.checksum (0, 0, (int)w, (int)h);
        clapabi::GuiWindow window{};
        window.api = clapabi::guiApiX11;
        window.x11 = parent->window;
        EXPECT_TRUE (clap.gui->setParent (clap.plugin, &window));
        EXPECT_TRUE (clap.gui->show (clap.plugin));
        // Drawn once the picture is no longer the empty parent's; a still but empty window is not the editor's.
        EXPECT_TRUE (pumpUntilChanged (blank, 0, 0, (int)w, (int)h)) << "the editor never drew";
        // Lets drawing that follows the first change settle before a test looks at the screen.
        pump (40);
        return parent;
    }

    // The parameter events the plug-in has for the host, collected by a flush.
    std::vector<std::pair<uint16_t, clapabi::Id>> flushedEvents()
    {
        // Nothing is put into the input list, so this only collects. The calls in the drag test
        // build up the sequence of events from several flushes.
        EventList events;
        clap.params->flush (clap.plugin, &events.in, &events.out);
        std::vector<std::pair<uint16_t, clapabi::Id>> kinds;
        for (const auto& bytes : events.pushed)
        {
            // Each pushed entry is the raw bytes of one event, beginning with the common header.
            // Its type must be read first, as it decides which struct holds the parameter id;
            // everything that is not a value is read as a gesture.
            const auto* header = reinterpret_cast<const clapabi::EventHeader*> (bytes.data());
            const auto id = header->type == clapabi::eventParamValue
                                ? reinterpret_cast<const clapabi::ParamValueEvent*> (bytes.data())->paramId
                                : reinterpret_cast<const clapabi::ParamGestureEvent*> (bytes.data())->paramId;
            kinds.emplace_back (header->type, id);
        }
        return kinds;
    }

    X11Screen screen;
    ClapTestHost host;
    // Declared after the host it is built with, so it is also destroyed before it.
    ClapInstance clap{ host };
    bool created = false;
};

TEST_F (ClapEditor, HostScaleReachesTheEditorAndItsSize)
{
    uint32_t w = 0, h = 0;
    ASSERT_TRUE (clap.gui->getSize (clap.plugin, &w, &h));
    EXPECT_EQ (w, 1040u);
    EXPECT_EQ (h, 585u);

    const auto requestsBefore = host.resizeRequests.size();
    EXPECT_TRUE (clap.gui->setScale (clap.plugin, 1.5));
    ASSERT_TRUE (clap.gui->getSize (clap.plugin, &w, &h));
    EXPECT_EQ (w, 1560u);
    // 585 * 1.5 is 877.5, reported as 878.
    EXPECT_EQ (h, 878u);
    ASSERT_GT (host.resizeRequests.size(), requestsBefore);
    EXPECT_EQ (host.resizeRequests.back(), std::make_pair (1560u, 878u));
    EXPECT_TRUE (clap.gui->setSize (clap.plugin, 1560, 878));
    // At scale 1.5 the size for scale 1 is refused, so the host cannot shrink the window behind
    // the scale's back.
    EXPECT_FALSE (clap.gui->setSize (clap.plugin, 1040, 585));

    // Zero and negative scales are refused; the return to 1.0 then gives the original width again.
    EXPECT_FALSE (clap.gui->setScale (clap.plugin, 0.0));
    EXPECT_FALSE (clap.gui->setScale (clap.plugin, -2.0));
    EXPECT_TRUE (clap.gui->setScale (clap.plugin, 1.0));
    ASSERT_TRUE (clap.gui->getSize (clap.plugin, &w, &h));
    EXPECT_EQ (w, 1040u);
}

TEST_F (ClapEditor, AParameterTheHostMovesMovesItsFaderOnly)
{
    if (! ownDisplay())
        GTEST_SKIP() << "reads the screen and moves the mouse: runs on a display of its own";
    auto parent = embed();
    // The input fader's column and, for comparison, the output fader's.
    const int inX = 4, outX = 986, y = 56, w = 50, h = 250;
    // A picture that is still changing would make the checksums below differ without any parameter
    // having moved.
    ASSERT_TRUE (screen.waitUntilStill ([this] { pump (1); }, 0, 0, 1040, 585));
    const auto inBefore = screen.checksum (inX, y, w, h);
    const auto outBefore = screen.checksum (outX, y, w, h);

    const auto id = clap.paramId (0); // "inputGain"
    ASSERT_NE (id, clapabi::invalidId);
    clapabi::ParamInfo info{};
    ASSERT_TRUE (clap.params->getInfo (clap.plugin, 0, &info));
    EventList events;
    // The minimum moves the fader to the end of its range; the flush delivers it without any audio
    // processing.
    events.addValue (0, id, info.minValue);
    clap.params->flush (clap.plugin, &events.in, &events.out);

    EXPECT_TRUE (pumpUntilChanged (inBefore, inX, y, w, h));
    // Compared after the input fader has changed, so a wrongly moved output fader would have had
    // time to be drawn.
    EXPECT_EQ (screen.checksum (outX, y, w, h), outBefore);
    EXPECT_DOUBLE_EQ (clap.value (id), info.minValue);
}

TEST_F (ClapEditor, AMouseDragOnAFaderReachesTheHostAsOneGesture)
{
    if (! ownDisplay())
        GTEST_SKIP() << "reads the screen and moves the mouse: runs on a display of its own";
    auto parent = embed();
    if (! screen.hasXTest())
        GTEST_SKIP() << "no XTest on this display";
    const auto id = clap.paramId (0);
    // Drops events left over from opening the editor, so the list checked below starts with the
    // drag.
    flushedEvents();

    // Down on the input fader's track, up by 120 px, release.
    screen.moveMouse (16, 300);
    pump (10);
    screen.button (true);
    pump (10);
    // Twelve steps take the mouse from y = 300 to 180, with pumping in between so that the editor
    // sees a drag and not a single jump.
    for (int dy = 10; dy <= 120; dy += 10)
    {
        screen.moveMouse (16, 300 - dy);
        pump (3);
    }
    screen.button (false);

    // The release reaches the editor when its message loop gets to it: collect until the gesture ends.
    std::vector<std::pair<uint16_t, clapabi::Id>> events;
    const auto ended = [&events]
    {
        return std::any_of (events.begin(), events.end(),
                            [] (const auto& e) { return e.first == clapabi::eventParamGestureEnd; });
    };
    // Events are appended in the order of arrival. Without an end event the loop gives up after
    // 1000 rounds, at least 10 seconds, and the checks below fail.
    for (int round = 0; round < 1000 && ! ended(); ++round)
    {
        pump (2);
        const auto more = flushedEvents();
        events.insert (events.end(), more.begin(), more.end());
    }
    // The shortest valid gesture is begin, one value and end. The check must stop the test,
    // because front and back need a list that is not empty.
    ASSERT_GE (events.size(), 3u);
    EXPECT_EQ (events.front(), std::make_pair ((uint16_t)clapabi::eventParamGestureBegin, id));
    EXPECT_EQ (events.back(), std::make_pair ((uint16_t)clapabi::eventParamGestureEnd, id));
    int begins = 0, ends = 0, values = 0;
    for (const auto& [type, paramId] : events)
    {
        EXPECT_EQ (paramId, id);
        // Each comparison adds 1 or 0, so an event counts towards one kind at most.
        begins += type == clapabi::eventParamGestureBegin;
        ends += type == clapabi::eventParamGestureEnd;
        values += type == clapabi::eventParamValue;
    }
    EXPECT_EQ (begins, 1);
    EXPECT_EQ (ends, 1);
    EXPECT_GE (values, 1);
    EXPECT_GT (host.flushRequests, 0);
}

TEST_F (ClapEditor, AMenuOpenWhenTheHostClosesTheWindowGoesWithIt)
{
    if (! ownDisplay())
        GTEST_SKIP() << "reads the screen and moves the mouse: runs on a display of its own";
    auto parent = embed();
    if (! screen.hasXTest())
        GTEST_SKIP() << "no XTest on this display";
    // Popups already on the display are counted first; opening and closing are judged against this
    // number.
    const int before = screen.mappedPopups();

    // A click on the preset name in the header opens the preset menu.
    screen.moveMouse (466, 17);
    pump (10);
    screen.button (true);
    pump (3);
    screen.button (false);
    bool opened = false;
    for (int round = 0; round < 400 && ! opened; ++round)
    {
        pump (1);
        opened = screen.mappedPopups() > before;
    }
    ASSERT_TRUE (opened) << "the preset menu did not open";

    // The editor is destroyed with the menu still open, as when a host closes its window.
    clap.gui->destroy (clap.plugin);
    // Keeps TearDown from destroying the editor a second time.
    created = false;
    bool gone = false;
    for (int round = 0; round < 400 && ! gone; ++round)
    {
        pump (1);
        gone = screen.mappedPopups() <= before;
    }
    EXPECT_TRUE (gone) << "a menu window outlived the editor";

    // The plug-in opens its editor again afterwards as if nothing had happened.
    ASSERT_TRUE (clap.gui->create (clap.plugin, clapabi::guiApiX11, false));
    // The new editor is TearDown's to destroy again.
    created = true;
}
} // namespace
