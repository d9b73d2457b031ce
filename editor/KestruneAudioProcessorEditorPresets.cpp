// The editor's preset commands: the preset lists, the header's preset cell, the preset menu, loads, saves,
// delete, import and export, and their dialogs.
#include "editor/KestruneAudioProcessorEditor.h"

#include "appkit/chrome/FallbackAlert.h"

#include "plugin/RegularFile.h"

namespace
{
using marrowind::appkit::chrome::FallbackAlert;
using marrowind::appkit::presetmenu::Item;
using marrowind::appkit::presetmenu::Model;
using marrowind::appkit::presetmenu::Step;

// Menu ids double as commands in handlePresetMenuResult. None is 0, which JUCE returns for a
// dismissed menu, and none reaches 100, where the factory presets begin.
constexpr int idDefault = 1, idSaveAs = 2, idDelete = 3, idShowFolder = 4, idRevert = 5;
constexpr int idSave = 50, idExport = 51, idImport = 52;
// A list entry's id is its list's first id plus its index: factory index 2 is 102 and user index 2
// is 100002. There is room for 99900 factory entries before their ids would be taken for user
// presets.
constexpr int firstFactoryId = 100, firstUserId = 100000;

const juce::String currentExtension{ ".tonvessel" };

juce::String quoted (const juce::String& text)
{
    return "\"" + text + "\"";
}

bool sameFactoryList (const Model& a, const Model& b)
{
    if (a.factory.size() != b.factory.size())
        return false;
    for (size_t i = 0; i < a.factory.size(); ++i)
        if (a.factory[i].category != b.factory[i].category || a.factory[i].name != b.factory[i].name)
            return false;
    return true;
}

void addItems (juce::PopupMenu& menu, const std::vector<Item>& items, bool saveEnabled);

juce::PopupMenu menuOf (const std::vector<Item>& items, juce::LookAndFeel& look, bool saveEnabled)
{
    juce::PopupMenu menu;
    menu.setLookAndFeel (&look);
    addItems (menu, items, saveEnabled);
    return menu;
}

// Entries, submenus (flattened when they hold only preset entries), separators and headers; "Save" goes right
// before "Save as...".
void addItems (juce::PopupMenu& menu, const std::vector<Item>& items, bool saveEnabled)
{
    for (const auto& item : items)
    {
        switch (item.kind)
        {
            case Item::Entry:
                // Save is not among the model's items; it is slipped in here, which is why its
                // enabled state is passed down through each level of the menu.
                if (item.id == idSaveAs)
                    menu.addItem (idSave, "Save", saveEnabled, false);
                menu.addItem (item.id, item.label, item.enabled, item.ticked);
                break;
            case Item::Submenu:
                if (marrowind::appkit::presetmenu::isPresetSubmenu (item))
                {
                    addItems (menu, item.children, saveEnabled);
                }
                else
                {
                    juce::PopupMenu sub;
                    addItems (sub, item.children, saveEnabled);
                    menu.addSubMenu (item.label, sub, item.enabled, nullptr, item.ticked);
                }
                break;
            case Item::Separator:
                menu.addSeparator();
                break;
            case Item::SectionHeader:
                menu.addSectionHeader (item.label);
                break;
            default:
                break;
        }
    }
}

bool anyTicked (const std::vector<Item>& items)
{
    return std::any_of (items.begin(), items.end(), [] (const Item& i) { return i.ticked; });
}

Item separator()
{
    Item item;
    item.kind = Item::Separator;
    return item;
}

Item sectionHeader (const juce::String& label)
{
    Item item;
    item.kind = Item::SectionHeader;
    item.label = label;
    return item;
}

Item submenu (const juce::String& label, std::vector<Item> children)
{
    Item item;
    item.kind = Item::Submenu;
    item.label = label;
    // The tick must be worked out before the next line moves the children away. It marks a submenu
    // that directly holds a ticked entry.
    item.ticked = anyTicked (children);
    item.children = std::move (children);
    return item;
}
} // namespace

