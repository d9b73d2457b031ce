// The editor's snapshot commands: registers, undo and redo, copies, the clipboard, the keys, the DI loop's
// play toggle and the slider drags that make history gestures.
#include "editor/KestruneAudioProcessorEditor.h"

#include "appkit/Clipboard.h"
#include "state/SoundTrees.h"

namespace
{
// The ids share one number space with the menu's own result 0 for a dismissed menu. A submenu
// entry is its base plus the register index, so 102 means copy here from register C and 203 means
// copy this to register D. The bases lie 100 apart, so the two ranges stay distinct only below 100
// registers.
constexpr int idCopySound = 1, idPasteSound = 2, firstCopyHereId = 100, firstCopyToId = 200;

// The clipboard's sound, or an invalid tree; only the CLIPBOARD selection is read, and only so much of it.
juce::ValueTree clipboardSound (const juce::Identifier& stateType)
{
    return kestrune::soundTreeFromClipboardText (
        marrowind::appkit::textFromClipboard (kestrune::maxClipboardSoundBytes), stateType);
}

// Index 0 gives "A" and index 2 gives "C"; an index above 25 would run past the letters.
juce::String registerLetter (int index)
{
    return juce::String::charToString ((juce::juce_wchar)('A' + index));
}

// A KeyPress with text character 0 matches on key code and modifiers alone. Modifiers must match
// exactly, so undo does not catch the shifted redo key, whichever is tested first.
const juce::KeyPress copyKey{ 'c', juce::ModifierKeys::commandModifier, 0 };
const juce::KeyPress pasteKey{ 'v', juce::ModifierKeys::commandModifier, 0 };
const juce::KeyPress undoKey{ 'z', juce::ModifierKeys::commandModifier, 0 };
const juce::KeyPress redoKey{ 'z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0 };
} // namespace

// The handlers capture this, so they are valid only as long as the editor lives. The header
// reports a request and the editor does the work.
void KestruneAudioProcessorEditor::bindSnapshotCallbacks()
{
    auto& c = header.callbacks;
    c.onSnapshotSelect = [this] (int n) { selectSnapshot (n); };
    c.onSnapshotCopy = [this] (int from, int to) { copyRegister (from, to); };
    c.onHistoryUndo = [this] { undoStep(); };
    c.onHistoryRedo = [this] { redoStep(); };
    c.onSnapshotMenu = [this] (int n) { showSnapshotMenu (n); };
    c.onPresetMenu = [this] (juce::Component& anchor) { showPresetMenu (anchor); };
    c.onPresetStep = [this] (const marrowind::appkit::presetmenu::Step& step) { loadListedPreset (step); };
}

// The active register counts as holding a sound even if nothing is stored for it, because its
// sound is the live one, captured when needed. Any other register needs a valid stored tree.
bool KestruneAudioProcessorEditor::registerHoldsSound (int n) const
{
    const juce::ScopedLock lock (processor.slotLock);
    return n == processor.history.getActive() || processor.history.registerSound (n).isValid();
}

// The history commands hold the slot lock, as the preset and IR commands do: a host may restore a state, which
// resets the history, on its own thread meanwhile.
int KestruneAudioProcessorEditor::activeRegister() const
{
    const juce::ScopedLock lock (processor.slotLock);
    return processor.history.getActive();
}

// The type comes from the live state tree, which a host's restore may replace, so it is read under
// the lock and handed out as a value of its own.
juce::Identifier KestruneAudioProcessorEditor::soundStateType() const
{
    const juce::ScopedLock lock (processor.slotLock);
    return processor.parameters.state.getType();
}

// The inner scope releases the lock before the refresh, which takes it again only for the part
// that needs it.
void KestruneAudioProcessorEditor::selectSnapshot (int n)
{
    {
        const juce::ScopedLock lock (processor.slotLock);
        processor.history.select (n);
    }
    refreshAfterHistory();
}

// The controls are refreshed only when a step was really taken; with nothing to undo they stay
// untouched.
void KestruneAudioProcessorEditor::undoStep()
{
    bool undone = false;
    {
        const juce::ScopedLock lock (processor.slotLock);
        undone = processor.history.undo();
    }
    if (undone)
        refreshAfterHistory();
}

void KestruneAudioProcessorEditor::redoStep()
{
    bool redone = false;
    {
        const juce::ScopedLock lock (processor.slotLock);
        redone = processor.history.redo();
    }
    if (redone)
        refreshAfterHistory();
}

// Copying a register onto itself does nothing, and an index outside the configured registers or a
// busy history leaves the registers as they are. The refresh runs in those last cases too.
void KestruneAudioProcessorEditor::copyRegister (int from, int to)
{
    if (from == to)
        return;

    {
        const juce::ScopedLock lock (processor.slotLock);
        auto& history = processor.history;
        const int registers = history.getConfig().registers;
        if (juce::isPositiveAndBelow (from, registers) && juce::isPositiveAndBelow (to, registers) && ! history.busy)
        {
            // While busy is set, the slider drag handlers and the other register commands here
            // leave the history alone. It must be cleared on the way out, or they would stay shut
            // out.
            history.busy = true;
            history.commitPendingLabel();
            // The active register's sound is captured from the processor as it is now; another
            // register gives what was stored for it. An invalid source must not overwrite the
            // target.
            const auto source =
                from == history.getActive() ? processor.captureForHistory() : history.registerSound (from);
            if (source.isValid())
                history.copyToRegister (to, source, {});
            history.busy = false;
        }
    }
    refreshAfterHistory();
}

// The sound is gathered under the lock, but turning it into text and handing it to the system
// clipboard happen after the lock is released, so a slow clipboard cannot hold up a host's state
// call.
void KestruneAudioProcessorEditor::copySnapshotSound (int n)
{
    const auto& history = processor.history;
    if (! juce::isPositiveAndBelow (n, history.getConfig().registers))
        return;

    juce::ValueTree sound;
    {
        const juce::ScopedLock lock (processor.slotLock);
        // A ValueTree is a shared handle, so the stored sound is copied deeply; otherwise the text
        // would be made outside the lock from a tree the history still owns.
        sound = n == history.getActive() ? processor.captureForHistory() : history.registerSound (n).createCopy();
    }
    if (sound.isValid())
        juce::SystemClipboard::copyTextToClipboard (kestrune::soundTreeToClipboardText (sound));
}

// The result tells whether the clipboard held a usable sound, which keyPressed passes on as "key
// used". The clipboard is read before the lock is taken, for it may have to wait on another
// application.
bool KestruneAudioProcessorEditor::pasteSnapshotSound (int n)
{
    const auto tree = clipboardSound (soundStateType());
    if (! tree.isValid())
        return false;

    // This lock is held through the refresh below. The lock is re-entrant, so the locks taken
    // there on the same thread, the try-lock included, still succeed.
    const juce::ScopedLock lock (processor.slotLock);
    auto& history = processor.history;
    if (juce::isPositiveAndBelow (n, history.getConfig().registers) && ! history.busy)
    {
        history.busy = true;
        history.commitPendingLabel();
        history.copyToRegister (n, tree, {});
        history.busy = false;
    }
    refreshAfterHistory();
    return true;
}

// With four registers of which A and B hold sounds, the menu for B offers A under "Copy here from"
// (id 100) and A, C and D under "Copy this to" (ids 200, 202 and 203): a source must hold a sound,
// a target need not.
juce::PopupMenu KestruneAudioProcessorEditor::snapshotMenu (int n)
{
    const auto& history = processor.history;
    const int registers = history.getConfig().registers;

    const bool active = n == activeRegister();
    const bool holds = registerHoldsSound (n);

    juce::PopupMenu menu;
    menu.setLookAndFeel (&header.getProductHeader().getMenuLook());
    menu.addSectionHeader ("Snapshot " + registerLetter (n));

    juce::PopupMenu copyHere, copyTo;
    for (int i = 0; i < registers; ++i)
    {
        if (i == n)
            continue;
        if (registerHoldsSound (i))
            copyHere.addItem (firstCopyHereId + i, registerLetter (i));
        copyTo.addItem (firstCopyToId + i, registerLetter (i));
    }
    menu.addSubMenu ("Copy here from", copyHere, copyHere.getNumItems() > 0);
    menu.addSubMenu ("Copy this to", copyTo, holds);
    menu.addSeparator();

    // The copy and paste keys act on the active register, so only that register's menu names them.
    const auto hint = [active] (const juce::KeyPress& key)
    { return active ? "  (" + key.getTextDescription() + ")" : juce::String(); };
    menu.addItem (idCopySound, "Copy sound" + hint (copyKey), holds, false);
    // This decides only whether the entry is enabled. Choosing it reads the clipboard again, so a
    // clipboard changed meanwhile is judged afresh.
    const bool pasteable = clipboardSound (soundStateType()).isValid();
    menu.addItem (idPasteSound, "Paste sound" + hint (pasteKey), pasteable, false);
    return menu;
}

void KestruneAudioProcessorEditor::showSnapshotMenu (int n)
{
    if (! juce::isPositiveAndBelow (n, processor.history.getConfig().registers))
        return;

    auto menu = snapshotMenu (n);
    juce::Component* target = &header.getProductHeader().getCompareCell().getRegister (n);
    // The menu is answered later, when the editor may be gone; the safe pointer then reads as null
    // and the answer is dropped.
    juce::Component::SafePointer<KestruneAudioProcessorEditor> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (target),
                        [safe, n] (int result)
                        {
                            if (safe != nullptr)
                                safe->handleSnapshotMenuResult (n, result);
                        });
}

