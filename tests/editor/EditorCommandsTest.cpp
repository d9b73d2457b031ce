// The editor's preset, snapshot, clipboard, key and drop commands, against real files in a temporary home.
#include "editor/KestruneAudioProcessorEditor.h"

#include "plugin/BuiltInResources.h"
#include "state/SoundTrees.h"
#include "support/ExternalClipboard.h"
#include "support/ImageProbe.h"
#include "support/MessagePump.h"
#include "support/OddFiles.h"
#include "support/PresetFixtures.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <map>

namespace
{
using marrowind::appkit::presetmenu::Step;

// A flat copy of what one menu item shows. Tests compare these copies by key instead of walking
// the nested PopupMenu again for each check.
struct MenuEntry
{
    juce::String text;
    bool enabled = false, ticked = false;
    juce::String submenu; // label of the submenu it sits in, empty at the top
};

// Every entry with an id, recursively, by id (placeholders with id -1 keyed by their text).
std::map<juce::String, MenuEntry> entriesOf (const juce::PopupMenu& menu, const juce::String& submenu = {})
{
    std::map<juce::String, MenuEntry> out;
    // The iterator stays on the level it is given, so submenus are entered by the explicit
    // recursive call below, which also passes down the label they sit under.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.subMenu != nullptr)
        {
            // The prefix keeps a submenu's own entry apart from a placeholder with the same text.
            // merge() leaves a key that is already in the map untouched, so ids have to be unique
            // across the whole menu for every entry to be seen.
            out["sub:" + item.text] = { item.text, item.isEnabled, item.isTicked, submenu };
            out.merge (entriesOf (*item.subMenu, item.text));
        }
        else if (item.itemID != 0)
        {
            // Items with id 0, such as separators and section headers, were filtered out above. An
            // id of -1 may occur more than once, so the text is the key there; "(none saved yet)"
            // is looked up that way.
            out[item.itemID == -1 ? item.text : juce::String (item.itemID)] = { item.text, item.isEnabled,
                                                                                item.isTicked, submenu };
        }
    }
    return out;
}