//==============================================================================
void KestruneAudioProcessorEditor::refreshPresetList()
{
    factoryPresets = kestrune::builtInPresets();

    userPresetFiles.clear();
    for (const auto& file : kestrune::listPresetFiles (presetStore.folder))
    {
        const auto base = file.getFileNameWithoutExtension();
        // A user file with exactly the name of a built-in preset is left out of the list. Menu ids
        // and step indices count positions in this filtered list, not in the folder.
        const bool shadowed = std::any_of (factoryPresets.begin(), factoryPresets.end(),
                                           [&] (const kestrune::BuiltInFile& f) { return f.name == base; });
        if (! shadowed)
            userPresetFiles.add (file);
    }

    // An empty signature matches no real one, as those hold separators, so the header is rebuilt
    // even if name and state are the same. If refreshHeader finds the lock taken, the signature
    // stays empty and a later call does the work.
    headerSignature.clear();
    refreshHeader();
}

juce::File KestruneAudioProcessorEditor::currentPresetFile() const
{
    // A factory sound has no file of its own, so Save and Delete have nothing to act on.
    if (processor.isFactorySound)
        return {};

    // A known file decides alone. When it has been deleted or lies outside the presets folder, as
    // an imported one may, the result is an empty File and no search by name follows.
    if (loadedPresetFile != juce::File())
        return loadedPresetFile.existsAsFile() && loadedPresetFile.isAChildOf (presetStore.folder) ? loadedPresetFile
                                                                                                  : juce::File();

    // Also the file a name of characters file names cannot hold was saved under.
    const auto& name = processor.presetMetadata.name;
    const auto savedAs = kestrune::presetFileBase (name);
    juce::File found;
    int matches = 0;
    for (const auto& file : userPresetFiles)
    {
        const auto base = file.getFileNameWithoutExtension();
        if (base == name || (savedAs.isNotEmpty() && base == savedAs))
        {
            found = file;
            ++matches;
        }
    }
    // Two files may both match, one by the plain name and one by its file form; neither is then
    // taken, so Save and Delete do not have to guess between them.
    return matches == 1 ? found : juce::File();
}

bool KestruneAudioProcessorEditor::soundModified()
{
    // A file found by the sound's name may hold another sound of that name (a session from another machine): the
    // file's own content is the baseline then.
    const auto file = currentPresetFile();
    // The processor's own answer serves when there is no file, when the editor already knows which
    // file the sound belongs to, or when isCurrentPresetFile rejects the file. Only a file found
    // by name goes on to the content comparison.
    if (file == juce::File() || loadedPresetFile != juce::File() || ! kestrune::isCurrentPresetFile (file))
        return processor.isSoundModified();

    // Path, size and modification time stand for the file's content, so the fingerprint is taken
    // again only when one of them changes and not on each header refresh.
    const auto key = file.getFullPathName() + "|" + juce::String (file.getSize()) + "|" +
                     juce::String (file.getLastModificationTime().toMilliseconds());
    if (key != matchedFileKey)
    {
        matchedFileKey = key;
        matchedFileFingerprint = kestrune::presetFileFingerprint (file, kestrune::PresetStore::maxFileBytes);
    }
    // With no fingerprint for the file nothing shows that the sound matches it, so the sound
    // counts as modified.
    return matchedFileFingerprint.isEmpty() || matchedFileFingerprint != processor.soundFingerprint();
}

