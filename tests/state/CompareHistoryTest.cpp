// Snapshot registers, settle ticks, gestures, transactions, undo and redo over a small fake sound.
#include "state/CompareHistory.h"

#include <gtest/gtest.h>

using marrowind::appkit::CompareHistory;
using Reason = CompareHistory::Reason;

namespace
{
// The live "sound" is one number; a tree carries it as a property.
struct FakeProcessor
{
    int value = 0;
    // Counting the captures lets a test tell how often the history reads the live sound, which the
    // resulting state alone would not show.
    int captures = 0, applies = 0;
    // Keeps the order of the onChange calls, so a test can check the last reason as well as how
    // many calls came before it.
    std::vector<Reason> changes;
    int stateChanges = 0;

    // Builds a fresh tree on each call, so a tree handed out earlier keeps its number when value
    // changes later. The nesting Sound, Params, PARAMS has to match the path that apply() walks.
    juce::ValueTree capture()
    {
        ++captures;
        juce::ValueTree t ("Sound");
        juce::ValueTree params ("Params");
        juce::ValueTree p ("PARAMS");
        p.setProperty ("v", value, nullptr);
        params.appendChild (p, nullptr);
        t.appendChild (params, nullptr);
        return t;
    }

    // Reads the number back along the path that capture() wrote. A tree without that path yields a
    // void property, which casts to 0 instead of failing.
    void apply (const juce::ValueTree& t)
    {
        ++applies;
        value = (int) t.getChildWithName ("Params").getChild (0).getProperty ("v");
    }
};

// Uses a processor of its own, so making an expected sound neither moves the live value nor adds
// to live.captures.
juce::ValueTree soundOf (int v)
{
    FakeProcessor f;
    f.value = v;
    return f.capture();
}

// The member order matters: live is declared before history because the history's constructor
// already calls the capture callback, and that callback reads live.
class CompareHistoryTest : public ::testing::Test
{
protected:
    FakeProcessor live;
    // The three numbers are four registers (0 to 3), at most 64 undo steps in a register, and
    // twelve unchanged ticks before an edit settles. The counts in the tests below depend on them.
    CompareHistory history { [this] { return live.capture(); },
                             [this] (const juce::ValueTree& t) { live.apply (t); },
                             CompareHistory::Config { 4, 64, 12 } };

    // The callbacks are attached after construction, so the two logs start empty and hold just
    // what the test itself causes.
    void SetUp() override
    {
        history.onChange = [this] (Reason r) { live.changes.push_back (r); };
        history.onStateChanged = [this] { ++live.stateChanges; };
    }

    void ticks (int n)
    {
        for (int i = 0; i < n; ++i)
            history.settleTick();
    }

    // Edits the sound and lets it settle into one step.
    void settledEdit (int v)
    {
        live.value = v;
        // Thirteen ticks are the fewest that settle an edit: the first sees the new value, and the
        // next twelve find it unchanged.
        ticks (13);
    }

    // Follows the active register, so after a select the same call counts another list. Use
    // historyOf() to look at a register that is not active.
    size_t undoCount() const { return history.activeHistory().undo.size(); }
    size_t redoCount() const { return history.activeHistory().redo.size(); }
};
} // namespace

TEST_F (CompareHistoryTest, ConstructionCapturesOnceAndClampsConfig)
{
    // The one capture is the baseline against which later edits are compared.
    EXPECT_EQ (live.captures, 1);
    // Zero and negative settings are raised to 1, so there is at least one register, one undo step
    // and one tick of waiting.
    CompareHistory h ([] { return soundOf (0); }, [] (const juce::ValueTree&) {}, CompareHistory::Config { 0, -3, 0 });
    EXPECT_EQ (h.getConfig().registers, 1);
    EXPECT_EQ (h.getConfig().undoLimit, 1);
    EXPECT_EQ (h.getConfig().settleTicks, 1);
    EXPECT_FALSE (h.busy);
    EXPECT_EQ (h.transactionDepth, 0);
    EXPECT_EQ (h.changeCount, 0);
}

