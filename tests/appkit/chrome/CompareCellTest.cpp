// The compare cell: layout, register clicks and right-clicks, drag threshold, drop targets and tooltips.
#include "appkit/chrome/CompareCell.h"

#include "support/MouseEvents.h"

#include <gtest/gtest.h>

using namespace marrowind::appkit::chrome;

namespace
{
// Stands in for what JUCE hands a drop target: the description text, the source component and a
// position left at the origin.
juce::DragAndDropTarget::SourceDetails dragOf (const juce::String& description, juce::Component* source)
{
    return { description, source, {} };
}

// Every handler appends a line to `raised`, so comparing the whole vector checks which actions
// came, in what order, and that no others did.
class CompareCellFixture : public ::testing::Test
{
protected:
    juce::ScopedJuceInitialiser_GUI juce;
    CompareCell cell{ 4, ChromeTheme{} };
    std::vector<std::string> raised;

    void SetUp() override
    {
        // With a height of 34 the 24 px buttons sit at y = (34 - 24) / 2 = 5, the value the layout
        // test expects.
        cell.setBounds (0, 0, cell.getIdealWidth(), 34);
        cell.handlers.onSelect = [this] (int i) { raised.push_back ("select " + std::to_string (i)); };
        cell.handlers.onCopy = [this] (int f, int t)
        { raised.push_back ("copy " + std::to_string (f) + " " + std::to_string (t)); };
        cell.handlers.onMenu = [this] (int i) { raised.push_back ("menu " + std::to_string (i)); };
        cell.handlers.onUndo = [this] { raised.push_back ("undo"); };
        cell.handlers.onRedo = [this] { raised.push_back ("redo"); };
    }

    // Sends a full press to a register: down, a drag if `moveBy` is not zero, then up at the moved
    // position. The same start point goes with each event.
    void press (RegisterButton& b, juce::ModifierKeys mods, juce::Point<float> moveBy = {})
    {
        const juce::Point<float> start{ 10.0f, 10.0f };
        const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
        b.mouseDown (testsupport::mouseEvent (b, start, mods, start));

        if (moveBy != juce::Point<float>())
            b.mouseDrag (testsupport::mouseEvent (b, start + moveBy, mods, start));

        // A left release carries no modifiers, while any other press keeps its own, so a
        // right-click still shows its button on the way up.
        b.mouseUp (testsupport::mouseEvent (b, start + moveBy, mods == left ? juce::ModifierKeys() : mods, start));
    }
};
} // namespace

TEST_F (CompareCellFixture, LayoutPlacesArrowsThenRegisters)
{
    // Two arrows of 22, a gap of 12 and four registers of 26 make 44 + 12 + 104 = 160.
    EXPECT_EQ (cell.getIdealWidth(), 160);
    EXPECT_EQ (cell.getUndoArrow().getBounds(), juce::Rectangle<int> (0, 5, 22, 24));
    EXPECT_EQ (cell.getRedoArrow().getBounds(), juce::Rectangle<int> (22, 5, 22, 24));

    for (int i = 0; i < 4; ++i)
    {
        // The registers start at 44 + 12 = 56; the last one begins at 56 + 78 = 134 and ends at
        // 160, the full width.
        EXPECT_EQ (cell.getRegister (i).getBounds(), juce::Rectangle<int> (56 + 26 * i, 5, 26, 24));
        EXPECT_EQ (cell.getRegister (i).getButtonText(), juce::String::charToString ((juce::juce_wchar) ('A' + i)));
    }
}