// Builds a fresh snapshot of the preset lists and of where the current sound stands in them. The
// header and the menu draw from it, and Revert takes its target from it.
Model KestruneAudioProcessorEditor::presetModel()
{
    Model m;
    if (! factoryPresets.empty())
        m.categories.add ("Tonvessel");
    for (const auto& preset : factoryPresets)
        m.factory.push_back ({ 0, preset.name });
    for (const auto& file : userPresetFiles)
        m.user.add (file.getFileNameWithoutExtension());

    const auto name = processor.presetMetadata.name;
    m.currentName = name.isEmpty() ? juce::String ("(Custom)") : name;

    if (! processor.isFactorySound)
    {
        const auto current = currentPresetFile();
        // A file in the presets folder can still be missing from the list, for instance when a
        // built-in preset shadows its name. Kind and index are then left as the model started.
        if (current != juce::File() && userPresetFiles.contains (current))
        {
            m.currentKind = Step::User;
            m.currentIndex = userPresetFiles.indexOf (current);
        }
    }
    else if (name == "Default")
    {
        m.currentKind = Step::Default;
        m.currentName = m.defaultLabel;
    }
    else
    {
        for (size_t i = 0; i < m.factory.size(); ++i)
            if (m.factory[i].name == name)
            {
                m.currentKind = Step::Factory;
                m.currentIndex = (int)i;
                break;
            }
    }

    m.modified = soundModified();
    return m;
}

void KestruneAudioProcessorEditor::refreshHeader()
{
    // A host's state call holds the lock for the length of a load; the next tick catches up.
    const juce::ScopedTryLock lock (processor.slotLock);
    if (! lock.isLocked())
        return;

    const auto key = currentPresetFile().getFullPathName();
    const bool modified = soundModified();
    // Holds what the header shows and what decides it: an unmodified user preset Lead gives
    // Lead|00| and its path, and a first edit turns that into Lead|01|. An equal signature ends
    // the call before the model is built.
    const auto signature = processor.presetMetadata.name + "|" + (processor.isFactorySound ? "1" : "0") +
                           (modified ? "1" : "0") + "|" + key;
    if (signature == headerSignature)
        return;
    headerSignature = signature;

    auto model = presetModel();
    auto& cell = header.getProductHeader().getPresetCell();

    // Measuring goes through each factory name, so it is repeated only when the list, the detail
    // text or the default label has changed. The comparison has to come before cell.model is
    // overwritten.
    const bool measure = ! cell.measured || ! sameFactoryList (cell.model, model) ||
                         cell.model.detail != model.detail || cell.model.defaultLabel != model.defaultLabel;

    cell.model = model;
    auto& nameButton = cell.getNameButton();
    nameButton.setDetail (model.currentKind == Step::Factory || model.currentKind == Step::User ? model.detail
                                                                                                  : juce::String());
    nameButton.setButtonText (model.currentName);
    const int ideal = nameButton.getIdealWidth();
    cell.requiredWidth = ideal < 1 ? 4 : ideal + 4;

    const int oldPreferred = cell.preferredWidth;
    if (measure)
    {
        // The preferred width fits the widest of the default label and the factory names, so
        // stepping through those presets does not change it. User preset names are not counted.
        int widest = cell.measureWidth (model.defaultLabel, {});
        for (const auto& entry : model.factory)
            widest = juce::jmax (widest, cell.measureWidth (entry.name, model.detail));
        cell.preferredWidth = widest;
        cell.measured = true;
    }

    // Called directly because the cell's bounds have not changed, so JUCE would not lay it out for
    // the new text by itself.
    cell.resized();
    cell.repaint();
    if (cell.preferredWidth != oldPreferred)
        header.getProductHeader().resized();
}