// Sets or clears CAP_DAC_OVERRIDE in the thread's effective set, so that file permissions hold for root too.
bool setDacOverride (bool on)
{
    // The pid 0 in the header means the calling thread. Version 3 of the interface carries 64
    // capability bits in two 32-bit halves, hence the array of two; CAP_DAC_OVERRIDE lies in the
    // first half.
    __user_cap_header_struct header{ _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct data[2]{};
    if (syscall (SYS_capget, &header, data) != 0)
        return false;
    const unsigned bit = 1u << CAP_DAC_OVERRIDE;
    // Switching on takes the bit from the permitted set, as the kernel refuses an effective
    // capability that is not permitted. For an ordinary user the permitted bit is 0, the set stays
    // as it was and capset still succeeds.
    data[0].effective = on ? (data[0].effective | (data[0].permitted & bit)) : (data[0].effective & ~bit);
    return syscall (SYS_capset, &header, data) == 0;
}

// While it lives, no entry can be created, renamed or removed in the folder, not even when the
// tests run as root. The mode change is not recursive: files inside keep their own permissions.
class FolderReadOnly
{
public:
    explicit FolderReadOnly (const juce::File& f) : folder (f)
    {
        folder.setReadOnly (true, false);
        setDacOverride (false);
    }
    ~FolderReadOnly()
    {
        // The capability comes back before the folder is made writable again, undoing the
        // constructor's steps in reverse order.
        setDacOverride (true);
        folder.setReadOnly (false, false);
    }

private:
    juce::File folder;
};

// Writes beyond a few bytes fail in this process while it lives, as on a full disk.
class FileSizeLimit
{
public:
    FileSizeLimit()
    {
        getrlimit (RLIMIT_FSIZE, &saved);
        // A write past the limit raises SIGXFSZ, whose default action ends the process. With the
        // signal ignored, the write call fails with an error instead, which is what the code under
        // test has to handle.
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        // Just the soft limit is lowered. The hard limit keeps its old value, so the destructor
        // may raise the soft one again without privileges.
        small.rlim_cur = 64;
        setrlimit (RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit()
    {
        // The limit is lifted before the old handler returns; the other way round, a write between
        // the two calls could still raise the signal with its default action in force.
        setrlimit (RLIMIT_FSIZE, &saved);
        std::signal (SIGXFSZ, previousHandler);
    }

private:
    rlimit saved{};
    void (*previousHandler) (int) = nullptr;
};

// Alert windows are built on the message thread only.
bool onMessageThread()
{
    // False as well when no MessageManager exists, and asking does not create one.
    return juce::MessageManager::existsAndIsCurrentThread();
}

// An alert window's text: JUCE keeps it only in the description, after the title.
juce::String messageOf (const juce::AlertWindow& window)
{
    // With the title "Save preset" and the description "Save preset. Preset name:" this gives
    // "Preset name:". If the title is not found the result is empty, so a comparison with the
    // expected text fails.
    return window.getDescription().fromFirstOccurrenceOf (window.getName() + ". ", false, false);
}

// Maps each file name to its bytes, without descending into subfolders. Two equal maps mean that
// no file was added, removed, renamed or altered. Hidden files are listed too, so a temporary file
// left behind by a failed write would show.
std::map<juce::String, juce::MemoryBlock> snapshotFolder (const juce::File& folder)
{
    std::map<juce::String, juce::MemoryBlock> files;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*"))
    {
        juce::MemoryBlock data;
        f.loadFileAsData (data);
        files[f.getFileName()] = data;
    }
    return files;
}

// Gives each test its own home folder, processor and editor. Tests drive the editor by calling its
// handlers directly with menu ids, keys and paths, then answer the dialog that came up and look at
// the files, the processor and the rebuilt menus.
class EditorCommands : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The trash folder is made up front, so the delete tests start from an account that has
        // one; two of them remove it again to test the other case.
        trash = home.path().getChildFile (".local/share/Trash/files");
        ASSERT_TRUE (trash.createDirectory());
        processor = std::make_unique<KestruneAudioProcessor>();
        presets = kestrune::userPresetsFolder();
        // Stops the test before anything is written if the presets folder is not inside the
        // temporary home, so a user's own presets cannot be touched.
        ASSERT_TRUE (presets.isAChildOf (home.path()));
        ASSERT_TRUE (presets.createDirectory());
        editor = std::make_unique<KestruneAudioProcessorEditor> (*processor);
        // The clipboard outlives a single test. Emptying it keeps a sound copied by an earlier
        // test from enabling Paste in this one.
        juce::SystemClipboard::copyTextToClipboard ({});
    }

    void TearDown() override
    {
        // The editor holds on to the processor it was built with, so it has to go first.
        editor.reset();
        processor.reset();
    }

    // These accessors follow the pointers on each call, so they stay right when a test replaces
    // the editor or processor halfway. They must not be used between a reset and the new object.
    KestruneAudioProcessorEditor& e() { return *editor; }
    KestruneAudioProcessor& p() { return *processor; }

    // Precondition: a dialog is open. The expectation records a failure but does not leave the
    // function, and the pointer is followed next.
    juce::AlertWindow& alert()
    {
        EXPECT_NE (e().presetAlert, nullptr);
        return *e().presetAlert;
    }

    // Answers the open dialog and lets its callback run.
    void answer (int result)
    {
        ASSERT_NE (e().presetAlert, nullptr);
        // This ends the modal state at once, but the callback is delivered later through the
        // message queue. That is why the old window counts as not modal in the condition below,
        // while a follow-up dialog opened by the callback does.
        e().presetAlert->exitModalState (result);
        // The callback has run once the dialog is gone or a new one is up.
        const auto settled = [&] { return e().presetAlert == nullptr || e().presetAlert->isCurrentlyModal(); };
        testsupport::pumpUntil (settled, 5000);
        // Checks the condition again, so running out of time becomes a clear failure here. A fatal
        // assertion leaves this helper and not the calling test, which carries on with its own
        // checks.
        ASSERT_TRUE (settled()) << "the dialog's callback did not run";
    }

    // Types a name over the suggestion and presses Save, which is result 1; result 0 is Cancel. On
    // return either no dialog is open or the one that followed is up, such as a name clash or a
    // failed write.
    void saveAs (const juce::String& typed)
    {
        e().promptSavePreset ("ignored");
        alert().getTextEditor ("name")->setText (typed);
        answer (1);
    }

    // The file name and the name stored inside are independent, which the clash and shadowing
    // tests rely on. The data is made with the fixture's own processor, so its current sound
    // changes too, and the editor's list is not refreshed here; callers that need the default
    // sound or a fresh list ask for it.
    void writePreset (const juce::String& fileName, const juce::String& presetName)
    {
        testsupport::makeUserSound (p(), presetName);
        const auto data = p().savePresetData();
        ASSERT_GT (data.getSize(), 0u);
        ASSERT_TRUE (presets.getChildFile (fileName).replaceWithData (data.getData(), data.getSize()));
    }

    // Each file gets the same valid audio bytes, so tests tell the files apart by name and path,
    // not by content.
    juce::File writeWav (const juce::String& name, const juce::File& folder)
    {
        const auto bytes = testsupport::shortIrWavBytes();
        const auto file = folder.getChildFile (name);
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file;
    }

    // Reads the parameter in its own units, not normalised to 0..1. The id must exist: an unknown
    // one yields a null pointer, which is followed here.
    float raw (const char* id) { return p().parameters.getRawParameterValue (id)->load(); }

    // Members are destroyed in reverse order of declaration, so the temporary home outlives the
    // processor and editor that use files in it.
    testsupport::TempHome home;
    juce::File trash, presets;
    std::unique_ptr<KestruneAudioProcessor> processor;
    std::unique_ptr<KestruneAudioProcessorEditor> editor;
};

//==============================================================================
TEST_F (EditorCommands, DefaultSoundMenuTicksDefaultAndDisablesFileCommands)
{
    const auto menu = entriesOf (e().presetMenu());
    const auto factory = kestrune::builtInPresets();
    ASSERT_FALSE (factory.empty());

    // Ids used by the preset menu in these tests: 1 is Default, 3 deletes, 5 reverts and 50 saves;
    // 100 + i is factory preset i and 100000 + i is entry i of userPresetFiles. A missing id makes
    // at() throw, which fails the test.
    EXPECT_EQ (menu.at ("1").text, "Default");
    EXPECT_TRUE (menu.at ("1").ticked);
    EXPECT_EQ (menu.at ("5").text, "Revert to \"Default\"");
    // An unmodified sound has nothing to revert, and the default sound has no file that Save or
    // Delete could act on.
    EXPECT_FALSE (menu.at ("5").enabled);
    EXPECT_FALSE (menu.at ("50").enabled);
    EXPECT_EQ (menu.at ("3").text, "Delete \"Default\"");
    EXPECT_FALSE (menu.at ("3").enabled);
    EXPECT_TRUE (menu.at ("2").enabled);
    EXPECT_TRUE (menu.at ("51").enabled);
    EXPECT_TRUE (menu.at ("52").enabled);

    // Factory presets stand directly under the header; "User" stays a submenu with its placeholder.
    for (size_t i = 0; i < factory.size(); ++i)
    {
        const auto& entry = menu.at (juce::String (100 + (int)i));
        EXPECT_EQ (entry.text, factory[i].name);
        EXPECT_TRUE (entry.submenu.isEmpty());
    }
    EXPECT_EQ (menu.at ("(none saved yet)").submenu, "User");
    EXPECT_FALSE (menu.at ("(none saved yet)").enabled);
    EXPECT_EQ (menu.count ("sub:Tonvessel"), 0u);
}

TEST_F (EditorCommands, SaveAsWritesTheFileAndMakesItTheCurrentPreset)
{
    // The current name is "Default", so the suggestion becomes "Default (copy 1)".
    e().promptSavePreset (e().uniquePresetName (p().presetMetadata.name));
    EXPECT_EQ (alert().getName(), "Save preset");
    EXPECT_EQ (messageOf (alert()), "Preset name:");
    EXPECT_EQ (alert().getTextEditorContents ("name"), "Default (copy 1)");

    // The blanks around the name have to be trimmed: both the file name and the stored preset name
    // are expected as plain "Crunch".
    alert().getTextEditor ("name")->setText ("  Crunch ");
    answer (1);

    const auto file = presets.getChildFile ("Crunch.tonvessel");
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (e().presetAlert, nullptr);
    EXPECT_EQ (p().presetMetadata.name, "Crunch");
    EXPECT_FALSE (p().isFactorySound);
    // A successful save makes the saved sound the new baseline for the modified state.
    EXPECT_FALSE (p().isSoundModified());
    EXPECT_EQ (e().currentPresetFile(), file);

    const auto menu = entriesOf (e().presetMenu());
    // The saved file is the only one in the folder, so it has index 0 and id 100000 + 0.
    EXPECT_TRUE (menu.at ("100000").ticked);
    EXPECT_EQ (menu.at ("100000").submenu, "User");
    EXPECT_TRUE (menu.at ("50").enabled);
    EXPECT_EQ (menu.at ("3").text, "Delete \"Crunch\"");
    EXPECT_TRUE (menu.at ("3").enabled);
}

// A name in Han, which the dialogs' default face draws as one box per character: in a message, and in the name
// field as suggested and as typed.
TEST_F (EditorCommands, DialogsDrawNamesTheirDefaultFaceLacks)
{
    const juce::String cjk (juce::CharPointer_UTF8 ("\xe6\x98\x8e\xe4\xba\xae\xe7\x9a\x84\xe9\x9f\xb3\xe7\xae\xb1"));
    // U+E000 lies in the private use area, where a face normally has no glyph and draws its box.
    // With the same number of characters, a Han name that also came out as boxes would give the
    // same picture as this string.
    const auto boxes =
        juce::String::repeatedString (juce::String::charToString ((juce::juce_wchar)0xE000), cjk.length());
    const auto picture = [] (juce::Component& c) { return c.createComponentSnapshot (c.getLocalBounds()); };

    // The name goes into the file name, because the error message quotes that. The picture is
    // taken before the dialog is answered and is returned after the dialog has closed, so the
    // calls do not influence each other.
    const auto notLoaded = [&] (const juce::String& name)
    {
        const auto file = presets.getChildFile (name + ".txt");
        EXPECT_TRUE (file.replaceWithText ("not a preset"));
        e().loadPresetFile (file);
        EXPECT_EQ (alert().getName(), "Preset not loaded");
        auto image = picture (alert());
        answer (1);
        return image;
    };
    EXPECT_FALSE (testsupport::samePixels (notLoaded (cjk), notLoaded (boxes)));

    // Leaves its dialog open; the next call opens over it. The last one is replaced in turn by the
    // dialog of the typing part, which is the one answered at the end.
    const auto suggested = [&] (const juce::String& name)
    {
        e().promptSavePreset (name);
        return picture (*alert().getTextEditor ("name"));
    };
    const auto boxesSuggested = suggested (boxes);
    EXPECT_FALSE (testsupport::samePixels (suggested (cjk), boxesSuggested));

    // Typed over a Latin suggestion, and back; the field hears of its change through the message queue.
    e().promptSavePreset ("Crunch");
    auto& field = *alert().getTextEditor ("name");
    const auto typed = [&] (const juce::String& text)
    {
        field.setText (text);
        // Runs the queue until it is empty. Without this, the picture would be taken before the
        // field has reacted to its new text.
        while (juce::dispatchNextMessageOnSystemQueue (true))
        {
        }
        return picture (field);
    };
    typed ({}); // ends the suggestion's selection
    const auto latin = typed ("Crunch");
    const auto boxed = typed (boxes);
    EXPECT_FALSE (testsupport::samePixels (typed (cjk), boxed));
    // Going back to Latin text must restore the first picture pixel for pixel, so a face chosen
    // for the Han name must not stick to the field.
    EXPECT_TRUE (testsupport::samePixels (typed ("Crunch"), latin));
    answer (0);
}

// The window takes the keyboard focus only when the window manager hands it over; the name must get it then,
// not the Save button, or typing a name does nothing and Return saves the suggestion.
TEST_F (EditorCommands, SaveDialogHandsTheKeyboardToTheNameField)
{
    e().promptSavePreset ("Crunch");
    // Asking the traverser shows which component would receive the focus, without depending on a
    // window manager to hand it over during the test.
    const auto traverser = alert().createKeyboardFocusTraverser();
    ASSERT_NE (traverser, nullptr);
    EXPECT_EQ (traverser->getDefaultComponent (&alert()), alert().getTextEditor ("name"));
    answer (0);
}

// A dialog replaced while it is still open is cancelled later; that late answer must not touch the new one.
TEST_F (EditorCommands, ADialogOpenedOverAnotherStaysOpen)
{
    // This dialog is deliberately left unanswered. Dropping a preset path that does not exist then
    // raises an error alert in its place.
    e().promptSavePreset ("Crunch");
    const auto missing = home.path().getChildFile ("missing.tonvessel");
    e().filesDropped ({ missing.getFullPathName() }, 0, 0);
    EXPECT_EQ (alert().getName(), "Preset not loaded");

    // Messages run in order: once this one has, so has the replaced dialog's cancellation.
    bool delivered = false;
    juce::MessageManager::callAsync ([&delivered] { delivered = true; });
    testsupport::pumpUntil ([&] { return delivered; }, 5000);
    ASSERT_TRUE (delivered);

    ASSERT_NE (e().presetAlert, nullptr);
    EXPECT_EQ (alert().getName(), "Preset not loaded");
    // A late cancellation that reached the wrong window would have closed this one or ended its
    // modal state. The missing file below shows that the replaced dialog was taken as cancelled
    // and not as saved.
    EXPECT_TRUE (alert().isCurrentlyModal());
    EXPECT_FALSE (presets.getChildFile ("Crunch.tonvessel").exists());
    answer (1);
    EXPECT_EQ (e().presetAlert, nullptr);
}

TEST_F (EditorCommands, SaveAsWithCancelOrBlankNameDoesNothing)
{
    const auto before = snapshotFolder (presets);
    // A good name with Cancel, then a name of nothing but blanks with Save. The first pair spells
    // out its type because the element type of the list is deduced from it.
    for (const auto& [typed, result] : { std::pair<juce::String, int>{ "Crunch", 0 }, { "   ", 1 } })
    {
        e().promptSavePreset ("x");
        alert().getTextEditor ("name")->setText (typed);
        answer (result);
        // A blank name closes the dialog silently; there is no error and no second prompt.
        EXPECT_EQ (e().presetAlert, nullptr);
    }
    EXPECT_EQ (snapshotFolder (presets), before);
    EXPECT_EQ (p().presetMetadata.name, "Default");
}

// One row of the clash table: what is on disk beforehand, what the user types, the message
// expected, and the text the name field holds when the dialog comes back.
struct NameClash
{
    const char* existingFile; // in the presets folder, or null
    const char* typed;
    const char* expectedText;
    const char* reopenedWith;
};

TEST_F (EditorCommands, NameInUseExplainsAndReopensTheNameDialog)
{
    // The factory name is known at run time, so row 0 is completed inside the loop instead of
    // being written into the table.
    const auto factoryName = kestrune::builtInPresets().front().name;
    const NameClash cases[] = {
        { nullptr, nullptr, nullptr, nullptr }, // the factory name, upper-cased, filled in below
        { "crunch.kestrune", "  crunch  ", "A preset named \"crunch\" already exists.\nChoose a different name.",
          "crunch" },
        { "Lead.tonvessel", "Lead", "A preset named \"Lead\" already exists.\nChoose a different name.", "Lead" },
    };

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        // The null pointers of row 0 turn into empty strings here, which JUCE's String allows.
        juce::String typed = cases[i].typed, text = cases[i].expectedText, reopened = cases[i].reopenedWith;
        if (i == 0)
        {
            // Upper case shows that the comparison with factory names ignores case, while the
            // message and the reopened field keep the name as it was typed.
            typed = factoryName.toUpperCase();
            text = "\"" + typed + "\" is a factory preset name.\nChoose a different name.";
            reopened = typed;
        }
        // The name stored inside the file is "other", so the clash has to be found by file name.
        // The row with "crunch.kestrune" shows that the older extension blocks the name as well.
        if (cases[i].existingFile != nullptr)
            writePreset (cases[i].existingFile, "other");

        // Taken after the existing file is written, so that file belongs to the state that must
        // not change.
        const auto before = snapshotFolder (presets);
        saveAs (typed);
        EXPECT_EQ (alert().getName(), "Name already in use") << typed;
        EXPECT_EQ (messageOf (alert()), text);
        // Confirming the message opens the name dialog again from inside the callback, so the user
        // can correct the name. Cancelling that one ends the command with nothing written.
        answer (1);
        EXPECT_EQ (alert().getName(), "Save preset");
        EXPECT_EQ (alert().getTextEditorContents ("name"), reopened);
        answer (0);
        EXPECT_EQ (snapshotFolder (presets), before);
    }
}