// A result of 0, the dismissed menu, matches no branch. The ranges are tested in rising order: 102
// gives copyRegister (2, n), while 203 gives copyRegister (n, 3).
void KestruneAudioProcessorEditor::handleSnapshotMenuResult (int n, int result)
{
    if (result == idCopySound)
        copySnapshotSound (n);
    else if (result == idPasteSound)
        pasteSnapshotSound (n);
    else if (result >= firstCopyHereId && result < firstCopyToId)
        copyRegister (result - firstCopyHereId, n);
    else if (result >= firstCopyToId)
        copyRegister (n, result - firstCopyToId);
}

// Returning true uses the key up; false lets it travel on to the parent or the host. The space bar
// is therefore claimed only when there is a DI loop to play, and escape only in full screen.
bool KestruneAudioProcessorEditor::keyPressed (const juce::KeyPress& key)
{
    const int code = key.getKeyCode();

    if (code == juce::KeyPress::escapeKey && fullScreen)
    {
        setFullScreen (false);
        return true;
    }

    if (code == juce::KeyPress::spaceKey && (! processor.loopFiles[0].isEmpty() || ! processor.loopFiles[1].isEmpty()))
    {
        toggleDiLoop();
        return true;
    }

    for (int i = 0; i < 4; ++i)
        if (key == juce::KeyPress ('1' + i, juce::ModifierKeys::noModifiers, 0))
        {
            // During a slider drag the key is still used up but does nothing, so the history does
            // not switch registers inside an open gesture. Undo and redo follow the same rule.
            if (gestureCount == 0)
                selectSnapshot (i);
            return true;
        }

    if (key == undoKey)
    {
        if (gestureCount == 0)
            undoStep();
        return true;
    }
    if (key == redoKey)
    {
        if (gestureCount == 0)
            redoStep();
        return true;
    }
    if (key == copyKey)
    {
        copySnapshotSound (activeRegister());
        return true;
    }
    // Unlike the keys above, paste leaves the key unused during a drag or when the clipboard holds
    // no sound.
    if (key == pasteKey)
        return gestureCount == 0 && pasteSnapshotSound (activeRegister());

    return false;
}