juce::PopupMenu KestruneAudioProcessorEditor::presetMenu()
{
    const auto m = presetModel();
    std::vector<Item> items;

    items.emplace_back (idDefault, m.defaultLabel, true, m.currentKind == Step::Default);
    items.push_back (separator());
    items.push_back (sectionHeader ("Factory"));

    if (m.categories.isEmpty())
        items.emplace_back (-1, "(none yet)", false, false);
    for (int c = 0; c < m.categories.size(); ++c)
    {
        std::vector<Item> children;
        // The id counts in the whole factory list, not within the category, so loadListedPreset
        // can index factoryPresets with it directly.
        for (size_t i = 0; i < m.factory.size(); ++i)
            if (m.factory[i].category == c)
                children.emplace_back (firstFactoryId + (int)i, m.factory[i].name, true,
                                       m.currentKind == Step::Factory && (int)i == m.currentIndex);
        items.push_back (submenu (m.categories[c], std::move (children)));
    }
    items.push_back (separator());

    std::vector<Item> users;
    for (int i = 0; i < m.user.size(); ++i)
        users.emplace_back (firstUserId + i, m.user[i], true, m.currentKind == Step::User && i == m.currentIndex);
    if (users.empty())
        users.emplace_back (-1, "(none saved yet)", false, false);
    items.push_back (submenu ("User", std::move (users)));
    items.push_back (separator());

    const bool hasCurrent = m.currentKind != Step::None;
    items.emplace_back (idRevert, hasCurrent ? "Revert to " + quoted (m.currentName) : juce::String ("Revert"),
                        hasCurrent && m.modified, false);
    items.emplace_back (idSaveAs, "Save as...", true, false);
    items.emplace_back (idDelete, hasCurrent ? "Delete " + quoted (m.currentName) : juce::String ("Delete"),
                        m.currentKind == Step::User && juce::isPositiveAndBelow (m.currentIndex, m.user.size()), false);
    items.emplace_back (idShowFolder, "Show the presets folder", true, false);

    const bool saveEnabled = ! processor.isFactorySound && currentPresetFile() != juce::File();
    auto menu = menuOf (items, header.getProductHeader().getMenuLook(), saveEnabled);
    menu.addSeparator();
    menu.addItem (idExport, "Export preset...", true, false);
    menu.addItem (idImport, "Import preset...", true, false);
    return menu;
}

void KestruneAudioProcessorEditor::showPresetMenu (juce::Component& anchor)
{
    juce::Component::SafePointer<KestruneAudioProcessorEditor> safe (this);
    presetMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&anchor),
                                [safe] (int result)
                                {
                                    // A result can arrive after the editor is gone, and 0 means
                                    // the menu was closed without a choice.
                                    if (safe != nullptr && result != 0)
                                        safe->handlePresetMenuResult (result);
                                });
}

void KestruneAudioProcessorEditor::handlePresetMenuResult (int id)
{
    if (id == idDefault)
    {
        loadDefaultPreset();
    }
    else if (id == idSave)
    {
        const auto file = currentPresetFile();
        // The entry was enabled when the menu was built; the sound may have changed since, so the
        // conditions are tested again.
        if (processor.isFactorySound || file == juce::File())
            return;
        // A file that isCurrentPresetFile rejects is not overwritten; the user is asked for a name
        // and the sound goes to a new file.
        if (! kestrune::isCurrentPresetFile (file))
        {
            promptSavePreset (uniquePresetName (processor.presetMetadata.name));
            return;
        }
        const auto previous = presetMetadataCopy();
        if (presetStore.saveFile (file))
        {
            processor.noteSoundChanged();
            loadedPresetFile = file;
            refreshHeader();
        }
        else
        {
            restorePresetMetadata (previous);
            showPresetMessage (juce::MessageBoxIconType::WarningIcon, "Preset not saved",
                               file.getFileName() + ": the file could not be written; it was left as it was.");
        }
    }
    else if (id == idSaveAs)
    {
        promptSavePreset (uniquePresetName (processor.presetMetadata.name));
    }
    else if (id == idDelete)
    {
        deleteCurrentPreset();
    }
    else if (id == idRevert)
    {
        // The preset is looked up afresh, and reverting simply loads it again. A sound with no
        // listed preset matches no branch and stays as it is.
        const auto m = presetModel();
        if (m.currentKind == Step::User)
            loadPresetFile (currentPresetFile());
        else if (m.currentKind == Step::Default || m.currentKind == Step::Factory)
            loadListedPreset ({ m.currentKind, m.currentIndex });
    }
    else if (id == idExport)
    {
        exportPreset();
    }
    else if (id == idImport)
    {
        importPreset();
    }
    else if (id == idShowFolder)
    {
        const auto folder = presetStore.folder;
        if (folder.createDirectory())
            folder.revealToUser();
    }
    else if (id >= firstUserId)
    {
        // The larger range is tested first because user ids also satisfy the factory test below:
        // 100002 is user index 2, while 102 falls through to factory index 2.
        loadListedPreset ({ Step::User, id - firstUserId });
    }
    else if (id >= firstFactoryId)
    {
        loadListedPreset ({ Step::Factory, id - firstFactoryId });
    }
}

