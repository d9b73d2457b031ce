// The compare cell: forwards clicks, drops and right-clicks; shows the history state it is given.
#include "appkit/chrome/CompareCell.h"

namespace marrowind::appkit::chrome
{
namespace
{
// Connects two arrows and a row of register buttons to the owner's handlers, and shows a history
// state on them. Clicks go outwards: each child callback looks up its handler when it fires, so
// handlers may be assigned after construction, and an empty one is skipped. State comes inwards
// through setHistoryState, the one place that stores it and updates the buttons and tooltips.
juce::String historyTooltip (const char* verb, bool can, const juce::String& name, const juce::KeyPress& key)
{
    auto text = juce::String (verb);

    // The name appears only while the step is possible; with can false, a leftover name is ignored
    // and the text is just the verb and the key.
    if (can && name.isNotEmpty())
        text << " " << name;

    return text + " (" + key.getTextDescription() + ")";
}
} // namespace

CompareCell::CompareCell (int count, ChromeTheme t)
    : registerCount (juce::jmax (0, count)), theme (t), undoArrow (t, false), redoArrow (t, true)
{
    undoArrow.onClick = [this]
    {
        if (handlers.onUndo)
            handlers.onUndo();
    };
    redoArrow.onClick = [this]
    {
        if (handlers.onRedo)
            handlers.onRedo();
    };
    addAndMakeVisible (undoArrow);
    addAndMakeVisible (redoArrow);

    for (int i = 0; i < registerCount; ++i)
    {
        auto button = std::make_unique<RegisterButton> (i, t);
        button->onClick = [this, i]
        {
            if (handlers.onSelect)
                handlers.onSelect (i);
        };
        button->onRightClick = [this, i]
        {
            if (handlers.onMenu)
                handlers.onMenu (i);
        };
        button->onDrop = [this] (int from, int to)
        {
            if (handlers.onCopy)
                handlers.onCopy (from, to);
        };
        // Must come before the move on the next line, which leaves button null.
        addAndMakeVisible (*button);
        registers.push_back (std::move (button));
    }

    // Applies the default state, so the arrows start disabled and have tooltips before the owner
    // sends anything.
    setHistoryState (lastState);
}

void CompareCell::setHistoryState (const HistoryState& state)
{
    lastState = state;

    for (int i = 0; i < registerCount; ++i)
    {
        auto& r = *registers[(size_t)i];
        // Without dontSendNotification, showing a state could set off the button's click callback
        // and report a selection nobody made.
        r.setToggleState (i == state.selected, juce::dontSendNotification);
        // The index test comes first because marked has 8 entries; registers from index 8 on show
        // no dot.
        r.setHistoryDot (i < 8 && state.marked[(size_t)i]);
    }

    undoArrow.setEnabled (state.canUndo);
    redoArrow.setEnabled (state.canRedo);
    undoArrow.setTooltip (historyTooltip ("Undo", state.canUndo, state.undoName,
                                          juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0)));
    redoArrow.setTooltip (historyTooltip (
        "Redo", state.canRedo, state.redoName,
        juce::KeyPress ('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0)));
}

void CompareCell::resized()
{
    const auto h = getHeight();
    undoArrow.setBounds (0, 5, 22, h - 10);
    redoArrow.setBounds (22, 5, 22, h - 10);

    // The arrows end at 44, leaving a gap of 12; register 2 starts at 56 + 52 = 108. getIdealWidth
    // uses the same 56 and 26, so change them together.
    for (int i = 0; i < registerCount; ++i)
        registers[(size_t)i]->setBounds (56 + 26 * i, 5, 26, h - 10);
}
} // namespace marrowind::appkit::chrome