void KestruneAudioProcessorEditor::toggleDiLoop()
{
    auto& player = processor.loopPlayer;
    if (player.playing.load())
    {
        player.stopAndRewind();
    }
    else
    {
        // Only when no loop is chosen yet is the first file of a list loaded. The path is tested
        // again for each list, so the second list gets its turn only if the first left the path
        // empty.
        for (const auto& list : processor.loopFiles)
            if (processor.currentLoopPath.isEmpty() && ! list.isEmpty())
                processor.loadLoopFile (list.getFirst().getFullPathName());
        if (processor.currentLoopPath.isNotEmpty())
            player.playing.exchange (true);
    }
    refreshDiLoopButton();
}

void KestruneAudioProcessorEditor::refreshHistoryButtons()
{
    // Called by the timer too: while a host's state call holds the lock, the next tick refreshes.
    const juce::ScopedTryLock lock (processor.slotLock);
    // The stale flag makes followChangeCounters call this again on each tick until the lock is
    // obtained, so a refresh that fails here is not lost.
    historyButtonsStale = ! lock.isLocked();
    if (historyButtonsStale)
        return;

    const auto& history = processor.history;
    marrowind::appkit::chrome::CompareCell::HistoryState state;
    state.selected = history.getActive();
    // The state's marks are filled for four registers at most; a register is marked when it has
    // steps to undo.
    for (int i = 0; i < juce::jmin (4, history.getConfig().registers); ++i)
        state.marked[(size_t)i] = ! history.historyOf (i).undo.empty();
    state.canUndo = history.canUndo();
    state.canRedo = history.canRedo();
    state.undoName = history.undoLabel();
    state.redoName = history.redoLabel();
    header.getProductHeader().getCompareCell().setHistoryState (state);
}