// Brings the editor's controls in line with the processor after a whole sound has been replaced.
// rebuildLists is set for loaded presets and left off for the default sound.
void KestruneAudioProcessorEditor::refreshAfterSoundChange (bool rebuildLists)
{
    // The IR lists are rebuilt for all slots before any slot is refreshed, so the refresh works
    // with the new entries.
    if (rebuildLists)
        for (auto& slot : slots)
            slot.rebuildIRList();
    for (auto& slot : slots)
        slot.refreshFromSlot();
    syncSlotControls();
    refreshHistoryButtons();
    refreshPresetList();
}

void KestruneAudioProcessorEditor::loadListedPreset (const Step& step)
{
    if (step.kind == Step::Default)
    {
        loadDefaultPreset();
    }
    else if (step.kind == Step::User)
    {
        // Step indices come from a menu built earlier, and the list may have shrunk since; an
        // index out of range loads nothing.
        if (juce::isPositiveAndBelow (step.index, userPresetFiles.size()))
            loadPresetFile (userPresetFiles[step.index]);
    }
    else if (step.kind == Step::Factory)
    {
        if (! juce::isPositiveAndBelow (step.index, (int)factoryPresets.size()))
            return;

        // A built-in preset that fails to read changes nothing, the name included.
        const auto& entry = factoryPresets[(size_t)step.index];
        // The file is forgotten only after a successful load; otherwise Save would lose the file
        // of the sound that is still in place.
        if (processor.loadStateData (entry.data, (int)entry.size, entry.name))
            loadedPresetFile = juce::File();
        refreshAfterSoundChange (true);
    }
}

void KestruneAudioProcessorEditor::loadDefaultPreset()
{
    processor.resetToDefault();
    loadedPresetFile = juce::File();
    refreshAfterSoundChange (false);
}

void KestruneAudioProcessorEditor::loadPresetFile (const juce::File& file)
{
    // loadedPresetFile changes only on success, so a failed load leaves Save and Revert pointing
    // at the earlier file. The file may lie outside the presets folder when it comes from
    // importPreset.
    if (presetStore.loadFile (file))
    {
        loadedPresetFile = file;
        refreshAfterSoundChange (true);
        return;
    }

    juce::String text;
    // An error with a line and column is preferred; without one the reason comes from the failed
    // read, and if that is empty too a general text is used.
    if (const auto& e = presetStore.lastError)
    {
        text = file.getFileName() + ": " + e->kind + " at line " + juce::String (e->line) + ", column " +
               juce::String (e->column);
        if (e->keyPath.isNotEmpty())
            text << " (" << e->keyPath << ")";
    }
    else
    {
        const auto reason = kestrune::describeFileReadFailure (presetStore.lastFileFailure);
        text = file.getFileName() + ": " + (reason.isNotEmpty() ? reason : juce::String ("not a preset of this program"));
    }
    showPresetMessage (juce::MessageBoxIconType::WarningIcon, "Preset not loaded", text);
}

// Copies under the lock, so that another thread holding it cannot change the strings halfway
// through the copy. Callers keep the copy to undo a save that fails.
kestrune::PresetMetadata KestruneAudioProcessorEditor::presetMetadataCopy() const
{
    const juce::ScopedLock lock (processor.slotLock);
    return processor.presetMetadata;
}

void KestruneAudioProcessorEditor::restorePresetMetadata (kestrune::PresetMetadata metadata)
{
    const juce::ScopedLock lock (processor.slotLock);
    processor.setPresetMetadata (std::move (metadata));
}