TEST_F (EditorCommands, NameWithIllegalCharactersSavesUnderTheLegalFileName)
{
    saveAs ("Solo: Lead/Rhythm");
    // The colon and the slash cannot stay, so the file is "Solo LeadRhythm.tonvessel". The full
    // name survives inside the file and in the processor's metadata.
    const auto file = presets.getChildFile (juce::File::createLegalFileName ("Solo: Lead/Rhythm") + ".tonvessel");
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_TRUE (file.loadFileAsString().contains ("Solo: Lead/Rhythm"));
    EXPECT_EQ (p().presetMetadata.name, "Solo: Lead/Rhythm");
}

// Names a file name cannot carry as they stand: the preset is still the one its file is, ticked, deletable and
// stepped from, also after reloading it and in an editor opened later.
TEST_F (EditorCommands, PresetsSavedUnderAChangedFileNameAreKnownByTheirFile)
{
    // The first two names lose forbidden characters. The third has 5 * 30 + 3 = 153 characters,
    // more than the 128 that JUCE's legal file name keeps.
    const juce::String names[]{ "Solo: Lead/Rhythm", "a#b@c,d;e?f",
                                juce::String::repeatedString ("Long ", 30) + "end" };
    for (const auto& name : names)
    {
        SCOPED_TRACE (name);
        saveAs (name);
        const auto file = e().currentPresetFile();
        ASSERT_TRUE (file.existsAsFile());
        // Makes sure the case is a real one: if the file name could carry the preset name
        // unchanged, matching by name would pass as well and nothing would be proved.
        ASSERT_NE (file.getFileNameWithoutExtension(), name);
        const int index = e().userPresetFiles.indexOf (file);
        ASSERT_GE (index, 0);

        // Run after saving, after reloading from the list and with a fresh editor. It ties the
        // model, the menu and the stepping order to the same list index.
        const auto check = [&]
        {
            const auto model = e().presetModel();
            EXPECT_EQ (model.currentKind, Step::User);
            EXPECT_EQ (model.currentIndex, index);
            EXPECT_EQ (model.currentName, name);
            EXPECT_FALSE (model.modified);
            const auto menu = entriesOf (e().presetMenu());
            EXPECT_TRUE (menu.at (juce::String (100000 + index)).ticked);
            EXPECT_TRUE (menu.at ("3").enabled);
            const auto order = marrowind::appkit::presetmenu::stepOrder (model);
            const auto at = std::find (order.begin(), order.end(), Step{ Step::User, index }) - order.begin();
            // Stepping wraps round at both ends. With n = 5, going on from position 4 gives 5 % 5
            // = 0, and going back from 0 gives (0 - 1 + 5) % 5 = 4; without adding n the remainder
            // would be negative.
            const auto n = (long)order.size();
            EXPECT_EQ (marrowind::appkit::presetmenu::stepTarget (model, true), order[(size_t)((at + 1) % n)]);
            EXPECT_EQ (marrowind::appkit::presetmenu::stepTarget (model, false), order[(size_t)((at - 1 + n) % n)]);
        };
        check();
        e().loadListedPreset ({ Step::User, index });
        ASSERT_EQ (p().presetMetadata.name, name);
        check();

        // The new editor has nothing remembered from the save, so it has to find the file again
        // from the processor's state. The old one is destroyed first, so two editors never share
        // the processor.
        editor.reset();
        editor = std::make_unique<KestruneAudioProcessorEditor> (*processor);
        EXPECT_EQ (e().currentPresetFile(), file);
        check();
    }
}

// Twin.kestrune and Twin.tonvessel: each is its own entry, and the arrows go on from either.
TEST_F (EditorCommands, PresetsSharingANameAreSteppedByPosition)
{
    // Both Twin files also carry the same name inside, so nothing but the position in the list
    // tells them apart. Sorted, they are entries 0 and 1, with Zed as entry 2.
    writePreset ("Twin.kestrune", "Twin");
    writePreset ("Twin.tonvessel", "Twin");
    writePreset ("Zed.tonvessel", "Zed");
    e().refreshPresetList();
    ASSERT_EQ (e().userPresetFiles.size(), 3);
    ASSERT_EQ (e().userPresetFiles[1].getFileName(), "Twin.tonvessel");

    e().loadListedPreset ({ Step::User, 1 });
    ASSERT_EQ (e().currentPresetFile(), e().userPresetFiles[1]);
    const auto model = e().presetModel();
    // From entry 1 the arrows must reach 2 and 0. A lookup by name would find entry 0 for either
    // file, and "next" would lead to entry 1 again and again.
    EXPECT_EQ (marrowind::appkit::presetmenu::stepTarget (model, true), (Step{ Step::User, 2 }));
    EXPECT_EQ (marrowind::appkit::presetmenu::stepTarget (model, false), (Step{ Step::User, 0 }));
    const auto menu = entriesOf (e().presetMenu());
    EXPECT_FALSE (menu.at ("100000").ticked);
    EXPECT_TRUE (menu.at ("100001").ticked);
}

// "???", "." and ".." leave nothing a file name can show: they are saved as visible files of their own.
TEST_F (EditorCommands, NamesWithoutAVisibleFileNameSaveAsPreset)
{
    // The rows build on each other, since the folder is not emptied between them: the first takes
    // "Preset" and the following ones count up from (2). In the last row, dropping the leading dot
    // and blank leaves "hidden", which is free.
    const std::pair<const char*, const char*> cases[]{
        { "???", "Preset.tonvessel" },   { "??", "Preset (2).tonvessel" },   { "..", "Preset (3).tonvessel" },
        { ".", "Preset (4).tonvessel" }, { ". hidden", "hidden.tonvessel" },
    };
    for (const auto& [typed, fileName] : cases)
    {
        SCOPED_TRACE (typed);
        saveAs (typed);
        // The text after << is evaluated only when the check fails, that is when there is an alert
        // to read.
        EXPECT_EQ (e().presetAlert, nullptr) << messageOf (alert());
        EXPECT_EQ (e().currentPresetFile(), presets.getChildFile (fileName));
        // The metadata keeps exactly what was typed, however different the file name had to be.
        EXPECT_EQ (p().presetMetadata.name, typed);
    }
    for (const auto& [name, data] : snapshotFolder (presets))
        EXPECT_FALSE (name.startsWith (".")) << name;
}

// A session restored with a sound named like a local file is the file's preset only when it is the file's sound.
TEST_F (EditorCommands, ASessionNamedLikeALocalPresetIsModifiedUnlessItHoldsItsSound)
{
    writePreset ("Lead.tonvessel", "Lead");
    const auto lead = presets.getChildFile ("Lead.tonvessel");
    juce::MemoryBlock sameSession, otherSession;
    {
        // A second processor makes both sessions, so the fixture's own is not involved. The first
        // session holds the sound as loaded from the file, the second the same preset name with
        // gain set to -15.
        KestruneAudioProcessor elsewhere;
        kestrune::PresetStore store (elsewhere, presets);
        ASSERT_TRUE (store.loadFile (lead));
        elsewhere.getStateInformation (sameSession);
        testsupport::setParam (elsewhere, "gain", -15.0f);
        elsewhere.noteSoundChanged();
        elsewhere.getStateInformation (otherSession);
    }

    for (const auto* session : { &otherSession, &sameSession })
    {
        const bool same = session == &sameSession;
        SCOPED_TRACE (same ? "the file's sound" : "another sound");
        // The editor must go before the processor is replaced, because the assignment destroys the
        // old processor.
        editor.reset();
        processor = std::make_unique<KestruneAudioProcessor>();
        processor->setStateInformation (session->getData(), (int)session->getSize());
        ASSERT_EQ (p().presetMetadata.name, "Lead");
        // Before an editor exists, the restored session counts as unmodified in both cases.
        // Whether it differs from the file can thus not be read from this flag alone; it takes a
        // comparison with the file's sound.
        ASSERT_FALSE (p().isSoundModified()) << "the session's own baseline";
        editor = std::make_unique<KestruneAudioProcessorEditor> (*processor);

        // The file is recognised by name in both cases. The difference shows in the modified state
        // and in Revert, which is offered when the file holds another sound.
        EXPECT_EQ (e().currentPresetFile(), lead);
        const auto model = e().presetModel();
        EXPECT_EQ (model.currentKind, Step::User);
        EXPECT_EQ (model.modified, ! same);
        EXPECT_EQ (entriesOf (e().presetMenu()).at ("5").enabled, ! same) << "revert";
    }
}