TEST_F (CompareHistoryTest, EditBecomesAStepOnTheTwelfthUnchangedTick)
{
    live.value = 5;
    history.settleTick(); // sees the change
    // With the tick above this makes twelve calls but eleven unchanged ones, one short of a step.
    // The next tick is the twelfth unchanged one.
    ticks (11);
    EXPECT_EQ (undoCount(), 0u);
    history.settleTick();
    EXPECT_EQ (undoCount(), 1u);
    EXPECT_EQ (live.stateChanges, 1);
    // A settled edit came from the live side, so it is reported through onStateChanged and not
    // through onChange.
    EXPECT_TRUE (live.changes.empty());
}

TEST_F (CompareHistoryTest, TicksCaptureOnlyWhenLiveMovedAndStepsStayTheSame)
{
    int seen = live.value;
    // Answers true once for a move and then remembers the new value, so a second call without
    // another edit answers false. The history must therefore act on the answer it gets.
    history.liveMoved = [this, &seen]
    {
        const bool moved = live.value != seen;
        seen = live.value;
        return moved;
    };
    // This tick runs before the count is taken, so a first capture made here does not blur the
    // check that a hundred quiet ticks capture nothing.
    history.settleTick();
    const int quiet = live.captures;
    ticks (100);
    EXPECT_EQ (live.captures, quiet);

    live.value = 5;
    history.settleTick();
    EXPECT_EQ (live.captures, quiet + 1);
    // Skipping captures must not change the timing: after the tick that saw the move, eleven quiet
    // ticks give no step and the twelfth does.
    ticks (11);
    EXPECT_EQ (undoCount(), 0u);
    ticks (1);
    EXPECT_EQ (undoCount(), 1u);

    // The sound goes to 6 and returns to 5, the value of the last step. Once it settles it equals
    // the baseline, so the count stays at one.
    live.value = 6;
    ticks (5);
    live.value = 5;
    ticks (30);
    EXPECT_EQ (undoCount(), 1u);

    // Undo itself moves the live value, so liveMoved answers true on the next tick. That move must
    // not be taken for a new edit, which would add a step and drop the redo entry.
    ASSERT_TRUE (history.undo());
    EXPECT_EQ (live.value, 0);
    ticks (30);
    EXPECT_EQ (undoCount(), 0u);
    EXPECT_EQ (redoCount(), 1u);
    ASSERT_TRUE (history.redo());
    EXPECT_EQ (live.value, 5);
}

TEST_F (CompareHistoryTest, EditMovedBackBeforeSettlingMakesNoStep)
{
    live.value = 5;
    ticks (5);
    live.value = 0;
    // Thirty ticks are well past the settling time, so a missing step means the value was compared
    // with the baseline and not that the wait was too short.
    ticks (30);
    EXPECT_EQ (undoCount(), 0u);
}

TEST_F (CompareHistoryTest, EditsCloserThanTwelveTicksAreOneStep)
{
    live.value = 1;
    ticks (6);
    // The second edit comes after six ticks and starts the count again. The single step then runs
    // from 0 to 2, and undo skips the passing value 1.
    live.value = 2;
    ticks (13);
    ASSERT_EQ (undoCount(), 1u);
    EXPECT_TRUE (history.undo());
    EXPECT_EQ (live.value, 0);
}

TEST_F (CompareHistoryTest, GestureIsOneNamedStepOrNone)
{
    // The loop changes the value before each tick and leaves it at 199. The whole movement from 0
    // to 199 becomes one step when the gesture ends.
    history.beginGesture ("Gain");
    for (int v = 1; v < 200; ++v)
    {
        live.value = v;
        history.settleTick();
    }
    EXPECT_EQ (undoCount(), 0u);
    history.endGesture();
    ASSERT_EQ (undoCount(), 1u);
    EXPECT_EQ (history.undoLabel(), "Gain");
    EXPECT_EQ (history.activeHistory().undo.back().reason, Reason::Named);

    // Here 500 is held for 20 ticks, long enough to settle outside a gesture, yet nothing is
    // recorded. The gesture ends on 199, where it began, so it adds no step.
    history.beginGesture ("Gain");
    live.value = 500;
    ticks (20);
    live.value = 199;
    history.endGesture();
    EXPECT_EQ (undoCount(), 1u);
}