// Strips one copy suffix from the name, then adds the lowest copy number not yet in use. The
// suffix is added even if the bare name is free: Lead gives Lead (copy 1) and, with that taken,
// Lead (copy 2).
juce::String KestruneAudioProcessorEditor::uniquePresetName (const juce::String& name) const
{
    auto base = name.trim();
    const juce::String marker{ " (copy " };
    const int at = base.lastIndexOf (marker);
    if (at >= 0 && base.endsWith (")"))
    {
        // For Lead (copy 2) the marker, 7 characters long, starts at 4, so substring (11, 12)
        // gives 2 and base becomes Lead. Empty or non-digit text, as in Lead (copy old), leaves
        // the name whole.
        const auto digits = base.substring (at + marker.length(), base.length() - 1);
        if (digits.isNotEmpty() && digits.containsOnly ("0123456789"))
            base = base.substring (0, at).trim();
    }
    if (base.isEmpty())
        base = "My Preset";

    for (int n = 1;; ++n)
    {
        const auto candidate = base + marker + juce::String (n) + ")";
        if (! kestrune::presetExists (candidate, presetStore.folder))
            return candidate;
    }
}

// Runs a dialog without blocking. The editor owns the window through presetAlert, and a handler
// passed in must reset presetAlert itself once it has read what it needs; with no handler the
// callback does it.
void KestruneAudioProcessorEditor::openPresetAlert (std::unique_ptr<juce::AlertWindow> alert,
                                                    std::function<void (int)> onDismiss)
{
    presetAlert = std::move (alert);
    juce::Component::SafePointer<KestruneAudioProcessorEditor> safe (this);
    // A dialog replaced while open is cancelled later; by then it is gone and its answer goes nowhere.
    juce::Component::SafePointer<juce::AlertWindow> window (presetAlert.get());
    // The final false keeps JUCE from deleting the window on dismissal; presetAlert owns it, and
    // it would otherwise be deleted twice.
    presetAlert->enterModalState (true,
                                  juce::ModalCallbackFunction::create (
                                      [safe, window, onDismiss = std::move (onDismiss)] (int result)
                                      {
                                          // Handlers capture the raw editor pointer, and this test
                                          // is what lets them: they run only while the editor
                                          // lives and its current dialog is the one that answered.
                                          if (safe == nullptr || window == nullptr ||
                                              safe->presetAlert.get() != window.getComponent())
                                              return;
                                          if (onDismiss)
                                              onDismiss (result);
                                          else
                                              safe->presetAlert.reset();
                                      }),
                                  false);
}

void KestruneAudioProcessorEditor::showPresetMessage (juce::MessageBoxIconType icon, const juce::String& title,
                                                      const juce::String& text)
{
    auto alert = std::make_unique<FallbackAlert> (title, text, icon, this);
    alert->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
    openPresetAlert (std::move (alert), {});
}

void KestruneAudioProcessorEditor::promptSavePreset (const juce::String& suggestedName)
{
    auto alert = std::make_unique<FallbackAlert> ("Save preset", "Preset name:", juce::MessageBoxIconType::NoIcon, this);
    alert->addTextField ("name", suggestedName.isEmpty() ? juce::String ("My Preset") : suggestedName);
    alert->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    alert->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    openPresetAlert (std::move (alert),
                     [this] (int result)
                     {
                         // The text is read before the reset, which destroys the window and its
                         // field. Clearing presetAlert before savePresetAs leaves room for the
                         // dialog that may open there.
                         const auto name = presetAlert->getTextEditorContents ("name").trim();
                         presetAlert.reset();
                         if (result == 1 && name.isNotEmpty())
                             savePresetAs (name);
                     });

    // Typing goes straight into the name, replacing the suggestion: the field comes before the buttons when the
    // window gains the focus later, as it does from a window manager.
    if (auto* field = presetAlert->getTextEditor ("name"))
    {
        field->setExplicitFocusOrder (1);
        field->grabKeyboardFocus();
    }
}