TEST_F (EditorCommands, NewPresetsAreCreatedWhenSaved)
{
    e().loadListedPreset ({ Step::Factory, 0 });
    // The stamp the factory preset brings along. It must be there, or the later check that the new
    // preset has a different one would mean nothing.
    const auto factoryCreated = p().presetMetadata.createdAt;
    ASSERT_TRUE (factoryCreated.isNotEmpty());
    saveAs ("Mine");

    const auto text = presets.getChildFile ("Mine.tonvessel").loadFileAsString();
    // Cuts the value out between the quotes: from created = "X" it keeps X. The file text is read
    // directly, so the check does not depend on the preset loader.
    const auto created =
        text.fromFirstOccurrenceOf ("created = \"", false, false).upToFirstOccurrenceOf ("\"", false, false);
    const auto modified =
        text.fromFirstOccurrenceOf ("modified = \"", false, false).upToFirstOccurrenceOf ("\"", false, false);
    // A new file made from a factory preset is a new preset: it does not inherit the creation
    // time, and its two stamps agree because they come from the same save.
    EXPECT_NE (created, factoryCreated);
    EXPECT_EQ (created, modified);
    EXPECT_EQ (p().presetMetadata.createdAt, created);
}

TEST_F (EditorCommands, UniquePresetNames)
{
    writePreset ("Crunch (copy 1).tonvessel", "x");
    // An existing " (copy N)" is stripped and the first free number from 1 is used. "Crunch (copy
    // 3)" becomes "Crunch", copy 1 is taken on disk, so copy 2 it is. Without digits in the
    // brackets, as in "(copy x)" or "(copy )", the text is part of the name and stays. An empty
    // name falls back to "My Preset".
    const std::pair<const char*, const char*> cases[] = {
        { "Crunch (copy 3)", "Crunch (copy 2)" }, { "Crunch", "Crunch (copy 2)" },
        { "Crunch (copy x)", "Crunch (copy x) (copy 1)" }, { "", "My Preset (copy 1)" },
        { "  Lead (copy 12)  ", "Lead (copy 1)" }, { "Lead (copy )", "Lead (copy ) (copy 1)" },
    };
    for (const auto& [name, expected] : cases)
        EXPECT_EQ (e().uniquePresetName (name), expected) << name;
}

TEST_F (EditorCommands, SaveOverwritesAUserPresetAndNeverALegacyFile)
{
    saveAs ("Crunch");
    testsupport::setParam (p(), "gain", -3.0f);
    EXPECT_TRUE (p().isSoundModified());
    // Saving a preset that has its own .tonvessel file writes over it without asking; no dialog is
    // answered here.
    e().handlePresetMenuResult (50);
    EXPECT_FALSE (p().isSoundModified());
    // The changed gain of -3 must be in the file itself, not just accepted as the new baseline.
    EXPECT_TRUE (presets.getChildFile ("Crunch.tonvessel").loadFileAsString().contains ("-3"));

    // A legacy file is loaded, then "Save" asks for a copy name and leaves the file alone.
    juce::MemoryBlock legacy;
    {
        // Builds an older state by hand: an XML tree in the binary wrapping that JUCE uses for
        // plugin state. It holds one parameter and no preset name.
        juce::XmlElement root ("KestruneState");
        auto* params = root.createNewChildElement ("PARAMS");
        params->setAttribute ("gain", -5.0);
        juce::AudioProcessor::copyXmlToBinary (root, legacy);
    }
    const auto old = presets.getChildFile ("Old.kestrune");
    ASSERT_TRUE (old.replaceWithData (legacy.getData(), legacy.getSize()));
    e().refreshPresetList();
    e().loadPresetFile (old);
    // If the loader turns this state down, the rest of the test has no subject, so it is skipped
    // with the alert's text as the reason.
    if (e().presetAlert != nullptr)
        GTEST_SKIP() << "the older preset was refused: " << messageOf (*e().presetAlert);
    ASSERT_EQ (e().currentPresetFile(), old);

    e().handlePresetMenuResult (50);
    EXPECT_EQ (alert().getName(), "Save preset");
    // The XML carries no name, so the suggestion is built from the file name "Old".
    EXPECT_EQ (alert().getTextEditorContents ("name"), "Old (copy 1)");
    answer (0);
    juce::MemoryBlock after;
    old.loadFileAsData (after);
    // Compares byte for byte, so even a rewrite with an equal sound would be noticed.
    EXPECT_EQ (after, legacy);
}

TEST_F (EditorCommands, RevertReloadsTheModifiedPreset)
{
    const auto factory = kestrune::builtInPresets();
    e().loadListedPreset ({ Step::Factory, 1 });
    EXPECT_EQ (p().presetMetadata.name, factory[1].name);
    const float factoryGain = raw ("gain");
    // Picks a value that surely differs from the current one: a gain of 0 goes to -20, a gain of
    // -20 or less goes to -10. Otherwise the sound might not count as modified.
    testsupport::setParam (p(), "gain", factoryGain > -20.0f ? -20.0f : -10.0f);
    ASSERT_TRUE (p().isSoundModified());
    EXPECT_TRUE (entriesOf (e().presetMenu()).at ("5").enabled);
    e().handlePresetMenuResult (5);
    EXPECT_FALSE (p().isSoundModified());
    EXPECT_FLOAT_EQ (raw ("gain"), factoryGain);

    // The same again with a user preset, where the sound to return to comes from a file and not
    // from the built-in presets. The file must still be the current one afterwards.
    saveAs ("Crunch");
    const float savedGain = raw ("gain");
    testsupport::setParam (p(), "gain", savedGain > -20.0f ? -20.0f : -10.0f);
    e().handlePresetMenuResult (5);
    EXPECT_FALSE (p().isSoundModified());
    EXPECT_FLOAT_EQ (raw ("gain"), savedGain);
    EXPECT_EQ (e().currentPresetFile(), presets.getChildFile ("Crunch.tonvessel"));
}

TEST_F (EditorCommands, DeleteMovesTheFileToTheTrashAndLoadsTheDefault)
{
    saveAs ("Crunch");
    e().handlePresetMenuResult (3);
    EXPECT_EQ (alert().getName(), "Delete preset");
    // The question names the preset; nothing is moved until it is answered with 1.
    EXPECT_EQ (messageOf (alert()), "Delete \"Crunch\"?  It will be moved to the Trash.");
    answer (1);

    EXPECT_FALSE (presets.getChildFile ("Crunch.tonvessel").exists());
    EXPECT_TRUE (trash.getChildFile ("Crunch.tonvessel").existsAsFile());
    // The freedesktop Trash keeps a .trashinfo file in "info" beside "files" that records where
    // the item came from. Without it a file manager could not restore the preset.
    EXPECT_TRUE (trash.getSiblingFile ("info").getChildFile ("Crunch.tonvessel.trashinfo").existsAsFile());
    // The deleted preset must not stay current, or Save and Delete would refer to a file that is
    // gone.
    EXPECT_EQ (p().presetMetadata.name, "Default");
    EXPECT_TRUE (p().isFactorySound);
    EXPECT_EQ (entriesOf (e().presetMenu()).count ("100000"), 0u);
}

// An account without a Trash gets one.
TEST_F (EditorCommands, DeleteWithoutATrashMakesOne)
{
    saveAs ("Crunch");
    // trash points at the "files" folder, so its parent is the whole Trash, including "info".
    ASSERT_TRUE (trash.getParentDirectory().deleteRecursively());
    e().handlePresetMenuResult (3);
    answer (1);

    EXPECT_FALSE (presets.getChildFile ("Crunch.tonvessel").exists());
    EXPECT_TRUE (trash.getChildFile ("Crunch.tonvessel").existsAsFile());
    EXPECT_EQ (e().presetAlert, nullptr);
}

TEST_F (EditorCommands, DeleteWhereNoTrashCanBeMadeKeepsTheFileAndSaysSo)
{
    saveAs ("Crunch");
    ASSERT_TRUE (trash.getParentDirectory().deleteRecursively());
    // A plain file in the place of the Trash folder makes creating it fail whatever the
    // permissions are, so this holds for root as well.
    ASSERT_TRUE (trash.getParentDirectory().replaceWithText ("not a folder"));
    e().handlePresetMenuResult (3);
    answer (1);

    EXPECT_TRUE (presets.getChildFile ("Crunch.tonvessel").existsAsFile());
    EXPECT_EQ (alert().getName(), "Preset not deleted");
    EXPECT_TRUE (messageOf (alert()).startsWith ("Crunch.tonvessel: "));
    // After a failed delete the preset is still current and its file still known, so the user can
    // go on working with it or try again.
    EXPECT_EQ (p().presetMetadata.name, "Crunch");
    EXPECT_EQ (e().currentPresetFile(), presets.getChildFile ("Crunch.tonvessel"));
}

