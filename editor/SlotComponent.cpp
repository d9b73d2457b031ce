// The slot strip: its controls and attachments, IR list and menu, chooser, loads and layout.
#include "editor/SlotComponent.h"

#include "editor/IrMenus.h"
#include "editor/KestruneLookAndFeel.h"
#include "plugin/IrFilePaths.h"
#include "plugin/IrPool.h"
#include "plugin/KestruneAudioProcessor.h"
#include "state/PresetStore.h"

namespace
{
// Runs one of the processor's two IR slots from a strip of controls, a waveform display and a list
// of IRs. A pick from the menu, the arrows or the chooser is loaded into the processor, and
// finishLoad() then reads the slot back through refreshFromSlot() or reports a refusal. Drags on
// the display become host parameter changes inside open gestures, and syncControls() copies
// parameter values back to the display. Slot sources, the IR pool and the recent list are shared
// between threads, so direct access to them here is made under processor.slotLock.
constexpr const char* irPatterns = "*.wav;*.aif;*.aiff;*.flac";
constexpr const char* irExtensions = "wav;aif;aiff;flac";
constexpr int maxRecentIRs = 50;

// The chooser's filter; the file system of Linux tells letter cases apart, so the upper-case names are added.
juce::String chooserPatterns()
{
#if JUCE_LINUX
    return juce::String (irPatterns) + ";" + juce::String (irPatterns).toUpperCase();
#else
    return irPatterns;
#endif
}

// The last argument tells the stream not to copy, so the bytes must outlive the stream and the
// reader made from it.
std::unique_ptr<juce::MemoryInputStream> streamOver (const void* data, size_t size)
{
    return std::make_unique<juce::MemoryInputStream> (data, size, false);
}

// The caller owns the returned reader. The result is null for empty data and for data that none of
// the registered formats recognises.
juce::AudioFormatReader* readerOver (juce::AudioFormatManager& formats, const void* data, size_t size)
{
    if (data == nullptr || size == 0)
        return nullptr;
    return formats.createReaderFor (streamOver (data, size));
}
} // namespace

juce::Colour SlotComponent::slotColourOf (int slot) noexcept
{
    return juce::Colour (slot == 0 ? 0xff7c4dffu : 0xffff8822u);
}

// Attachments are made only for parameters that exist, so an unknown id leaves its control
// unconnected instead of failing.
SlotComponent::SlotComponent (KestruneAudioProcessor& p, int slotIndex)
    : processor (p), slot (slotIndex == 1 ? 1 : 0), slotColour (slotColourOf (slotIndex))
{
    display.formatManager.registerBasicFormats();

    const juce::String roman = slot == 0 ? "I" : "II";
    muteButton.setButtonText (roman);
    muteButton.setClickingTogglesState (true);
    muteButton.getProperties().set ("kestStockToggle", true);
    // Pressed means muted, so the colours run the other way round from a usual toggle: the slot
    // colour is the off state and the dark grey is the on state.
    muteButton.setColour (juce::TextButton::buttonColourId, slotColour);
    muteButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff2a2a2e));
    muteButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff000000));
    muteButton.setColour (juce::TextButton::textColourOnId, juce::Colour (0xff80808a));
    muteButton.setTooltip ("Mute box " + roman);
    if (auto* mute = parameterOf ("mute"))
        muteAttachment = std::make_unique<juce::ButtonParameterAttachment> (*mute, muteButton);
    // Keeps the parameter pointers so that syncControls() need not build ids and look them up on
    // every tick. Entry 0 is the high-pass and entry 1 the low-pass, the order syncControls()
    // relies on. A pointer may be null if its id is unknown.
    for (const auto& [index, prefix] : { std::pair (0, "hpf"), std::pair (1, "lpf") })
    {
        const juce::String stem (prefix);
        auto& f = filterValues[(size_t)index];
        f.on = processor.parameters.getRawParameterValue (idOf (stem + "On"));
        f.frequency = processor.parameters.getRawParameterValue (idOf (stem + "Freq"));
        f.frequencyParameter = parameterOf (stem + "Freq");
        f.slope = processor.parameters.getRawParameterValue (idOf (stem + "Slope"));
    }
    trimOnValue = processor.parameters.getRawParameterValue (idOf ("trimOn"));
    addAndMakeVisible (muteButton);

    nameButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff1b1b1f));
    nameButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffd8d8d8));
    nameButton.onClick = [this] { showIRMenu(); };
    addAndMakeVisible (nameButton);

    openButton.onClick = [this] { chooseIR(); };
    previousButton.onClick = [this] { step (-1); };
    nextButton.onClick = [this] { step (1); };
    addAndMakeVisible (openButton);
    addAndMakeVisible (previousButton);
    addAndMakeVisible (nextButton);
    addAndMakeVisible (display);

    display.updateCursor();
    display.repaint();
    bindDisplay();

    // Holds references to the member toggles and attachment pointers, so the loop below fills the
    // members themselves and the attachments outlive the constructor.
    struct ToggleRow
    {
        juce::ToggleButton& toggle;
        const char* tooltip;
        const char* stem;
        std::unique_ptr<juce::ButtonParameterAttachment>& attachment;
    };
    for (auto& row : { ToggleRow{ highPassToggle, "High-pass filter", "hpfOn", highPassAttachment },
                       ToggleRow{ lowPassToggle, "Low-pass filter", "lpfOn", lowPassAttachment },
                       ToggleRow{ trimToggle, "Trim IR tail", "trimOn", trimAttachment },
                       ToggleRow{ polarityToggle, "Invert polarity", "phase", polarityAttachment } })
    {
        addAndMakeVisible (row.toggle);
        row.toggle.setTooltip (row.tooltip);
        if (auto* parameter = parameterOf (row.stem))
            row.attachment = std::make_unique<juce::ButtonParameterAttachment> (*parameter, row.toggle);
        row.toggle.setColour (juce::ToggleButton::tickColourId, slotColour);
    }

    display.colour = slotColour;
    display.repaint();
    for (auto* button : { &nameButton, &openButton, &previousButton, &nextButton })
        button->setColour (KestruneLookAndFeel::accentOutlineColourId, slotColour);
}