void KestruneAudioProcessorEditor::savePresetAs (const juce::String& name)
{
    juce::String problem;
    // Case is ignored here, unlike in the shadowing test of refreshPresetList, so lead is refused
    // when a factory preset is called Lead.
    for (const auto& preset : factoryPresets)
        if (preset.name.equalsIgnoreCase (name))
            problem = quoted (name) + " is a factory preset name.\nChoose a different name.";

    // A name file names cannot hold at all is saved under a visible name of its own.
    const auto folder = presetStore.folder;
    // The file's base name can differ from the typed name, which is kept in the metadata. A file
    // with either extension makes the name taken, and a clash with a factory name, found above,
    // keeps its own message.
    auto legal = kestrune::presetFileBase (name);
    if (legal.isEmpty())
        legal = kestrune::freePresetFileBase (folder);
    else if (problem.isEmpty() && (folder.getChildFile (legal + currentExtension).exists() ||
                                   folder.getChildFile (legal + ".kestrune").exists()))
        problem = "A preset named " + quoted (name) + " already exists.\nChoose a different name.";

    if (problem.isNotEmpty())
    {
        // After the message the name prompt returns with the refused name filled in, so it can be
        // edited instead of typed again.
        auto alert =
            std::make_unique<FallbackAlert> ("Name already in use", problem, juce::MessageBoxIconType::WarningIcon, this);
        alert->addButton ("OK", 1, juce::KeyPress (juce::KeyPress::returnKey));
        openPresetAlert (std::move (alert),
                         [this, name] (int)
                         {
                             presetAlert.reset();
                             promptSavePreset (name);
                         });
        return;
    }

    const auto file = folder.getChildFile (legal + currentExtension);
    const auto previous = presetMetadataCopy();
    const bool previousFactory = processor.isFactorySound;
    {
        // A new preset is created now, whatever preset its sound came from.
        const juce::ScopedLock lock (processor.slotLock);
        // The new metadata has to be in place before savePresetData builds the file's content from
        // the processor.
        processor.presetMetadata.name = name;
        processor.presetMetadata.createdAt.clear();
    }

    const auto data = processor.savePresetData();
    // If the folder cannot be made, the write is not attempted and the save counts as failed.
    const bool written = folder.createDirectory() && kestrune::replaceFileContent (file, data);
    if (written)
    {
        processor.isFactorySound = false;
        processor.noteSoundChanged();
        loadedPresetFile = file;
    }
    else
    {
        // Nothing on disk changed: the sound keeps its name, its times and its preset.
        restorePresetMetadata (previous);
        processor.isFactorySound = previousFactory;
    }
    refreshPresetList();

    if (! written)
        showPresetMessage (juce::MessageBoxIconType::WarningIcon, "Preset not saved",
                           data.isEmpty() ? quoted (name) + ": the sound could not be written as a preset."
                                          : quoted (name) + ": " + file.getFullPathName() + " could not be written.");
}

void KestruneAudioProcessorEditor::deleteCurrentPreset()
{
    // The file is fixed here and copied into the callback, so the deletion applies to the preset
    // named in the question even if another one has been loaded meanwhile.
    const auto file = currentPresetFile();
    if (processor.isFactorySound || file == juce::File())
        return;

    auto alert = std::make_unique<FallbackAlert> (
        "Delete preset", "Delete " + quoted (processor.presetMetadata.name) + "?  It will be moved to the Trash.",
        juce::MessageBoxIconType::WarningIcon, this);
    alert->addButton ("Delete", 1, juce::KeyPress (juce::KeyPress::returnKey));
    alert->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    openPresetAlert (std::move (alert),
                     [this, file] (int result)
                     {
                         presetAlert.reset();
                         if (result != 1)
                             return;

                         // Once the file is gone the processor goes back to its default sound, and
                         // the list is read again without the file.
                         if (presetStore.deleteFile (file))
                         {
                             processor.resetToDefault();
                             loadedPresetFile = juce::File();
                             refreshAfterSoundChange (false);
                         }
                         else if (file.existsAsFile())
                         {
                             // Never deleted outright: without a Trash the file stays where it is.
                             showPresetMessage (juce::MessageBoxIconType::WarningIcon, "Preset not deleted",
                                                file.getFileName() +
                                                    ": it could not be moved to the Trash, so it was left in the "
                                                    "presets folder.");
                         }
                     });
}