TEST_F (EditorCommands, FailedWritesLeaveEveryFileAndTheNameAsTheyWere)
{
    saveAs ("Crunch");
    // A changed sound gives Save something new to write, and it must still count as modified after
    // the failures.
    testsupport::setParam (p(), "gain", -12.0f);
    const auto before = snapshotFolder (presets);
    const auto outside = home.path().getChildFile ("out");
    ASSERT_TRUE (outside.createDirectory());
    // Old times, so that any stamp a failed write left behind would show.
    p().presetMetadata.createdAt = p().presetMetadata.modifiedAt = "2001-02-03T04:05:06Z";
    const auto times = std::make_pair (p().presetMetadata.createdAt, p().presetMetadata.modifiedAt);

    // "Save as..." and "Save" both fail, each with its alert.
    const auto bothSavesRefused = [this]
    {
        // "Lead" is a free name, so the command gets past the clash check and fails at the write
        // itself. Both alerts are answered, which leaves no dialog open for the next round.
        saveAs ("Lead");
        EXPECT_EQ (alert().getName(), "Preset not saved");
        answer (1);
        e().handlePresetMenuResult (50);
        EXPECT_EQ (alert().getName(), "Preset not saved");
        answer (1);
    };

    {
        // First kind of failure: nothing new can be created in the folder. The block ends before
        // the comparison, so the folder is writable again by then.
        FolderReadOnly readOnly (presets);
        bothSavesRefused();
    }
    EXPECT_EQ (snapshotFolder (presets), before);
    EXPECT_EQ (p().presetMetadata.name, "Crunch");
    EXPECT_EQ (e().currentPresetFile(), presets.getChildFile ("Crunch.tonvessel"));

    {
        // Second kind of failure: files can be created, but writing past 64 bytes fails. A
        // half-written file is now possible, and the comparison below would reveal one.
        FileSizeLimit full;
        bothSavesRefused();
        EXPECT_FALSE (e().exportPresetTo (outside.getChildFile ("x")));
        EXPECT_EQ (alert().getName(), "Preset not exported");
        answer (1);
    }
    EXPECT_EQ (snapshotFolder (presets), before);
    EXPECT_FALSE (outside.getChildFile ("x.tonvessel").exists());
    EXPECT_EQ (p().presetMetadata.name, "Crunch");
    // Name and time stamps may change only once the file is written. A failed save that had
    // already stamped the metadata would show here against the times from 2001.
    EXPECT_EQ (std::make_pair (p().presetMetadata.createdAt, p().presetMetadata.modifiedAt), times);
    EXPECT_TRUE (p().isSoundModified());
}

TEST_F (EditorCommands, ExportAddsTheExtensionAndNotesEmbeddedAudio)
{
    const auto outside = home.path().getChildFile ("out");
    ASSERT_TRUE (outside.createDirectory());

    // The chosen name has no extension, so ".tonvessel" is added.
    ASSERT_TRUE (e().exportPresetTo (outside.getChildFile ("Plain")));
    EXPECT_TRUE (outside.getChildFile ("Plain.tonvessel").existsAsFile());
    EXPECT_EQ (e().presetAlert, nullptr); // factory IRs only: nothing embedded

    testsupport::makeUserSound (p(), "Mine");
    // The extension is recognised in upper case too, so it is kept as typed and not added a second
    // time.
    ASSERT_TRUE (e().exportPresetTo (outside.getChildFile ("Mine.TONVESSEL")));
    EXPECT_TRUE (outside.getChildFile ("Mine.TONVESSEL").existsAsFile());
    // This alert is a note after a successful export, not an error: the call returned true and the
    // file is there.
    EXPECT_EQ (alert().getName(), "Preset carries embedded audio");
    EXPECT_EQ (messageOf (alert()), "This preset embeds its IR audio, so it travels inside the preset file.");
    // Exporting writes a copy and does not make that copy the current preset.
    EXPECT_EQ (e().currentPresetFile(), juce::File());
}

// The chooser warns only about the name as chosen; a file the added extension lands on is never replaced unasked.
TEST_F (EditorCommands, ExportNeverReplacesAFileTheAddedExtensionNames)
{
    const auto outside = home.path().getChildFile ("out");
    ASSERT_TRUE (outside.createDirectory());
    const auto existing = outside.getChildFile ("Crunch.tonvessel");
    ASSERT_TRUE (existing.replaceWithText ("kept"));

    // Both names end up at Crunch.tonvessel: the first gets the extension added, the second has
    // ".old" replaced by it. In neither case was the user asked about that file.
    for (const auto* chosen : { "Crunch", "Crunch.old" })
    {
        EXPECT_FALSE (e().exportPresetTo (outside.getChildFile (chosen))) << chosen;
        EXPECT_EQ (alert().getName(), "Preset not exported") << chosen;
        EXPECT_EQ (messageOf (alert()),
                   "Crunch.tonvessel already exists and was left as it is. Choose it by its full name to replace it.");
        answer (1);
        EXPECT_EQ (existing.loadFileAsString(), "kept") << chosen;
    }

    // Chosen with its extension, the file was confirmed in the chooser and is replaced.
    EXPECT_TRUE (e().exportPresetTo (existing));
    EXPECT_NE (existing.loadFileAsString(), "kept");
}

TEST_F (EditorCommands, ImportOutsideTheFolderLoadsButIsNoListedPreset)
{
    const auto outside = home.path().getChildFile ("out");
    ASSERT_TRUE (outside.createDirectory());
    testsupport::makeUserSound (p(), "Traveller");
    const auto data = p().savePresetData();
    const auto file = outside.getChildFile ("Traveller.tonvessel");
    ASSERT_TRUE (file.replaceWithData (data.getData(), data.getSize()));
    // Puts the default sound back, so that the name found after loading can only have come from
    // the file.
    e().loadDefaultPreset();

    e().loadPresetFile (file);
    EXPECT_EQ (e().presetAlert, nullptr);
    EXPECT_EQ (p().presetMetadata.name, "Traveller");
    // A preset outside the presets folder has no entry in the list, so there is no current file
    // and neither Save nor Delete is offered. The sound itself is loaded all the same.
    EXPECT_EQ (e().currentPresetFile(), juce::File());
    const auto menu = entriesOf (e().presetMenu());
    EXPECT_FALSE (menu.at ("50").enabled);
    EXPECT_FALSE (menu.at ("3").enabled);
}

TEST_F (EditorCommands, PresetErrorsAreShownAndChangeNothing)
{
    const auto folder = home.path().getChildFile ("odd");
    ASSERT_TRUE (folder.createDirectory());

    // An unknown key names its place.
    saveAs ("Good");
    // Starts from a valid file and adds a single line, so the unknown key is the one thing wrong
    // with it.
    auto text = presets.getChildFile ("Good.tonvessel").loadFileAsString();
    const int at = text.indexOf ("[sound.params]");
    ASSERT_GE (at, 0);
    const int lineEnd = text.indexOf (at, "\n");
    // Puts the key directly below the section header, which makes it a member of sound.params.
    text = text.substring (0, lineEnd + 1) + "hpfon = true\n" + text.substring (lineEnd + 1);
    const auto bad = folder.getChildFile ("bad.tonvessel");
    ASSERT_TRUE (bad.replaceWithText (text));
    const int line = text.substring (0, lineEnd + 1).retainCharacters ("\n").length() + 1;

    // Two witnesses for "nothing changed": the fingerprint covers the sound as it is, and the
    // generation would also show a change that was made and then taken back.
    const auto fingerprint = p().soundFingerprint();
    const int generation = p().stateGeneration.load();
    e().loadPresetFile (bad);
    EXPECT_EQ (alert().getName(), "Preset not loaded");
    EXPECT_EQ (messageOf (alert()),
               "bad.tonvessel: UnknownKey at line " + juce::String (line) + ", column 1 (sound.params.hpfon)");
    answer (1);

    // Not ours: missing, a folder, a device, a pipe, binary noise.
    const auto noise = testsupport::randomBytes (4096, 7);
    folder.getChildFile ("noise.tonvessel").replaceWithData (noise.getData(), noise.getSize());
    folder.getChildFile ("dir.tonvessel").createDirectory();
    // Reading this link never reaches an end, so a loader that simply read the file to its end
    // would not come back.
    testsupport::linkToDevZero (folder, "zero.tonvessel");
    const auto pipe = testsupport::makeFifo (folder, "pipe.kestrune");
    for (const auto* name : { "missing.tonvessel", "dir.tonvessel", "zero.tonvessel", "pipe.kestrune",
                              "noise.tonvessel" })
    {
        const auto file = folder.getChildFile (name);
        // Opening a pipe for reading normally waits until something opens it for writing. The load
        // therefore has to turn the pipe away without waiting, as it runs on the message thread.
        EXPECT_TRUE (testsupport::returnsWithoutAWriter (pipe,
                                                         [&]
                                                         {
                                                             EXPECT_TRUE (onMessageThread());
                                                             e().loadPresetFile (file);
                                                         })) << name;
        EXPECT_EQ (alert().getName(), "Preset not loaded") << name;
        EXPECT_TRUE (messageOf (alert()).startsWith (juce::String (name) + ": ")) << messageOf (alert());
        answer (1);
    }
    // Checked once after all the failures, against the values taken before the first of them.
    EXPECT_EQ (p().soundFingerprint(), fingerprint);
    EXPECT_EQ (p().stateGeneration.load(), generation);
    EXPECT_EQ (p().presetMetadata.name, "Good");
}

TEST_F (EditorCommands, ListsLeaveOutShadowedAndOddFiles)
{
    const auto factoryName = kestrune::builtInPresets().front().name;
    // A user file with the name of a factory preset is left out of the list. The name stored
    // inside, "shadow", does not save it: the file name decides.
    writePreset (factoryName + ".tonvessel", "shadow");
    writePreset ("Mine.tonvessel", "Mine");
    // A folder and a link to a device with the right extension; neither is a regular file, so
    // neither may be listed.
    presets.getChildFile ("Sub.tonvessel").createDirectory();
    testsupport::linkToDevZero (presets, "Zero.tonvessel");
    e().refreshPresetList();

    ASSERT_EQ (e().userPresetFiles.size(), 1);
    EXPECT_EQ (e().userPresetFiles[0].getFileName(), "Mine.tonvessel");
}