// Closes gestures still open, for example when the editor is closed in mid-drag; otherwise the
// host would go on waiting for their end.
SlotComponent::~SlotComponent()
{
    endDragGestures();
    display.removeMouseListener (&dragEnd);
}

// The last letter selects the slot: "hpfFreq" becomes "hpfFreqA" in slot 0 and "hpfFreqB" in slot
// 1.
juce::String SlotComponent::idOf (const juce::String& stem) const
{
    return stem + (slot == 0 ? "A" : "B");
}

juce::RangedAudioParameter* SlotComponent::parameterOf (const juce::String& stem) const
{
    return processor.parameters.getParameter (idOf (stem));
}

// Gives the value in the parameter's own units, not normalised, and 0 for an unknown id.
float SlotComponent::rawValueOf (const juce::String& stem) const
{
    if (auto* value = processor.parameters.getRawParameterValue (idOf (stem)))
        return value->load();
    return 0.0f;
}

// Opens a gesture at the first change of each parameter and leaves it open, so the host sees one
// begin, many values and one end for the whole drag. The value must already be normalised to 0..1.
// endDragGestures() has to follow, or the gesture stays open.
void SlotComponent::setDuringDrag (const juce::String& stem, float normalised)
{
    auto* parameter = parameterOf (stem);
    if (parameter == nullptr)
        return;
    if (! openGestures.contains (stem))
    {
        openGestures.add (stem);
        parameter->beginChangeGesture();
    }
    parameter->setValueNotifyingHost (normalised);
}

// For a change that is complete in itself, such as a reset to the default: it opens and closes its
// own gesture and leaves openGestures alone.
void SlotComponent::setAsOneGesture (const juce::String& stem, float normalised)
{
    if (auto* parameter = parameterOf (stem))
    {
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (normalised);
        parameter->endChangeGesture();
    }
}

// Clearing the list lets the next drag begin its gestures anew. With nothing open the call does
// nothing, so it can be repeated.
void SlotComponent::endDragGestures()
{
    for (const auto& stem : openGestures)
        if (auto* parameter = parameterOf (stem))
            parameter->endChangeGesture();
    openGestures.clear();
}