void KestruneAudioProcessorEditor::importPreset()
{
    // The chooser is a member because JUCE needs it to stay alive until the asynchronous callback
    // has run.
    presetChooser = std::make_unique<juce::FileChooser> ("Import preset", presetStore.folder,
                                                         kestrune::presetFilePatterns(), false);
    juce::Component::SafePointer<KestruneAudioProcessorEditor> safe (this);
    presetChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                [safe] (const juce::FileChooser& chooser)
                                {
                                    if (safe == nullptr)
                                        return;
                                    const auto file = chooser.getResult();
                                    // Cancelling yields an empty File. The chosen file is loaded
                                    // where it lies, not copied into the presets folder, so one
                                    // from elsewhere gives Save no target.
                                    if (file != juce::File() && file.existsAsFile())
                                        safe->loadPresetFile (file);
                                });
}

void KestruneAudioProcessorEditor::exportPreset()
{
    presetChooser = std::make_unique<juce::FileChooser> (
        "Export preset", presetStore.folder.getChildFile (juce::File::createLegalFileName ("My Preset") + currentExtension),
        "*" + currentExtension, false);
    juce::Component::SafePointer<KestruneAudioProcessorEditor> safe (this);
    presetChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                                    juce::FileBrowserComponent::warnAboutOverwriting,
                                [safe] (const juce::FileChooser& chooser)
                                {
                                    if (safe != nullptr && chooser.getResult() != juce::File())
                                        safe->exportPresetTo (chooser.getResult());
                                });
}

// Writes the sound to a file the user picked and leaves loadedPresetFile alone, so the export does
// not become the current preset. Returns false, after a message, if the file was not written.
bool KestruneAudioProcessorEditor::exportPresetTo (juce::File file)
{
    if (! file.getFileName().endsWithIgnoreCase (currentExtension))
    {
        // The chooser asked about the name as chosen, not about the file the extension makes of it.
        file = file.withFileExtension (currentExtension);
        if (file.exists())
        {
            showPresetMessage (juce::MessageBoxIconType::WarningIcon, "Preset not exported",
                               file.getFileName() +
                                   " already exists and was left as it is. Choose it by its full name to replace it.");
            return false;
        }
    }

    // Taken before savePresetData, so a failed export can put the metadata back as it was.
    const auto previous = presetMetadataCopy();
    const auto data = processor.savePresetData();
    if (! kestrune::replaceFileContent (file, data))
    {
        restorePresetMetadata (previous);
        showPresetMessage (juce::MessageBoxIconType::WarningIcon, "Preset not exported",
                           data.isEmpty() ? file.getFileName() + ": the sound could not be written as a preset."
                                          : file.getFileName() + ": the file could not be written; it was left as it was.");
        return false;
    }

    bool embeds = false;
    {
        // The slot sources and the IR pool are read under the lock; the message waits until it is
        // released.
        const juce::ScopedLock lock (processor.slotLock);
        // One slot is enough: its source must not be bundled and its ref must be found in irPool.
        for (const auto& source : processor.slotSources)
            if (! source.isEmpty() && ! source.bundled && source.ref.isNotEmpty() &&
                processor.irPool.count (source.ref) > 0)
                embeds = true;
    }
    if (embeds)
        showPresetMessage (juce::MessageBoxIconType::InfoIcon, "Preset carries embedded audio",
                           "This preset embeds its IR audio, so it travels inside the preset file.");
    return true;
}