//==============================================================================
TEST_F (EditorCommands, ClipboardCarriesASoundAndRefusesForeignText)
{
    testsupport::setParam (p(), "gain", -9.0f);
    // Copies the active register, which means the live sound including the gain just set.
    e().copySnapshotSound (p().history.getActive());
    const auto text = juce::SystemClipboard::getTextFromClipboard();
    EXPECT_TRUE (text.startsWith ("<?xml"));
    EXPECT_TRUE (kestrune::isSoundTree (juce::ValueTree::fromXml (text)));

    // Register 2 is not the active one, so the sound is stored there without being played. The
    // stored tree has to match the clipboard text in content.
    ASSERT_TRUE (e().pasteSnapshotSound (2));
    const auto stored = p().history.registerSound (2);
    ASSERT_TRUE (stored.isValid());
    EXPECT_TRUE (stored.isEquivalentTo (juce::ValueTree::fromXml (text)));

    // Plain text, a tree with the right root but the wrong contents, valid XML with another root,
    // and 200000 unclosed nested tags, which would exhaust the stack of a parser that recursed
    // without a limit.
    const juce::String foreign[] = { "hello", "<Sound><Params><FOO gain=\"1\"/></Params></Sound>",
                                     "<?xml version=\"1.0\"?><Workspace/>",
                                     juce::String::repeatedString ("<a>", 200000) };
    for (const auto& t : foreign)
    {
        juce::SystemClipboard::copyTextToClipboard (t);
        EXPECT_FALSE (e().pasteSnapshotSound (1)) << t.substring (0, 40);
        // Returning false tells JUCE that the key was not used, so it can be passed on.
        EXPECT_FALSE (e().keyPressed (juce::KeyPress ('v', juce::ModifierKeys::commandModifier, 0)));
    }
    EXPECT_FALSE (p().history.registerSound (1).isValid());
}

TEST_F (EditorCommands, HostilePastesAreRefusedWholeAndChangeNothing)
{
    e().copySnapshotSound (0);
    const auto good = juce::SystemClipboard::getTextFromClipboard();
    // The edits below search the text for markers like this one, so its form is checked first.
    ASSERT_TRUE (good.contains ("id=\"mixAB\""));
    // The text with the first attribute of that name after the marker set to the value.
    const auto withAttribute =
        [] (const juce::String& text, const juce::String& marker, const juce::String& name, const juce::String& value)
    {
        // The 3 stands for the blank before the name and the =" after it: for "value" the pattern
        // is 8 characters long, 5 + 3. The search begins at the marker, so it finds the attribute
        // of that element and not an earlier one.
        const auto start = text.indexOf (text.indexOf (marker), " " + name + "=\"") + name.length() + 3;
        return text.replaceSection (start, text.indexOf (start, "\"") - start, value);
    };
    const auto withValue = [&] (const char* id, const juce::String& value)
    { return withAttribute (good, juce::String ("id=\"") + id + "\"", "value", value); };
    // The search runs forward from side="A", so this works for attributes written after it in the
    // slot.
    const auto slotA = [&] (const char* name, const juce::String& value)
    { return withAttribute (good, "side=\"A\"", name, value); };
    const auto inParams = [&good] (const juce::String& extra)
    { return good.replace ("</PARAMS>", extra + "</PARAMS>"); };

    // Values that are not finite numbers, 1e999 (beyond the range of a double), a word in place of
    // a number, an attribute added to by name, too many, nested or unknown elements, a second slot
    // A, a 6000000 character string, and a character reference to a lone surrogate, which is not a
    // valid character.
    const juce::String hostile[] = {
        withValue ("mixAB", "nan"),
        withValue ("gain", "nan"),
        withValue ("tubeDrive", "-inf"),
        withValue ("lpfFreqA", "1e999"),
        withValue ("revMode", "many"),
        withAttribute (good, "<PARAMS", "ampOn", "nan"),
        slotA ("trim", "nan"),
        inParams (juce::String::repeatedString ("<PARAM id=\"x\" value=\"1\"/>", 300000)),
        inParams (juce::String::repeatedString ("<PARAM id=\"x\" value=\"1\"/>", 100)),
        inParams ("<PARAM id=\"x\"><PARAM/></PARAM>"),
        inParams ("<EXTRA/>"),
        good.replace ("</Sound>", "<Slot side=\"A\"/></Sound>"),
        good.replace ("</Sound>", "<Notes/></Sound>"),
        slotA ("ref", juce::String::repeatedString ("r", 6000000)),
        slotA ("name", "&#xD800;"),
    };

    const auto fingerprint = p().soundFingerprint();
    const auto mix = e().mixSlider.getValue();
    // The undo history must not grow either: a refused paste may not leave an empty step behind.
    const auto steps = p().history.historyOf (0).undo.size();
    const auto pasteKey = juce::KeyPress ('v', juce::ModifierKeys::commandModifier, 0);
    for (const auto& text : hostile)
    {
        // The trace gives the length, as some of these texts have millions of characters.
        SCOPED_TRACE (text.length());
        // replace() leaves the text as it is when it finds nothing. Without this check such a row
        // would paste the good sound and test nothing.
        ASSERT_TRUE (text != good);
        juce::SystemClipboard::copyTextToClipboard (text);
        // In the snapshot menu, id 2 is Paste. The menu, the direct call and the key must agree
        // that this text cannot be pasted.
        EXPECT_FALSE (entriesOf (e().snapshotMenu (3)).at ("2").enabled);
        EXPECT_FALSE (e().pasteSnapshotSound (3));
        EXPECT_FALSE (e().keyPressed (pasteKey));
        // Runs the editor's periodic update by hand, so a change waiting to reach the controls
        // would show in the slider now.
        e().timerCallback();
        EXPECT_EQ (p().soundFingerprint(), fingerprint);
        EXPECT_EQ (e().mixSlider.getValue(), mix);
        EXPECT_EQ (p().history.historyOf (0).undo.size(), steps);
        // Register 0 is left out because it is active and holds a sound anyway.
        for (int i = 1; i < 4; ++i)
            EXPECT_FALSE (p().history.registerSound (i).isValid()) << i;
    }

    // Values beyond their ranges are clamped as they are for presets.
    juce::SystemClipboard::copyTextToClipboard (withAttribute (withValue ("mixAB", "500"), "side=\"A\"", "trim", "7"));
    // The same kind of edit with finite numbers is accepted: 500 becomes 100 for the mix and a
    // trim of 7 becomes 1. The slider has to follow, and the whole paste is a single undo step.
    ASSERT_TRUE (e().keyPressed (pasteKey));
    EXPECT_FLOAT_EQ (raw ("mixAB"), 100.0f);
    EXPECT_EQ (e().mixSlider.getValue(), 100.0);
    EXPECT_FLOAT_EQ (p().slotSources[0].trim, 1.0f);
    EXPECT_EQ (p().history.historyOf (0).undo.size(), steps + 1);
}

TEST_F (EditorCommands, PasteTakesTheClipboardSelectionNeverPrimary)
{
    e().copySnapshotSound (0);
    // Kept as a string of its own, because the clipboard is about to be taken over and emptied.
    const auto sound = juce::SystemClipboard::getTextFromClipboard().toStdString();
    {
        // On X11 a selection belongs to one owner at a time. Taking CLIPBOARD over and then
        // dropping it leaves it without content; otherwise the sound copied above would still be
        // offered and the next check would paste that.
        testsupport::SelectionOffer clipboard ("CLIPBOARD", ""); // gone at the end of the block
        ASSERT_TRUE (clipboard.available());
    }
    const auto pasteKey = juce::KeyPress ('v', juce::ModifierKeys::commandModifier, 0);

    // Only selected in another program: not pasted.
    {
        // Selecting text with the mouse fills PRIMARY, without any copy command. The sound is
        // valid, so refusing it here is due to where it lies and not to what it is.
        testsupport::SelectionOffer primary ("PRIMARY", sound);
        ASSERT_TRUE (primary.available());
        EXPECT_FALSE (entriesOf (e().snapshotMenu (0)).at ("2").enabled);
        EXPECT_FALSE (e().keyPressed (pasteKey));
        EXPECT_FALSE (p().history.registerSound (1).isValid());
    }

    // Copied in another program: pasted.
    testsupport::SelectionOffer clipboard ("CLIPBOARD", sound);
    // This offer lives until the end of the test, so it can still answer when the paste asks for
    // the text.
    ASSERT_TRUE (clipboard.available());
    EXPECT_TRUE (e().pasteSnapshotSound (1));
    EXPECT_TRUE (p().history.registerSound (1).isValid());
}

TEST_F (EditorCommands, SnapshotMenuOffersWhatTheRegistersHold)
{
    // Only the active register A holds a sound.
    auto menuD = entriesOf (e().snapshotMenu (3));
    // Register D (index 3) is empty: it can receive a sound from A but has nothing to give. Ids
    // 100 + i copy from register i, 200 + i copy to it, and empty registers are not listed as
    // sources.
    EXPECT_TRUE (menuD.at ("sub:Copy here from").enabled);
    EXPECT_EQ (menuD.at ("100").text, "A");
    EXPECT_EQ (menuD.count ("101"), 0u);
    EXPECT_FALSE (menuD.at ("sub:Copy this to").enabled);
    EXPECT_EQ (menuD.at ("1").text, "Copy sound");
    EXPECT_FALSE (menuD.at ("1").enabled);
    // Paste is off because SetUp emptied the clipboard.
    EXPECT_FALSE (menuD.at ("2").enabled);

    const auto ctrlC = juce::KeyPress ('c', juce::ModifierKeys::commandModifier, 0).getTextDescription();
    const auto menuA = entriesOf (e().snapshotMenu (0));
    // The shortcut is shown for the active register A and not for D above, as the key copies the
    // active sound.
    EXPECT_EQ (menuA.at ("1").text, "Copy sound  (" + ctrlC + ")");
    EXPECT_TRUE (menuA.at ("1").enabled);
    EXPECT_EQ (menuA.at ("201").text, "B");

    // Dropping A on C copies the live sound; a register onto itself does nothing at all.
    e().copyRegister (0, 2);
    // The first argument is the source, the second the target. Register C now holds a sound, so
    // D's menu offers it as a further source below.
    EXPECT_TRUE (p().history.registerSound (2).isValid());
    e().copyRegister (1, 1);
    EXPECT_FALSE (p().history.registerSound (1).isValid());
    menuD = entriesOf (e().snapshotMenu (3));
    EXPECT_EQ (menuD.at ("102").text, "C");

    e().copySnapshotSound (0);
    EXPECT_TRUE (entriesOf (e().snapshotMenu (1)).at ("2").enabled);
    // Result 2 is Paste, here into register 1, so the menu path ends in the same place as the
    // direct call in the other tests.
    e().handleSnapshotMenuResult (1, 2);
    EXPECT_TRUE (p().history.registerSound (1).isValid());
}