void SlotComponent::bindDisplay()
{
    display.addMouseListener (&dragEnd, false);

    // The trim is stored under the lock before the flag is raised, so the change is in place by
    // the time it is announced.
    display.onTrimChanged = [this] (float t)
    {
        {
            const juce::ScopedLock lock (processor.slotLock);
            processor.slotSources[slot].trim = juce::jlimit (0.0f, 1.0f, t);
        }
        processor.trimDirty[slot] = true;
    };

    // Makes one handler for either filter. The captured stems are plain pointers, which works
    // because the callers pass string literals; a temporary string would dangle.
    auto filterChanged = [this] (const char* onStem, const char* frequencyStem)
    {
        return [this, onStem, frequencyStem] (bool on, float hz)
        {
            // The callback carries the on state along with each frequency. The switch is written
            // only if it differs, so a plain frequency drag opens no gesture on it.
            if (auto* onParameter = parameterOf (onStem);
                onParameter != nullptr && (onParameter->getValue() > 0.5f) != on)
                setDuringDrag (onStem, on ? 1.0f : 0.0f);
            // The display speaks in hertz, while the host takes 0..1, so the parameter's own range
            // does the conversion.
            if (auto* frequency = parameterOf (frequencyStem))
                setDuringDrag (frequencyStem, frequency->convertTo0to1 (hz));
        };
    };
    display.onHighPassChanged = filterChanged ("hpfOn", "hpfFreq");
    display.onLowPassChanged = filterChanged ("lpfOn", "lpfFreq");

    auto slopeChanged = [this] (const char* stem)
    {
        return [this, stem] (int step)
        {
            if (auto* slope = parameterOf (stem))
                setDuringDrag (stem, slope->convertTo0to1 ((float)step));
        };
    };
    display.onHighPassSlopeChanged = slopeChanged ("hpfSlope");
    display.onLowPassSlopeChanged = slopeChanged ("lpfSlope");

    // The stem is put together from two choices: highPass false with slope true gives "lpfSlope".
    // getDefaultValue() is already normalised, so it needs no conversion.
    display.onResetParameter = [this] (bool highPass, bool slope)
    {
        const juce::String stem = juce::String (highPass ? "hpf" : "lpf") + (slope ? "Slope" : "Freq");
        if (auto* parameter = parameterOf (stem))
            setAsOneGesture (stem, parameter->getDefaultValue());
    };
}

// Puts the factory IRs first in catalogue order, then the recent files. buildIRMenu() passes
// currentIndex along with the catalogue and so depends on that order. Positions can shift here, so
// currentIndex must be found again by refreshFromSlot().
void SlotComponent::rebuildIRList()
{
    irList.clear();
    for (const auto& ir : kestrune::factoryIrCatalogue())
        irList.push_back ({ ir.fileName, ir.bank, true, ir.data, (int)ir.size, {} });

    juce::StringArray recent;
    {
        // A host's state restore rewrites the recent list on its own thread.
        const juce::ScopedLock lock (processor.slotLock);
        recent = processor.userIRs;
    }
    // Works on the copy, so the lock is not held while the paths are taken apart.
    for (const auto& path : recent)
    {
        const juce::File file (path);
        irList.push_back ({ file.getFileName(), file.getParentDirectory().getFullPathName(), false, nullptr, 0, path });
    }
}