TEST_F (CompareHistoryTest, EditBeforeGestureBecomesItsOwnStep)
{
    live.value = 3;
    // Beginning the gesture first commits the waiting edit from 0 to 3 without a label. The
    // gesture then covers just 3 to 4, so its name is not put on the earlier edit.
    history.beginGesture ("Mix");
    live.value = 4;
    history.endGesture();
    ASSERT_EQ (undoCount(), 2u);
    EXPECT_EQ (history.activeHistory().undo.front().label, "");
    EXPECT_EQ (history.activeHistory().undo.back().label, "Mix");
}

TEST_F (CompareHistoryTest, UndoCommitsUnsettledEditFirstAndRedoBringsItBack)
{
    live.value = 7;
    // Three ticks are too few to settle, so the step from 0 to 7 does not exist yet when undo is
    // called. Without a commit first, the edit would be lost and redo could not return to 7.
    ticks (3);
    const auto changesBefore = live.changes.size();
    EXPECT_TRUE (history.undo());
    EXPECT_EQ (live.value, 0);
    EXPECT_EQ (redoCount(), 1u);
    // The commit inside undo adds no onChange call of its own: listeners hear one Undo.
    EXPECT_EQ (live.changes.size(), changesBefore + 1);
    EXPECT_EQ (live.changes.back(), Reason::Undo);

    EXPECT_TRUE (history.redo());
    EXPECT_EQ (live.value, 7);
    EXPECT_EQ (live.changes.back(), Reason::Redo);
    EXPECT_FALSE (history.redo());
}

TEST_F (CompareHistoryTest, NewEditAfterUndoClearsRedoWhenItSettles)
{
    settledEdit (1);
    ASSERT_TRUE (history.undo());
    EXPECT_EQ (redoCount(), 1u);
    live.value = 9;
    // A waiting edit leaves redo alone, because it may still be moved back. The further ten ticks
    // bring the total to fifteen, past the thirteen that settle it, and then redo is emptied.
    ticks (5);
    EXPECT_EQ (redoCount(), 1u);
    ticks (10);
    EXPECT_EQ (redoCount(), 0u);
}

TEST_F (CompareHistoryTest, UndoLimitDropsOldestStep)
{
    // Sixty-five edits make one step more than the limit of 64, so the step from 0 to 1 falls out
    // at the old end.
    for (int v = 1; v <= 65; ++v)
        settledEdit (v);
    EXPECT_EQ (undoCount(), 64u);
    for (int i = 0; i < 64; ++i)
        ASSERT_TRUE (history.undo());
    EXPECT_EQ (live.value, 1); // the step back to 0 was dropped
    EXPECT_FALSE (history.undo());
    // Each undone step went to the redo list, so the 64 steps are still there to be redone.
    EXPECT_EQ (redoCount(), 64u);
}

