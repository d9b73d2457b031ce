// The compare cell: undo and redo arrows and one lettered button per snapshot register.
#pragma once

#include "appkit/chrome/ChromeTheme.h"
#include "appkit/chrome/HistoryArrowButton.h"
#include "appkit/chrome/RegisterButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace marrowind::appkit::chrome
{
// Lays out history arrows and register buttons, and passes their events to a public set of
// handlers. As a DragAndDropContainer it can host drags that start on its own children. The owner
// fills handlers and calls setHistoryState whenever the history changes; the cell keeps no history
// itself, just the last state it was given.
class CompareCell : public juce::Component, public juce::DragAndDropContainer
{
public:
    struct Handlers
    {
        std::function<void (int)> onSelect;
        std::function<void (int from, int to)> onCopy;
        std::function<void()> onUndo;
        std::function<void()> onRedo;
        std::function<void (int)> onMenu;
    };

    struct HistoryState
    {
        // -1 equals no register index, so no button is toggled on.
        int selected = -1;
        std::array<bool, 8> marked{};
        bool canUndo = false;
        bool canRedo = false;
        juce::String undoName;
        juce::String redoName;
    };

    CompareCell (int registerCount, ChromeTheme theme);

    void setHistoryState (const HistoryState& state);
    const HistoryState& getHistoryState() const noexcept { return lastState; }

    int getRegisterCount() const noexcept { return registerCount; }
    // The right edge of the last register as resized places it: 4 registers need 56 + 104 = 160.
    int getIdealWidth() const noexcept { return 56 + 26 * registerCount; }
    // The index is not checked; it must lie from 0 to getRegisterCount() - 1.
    RegisterButton& getRegister (int index) { return *registers[(size_t)index]; }
    detail::HistoryArrowButton& getUndoArrow() noexcept { return undoArrow; }
    detail::HistoryArrowButton& getRedoArrow() noexcept { return redoArrow; }

    void resized() override;

    Handlers handlers;

private:
    int registerCount;
    ChromeTheme theme;
    detail::HistoryArrowButton undoArrow, redoArrow;
    // Held by pointer so that a button's address, which JUCE keeps for its child list, stays put
    // when the vector grows.
    std::vector<std::unique_ptr<RegisterButton>> registers;
    HistoryState lastState;
};
} // namespace marrowind::appkit::chrome