// An item's id is its list index plus 1, because JUCE returns 0 when a menu is dismissed. The file
// at index 12 gets id 13, and handleMenuResult() loads index 12 again. The two clear commands need
// ids that no entry can reach.
juce::PopupMenu SlotComponent::buildIRMenu() const
{
    juce::StringArray groups;
    std::vector<juce::PopupMenu> groupMenus;
    for (int i = 0; i < (int)irList.size(); ++i)
    {
        const auto& entry = irList[(size_t)i];
        if (entry.builtIn)
            continue;
        int g = groups.indexOf (entry.group);
        if (g < 0)
        {
            // groups and groupMenus grow together, so g is valid in both. Folders appear in the
            // order in which the list first names them.
            g = groups.size();
            groups.add (entry.group);
            groupMenus.emplace_back();
        }
        groupMenus[(size_t)g].addItem (i + 1, entry.name, true, i == currentIndex);
    }

    juce::PopupMenu menu;
    menu.addItem (clearSlotItem, juce::String::charToString ((juce::juce_wchar)0x2715) + "  No cabinet (clear)");
    menu.addSeparator();
    kestrune::addFactoryIrMenus (menu, kestrune::factoryIrCatalogue(), currentIndex);

    if (! groups.isEmpty())
    {
        menu.addSeparator();
        // currentIndex can be -1, so the bounds are tested before the entry is read; the tick test
        // below relies on this result.
        const bool currentIsUser =
            currentIndex >= 0 && currentIndex < (int)irList.size() && ! irList[(size_t)currentIndex].builtIn;
        for (int g = 0; g < groups.size(); ++g)
        {
            const auto title =
                groups[g].isEmpty() ? juce::String ("User") : kestrune::folderMenuTitle (groups[g], groups);
            const bool ticked = currentIsUser && irList[(size_t)currentIndex].group == groups[g];
            menu.addSubMenu (title, groupMenus[(size_t)g], true, nullptr, ticked);
        }
        menu.addSeparator();
        menu.addItem (clearRecentItem, "Clear recent list");
    }
    return menu;
}

void SlotComponent::showIRMenu()
{
    if (irList.empty())
        return;

    auto menu = buildIRMenu();
    // The menu answers later, and the editor may be closed by then. The safe pointer turns null in
    // that case, and the answer is dropped.
    juce::Component::SafePointer<SlotComponent> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&nameButton),
                        [safe] (int result)
                        {
                            if (safe != nullptr)
                                safe->handleMenuResult (result);
                        });
}

// Tests the two commands before it treats the number as a list entry. A dismissed menu gives 0 and
// changes nothing.
void SlotComponent::handleMenuResult (int result)
{
    if (result == clearSlotItem)
    {
        {
            // The chain, the source record and the ready flag change under one lock, so another
            // thread that takes the lock cannot see a half-cleared slot.
            const juce::ScopedLock lock (processor.slotLock);
            processor.chain.clearSlot (slot);
            processor.slotSources[slot] = SlotSource{};
            processor.slotReady[slot] = false;
        }
        processor.displayDirty = true;
        // A new generation also retires an earlier refusal message, since showRefusal() compares
        // this number.
        ++processor.irGeneration;
        refreshFromSlot();
        if (onListsChanged)
            onListsChanged();
    }
    else if (result == clearRecentItem)
    {
        {
            const juce::ScopedLock lock (processor.slotLock);
            processor.userIRs.clear();
            processor.saveUserIrList();
        }
        // Only the saved list changed and the slots keep their IRs, so irGeneration stays as it
        // is.
        ++processor.stateGeneration;
        if (onListsChanged)
            onListsChanged();
        else
            rebuildIRList();
    }
    else if (result > 0)
    {
        loadIR (result - 1);
    }
}

void SlotComponent::chooseIR()
{
    const auto start = chooserStart();
#if JUCE_LINUX
    constexpr bool native = false; // JUCE's own browser; no desktop portal needed
#else
    constexpr bool native = true;
#endif
    // Held in a member because the dialog runs asynchronously and must outlive this call.
    chooser = std::make_unique<juce::FileChooser> ("Select an IR (or a folder of IRs)", start, chooserPatterns(),
                                                   native, false, nullptr);

    juce::Component::SafePointer<SlotComponent> safe (this);
    constexpr int chooserFlags = juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles |
                                 juce::FileBrowserComponent::canSelectDirectories;
    chooser->launchAsync (chooserFlags,
                          [safe] (const juce::FileChooser& fc)
                          {
                              if (safe != nullptr)
                                  safe->useChosenFile (fc.getResult());
                          });
}

