// The standalone application's own settings file: its last session, audio setup and window place.
#include "plugin/StandaloneSession.h"

#include "plugin/KestruneAudioProcessor.h"
#include "state/PresetStore.h"
#include "state/PropertiesFileText.h"

namespace kestrune
{
namespace
{
// The key the framework's standalone holder keeps the processor state under.
constexpr const char* stateKey = "filterState";

// A session embeds its IRs.
constexpr juce::int64 maxSessionFileBytes = 268435456;

juce::PropertiesFile::Options detachedOptions()
{
    juce::PropertiesFile::Options options;
    options.doNotSave = true;
    // A negative delay means that a changed value neither starts a save timer nor saves at once.
    options.millisecondsBeforeSaving = -1;
    return options;
}
} // namespace

StandaloneSession::StandaloneSession (juce::File settingsFile)
    : location (std::move (settingsFile)), values (juce::File(), detachedOptions())
{
}

juce::File StandaloneSession::defaultFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Tonvessel.settings");
}

bool StandaloneSession::load()
{
    auto disk = readPropertiesFile (location, maxSessionFileBytes);
    if (disk.unreadable)
    {
        setAsideUnreadable (location);
        return false;
    }
    savedState = disk.values[stateKey];
    // With the key gone, the framework's holder finds no state to apply while the window is built.
    // That leaves the job to restore, which can tell whether it worked.
    disk.values.remove (stateKey);
    values.getAllProperties() = disk.values;
    return true;
}

bool StandaloneSession::restore (KestruneAudioProcessor& processor)
{
    if (savedState.isEmpty())
        return true;

    juce::MemoryBlock data;
    // setStateInformation returns nothing, so acceptance is read from this counter: any change
    // counts as restored. Text that does not decode, or decodes to nothing, skips the call, leaves
    // the counter alone and ends as a refusal.
    const auto before = processor.stateGeneration.load();
    if (data.fromBase64Encoding (savedState) && data.getSize() > 0 && data.getSize() < (size_t)INT_MAX)
        processor.setStateInformation (data.getData(), (int)data.getSize());
    // Frees the text, which can be large, and makes a second restore return true without doing
    // anything.
    savedState.clear();
    if (processor.stateGeneration.load() != before)
        return true;

    setAsideUnreadable (location);
    return false;
}

// load took the session out of the values, so the holder must have stored it again before this
// call, or the file is written without one.
bool StandaloneSession::save()
{
    return location.getParentDirectory().createDirectory() &&
           replaceFileContent (location, propertiesFileBytes (values.getAllProperties()));
}
} // namespace kestrune