TEST_F (CompareHistoryTest, SelectStoresLiveAndAppliesTheOtherRegister)
{
    history.copyToRegister (1, soundOf (42), {});
    EXPECT_TRUE (history.registerSound (1).isValid());

    // This edit has not settled when select is called. The register being left must still receive
    // 3, so select stores the live sound and not the last baseline.
    live.value = 3;
    history.select (1);
    EXPECT_EQ (history.getActive(), 1);
    EXPECT_EQ (live.value, 42);
    // The active register's sound lives in the processor, so its stored copy is empty while it is
    // active. Read the live sound for it instead.
    EXPECT_FALSE (history.registerSound (1).isValid());
    EXPECT_TRUE (history.registerSound (0).isEquivalentTo (soundOf (3)));
    EXPECT_EQ (live.changes.back(), Reason::Select);

    // A select makes no undo step in either register.
    EXPECT_EQ (undoCount(), 0u);

    // An empty register keeps the live sound.
    history.select (2);
    EXPECT_EQ (live.value, 42);
    EXPECT_TRUE (history.registerSound (1).isEquivalentTo (soundOf (42)));

    // Selecting the active register, the first index past the end (4) or a negative one changes
    // nothing and makes no onChange call.
    const auto n = live.changes.size();
    history.select (2);
    history.select (4);
    history.select (-1);
    EXPECT_EQ (live.changes.size(), n);
}

TEST_F (CompareHistoryTest, EachRegisterKeepsItsOwnUndoList)
{
    settledEdit (1);
    settledEdit (2);
    // Register 1 is empty and takes over the live 2, which becomes the sound its own undo list
    // starts from.
    history.select (1);
    settledEdit (10);
    ASSERT_EQ (undoCount(), 1u);
    EXPECT_TRUE (history.undo());
    EXPECT_EQ (live.value, 2);
    // Undo stops at 2, although register 0 still has steps that lead further back.
    EXPECT_FALSE (history.undo());
    EXPECT_EQ (history.historyOf (0).undo.size(), 2u);

    // Returning brings back register 0's list, whose newest step runs from 1 to 2.
    history.select (0);
    EXPECT_TRUE (history.undo());
    EXPECT_EQ (live.value, 1);
}

TEST_F (CompareHistoryTest, PasteIntoActiveRegisterIsOneCopyStep)
{
    // Copying into the active register also applies the sound, and the change is recorded at once
    // without waiting for ticks.
    history.copyToRegister (0, soundOf (8), "Paste");
    EXPECT_EQ (live.value, 8);
    ASSERT_EQ (undoCount(), 1u);
    EXPECT_EQ (history.activeHistory().undo.back().reason, Reason::Copy);
    EXPECT_EQ (live.changes.back(), Reason::Copy);

    // Pasting the sound that is already there adds no step, so undo does not gain an entry with no
    // effect.
    history.copyToRegister (0, soundOf (8), "Paste");
    EXPECT_EQ (undoCount(), 1u);

    EXPECT_TRUE (history.undo());
    EXPECT_EQ (live.value, 0);
}

TEST_F (CompareHistoryTest, PasteIntoInactiveRegister)
{
    // The first copy fills an empty register and leaves no step, as there was no earlier sound to
    // return to. The second replaces 5 with 6 and is recorded in that register's own list, while
    // the live value stays 0.
    history.copyToRegister (2, soundOf (5), {});
    EXPECT_EQ (history.historyOf (2).undo.size(), 0u);
    history.copyToRegister (2, soundOf (6), {});
    EXPECT_EQ (history.historyOf (2).undo.size(), 1u);
    EXPECT_EQ (live.value, 0);

    // The pasted tree is a deep copy of what the caller gave.
    auto mine = soundOf (7);
    history.copyToRegister (3, mine, {});
    // ValueTree handles share their data, so this edit would show up in register 3 if the history
    // had kept the caller's tree.
    mine.getChild (0).getChild (0).setProperty ("v", 99, nullptr);
    EXPECT_TRUE (history.registerSound (3).isEquivalentTo (soundOf (7)));

    // A register that does not exist and an invalid tree are both ignored. The second call leaves
    // register 1 empty instead of storing an invalid sound.
    history.copyToRegister (9, soundOf (1), {});
    history.copyToRegister (1, juce::ValueTree(), {});
    EXPECT_FALSE (history.registerSound (1).isValid());
}