// Tries the folder last used in this strip, then the folder of the newest recent file, then the
// home directory. A folder that no longer exists is passed over.
juce::File SlotComponent::chooserStart() const
{
    auto folderOf = [] (const juce::String& path, bool isFolder)
    {
        // juce::File expects an absolute path, so other text is turned away before a File is built
        // from it.
        if (! juce::File::isAbsolutePath (path))
            return juce::File();
        const auto folder = isFolder ? juce::File (path) : juce::File (path).getParentDirectory();
        return folder.isDirectory() ? folder : juce::File();
    };
    if (const auto last = folderOf (lastFolder, true); last != juce::File())
        return last;
    juce::String newestIR;
    {
        const juce::ScopedLock lock (processor.slotLock);
        // A StringArray returns an empty string for an index outside it, so an empty recent list
        // needs no test of its own here.
        newestIR = processor.userIRs[0];
    }
    if (const auto newest = folderOf (newestIR, false); newest != juce::File())
        return newest;
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

// Choosing one file also brings the other readable IRs of its folder into the recent list, so the
// arrows can step through them. A cancelled dialog gives an empty File and changes nothing.
void SlotComponent::useChosenFile (const juce::File& result)
{
    if (result == juce::File())
        return;

    const bool chosenFolder = result.isDirectory();
    const auto folder = chosenFolder ? result : result.getParentDirectory();
    lastFolder = folder.getFullPathName();

    // Extensions in any letter case, as on the file systems that ignore case.
    auto files = folder.findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::yes);
    files.removeIf ([] (const juce::File& f) { return ! f.hasFileExtension (irExtensions); });
    kestrune::sortFilesByName (files);

    // Only files that open as IRs go to the recent list; pipes, devices and the like are never waited on.
    juce::Array<juce::File> readable;
    for (const auto& f : files)
        if (f.getFullPathName().isNotEmpty() && kestrune::openIrFile (f, processor.formatManager).ok())
            readable.add (f);

    // A folder loads its first readable file, or says why its first file was refused.
    auto target = result;
    if (chosenFolder)
        target = ! readable.isEmpty() ? readable.getFirst() : (files.isEmpty() ? juce::File() : files.getFirst());
    const bool loaded = target != juce::File() && loadUserFile (target);
    // A file can open and still be refused, for example because it holds no audio. It is taken out
    // so that it does not enter the recent list.
    if (! loaded)
        readable.removeAllInstancesOf (target);

    // A pack larger than the list keeps the run of files that starts at the target.
    int first = std::max (0, readable.indexOf (target));
    // With 120 readable files and the target at index 90, first becomes min (90, 70) = 70 and the
    // run is 70 to 119, so a full 50 files are kept and the target is among them. With 30 files
    // the limit is -20, which is raised to 0, and all are kept. A target that is not in the list
    // counts as 0.
    first = std::max (0, std::min (first, readable.size() - maxRecentIRs));
    const int last = std::min (readable.size(), first + maxRecentIRs);

    // Newest first: the files end up in front in reverse order; the list is saved once.
    juce::StringArray added;
    for (int i = first; i < last; ++i)
        added.insert (0, readable[i].getFullPathName());
    if (! added.isEmpty())
    {
        processor.mergeRecentIRs (added);
        ++processor.stateGeneration;
    }

    // The new files went in ahead of the older ones, so an old index may now name another entry.
    // That is why the list is rebuilt first and the slot looked up in it afterwards.
    if (onListsChanged)
        onListsChanged();
    else
    {
        rebuildIRList();
        refreshFromSlot();
    }
}

bool SlotComponent::loadUserFile (const juce::File& file)
{
    // Read before the load, which sets this flag itself; finishLoad() needs the earlier state.
    const bool slotIIWasReady = processor.slotReady[1];
    nameButton.setButtonText (file.getFileName());
    return finishLoad (file.getFileName(), readUserFile (file.getFullPathName()), slotIIWasReady);
}

void SlotComponent::loadIR (int index)
{
    if (index < 0 || index >= (int)irList.size())
        return;

    // A copy, so the entry stays usable even if irList is rebuilt before the load is finished.
    const auto entry = irList[(size_t)index];
    // Set ahead of the result. If the load is refused, refreshFromSlot() puts back the index and
    // name of the IR that is still in the slot.
    currentIndex = index;
    nameButton.setButtonText (entry.name);
    const bool slotIIWasReady = processor.slotReady[1];

    juce::String refusal;
    if (entry.builtIn)
    {
        if (! processor.loadBuiltInIR (entry.data, entry.size, slot == 0, entry.name))
            refusal = "not an audio file this program reads";
    }
    else
    {
        refusal = readUserFile (entry.path);
    }
    finishLoad (entry.name, refusal, slotIIWasReady);
}