// Runs after each history command, since a recalled sound may change settings, IRs and the undo
// steps together.
void KestruneAudioProcessorEditor::refreshAfterHistory()
{
    for (auto& slot : slots)
        slot.refreshFromSlot();
    {
        // The controls read settings from the state tree, which a host's restore replaces on its own thread.
        const juce::ScopedLock lock (processor.slotLock);
        syncSlotControls();
    }
    refreshHistoryButtons();
}

void KestruneAudioProcessorEditor::syncSlotControls()
{
    for (auto& slot : slots)
        slot.syncControls();
}

// Walks the whole component tree and puts a history gesture around each slider's own drag
// handlers. Sliders added later are not covered, and a second call would wrap the same slider
// twice, opening two gestures for one drag.
void KestruneAudioProcessorEditor::wrapSliderGestures()
{
    std::function<void (juce::Component&)> walk = [&] (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            if (auto* slider = dynamic_cast<juce::Slider*> (child))
            {
                // The handler already in place is captured before the assignment replaces it, and
                // is called after the gesture has begun, so what it changes falls inside the
                // gesture.
                slider->onDragStart = [this, slider, previous = slider->onDragStart]
                {
                    ++gestureCount;
                    {
                        const juce::ScopedLock lock (processor.slotLock);
                        if (! processor.history.busy)
                            processor.history.beginGesture (slider->getName());
                    }
                    if (previous)
                        previous();
                };
                slider->onDragEnd = [this, previous = slider->onDragEnd]
                {
                    // endOpenGestures may have closed this gesture already; the count is then 0
                    // and a late drag end must not close it twice.
                    if (gestureCount > 0)
                    {
                        --gestureCount;
                        const juce::ScopedLock lock (processor.slotLock);
                        if (! processor.history.busy)
                            processor.history.endGesture();
                    }
                    if (previous)
                        previous();
                };
            }
            walk (*child);
        }
    };
    walk (*this);
}

// Closes what drags have left open and brings the count to 0, which also lets the snapshot keys
// act again. The count falls even while the history is busy, so the loop ends in either case.
void KestruneAudioProcessorEditor::endOpenGestures()
{
    const juce::ScopedLock lock (processor.slotLock);
    while (gestureCount > 0)
    {
        --gestureCount;
        if (! processor.history.busy)
            processor.history.endGesture();
    }
}