TEST_F (CompareCellFixture, ClickSelectsAndRightClickAsksForTheMenuOnly)
{
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    press (cell.getRegister (1), left);
    press (cell.getRegister (2), juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    // The list has no "select 2", so a right-click asks for the menu without also selecting.
    EXPECT_EQ (raised, (std::vector<std::string>{ "select 1", "menu 2" }));
    EXPECT_FALSE (cell.getRegister (1).getToggleState()) << "the product answers with a history state";
}

TEST_F (CompareCellFixture, MovingMoreThanSixPixelsStartsADragAndTheReleaseSelectsNothing)
{
    auto& b = cell.getRegister (0);
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    const juce::Point<float> start{ 10.0f, 10.0f };

    b.mouseDown (testsupport::mouseEvent (b, start, left, start));
    // Exactly six pixels is still a click; the drag needs a distance above six, so the next move
    // to seven starts it.
    b.mouseDrag (testsupport::mouseEvent (b, start + juce::Point<float> (6.0f, 0.0f), left, start));
    EXPECT_FALSE (b.isDragging());
    b.mouseDrag (testsupport::mouseEvent (b, start + juce::Point<float> (7.0f, 0.0f), left, start));
    EXPECT_TRUE (b.isDragging());
    // The release ends the drag and must not count as a click, or every drag would also change the
    // selection.
    b.mouseUp (testsupport::mouseEvent (b, start + juce::Point<float> (7.0f, 0.0f), {}, start));
    EXPECT_FALSE (b.isDragging());
    EXPECT_TRUE (raised.empty());
}

TEST_F (CompareCellFixture, RegistersAcceptOtherRegistersOnlyAndDropRaisesCopy)
{
    auto& a = cell.getRegister (0);
    auto& c = cell.getRegister (2);
    // The description is a fixed prefix followed by the register's index. The drop target reads
    // the source index from this text.
    const auto fromA = dragOf ("marrowind.appkit.chrome/register:0", &a);

    EXPECT_TRUE (c.isInterestedInDragSource (fromA));
    // A register refuses itself, so it cannot be copied onto itself. The refusals below cover a
    // missing prefix, a missing index and an index with a stray letter behind it.
    EXPECT_FALSE (a.isInterestedInDragSource (fromA));
    EXPECT_FALSE (c.isInterestedInDragSource (dragOf ("register:0", &a)));
    EXPECT_FALSE (c.isInterestedInDragSource (dragOf ("marrowind.appkit.chrome/register:", &a)));
    EXPECT_FALSE (c.isInterestedInDragSource (dragOf ("marrowind.appkit.chrome/register:1x", &a)));

    c.itemDragEnter (fromA);
    EXPECT_TRUE (c.isDropHover());
    // The drop has to clear the hover state itself, as no exit call is sent after it.
    c.itemDropped (fromA);
    EXPECT_FALSE (c.isDropHover());
    // The source comes first and the target second: register 0 is copied to register 2.
    EXPECT_EQ (raised, (std::vector<std::string>{ "copy 0 2" }));
}

TEST_F (CompareCellFixture, HistoryStateDrivesSelectionDotsArrowsAndTooltips)
{
    CompareCell::HistoryState s;
    s.selected = 2;
    // The state has eight marks while this cell has four registers; the marks beyond the last
    // register have no button to show on.
    s.marked = { true, false, false, true, true, true, true, true };
    s.canUndo = true;
    s.undoName = "Gain";
    s.canRedo = false;
    // The name is set while redo is not possible, to check that the tooltip leaves it out.
    s.redoName = "Mix";
    cell.setHistoryState (s);

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (cell.getRegister (i).getToggleState(), i == 2);

    EXPECT_TRUE (cell.getRegister (0).hasHistoryDot());
    EXPECT_FALSE (cell.getRegister (1).hasHistoryDot());
    EXPECT_TRUE (cell.getRegister (3).hasHistoryDot());
    EXPECT_TRUE (cell.getUndoArrow().isEnabled());
    EXPECT_FALSE (cell.getRedoArrow().isEnabled());
    EXPECT_EQ (cell.getUndoArrow().getTooltip(), "Undo Gain (ctrl + Z)");
    EXPECT_EQ (cell.getRedoArrow().getTooltip(), "Redo (ctrl + shift + Z)");

    // An index of -1 means that no register is selected, so every toggle must go off.
    s.selected = -1;
    // `undoName` still holds "Gain", so the shorter tooltip expected below comes from `canUndo`
    // alone.
    s.canUndo = false;
    cell.setHistoryState (s);

    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE (cell.getRegister (i).getToggleState());

    EXPECT_EQ (cell.getUndoArrow().getTooltip(), "Undo (ctrl + Z)");
}

TEST_F (CompareCellFixture, EmptyHandlersIgnoreActions)
{
    // Every callback is now empty. Calling an empty std::function throws, so the cell has to check
    // each one before a click or a drop uses it.
    cell.handlers = {};
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    press (cell.getRegister (1), left);
    cell.getRegister (2).itemDropped (dragOf ("marrowind.appkit.chrome/register:0", &cell.getRegister (0)));
    EXPECT_TRUE (raised.empty());
}