// The common end of both kinds of load; an empty refusal means success. onSlotBFilled is called
// only when slot 1 goes from not ready to loaded, so replacing an IR already there does not
// trigger it.
bool SlotComponent::finishLoad (const juce::String& name, const juce::String& refusal, bool slotIIWasReady)
{
    previousButton.setEnabled (irList.size() >= 2);
    nextButton.setEnabled (irList.size() >= 2);

    if (refusal.isNotEmpty())
        reportFailedLoad (name, refusal);
    else
    {
        refusalReason.clear();
        refusalLine.clear();
        // refreshFromSlot() finds no index for a file that is not in the list yet, such as one
        // just chosen. The earlier index is then kept, so step() has a place to go on from.
        const auto shown = currentIndex;
        refreshFromSlot();
        if (currentIndex < 0)
            currentIndex = shown;
    }

    // A refused file changes nothing, the mix included.
    if (refusal.isEmpty() && slot == 1 && ! slotIIWasReady && onSlotBFilled)
        onSlotBFilled();
    return refusal.isEmpty();
}

// Returns an empty string on success and the reason for the refusal otherwise. The file is opened
// before the lock is taken; the slot, the pool and the source record are then changed together
// under it.
juce::String SlotComponent::readUserFile (const juce::String& path)
{
    if (! juce::File::isAbsolutePath (path))
        return kestrune::describeFileReadFailure (kestrune::FileReadFailure::missing);

    const juce::File file (path);
    auto opening = kestrune::openIrFile (file, processor.formatManager);
    if (! opening.ok())
        return opening.refusal;

    {
        const juce::ScopedLock lock (processor.slotLock);
        // The slot keeps its IR unless the whole load succeeds.
        const auto previous = processor.chain.slots[slot].rawIr;
        // release() gives the reader away, so opening.reader must not be used after this;
        // opening.facts is separate and is still needed below.
        if (! processor.loadIRFromReader (opening.reader.release(), slot))
            return "the file holds no audio";

        // The pool keeps the slot's audio as WAV bytes. refreshFromSlot() draws from them first,
        // so the waveform does not depend on the file staying where it was.
        auto bytes = processor.encodeSlotWav (slot);
        if (bytes.getSize() == 0)
        {
            // Puts the earlier audio back. The source record has not been touched yet, so it still
            // describes that audio.
            processor.chain.slots[slot].rawIr = previous;
            return kestrune::describeFileReadFailure (kestrune::FileReadFailure::unreadable);
        }

        // The id is made from the bytes, so it must be computed before they are moved into the
        // pool.
        const auto id = kestrune::irPoolId (bytes);
        processor.irPool[id] = std::move (bytes);
        processor.irFileFacts[id] = opening.facts;

        // Filled in locally and stored in one assignment. The trim starts at 1, so the previous
        // file's trim is not carried over.
        SlotSource source;
        source.status = SlotSource::ready;
        source.bundled = false;
        source.ref = id;
        source.name = file.getFileName();
        source.path = file.getFullPathName();
        source.trim = 1.0f;
        processor.slotSources[slot] = source;

        processor.prepareSlotIR (slot == 0);
        processor.slotReady[slot] = processor.slotSources[slot].isReady();
        processor.displayDirty = true;
    }

    // Outside the slot lock: the polarity change notifies the host.
    processor.autoSetPhaseB();
    ++processor.irGeneration;
    return {};
}

void SlotComponent::reportFailedLoad (const juce::String& name, const juce::String& reason)
{
    // The order matters: the old line is cleared so that the refresh cannot show it, the refresh
    // restores the button and waveform of the kept IR, and the new line is written last because
    // the refresh may change the display's text.
    refusalLine.clear();
    refreshFromSlot();
    refusalReason = reason;
    refusalLine = "Cannot read " + name + ": " + reason + " - the slot is unchanged";
    {
        // Remembers what the slot held at the time of the refusal, so showRefusal() can tell when
        // the message is out of date.
        const juce::ScopedLock lock (processor.slotLock);
        refusedOver = processor.slotSources[slot];
    }
    refusedAtGeneration = processor.irGeneration.load();
    display.infoText = refusalLine;
    display.repaint();
}