TEST_F (CompareHistoryTest, WorkspaceRoundTripAndRestoreRules)
{
    history.copyToRegister (1, soundOf (11), {});
    history.copyToRegister (3, soundOf (33), {});
    live.value = 4;
    settledEdit (4);
    const auto ws = history.toWorkspace();
    EXPECT_EQ ((int) ws.getProperty ("schema"), 1);
    EXPECT_EQ ((int) ws.getProperty ("count"), 4);
    // Empty registers have an entry too, so the number of entries equals the register count. Entry
    // 0 has no child because the active register's sound is stored as the live one.
    EXPECT_EQ (ws.getChildWithName ("Snaps").getNumChildren(), 4);
    EXPECT_EQ (ws.getChildWithName ("Snaps").getChild (0).getNumChildren(), 0);

    FakeProcessor other;
    CompareHistory restored ([&] { return other.capture(); }, [&] (const juce::ValueTree& t) { other.apply (t); },
                             CompareHistory::Config { 4, 64, 12 });
    std::vector<Reason> reasons;
    restored.onChange = [&] (Reason r) { reasons.push_back (r); };
    EXPECT_TRUE (restored.restore (ws));
    EXPECT_EQ (other.value, 4);
    EXPECT_TRUE (restored.registerSound (1).isEquivalentTo (soundOf (11)));
    EXPECT_TRUE (restored.registerSound (3).isEquivalentTo (soundOf (33)));
    // The restored history writes the same workspace again, so saving and loading repeatedly does
    // not drift.
    EXPECT_TRUE (restored.toWorkspace().isEquivalentTo (ws));
    // Filling several registers and applying the live sound is reported as one Load.
    ASSERT_EQ (reasons.size(), 1u);
    EXPECT_EQ (reasons[0], Reason::Load);

    // A valid restore empties every list.
    EXPECT_TRUE (history.restore (ws));
    EXPECT_EQ (undoCount(), 0u);
}

TEST_F (CompareHistoryTest, RestoreRefusesEmptyLiveAndReportsCountAndSchema)
{
    settledEdit (2);
    // A workspace whose Live node holds no sound is refused, and so is a tree of another type.
    // Both are turned away before anything changes, which is why the earlier undo step survives.
    juce::ValueTree bad ("Workspace");
    bad.appendChild (juce::ValueTree ("Live"), nullptr);
    EXPECT_FALSE (history.restore (bad));
    EXPECT_FALSE (history.restore (juce::ValueTree ("Sound")));
    EXPECT_EQ (undoCount(), 1u);

    juce::ValueTree ws ("Workspace");
    ws.setProperty ("count", 6, nullptr);
    ws.setProperty ("schema", 2, nullptr);
    ws.setProperty ("active", 9, nullptr);
    juce::ValueTree liveNode ("Live");
    liveNode.appendChild (soundOf (12), nullptr);
    ws.appendChild (liveNode, nullptr);
    juce::ValueTree snaps ("Snaps");
    // With four registers, entries 4 and 5 have nowhere to go and are skipped. Entry 2 carries the
    // value 102 and fills register 2.
    for (int i : { 4, 5, 2 })
    {
        juce::ValueTree s ("Snap");
        s.setProperty ("i", i, nullptr);
        s.appendChild (soundOf (100 + i), nullptr);
        snaps.appendChild (s, nullptr);
    }
    ws.appendChild (snaps, nullptr);

    int docCount = 0, regs = 0;
    history.onCountMismatch = [&] (int d, int r) { docCount = d; regs = r; };
    EXPECT_FALSE (history.restore (ws)); // schema 2: restored all the same
    EXPECT_EQ (live.value, 12);
    // The stored active index 9 is outside the four registers, so register 0 becomes active.
    EXPECT_EQ (history.getActive(), 0);
    EXPECT_EQ (docCount, 6);
    EXPECT_EQ (regs, 4);
    EXPECT_TRUE (history.registerSound (2).isEquivalentTo (soundOf (102)));
    EXPECT_EQ (undoCount(), 0u);
}

