// The editor going while its menus and call-outs are open: none stays on screen, none keeps its look-and-feel.
#include "EditorFixture.h"

#include <set>

namespace
{
using editortest::EditorFixture;
using Editor = KestruneAudioProcessorEditor;

struct Popup
{
    const char* name;
    std::function<void (Editor&)> open;
    bool drawnWithEditorLook;
};

std::vector<Popup> popups()
{
    return {
        { "preset menu", [] (Editor& e) { e.showPresetMenu (e.header); }, true },
        { "snapshot menu", [] (Editor& e) { e.showSnapshotMenu (0); }, true },
        { "IR menu", [] (Editor& e) { e.slots[0].showIRMenu(); }, false },
        { "note menu", [] (Editor& e) { e.noteBox.showPopup(); }, false },
        { "reverb-mode menu", [] (Editor& e) { e.reverbModeBox.showPopup(); }, true },
        { "DI-loop menu", [] (Editor& e) { e.showLoopMenu(); }, false },
        { "DSP report", [] (Editor& e) { e.showLoadReport(); }, true },
        { "settings call-out", [] (Editor& e) { e.settingsButton.triggerClick(); }, true },
    };
}

std::vector<size_t> popupsWithEditorLook()
{
    std::vector<size_t> indices;
    const auto all = popups();
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].drawnWithEditorLook)
            indices.push_back (i);
    return indices;
}

std::string popupName (const ::testing::TestParamInfo<size_t>& info)
{
    const juce::String name (popups()[info.param].name);
    return name.retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ").toStdString();
}

// A component that is not the editor's window, and what it draws with.
struct Seen
{
    juce::Component::SafePointer<juce::Component> component;
    const juce::LookAndFeel* look;
};

class EditorTeardown : public EditorFixture, public ::testing::WithParamInterface<size_t>
{
protected:
    Editor& openWithPopup()
    {
        auto& e = open();
        processor->loopFiles[0].add (juce::File ("/nonexistent/loop.wav"));
        e.setVisible (true);
        showInWindow();
        popups()[GetParam()].open (e);
        testsupport::pumpUntil ([this] { return anyShowing (others()); }, 2000);
        return e;
    }

    // Every window on the desktop and every modal component apart from the editor's window, with their children.
    std::vector<Seen> others() const
    {
        std::vector<Seen> seen;
        std::function<void (juce::Component&)> add = [&] (juce::Component& c)
        {
            if (&c == window.get() || &c == editor.get())
                return;
            seen.push_back ({ &c, &c.getLookAndFeel() });
            for (auto* child : c.getChildren())
                add (*child);
        };
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            add (*desktop.getComponent (i));
        auto* modal = juce::ModalComponentManager::getInstance();
        for (int i = 0; i < modal->getNumModalComponents(); ++i)
            add (*modal->getModalComponent (i));
        return seen;
    }

    static bool anyShowing (const std::vector<Seen>& seen)
    {
        for (const auto& s : seen)
            if (s.component != nullptr && (s.component->isShowing() || s.component->isCurrentlyModal()))
                return true;
        return false;
    }
};

TEST_P (EditorTeardown, ThePopupIsGoneFromTheScreenWithTheEditor)
{
    openWithPopup();
    const auto before = others();
    ASSERT_TRUE (anyShowing (before)) << popups()[GetParam()].name << " did not open";

    // Modal no more at once; a dismissed menu window is deleted by the next turn of the message loop.
    editor.reset();
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
    settle (200);
    EXPECT_FALSE (anyShowing (before)) << popups()[GetParam()].name;
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus()) << "a menu window is left";
}

INSTANTIATE_TEST_SUITE_P (EveryPopup, EditorTeardown, ::testing::Range<size_t> (0, popups().size()), popupName);

class EditorTeardownLooks : public EditorTeardown
{
};

TEST_P (EditorTeardownLooks, ClosingThePopupsLetsGoOfTheEditorsLooks)
{
    auto& e = openWithPopup();
    const std::set<const juce::LookAndFeel*> editorLooks{ &e.lookAndFeel, &e.header.getProductHeader().getMenuLook() };
    const auto before = others();
    const bool used =
        std::any_of (before.begin(), before.end(),
                     [&] (const Seen& s) { return s.component != nullptr && editorLooks.count (s.look); });
    ASSERT_TRUE (used) << popups()[GetParam()].name << " does not draw with the editor's look";

    // The look-and-feel dies with the editor right after this, while the modal manager deletes the popups later.
    // As the destructor does: the popups closed, then the editor's own look let go, so that what lies inside the
    // editor keeps an editor look only where it holds one itself.
    e.closePopups();
    e.setLookAndFeel (nullptr);
    for (const auto& s : before)
        if (s.component != nullptr)
            EXPECT_EQ (editorLooks.count (&s.component->getLookAndFeel()), 0u)
                << popups()[GetParam()].name << ": " << s.component->getName();
}

INSTANTIATE_TEST_SUITE_P (DrawnWithTheEditorsLook, EditorTeardownLooks, ::testing::ValuesIn (popupsWithEditorLook()),
                          popupName);
} // namespace