// One row of the key table. The name becomes part of the test's name, so it has to be unique and
// made of letters and digits.
struct KeyCase
{
    const char* name;
    juce::KeyPress key;
    bool duringDrag;
    bool handled;
    int activeAfter; // -1: unchanged
};

class EditorKeys : public EditorCommands, public ::testing::WithParamInterface<KeyCase>
{
};

TEST_P (EditorKeys, KeyTable)
{
    const auto& c = GetParam();
    // Calls the slider's drag callback directly, which puts the editor into the state it has
    // during a mouse drag. The matching end call below closes the gesture again.
    if (c.duringDrag)
        e().inputFader.onDragStart();
    const bool handled = e().keyPressed (c.key);
    EXPECT_EQ (handled, c.handled);
    // Each row starts with register 0 active, so "unchanged" means 0.
    EXPECT_EQ (p().history.getActive(), c.activeAfter < 0 ? 0 : c.activeAfter);
    if (c.duringDrag)
        e().inputFader.onDragEnd();
}

// On Linux JUCE's command modifier is the Ctrl key.
const auto ctrl = juce::ModifierKeys::commandModifier;
// Key n selects register n - 1, so "2" gives 1. During a drag the key is swallowed: handled, but
// without a switch. Undo and redo count as handled even with nothing to undo, whereas a paste
// without a usable sound, Ctrl with a digit and unrelated keys are left unhandled.
INSTANTIATE_TEST_SUITE_P (
    Table, EditorKeys,
    ::testing::Values (KeyCase{ "two", juce::KeyPress ('2'), false, true, 1 },
                       KeyCase{ "four", juce::KeyPress ('4'), false, true, 3 },
                       KeyCase{ "twoDuringDrag", juce::KeyPress ('2'), true, true, -1 },
                       KeyCase{ "ctrlTwo", juce::KeyPress ('2', ctrl, 0), false, false, -1 },
                       KeyCase{ "five", juce::KeyPress ('5'), false, false, -1 },
                       KeyCase{ "undoNothing", juce::KeyPress ('z', ctrl, 0), false, true, -1 },
                       KeyCase{ "redoUpper", juce::KeyPress ('Z', ctrl | juce::ModifierKeys::shiftModifier, 0), false,
                                true, -1 },
                       KeyCase{ "copy", juce::KeyPress ('c', ctrl, 0), false, true, -1 },
                       KeyCase{ "pasteEmpty", juce::KeyPress ('v', ctrl, 0), false, false, -1 },
                       KeyCase{ "spaceInPlugin", juce::KeyPress (juce::KeyPress::spaceKey), false, false, -1 },
                       KeyCase{ "escapeWindowed", juce::KeyPress (juce::KeyPress::escapeKey), false, false, -1 },
                       KeyCase{ "letter", juce::KeyPress ('a'), false, false, -1 }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (EditorCommands, DragIsOneUndoStepNamedForTheSlider)
{
    auto& fader = e().inputFader;
    fader.setName ("Input");
    const auto ctrlZ = juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0);
    const float before = raw ("inputGain");

    // Two changes within one drag must end up as one undo step that reaches from the value before
    // the drag to the last one.
    fader.onDragStart();
    testsupport::setParam (p(), "inputGain", 3.0f);
    testsupport::setParam (p(), "inputGain", 6.0f);
    // Undo during a drag is swallowed: the key counts as handled, but the value stays at 6.
    // Undoing in the middle would cut the gesture in two.
    EXPECT_TRUE (e().keyPressed (ctrlZ));
    EXPECT_FLOAT_EQ (raw ("inputGain"), 6.0f);
    fader.onDragEnd();
    EXPECT_EQ (e().gestureCount, 0);

    // Updates the header by hand, so the state read next is current. The step is named after the
    // slider that was dragged.
    e().refreshHistoryButtons();
    const auto state = e().header.getProductHeader().getCompareCell().getHistoryState();
    EXPECT_TRUE (state.canUndo);
    EXPECT_EQ (state.undoName, "Input");
    EXPECT_TRUE (state.marked[0]);

    // A single undo goes from 6 straight back to the start, not to the 3 in between, and then
    // nothing is left to undo.
    EXPECT_TRUE (e().keyPressed (ctrlZ));
    EXPECT_FLOAT_EQ (raw ("inputGain"), before);
    EXPECT_FALSE (p().history.canUndo());
}

//==============================================================================
TEST_F (EditorCommands, DropsPickOneFileAndTheStripUnderThePointer)
{
    const auto folder = home.path().getChildFile ("irs");
    ASSERT_TRUE (folder.createDirectory());
    // The extension in upper case shows that dropped files are matched without regard to case.
    const auto cab = writeWav ("Cab.WAV", folder);
    writePreset ("Drop.tonvessel", "Dropped");
    // writePreset has changed the processor's sound, so the default is restored before the drops
    // begin.
    e().loadDefaultPreset();

    EXPECT_FALSE (e().isInterestedInFileDrag ({}));
    EXPECT_FALSE (e().isInterestedInFileDrag ({ folder.getFullPathName(), folder.getChildFile ("a.txt").getFullPathName() }));
    // While dragging, the path's extension decides: nothing.kestrune was never created and is
    // still accepted. Whether the file can be loaded is found out at the drop.
    EXPECT_TRUE (e().isInterestedInFileDrag ({ folder.getChildFile ("nothing.kestrune").getFullPathName() }));
    EXPECT_TRUE (e().isInterestedInFileDrag ({ cab.getFullPathName() }));

    // A preset with an audio file: only the preset.
    const auto recentBefore = p().userIRs;
    // The audio file comes first in the list, yet the preset wins. The recent list shows that the
    // audio file was not loaded as well.
    e().filesDropped ({ cab.getFullPathName(), presets.getChildFile ("Drop.tonvessel").getFullPathName() }, 5, 5);
    EXPECT_EQ (p().presetMetadata.name, "Dropped");
    EXPECT_EQ (p().userIRs, recentBefore);

    // Two IRs off: slot I wherever it lands.
    p().setTwoIRs (false);
    // Brings the strips in line with the processor's setting before their bounds are read.
    e().refreshTwoIRs();
    const auto centreII = e().slots[1].getBounds().getCentre();
    e().filesDropped ({ cab.getFullPathName() }, centreII.x, centreII.y);
    EXPECT_EQ (p().userIRs[0], cab.getFullPathName());
    EXPECT_EQ (p().slotSources[0].name, "Cab.WAV");

    p().setTwoIRs (true);
    e().refreshTwoIRs();
    const auto second = writeWav ("Second.wav", folder);
    // Read again, because the layout may have changed when the second slot was switched on.
    const auto centre = e().slots[1].getBounds().getCentre();
    e().filesDropped ({ second.getFullPathName() }, centre.x, centre.y);
    EXPECT_EQ (p().slotSources[1].name, "Second.wav");
    // The list has the newest file first: Second.wav, then the Cab.WAV dropped before it.
    EXPECT_EQ (p().userIRs[0], second.getFullPathName());
    EXPECT_EQ (p().userIRs[1], cab.getFullPathName());
    EXPECT_EQ (p().userIRs.size(), juce::StringArray (p().userIRs).size());
}

TEST_F (EditorCommands, RecentListMovesDroppedFilesToTheFrontAndKeepsFifty)
{
    const auto folder = home.path().getChildFile ("irs");
    ASSERT_TRUE (folder.createDirectory());
    juce::StringArray paths;
    // One file more than the list keeps, so the first one dropped must fall off the end.
    for (int i = 0; i < 51; ++i)
        paths.add (writeWav ("ir" + juce::String (i) + ".wav", folder).getFullPathName());

    for (const auto& path : paths)
        e().filesDropped ({ path }, 1, 1);
    ASSERT_EQ (p().userIRs.size(), 50);
    EXPECT_EQ (p().userIRs[0], paths[50]);
    EXPECT_FALSE (p().userIRs.contains (paths[0]));

    // This file is already in the list. It moves to the front and is not added twice, so the size
    // stays at 50.
    e().filesDropped ({ paths[10] }, 1, 1);
    EXPECT_EQ (p().userIRs[0], paths[10]);
    EXPECT_EQ (p().userIRs.size(), 50);
}

TEST_F (EditorCommands, DroppedFilesThatAreNotAudioAreRefusedWithAMessage)
{
    const auto folder = home.path().getChildFile ("odd");
    ASSERT_TRUE (folder.createDirectory());
    // Random bytes under an audio file's name: the extension gets them past the drag check, so it
    // is the reading that has to refuse them.
    const auto noise = testsupport::randomBytes (8192, 3);
    folder.getChildFile ("noise.wav").replaceWithData (noise.getData(), noise.getSize());
    testsupport::linkToDevZero (folder, "zero.wav");
    const auto pipe = testsupport::makeFifo (folder, "pipe.flac");

    const auto recent = p().userIRs;
    const auto slotI = p().slotSources[0];
    const int generation = p().stateGeneration.load();
    for (const auto* name : { "noise.wav", "zero.wav", "pipe.flac" })
    {
        const auto file = folder.getChildFile (name);
        // As with presets, the pipe would block a plain open until a writer came, and the drop is
        // handled on the message thread.
        EXPECT_TRUE (testsupport::returnsWithoutAWriter (pipe,
                                                         [&]
                                                         {
                                                             EXPECT_TRUE (onMessageThread());
                                                             e().filesDropped ({ file.getFullPathName() }, 1, 1);
                                                         }))
            << name;
        EXPECT_EQ (alert().getName(), "IR not loaded") << name;
        EXPECT_TRUE (messageOf (alert()).startsWith (juce::String (name) + ": "));
        answer (1);
    }
    EXPECT_EQ (p().userIRs, recent);
    // The whole slot description is compared, so a refused file may not leave its name, path or
    // status behind either.
    EXPECT_EQ (p().slotSources[0], slotI);
    EXPECT_EQ (p().stateGeneration.load(), generation);
}

TEST_F (EditorCommands, DroppedFilesAreReadByTheirContentAsTheLoadReadsThem)
{
    const auto folder = home.path().getChildFile ("named");
    ASSERT_TRUE (folder.createDirectory());
    // 2400 samples are 50 ms at 48 kHz. The signal starts at 0.8 and falls to about 37 % of its
    // value every 300 samples, like a short impulse response.
    juce::AudioBuffer<float> ir (1, 2400);
    for (int i = 0; i < ir.getNumSamples(); ++i)
        ir.setSample (0, i, 0.8f * std::exp (-(float)i / 300.0f));
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    // AIFF and FLAC data go into files named .wav, so a reader picked by extension would fail on
    // both.
    for (auto* format : std::initializer_list<juce::AudioFormat*>{ &aiff, &flac })
    {
        const auto file = folder.getChildFile (format->getFormatName() + " inside.wav");
        {
            // The writer lives in this block alone. Its destructor completes the file and closes
            // the stream, which must have happened before the drop reads it.
            auto stream = file.createOutputStream();
            ASSERT_NE (stream, nullptr);
            std::unique_ptr<juce::AudioFormatWriter> writer (
                format->createWriterFor (stream.get(), 48000.0, 1, 24, {}, 0));
            ASSERT_NE (writer, nullptr);
            // A writer that was created owns the stream from then on, so the unique_ptr has to let
            // go to avoid deleting it twice. If creation had failed, the assertion above would
            // leave with the stream still owned here.
            stream.release();
            ASSERT_TRUE (writer->writeFromAudioSampleBuffer (ir, 0, ir.getNumSamples()));
        }
        e().filesDropped ({ file.getFullPathName() }, 1, 1);
        EXPECT_EQ (p().slotSources[0].path, file.getFullPathName()) << file.getFileName();
        EXPECT_EQ (p().slotSources[0].status, SlotSource::ready);
        EXPECT_EQ (p().userIRs[0], file.getFullPathName());
        // The full 2400 samples have to arrive, which shows that the content was decoded and not
        // merely accepted.
        EXPECT_EQ (p().chain.slots[0].rawIr.samples.getNumSamples(), ir.getNumSamples());
    }
}

//==============================================================================
TEST_F (EditorCommands, MixAndDecayTextTables)
{
    auto& mix = e().mixSlider;
    const std::pair<double, const char*> mixTexts[] = { { 50.0, "0.0 dB" }, { 0.3, "I" },   { 99.6, "II" },
                                                        { 25.0, "9.5 dB" }, { 0.5, "I" },   { 99.5, "II" },
                                                        { 75.0, "-9.5 dB" } };
    for (const auto& [value, text] : mixTexts)
        EXPECT_EQ (mix.getTextFromValue (value), text) << value;

    // The way back: -6 dB is a ratio of about 0.501, so the value is 100 / 1.501 = 66.6. The slot
    // names are accepted in lower case and with blanks around them.
    const std::pair<const char*, double> mixValues[] = { { "II", 100.0 }, { " i ", 0.0 }, { "0", 50.0 },
                                                         { "-6", 66.6 } };
    for (const auto& [text, value] : mixValues)
        EXPECT_NEAR (mix.getValueFromText (text), value, 0.1) << text;

    auto& decay = e().fxKnobs[4];
    // One decimal below 9.95, whole numbers from there on. 9.94 still rounds to 9.9, and 9.95
    // already reads "10", so "10.0" never appears between the two forms.
    const std::pair<double, const char*> decayTexts[] = { { 2.5, "2.5" }, { 9.94, "9.9" }, { 9.95, "10" },
                                                          { 12.4, "12" } };
    for (const auto& [value, text] : decayTexts)
        EXPECT_EQ (decay.getTextFromValue (value), text) << value;
}

TEST_F (EditorCommands, DialogCallbacksDoNothingOnceTheEditorIsGone)
{
    e().promptSavePreset ("Crunch");
    auto* window = e().presetAlert.get();
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isCurrentlyModal());
    // Destroys the editor while its dialog is open. The raw window pointer above must not be used
    // after this line.
    editor.reset();
    // The condition is never true, so this runs messages for the full time and gives a late
    // callback the chance to arrive.
    testsupport::pumpUntil ([] { return false; }, 50);
    EXPECT_FALSE (presets.getChildFile ("Crunch.tonvessel").exists());
}
} // namespace