TEST_F (CompareHistoryTest, TransactionMakesNoStepAndClearsRedoOnlyWhenLiveChanged)
{
    settledEdit (1);
    ASSERT_TRUE (history.undo());
    ASSERT_EQ (redoCount(), 1u);

    {
        auto t = history.beginTransaction();
        // Ticks inside the transaction record nothing. The live sound has not moved when the scope
        // ends, so the redo entry still fits and is kept.
        ticks (20);
        EXPECT_EQ (history.transactionDepth, 1);
    }
    EXPECT_EQ (redoCount(), 1u);

    {
        auto t = history.beginTransaction();
        live.value = 50;
        // Commit is refused while a transaction is open, and the 20 ticks do not settle the edit
        // either. When the scope closes, the changed sound makes the redo entry stale, so it goes
        // without an undo step taking its place.
        EXPECT_FALSE (history.commit());
        ticks (20);
    }
    EXPECT_EQ (history.transactionDepth, 0);
    EXPECT_EQ (redoCount(), 0u);
    EXPECT_EQ (undoCount(), 0u);
    ticks (20);
    EXPECT_EQ (undoCount(), 0u); // the baseline followed the transaction
}

TEST_F (CompareHistoryTest, ResetDuringTransactionLeavesDepthZeroAndLaterEndDoesNothing)
{
    settledEdit (3);
    auto t = history.beginTransaction();
    history.reset();
    EXPECT_EQ (history.transactionDepth, 0);
    EXPECT_EQ (undoCount(), 0u);
    const int states = live.stateChanges;
    // The handle outlives the transaction that reset closed. Ending it must not take the depth
    // below zero or call onStateChanged a second time.
    t.end();
    EXPECT_EQ (history.transactionDepth, 0);
    EXPECT_EQ (live.stateChanges, states);
}

TEST_F (CompareHistoryTest, TransactionRefusedWhileBusyKeepsDepthBalanced)
{
    // Begin refused while busy, end while free.
    history.busy = true;
    auto refused = history.beginTransaction();
    history.busy = false;
    EXPECT_FALSE (refused.isOpen());
    auto outer = history.beginTransaction();
    EXPECT_EQ (history.transactionDepth, 1);
    // The refused handle raised no depth, so ending it must not lower the depth that belongs to
    // outer.
    refused.end();
    EXPECT_EQ (history.transactionDepth, 1);
    outer.end();
    EXPECT_EQ (history.transactionDepth, 0);
}

TEST_F (CompareHistoryTest, TransactionEndedWhileBusyStillLowersDepth)
{
    settledEdit (1);
    ASSERT_TRUE (history.undo());
    auto t = history.beginTransaction();
    live.value = 30;
    history.busy = true;
    t.end();
    // The depth falls at once even though the history is busy. If it stayed at 1, later edits
    // would go on being treated as part of the transaction.
    EXPECT_EQ (history.transactionDepth, 0);
    history.busy = false;

    // The next guarded operation finishes the deferred end: live changed, so redo goes.
    history.settleTick();
    EXPECT_EQ (redoCount(), 0u);
    live.value = 31;
    ticks (13);
    EXPECT_EQ (undoCount(), 1u); // edits are recorded again
}

TEST_F (CompareHistoryTest, GuardedOperationsDoNothingWhileBusy)
{
    settledEdit (1);
    history.busy = true;
    EXPECT_FALSE (history.undo());
    EXPECT_FALSE (history.redo());
    // Select and reset are checked through their effects: the active register would have moved to
    // 1, and the undo list would have been emptied.
    history.select (1);
    history.reset();
    EXPECT_EQ (history.getActive(), 0);
    EXPECT_EQ (undoCount(), 1u);
    history.busy = false;
}

