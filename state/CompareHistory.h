// Four snapshot registers of the sound, each with its own undo and redo history.
#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace marrowind::appkit
{

class CompareHistory
{
public:
    struct Config
    {
        int32_t registers = 4;
        int32_t undoLimit = 64;
        int32_t settleTicks = 12;
    };

    enum class Reason : int
    {
        Edit = 0,
        Select = 1,
        Undo = 2,
        Redo = 3,
        Copy = 4,
        Load = 5,
        Named = 6
    };

    struct Entry
    {
        juce::ValueTree tree;
        juce::String label;
        Reason reason = Reason::Edit;
    };

    struct History
    {
        std::vector<Entry> undo, redo; // oldest first
        juce::ValueTree committed, pending;
        int stableTicks = 0;
    };

    using CaptureLive = std::function<juce::ValueTree()>;
    using ApplyLive = std::function<void (const juce::ValueTree&)>;

    // Scope of a transaction; ends it on destruction unless the begin was refused.
    class Transaction
    {
    public:
        Transaction() = default;
        Transaction (Transaction&& other) noexcept;
        Transaction& operator= (Transaction&& other) noexcept;
        ~Transaction();

        bool isOpen() const noexcept { return owner != nullptr; }
        void end();

    private:
        friend class CompareHistory;
        explicit Transaction (CompareHistory& h) : owner (&h) {}
        CompareHistory* owner = nullptr;
    };

    // Clears the re-entry flag when a scope the owner marked busy is left.
    struct clearBusy
    {
        explicit clearBusy (CompareHistory& h) noexcept : history (h) {}
        ~clearBusy() { history.busy = false; }
        CompareHistory& history;
    };

    CompareHistory (CaptureLive captureLive, ApplyLive applyLive, Config config);

    std::function<void (Reason)> onChange;
    std::function<void()> onStateChanged;
    std::function<void (int documentCount, int registers)> onCountMismatch;
    // When set, a settle tick captures the live sound only when this says something it is built from moved.
    std::function<bool()> liveMoved;

    void reset();
    [[nodiscard]] Transaction beginTransaction();
    void endTransaction();

    juce::ValueTree toWorkspace() const;
    bool restore (const juce::ValueTree& workspace);

    bool commit();
    void commitLabelled();
    void commitPendingLabel();
    void rebaseline();

    void select (int index);
    bool undo();
    bool redo();
    void copyToRegister (int index, const juce::ValueTree& sound, const juce::String& label);

    void settleTick();
    void beginGesture (const juce::String& label);
    void endGesture();

    // Read access for the editor.
    const Config& getConfig() const noexcept { return config; }
    int getActive() const noexcept { return active; }
    const juce::ValueTree& registerSound (int index) const;
    const History& historyOf (int index) const;
    const History& activeHistory() const { return histories[(size_t) active]; }
    bool canUndo() const { return ! activeHistory().undo.empty(); }
    bool canRedo() const { return ! activeHistory().redo.empty(); }
    juce::String undoLabel() const;
    juce::String redoLabel() const;
    int getGestureDepth() const noexcept { return gestureDepth; }

    // Re-entry flag and change counts, also set by the owner around its own commits.
    bool busy = false;
    int32_t transactionDepth = 0;
    int64_t changeCount = 0;
    int64_t seenChangeCount = 0;

private:
    class BusyScope;

    History& editableHistory() { return histories[(size_t) active]; }
    void pushUndo (History& h, Entry e);
    void trimUndo (std::vector<Entry>& list) const;
    void selectRegister (int index);
    int restoreRegisters (const juce::ValueTree& workspace);
    void finishTransaction();
    void stateChanged();
    void changed (Reason r);
    bool inRange (int index) const noexcept { return index >= 0 && index < config.registers; }
    bool commitAs (const juce::String& label, Reason reason);

    CaptureLive captureLive;
    ApplyLive applyLive;
    juce::ValueTree lastLive; // what the last settle tick captured
    Config config;
    std::vector<juce::ValueTree> registerSounds;
    int active = 0;
    std::vector<History> histories;
    int gestureDepth = 0;
    juce::String gestureLabel;
    juce::ValueTree beforeLive, beforeWorkspace;
    bool transactionEndDeferred = false;
};

} // namespace marrowind::appkit