void SlotComponent::step (int direction)
{
    const int n = (int)irList.size();
    if (n == 0)
        return;
    const int c = std::max (currentIndex, 0);
    // Wraps at both ends. C++ keeps the sign of a remainder, so n is added before the second one:
    // with 5 entries, a step of -1 from 0 gives (5 - 1) % 5 = 4, and a step of 1 from 4 gives 0.
    // With no current entry, counting starts at 0.
    loadIR ((n + (c + direction) % n) % n);
}

// Makes the name, list position and waveform follow the slot, whoever changed it. The source is
// copied under the lock, and the slower drawing work uses the copy.
void SlotComponent::refreshFromSlot()
{
    SlotSource source;
    {
        const juce::ScopedLock lock (processor.slotLock);
        source = processor.slotSources[slot];
    }

    if (source.status == SlotSource::empty)
    {
        nameButton.setButtonText ("No IR / Bypass");
        display.clear();
        showRefusal (source);
        currentIndex = -1;
        // With an empty slot a single entry is worth stepping to; once an IR is loaded, stepping
        // needs at least two.
        previousButton.setEnabled (! irList.empty());
        nextButton.setEnabled (! irList.empty());
        return;
    }

    const bool missing = source.status == SlotSource::missing;
    nameButton.setButtonText (missing ? juce::String::charToString ((juce::juce_wchar)0x26a0) + "  " + source.name
                                      : source.name);

    currentIndex = -1;
    for (int i = 0; i < (int)irList.size(); ++i)
    {
        const auto& entry = irList[(size_t)i];
        // A bundled IR is recognised by its file name in ref. For a user file ref is a pool id, so
        // the full path is compared, and two files of the same name in different folders stay
        // apart.
        if (source.bundled ? (entry.builtIn && entry.name == source.ref)
                           : (! entry.builtIn && source.path.isNotEmpty() && entry.path == source.path))
        {
            currentIndex = i;
            break;
        }
    }

    if (missing)
    {
        display.peaks.clear();
        display.infoText.clear();
        display.onsetFraction = 0.0f;
        display.onsetMs = 0.0;
        display.repaint();
    }
    else if (source.bundled)
    {
        // A bundled IR that the list no longer names has no data to draw, so the display is
        // emptied.
        if (currentIndex < 0)
            display.clear();
        else
        {
            const auto& entry = irList[(size_t)currentIndex];
            display.setSource (readerOver (display.formatManager, entry.data, (size_t)std::max (0, entry.size)));
        }
    }
    else
    {
        juce::MemoryBlock pooled;
        kestrune::IrFileFacts facts;
        {
            // The bytes are copied out because another thread may change the pool once the lock is
            // released; they are decoded after that.
            const juce::ScopedLock lock (processor.slotLock);
            const auto found = processor.irPool.find (source.ref);
            if (found != processor.irPool.end())
                pooled = found->second;
            if (const auto known = processor.irFileFacts.find (source.ref); known != processor.irFileFacts.end())
                facts = known->second;
        }

        // The pooled bytes come before the file on disk, which may have changed or gone since the
        // load. The stream takes the copied bytes over, so they live as long as the reader needs
        // them.
        if (pooled.getSize() > 0)
            display.setSource (
                display.formatManager.createReaderFor (std::make_unique<juce::MemoryInputStream> (std::move (pooled))),
                facts);
        else if (juce::File::isAbsolutePath (source.path))
        {
            auto opening = kestrune::openIrFile (juce::File (source.path), display.formatManager);
            display.setSource (opening.reader.release(), opening.facts);
        }
        else
            display.clear();
    }

    // Infinity and NaN become 1; NaN would otherwise pass through jlimit, as its comparisons are
    // all false. The lower limit of 0.02 applies to the view alone, and the slot keeps its stored
    // trim.
    display.trim = juce::jlimit (0.02f, 1.0f, std::isfinite (source.trim) ? source.trim : 1.0f);
    showRefusal (source);
    display.repaint();
    previousButton.setEnabled (irList.size() >= 2);
    nextButton.setEnabled (irList.size() >= 2);
}

// Keeps the message through refreshes for as long as the slot's source and the IR generation are
// those of the refusal. After any change the line is dropped for good, so it cannot return later.
void SlotComponent::showRefusal (const SlotSource& source)
{
    if (refusalLine.isEmpty())
        return;
    if (source == refusedOver && processor.irGeneration.load() == refusedAtGeneration)
        display.infoText = refusalLine;
    else
        refusalLine.clear();
}