TEST_F (CompareHistoryTest, CommitCountsChangesAndCallsStateCallback)
{
    live.value = 2;
    // Commit records the edit immediately, with no ticks. The second call finds live equal to the
    // new baseline, returns false and leaves changeCount alone.
    EXPECT_TRUE (history.commit());
    EXPECT_EQ (history.changeCount, 1);
    EXPECT_EQ (live.stateChanges, 1);
    EXPECT_FALSE (history.commit());
    EXPECT_EQ (history.changeCount, 1);
}

TEST_F (CompareHistoryTest, ReentrantCallsFromApplyAreIgnored)
{
    history.copyToRegister (1, soundOf (5), {});
    int nestedUndos = 0;
    CompareHistory* self = &history;
    CompareHistory reentrant ([this] { return live.capture(); },
                              [&] (const juce::ValueTree& t)
                              {
                                  live.apply (t);
                                  // Counts just the nested undo calls that report success, so a
                                  // refused call leaves the number at 0.
                                  nestedUndos += self->undo() ? 1 : 0;
                              },
                              CompareHistory::Config { 4, 64, 12 });
    // The callback captured self by reference, so from here on it calls back into the history
    // whose apply is running.
    self = &reentrant;
    reentrant.copyToRegister (1, soundOf (6), {});
    live.value = 1;
    reentrant.select (1);
    EXPECT_EQ (live.value, 6);
    EXPECT_EQ (nestedUndos, 0);
}

TEST_F (CompareHistoryTest, CallbacksPerOperation)
{
    // One row of the table: an operation and the callbacks it must cause in total, including those
    // of operations nested in it.
    struct Step
    {
        const char* what;
        std::function<void()> run;
        std::vector<Reason> changes; // onChange calls the operation makes
        int stateChanges;            // onStateChanged calls
    };

    // The rows run in this order on one history, and later rows rely on earlier ones: the empty
    // redo needs the redo before it to have used up the list, and the repeated copy needs register
    // 1 to hold 5 already. Insert or move rows with that in mind.
    const std::vector<Step> steps = {
        { "settled edit", [this] { settledEdit (1); }, {}, 1 },
        { "commit with nothing new", [this] { history.commit(); }, {}, 0 },
        { "commit of a change", [this] { live.value = 2; history.commit(); }, {}, 1 },
        { "undo", [this] { history.undo(); }, { Reason::Undo }, 1 },
        { "redo", [this] { history.redo(); }, { Reason::Redo }, 1 },
        { "empty redo", [this] { history.redo(); }, {}, 0 },
        { "copy into empty register", [this] { history.copyToRegister (1, soundOf (5), {}); }, { Reason::Copy }, 1 },
        { "copy of the same sound", [this] { history.copyToRegister (1, soundOf (5), {}); }, {}, 0 },
        { "select", [this] { history.select (1); }, { Reason::Select }, 1 },
        { "select the active register", [this] { history.select (1); }, {}, 0 },
        { "gesture with a change",
          [this]
          {
              history.beginGesture ("Gain");
              live.value = 40;
              history.endGesture();
          },
          {},
          1 },
        { "empty transaction", [this] { auto t = history.beginTransaction(); }, {}, 0 },
        { "transaction that changes the register",
          [this]
          {
              // The copy would report Copy on its own. Inside a transaction that call is dropped,
              // and one onStateChanged remains for the whole block.
              auto t = history.beginTransaction();
              history.copyToRegister (3, soundOf (9), {});
          },
          {},
          1 },
        { "restore", [this] { history.restore (history.toWorkspace()); }, { Reason::Load }, 1 },
        { "reset", [this] { history.reset(); }, {}, 1 },
    };

    for (const auto& s : steps)
    {
        const auto changesBefore = live.changes.size();
        const int statesBefore = live.stateChanges;
        s.run();
        // Takes just the reasons added by this row, since the log keeps growing over the table.
        const std::vector<Reason> made (live.changes.begin() + (long) changesBefore, live.changes.end());
        EXPECT_EQ (made, s.changes) << s.what;
        EXPECT_EQ (live.stateChanges - statesBefore, s.stateChanges) << s.what;
    }
}