namespace
{
TEST_F (EditorCommands, SpaceAndTheLoopButtonsPlayStopAndChooseTheDiLoop)
{
    // With no loop to play, the key is not used and is left to others.
    EXPECT_FALSE (e().keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));

    const auto folder = home.path().getChildFile ("loops");
    ASSERT_TRUE (folder.createDirectory());
    const auto guitar = writeWav ("Riff.wav", folder), bass = writeWav ("Groove.wav", folder);
    // Index 0 holds the guitar loops and index 1 the bass loops. They are set directly, so no
    // folder has to be scanned.
    p().loopFiles[0] = { guitar };
    p().loopFiles[1] = { bass };

    // Nothing has been chosen yet, so starting takes the first guitar loop and makes it the
    // current one.
    EXPECT_TRUE (e().keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_TRUE (p().loopPlayer.playing.load());
    EXPECT_EQ (p().currentLoopPath, guitar.getFullPathName());
    // A position in the middle of the loop, so that going back to the start when playback stops
    // can be seen.
    p().loopPlayer.position = 123.0;
    e().loopPlayButton.onClick();
    EXPECT_FALSE (p().loopPlayer.playing.load());
    EXPECT_EQ (p().loopPlayer.position, 0.0);

    const auto menu = entriesOf (e().loopMenu());
    // Ids are 1000 + i for guitar and 2000 + i for bass loops, and the text is the file name
    // without its extension.
    EXPECT_EQ (menu.at ("1000").text, "Riff");
    EXPECT_TRUE (menu.at ("1000").ticked);
    EXPECT_EQ (menu.at ("2000").text, "Groove");
    EXPECT_FALSE (menu.at ("2000").ticked);

    // 0 is what a dismissed menu returns. 1001 and 2001 are one past the end of lists with a
    // single entry, and 999 and 3000 belong to neither range; none of them may change the choice.
    for (const int ignored : { 0, 999, 1001, 2001, 3000 })
    {
        e().handleLoopMenuResult (ignored);
        EXPECT_EQ (p().currentLoopPath, guitar.getFullPathName()) << ignored;
    }
    e().handleLoopMenuResult (2000);
    EXPECT_EQ (p().currentLoopPath, bass.getFullPathName());
    // Choosing a loop while playback is stopped does not start it.
    EXPECT_FALSE (p().loopPlayer.playing.load());
}

TEST_F (EditorCommands, DspReportShowsTheStagesAndClosesWithTheEditor)
{
    const auto config = KestruneAudioProcessorEditor::loadReportConfig();
    EXPECT_EQ (config.stages, juce::StringArray ({ "CAB I", "CAB II", "POWER AMP", "CHORUS", "DELAY", "REVERB", "OTHER" }));
    EXPECT_EQ (config.productName, "Tonvessel");

    // The editor gets a parent that is really on the desktop, since a call-out box needs a visible
    // place to attach to.
    juce::Component host;
    host.setSize (1040, 585);
    host.addAndMakeVisible (e());
    host.addToDesktop (0);
    host.setVisible (true);

    e().perfBadge.onClick();
    // The pointer turns null by itself when the box is deleted, so it can still be asked after the
    // editor has gone.
    juce::Component::SafePointer<juce::CallOutBox> box (e().loadCallOut);
    ASSERT_NE (box, nullptr);
    // The box may appear a little later. The wait also ends if it has already been deleted, so the
    // test does not sit out the whole time.
    testsupport::pumpUntil ([&] { return box == nullptr || box->isShowing(); }, 2000);

    // A copy of the editor's handle keeps the source alive past the editor, as an open report may
    // still ask it for figures.
    auto source = e().loadSource;
    ASSERT_NE (source, nullptr);
    processor->perfMeter.overruns = 3;
    EXPECT_EQ (source->overruns(), 3);
    editor.reset();
    // The processor still exists and its count is still 3, so the 0 shows that the source was cut
    // off when the editor was destroyed.
    EXPECT_EQ (source->overruns(), 0);
    // The box is deleted through the message queue, not at the moment the editor goes, so the
    // messages have to run first.
    testsupport::pumpUntil ([&] { return box == nullptr; }, 2000);
    EXPECT_EQ (box, nullptr);
}
} // namespace