void SlotComponent::syncControls()
{
    bool changed = false;
    // Writes a value only if it differs and remembers that something did, so a single repaint at
    // the end covers all the fields.
    const auto take = [&changed] (auto& shown, auto value)
    {
        if (! (shown == value))
        {
            shown = value;
            changed = true;
        }
    };
    const auto valueOf = [] (const std::atomic<float>* value) { return value != nullptr ? value->load() : 0.0f; };
    const auto copyFilter =
        [&] (const FilterValues& f, bool& on, float& frequency, float& minimum, float& maximum, int& slope)
    {
        take (on, valueOf (f.on) > 0.5f);
        take (frequency, valueOf (f.frequency));
        if (f.frequencyParameter != nullptr)
        {
            // The limits are taken from the parameter itself, so the display follows its range
            // without a second set of numbers.
            const auto& range = f.frequencyParameter->getNormalisableRange();
            take (minimum, range.start);
            take (maximum, range.end);
        }
        // The slope is a step number held as a float. It is rounded and kept within 0..3, so a
        // missing parameter, read as 0, gives step 0.
        take (slope, juce::jlimit (0, 3, juce::roundToInt (valueOf (f.slope))));
    };
    copyFilter (filterValues[0], display.hpfOn, display.hpfFrequency, display.hpfMinimum, display.hpfMaximum,
                display.hpfSlope);
    copyFilter (filterValues[1], display.lpfOn, display.lpfFrequency, display.lpfMinimum, display.lpfMaximum,
                display.lpfSlope);
    take (display.trimOn, valueOf (trimOnValue) > 0.5f);
    take (display.headTrim, processor.headTrimOn.load());
    // Called on every tick: a view whose filters and trim stay as they are is not drawn again.
    if (changed)
        display.repaint();
}

void SlotComponent::resized()
{
    auto inner = juce::Rectangle<int> (8, 6, std::max (getWidth() - 16, 0), std::max (getHeight() - 12, 0));
    const int innerWidth = inner.getWidth();

    auto row = inner.removeFromTop (std::min (inner.getHeight(), 30));
    // A hidden mute button takes no room, and the name button gains its 30 pixels and the gap of
    // 8.
    if (muteButton.isVisible())
    {
        muteButton.setBounds (row.removeFromLeft (std::min (innerWidth, 30)));
        row.removeFromLeft (std::min (row.getWidth(), 8));
    }
    // Taken from the right edge inwards, so the fixed-width buttons keep their places and the name
    // button gets whatever remains.
    nextButton.setBounds (row.removeFromRight (std::min (row.getWidth(), 30)));
    previousButton.setBounds (row.removeFromRight (std::min (row.getWidth(), 30)));
    const auto openCell = row.removeFromRight (std::min (row.getWidth(), 52));
    openButton.setBounds (openCell.getX() + 3, openCell.getY() + 2, std::max (openCell.getWidth() - 6, 0),
                          std::max (openCell.getHeight() - 4, 0));
    nameButton.setBounds (row.withTrimmedRight (std::min (row.getWidth(), 8)));

    inner.removeFromTop (std::min (inner.getHeight(), 6));
    // The toggle row is cut off before the display gets the rest, so a low strip shrinks the
    // waveform first. At a height of 200 the display gets 188 - 30 - 6 - 26 - 6 = 120 pixels.
    auto bottom = inner.removeFromBottom (std::min (inner.getHeight(), 26));
    inner.removeFromBottom (std::min (inner.getHeight(), 6));
    display.setBounds (inner);

    const bool polarityShown = polarityToggle.isVisible();
    // The division rounds down and the last toggle takes the remainder. An inner width of 314 with
    // four toggles gives 78 to each of the first three and 80 to the last.
    const int each = innerWidth / (polarityShown ? 4 : 3);
    juce::ToggleButton* toggles[] = { &highPassToggle, &lowPassToggle, &trimToggle, &polarityToggle };
    const int shown = polarityShown ? 4 : 3;
    for (int i = 0; i < shown; ++i)
        toggles[i]->setBounds (i == shown - 1 ? bottom : bottom.removeFromLeft (std::min (each, bottom.getWidth())));
}
