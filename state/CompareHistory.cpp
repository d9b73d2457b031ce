/*
 * Keeps undo and redo steps for a sound held in value trees, one history per register, and reaches
 * the sound itself through a capture and an apply function. The active register's sound is the
 * live one, so its slot in registerSounds stays empty while the others hold stored trees. An edit
 * becomes a step at an explicit commit, at the end of a gesture or after enough unchanged settle
 * ticks. Changes made in a transaction outside a gesture add no step. Guarded operations set a
 * busy flag, and calls that come back through a callback meanwhile are refused or deferred.
 */
#include "state/CompareHistory.h"

#include <algorithm>

namespace marrowind::appkit
{

namespace
{
bool equivalent (const juce::ValueTree& a, const juce::ValueTree& b)
{
    return a.isEquivalentTo (b);
}

const juce::Identifier workspaceType { "Workspace" };
const juce::Identifier liveType { "Live" };
const juce::Identifier snapsType { "Snaps" };
const juce::Identifier snapType { "Snap" };
const juce::Identifier schemaKey { "schema" };
const juce::Identifier countKey { "count" };
const juce::Identifier activeKey { "active" };
const juce::Identifier indexKey { "i" };
} // namespace

// Sets the re-entry flag for one guarded operation; runs a transaction end deferred while busy.
class CompareHistory::BusyScope
{
public:
    explicit BusyScope (CompareHistory& h) : history (h) { history.busy = true; }
    ~BusyScope()
    {
        history.busy = false;
        // A Transaction that ends inside a callback cannot do its work while busy, so
        // endTransaction leaves a flag and the work runs here. The flag is cleared before the
        // nested scope opens, or that scope's destructor would run it again.
        if (history.transactionEndDeferred && history.transactionDepth == 0)
        {
            history.transactionEndDeferred = false;
            BusyScope again (history);
            history.finishTransaction();
        }
    }

private:
    CompareHistory& history;
};

//==============================================================================
CompareHistory::Transaction::Transaction (Transaction&& other) noexcept : owner (std::exchange (other.owner, nullptr)) {}

CompareHistory::Transaction& CompareHistory::Transaction::operator= (Transaction&& other) noexcept
{
    if (this != &other)
    {
        end();
        owner = std::exchange (other.owner, nullptr);
    }
    return *this;
}

CompareHistory::Transaction::~Transaction() { end(); }

void CompareHistory::Transaction::end()
{
    // Taking the owner out first makes a second end, such as the destructor's after an explicit
    // call, do nothing, so one begin lowers the depth once.
    if (auto* h = std::exchange (owner, nullptr))
        h->endTransaction();
}

//==============================================================================
CompareHistory::CompareHistory (CaptureLive capture, ApplyLive apply, Config c)
    : captureLive (std::move (capture)), applyLive (std::move (apply)), config (c)
{
    config.registers = std::max (1, config.registers);
    config.undoLimit = std::max (1, config.undoLimit);
    config.settleTicks = std::max (1, config.settleTicks);
    registerSounds.resize ((size_t) config.registers);
    histories.resize ((size_t) config.registers);
    rebaseline();
}

void CompareHistory::stateChanged()
{
    if (onStateChanged)
        onStateChanged();
}

void CompareHistory::changed (Reason r)
{
    if (onChange)
        onChange (r);
}

// Makes the present live sound the baseline without recording a step. Without a capture function
// committed stays invalid, and commitAs then returns before it would call that function.
void CompareHistory::rebaseline()
{
    auto& h = editableHistory();
    h.committed = captureLive ? captureLive() : juce::ValueTree();
    h.pending = h.committed;
    h.stableTicks = 0;
}

void CompareHistory::trimUndo (std::vector<Entry>& list) const
{
    if ((int) list.size() > config.undoLimit)
        list.erase (list.begin(), list.begin() + ((int) list.size() - config.undoLimit));
}

void CompareHistory::pushUndo (History& h, Entry e)
{
    h.undo.push_back (std::move (e));
    trimUndo (h.undo);
    h.redo.clear();
}

// Stores the committed tree, the sound before the edit, as the undo entry and moves the baseline
// to the live sound. Returns false when nothing was recorded: inside a transaction, without a
// baseline or with an unchanged sound.
bool CompareHistory::commitAs (const juce::String& label, Reason reason)
{
    if (transactionDepth >= 1)
        return false;

    auto& h = editableHistory();
    if (! h.committed.isValid())
        return false;

    auto now = captureLive();
    if (equivalent (now, h.committed))
        return false;

    pushUndo (h, Entry { h.committed, label, reason });
    h.committed = now;
    h.pending = now;
    h.stableTicks = 0;
    ++changeCount;
    stateChanged();
    return true;
}

bool CompareHistory::commit() { return commitAs ({}, Reason::Edit); }

void CompareHistory::commitLabelled()
{
    // Inside a transaction no step is recorded, but the label is still cleared so that it cannot
    // name a later step.
    if (transactionDepth <= 0)
        commitAs (gestureLabel, Reason::Named);
    gestureLabel.clear();
}

void CompareHistory::commitPendingLabel()
{
    if (gestureDepth == 0)
        return;
    // Ends the gesture at any nesting depth; endGesture calls still to come find depth 0 and do
    // nothing.
    gestureDepth = 0;
    commitLabelled();
}

// Turns edits made without a gesture into steps once the sound rests. With settleTicks at 12, the
// tick that sees a new value sets the counter to 0 and the twelfth equal tick after it pushes the
// step, so an edit that moves on every tick ends as one entry.
void CompareHistory::settleTick()
{
    if (busy)
        return;
    BusyScope scope (*this);

    auto& h = editableHistory();
    const bool moved = ! liveMoved || liveMoved();
    if (moved || ! lastLive.isValid())
        lastLive = captureLive();
    auto now = lastLive;

    if (! h.committed.isValid())
    {
        h.committed = h.pending = now;
        h.stableTicks = 0;
        return;
    }

    if (transactionDepth >= 1)
    {
        // The baseline follows the sound through the transaction, so its changes do not settle
        // into a step; an open gesture keeps the baseline it started with.
        if (gestureDepth == 0)
        {
            h.committed = h.pending = now;
            h.stableTicks = 0;
        }
        return;
    }

    if (gestureDepth >= 1)
    {
        // committed stays at the sound the gesture began with, so endGesture records the whole
        // movement as one step.
        h.pending = now;
        return;
    }

    if (! equivalent (now, h.pending))
    {
        h.pending = now;
        h.stableTicks = 0;
        return;
    }
    // An equal tree is kept as the same object, so that the next ticks compare it by identity, not node by node.
    h.pending = now;

    if (equivalent (now, h.committed))
    {
        h.committed = now;
        return;
    }
    if (++h.stableTicks >= config.settleTicks)
    {
        pushUndo (h, Entry { h.committed, {}, Reason::Edit });
        h.committed = now;
        h.stableTicks = 0;
        stateChanged();
    }
}

void CompareHistory::beginGesture (const juce::String& label)
{
    if (busy)
        return;
    BusyScope scope (*this);

    if (gestureDepth++ == 0)
    {
        commit();
        rebaseline();
        gestureLabel = label;
    }
}

void CompareHistory::endGesture()
{
    if (busy)
        return;
    BusyScope scope (*this);

    if (gestureDepth != 0 && --gestureDepth == 0)
        commitLabelled();
}

CompareHistory::Transaction CompareHistory::beginTransaction()
{
    // A refused begin returns a closed scope, so its end cannot unbalance the depth.
    if (busy)
        return {};
    BusyScope scope (*this);

    if (transactionDepth == 0)
    {
        // Must run before the depth rises, as commitAs refuses inside a transaction. An earlier
        // unsettled edit gets its own step here; within a gesture it belongs to the gesture's
        // step.
        if (gestureDepth == 0)
            commit();
        beforeLive = captureLive();
        beforeWorkspace = toWorkspace();
    }
    ++transactionDepth;
    return Transaction (*this);
}

void CompareHistory::endTransaction()
{
    // reset and restore set the depth to 0 even under open scopes, whose later end must then do
    // nothing.
    if (transactionDepth == 0)
        return;

    // The depth always comes down; work that calls back is deferred until the history is free.
    if (--transactionDepth > 0)
        return;

    if (busy)
    {
        transactionEndDeferred = true;
        return;
    }

    BusyScope scope (*this);
    finishTransaction();
}

void CompareHistory::finishTransaction()
{
    const bool liveChanged = beforeLive.isValid() && ! equivalent (captureLive(), beforeLive);
    const bool workspaceChanged = beforeWorkspace.isValid() && ! equivalent (toWorkspace(), beforeWorkspace);

    if (liveChanged)
        editableHistory().redo.clear();
    if (workspaceChanged)
        stateChanged();
    // Within a gesture the baseline stays at the gesture's start, so the gesture's step also
    // covers what the transaction changed.
    if (gestureDepth == 0)
        rebaseline();
}

void CompareHistory::reset()
{
    if (busy)
        return;
    BusyScope scope (*this);

    gestureDepth = 0;
    transactionDepth = 0;
    transactionEndDeferred = false;
    gestureLabel.clear();
    active = 0;
    for (auto& s : registerSounds)
        s = {};
    for (auto& h : histories)
        h = History {};
    rebaseline();
    stateChanged();
}

juce::ValueTree CompareHistory::toWorkspace() const
{
    juce::ValueTree ws (workspaceType);
    ws.setProperty (schemaKey, 1, nullptr);
    ws.setProperty (countKey, config.registers, nullptr);
    ws.setProperty (activeKey, juce::jlimit (0, config.registers - 1, active), nullptr);

    juce::ValueTree live (liveType);
    if (captureLive)
        if (auto sound = captureLive(); sound.isValid())
            live.appendChild (sound, nullptr);
    ws.appendChild (live, nullptr);

    juce::ValueTree snaps (snapsType);
    for (int i = 0; i < config.registers; ++i)
    {
        juce::ValueTree snap (snapType);
        snap.setProperty (indexKey, i, nullptr);
        // The active register's Snap stays empty because its sound stands under Live. The copy
        // keeps the slot's own tree out of the document.
        if (i != active && registerSounds[(size_t) i].isValid())
            snap.appendChild (registerSounds[(size_t) i].createCopy(), nullptr);
        snaps.appendChild (snap, nullptr);
    }
    ws.appendChild (snaps, nullptr);
    return ws;
}

int CompareHistory::restoreRegisters (const juce::ValueTree& ws)
{
    const auto snaps = ws.getChildWithName (snapsType);

    int documentCount = config.registers;
    if (ws.hasProperty (countKey))
        documentCount = (int) ws.getProperty (countKey);
    else if (snaps.isValid())
        documentCount = snaps.getNumChildren();

    // An active index out of range falls to 0: with 4 registers, a document whose active is 6 puts
    // its live sound in register 0, and the Snap stored for 0 is skipped below.
    int newActive = (int) ws.getProperty (activeKey, 0);
    if (newActive < 0 || newActive >= config.registers)
        newActive = 0;
    active = newActive;

    for (auto& s : registerSounds)
        s = {};

    if (snaps.isValid())
    {
        for (const auto& snap : snaps)
        {
            const int index = (int) snap.getProperty (indexKey, -1);
            if (index >= 0 && index < config.registers && index != active && snap.getNumChildren() > 0)
                registerSounds[(size_t) index] = snap.getChild (0).createCopy();
        }
    }
    registerSounds[(size_t) active] = {};

    const auto live = ws.getChildWithName (liveType);
    applyLive (live.getChild (0).createCopy());
    return documentCount;
}

bool CompareHistory::restore (const juce::ValueTree& ws)
{
    if (busy)
        return false;

    // These checks come before the first change, so a refused tree leaves the sound, registers and
    // histories as they were.
    if (! ws.hasType (workspaceType))
        return false;
    const auto live = ws.getChildWithName (liveType);
    if (! live.isValid() || live.getNumChildren() == 0)
        return false;

    BusyScope scope (*this);

    gestureDepth = 0;
    transactionDepth = 0;
    transactionEndDeferred = false;
    gestureLabel.clear();

    const int documentCount = restoreRegisters (ws);

    for (auto& h : histories)
        h = History {};
    rebaseline();
    changed (Reason::Load);
    stateChanged();
    if (documentCount != config.registers && onCountMismatch)
        onCountMismatch (documentCount, config.registers);

    // A higher schema number gives false although the sound and registers have been applied by
    // now.
    return (int) ws.getProperty (schemaKey, 0) <= 1;
}

void CompareHistory::selectRegister (int index)
{
    registerSounds[(size_t) active] = captureLive();
    active = index;
    // A register not filled yet takes over the live sound; a filled one gives up its stored tree,
    // which keeps the active slot empty.
    if (auto stored = registerSounds[(size_t) index]; stored.isValid())
    {
        applyLive (stored);
        registerSounds[(size_t) index] = {};
    }
}

void CompareHistory::select (int index)
{
    if (busy)
        return;
    if (! inRange (index) || index == active)
        return;
    BusyScope scope (*this);

    // Both commits come before active changes, so their steps land in the history of the register
    // being left.
    commitPendingLabel();
    commit();
    selectRegister (index);
    rebaseline();
    changed (Reason::Select);
    stateChanged();
}

bool CompareHistory::undo()
{
    if (busy)
        return false;
    BusyScope scope (*this);

    commitPendingLabel();
    commit();

    auto& h = editableHistory();
    if (h.undo.empty())
        return false;

    auto e = std::move (h.undo.back());
    h.undo.pop_back();
    h.redo.push_back (Entry { captureLive(), e.label, e.reason });
    trimUndo (h.redo);

    applyLive (e.tree);
    // Without a new baseline the next commit would see the undone sound as a fresh edit and clear
    // the redo entries.
    rebaseline();
    changed (Reason::Undo);
    stateChanged();
    return true;
}

bool CompareHistory::redo()
{
    if (busy)
        return false;
    BusyScope scope (*this);

    auto& h = editableHistory();
    if (h.redo.empty())
        return false;

    auto e = std::move (h.redo.back());
    h.redo.pop_back();
    // Pushed directly, because pushUndo would clear the redo entries that remain.
    h.undo.push_back (Entry { captureLive(), e.label, e.reason });
    trimUndo (h.undo);

    applyLive (e.tree);
    rebaseline();
    changed (Reason::Redo);
    stateChanged();
    return true;
}

void CompareHistory::copyToRegister (int index, const juce::ValueTree& sound, const juce::String& label)
{
    if (! inRange (index) || ! sound.isValid())
        return;

    if (index == active)
    {
        commit();
        auto& h = editableHistory();
        auto before = captureLive();
        applyLive (sound);
        // Compared as captured back, not with the given tree, so a copy that changes nothing in
        // the live sound leaves no step.
        auto after = captureLive();
        if (equivalent (after, before))
            return;

        h.committed = h.pending = after;
        h.stableTicks = 0;
        if (transactionDepth >= 1)
            return;

        pushUndo (h, Entry { before, label, Reason::Copy });
        changed (Reason::Copy);
        stateChanged();
        return;
    }

    commit();
    auto& slot = registerSounds[(size_t) index];
    if (slot.isValid() && equivalent (slot, sound))
        return;

    auto& h = histories[(size_t) index];
    if (transactionDepth >= 1)
    {
        // No callback runs here: finishTransaction finds the change when it compares the
        // workspaces.
        h.redo.clear();
        slot = sound.createCopy();
        return;
    }

    // An empty slot has no earlier sound to return to, so filling it adds no undo step.
    if (slot.isValid())
        pushUndo (h, Entry { slot, label, Reason::Copy });
    slot = sound.createCopy();
    changed (Reason::Copy);
    stateChanged();
}

const juce::ValueTree& CompareHistory::registerSound (int index) const
{
    static const juce::ValueTree none;
    return inRange (index) ? registerSounds[(size_t) index] : none;
}

const CompareHistory::History& CompareHistory::historyOf (int index) const
{
    return histories[(size_t) juce::jlimit (0, config.registers - 1, index)];
}

juce::String CompareHistory::undoLabel() const
{
    const auto& h = activeHistory();
    return h.undo.empty() ? juce::String() : h.undo.back().label;
}

juce::String CompareHistory::redoLabel() const
{
    const auto& h = activeHistory();
    return h.redo.empty() ? juce::String() : h.redo.back().label;
}

} // namespace marrowind::appkit
