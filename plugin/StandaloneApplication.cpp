// The standalone application around the framework's plug-in window.
#include "plugin/StandaloneApplication.h"

#include "plugin/KestruneAudioProcessor.h"
#include "state/AppPreferences.h"

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace kestrune
{
namespace
{
// Closing the window goes through the application's quit, which tells about what could not be saved.
class Window : public juce::StandaloneFilterWindow
{
public:
    using StandaloneFilterWindow::StandaloneFilterWindow;

    void closeButtonPressed() override
    {
        // With no application object there is nothing to ask, and the press does nothing.
        if (auto* app = juce::JUCEApplicationBase::getInstance())
            app->systemRequestedQuit();
    }
};
} // namespace

StandaloneApplication::StandaloneApplication() = default;
StandaloneApplication::~StandaloneApplication() = default;

const juce::String StandaloneApplication::getApplicationName()
{
    return JucePlugin_Name;
}

const juce::String StandaloneApplication::getApplicationVersion()
{
    return JucePlugin_VersionString;
}

// The order matters: load fills the values before the window is built on them, and restore needs
// the processor that the window creates. The window borrows the settings (the final false), so
// session has to outlive it.
void StandaloneApplication::initialise (const juce::String&)
{
    const bool fileRead = session.load();
    window = std::make_unique<Window> (
        getApplicationName(),
        juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
        &session.settings(), false);

    bool restored = fileRead;
    // restore stands left of the && so that it runs even when the file could not be read; either
    // failure leads to the one warning below. After a failed load there is no saved state, so
    // restore returns true and fileRead alone decides.
    if (auto* processor = dynamic_cast<KestruneAudioProcessor*> (window->getAudioProcessor()))
        restored = session.restore (*processor) && restored;

    window->setVisible (true);

    if (! restored)
        juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                          .withIconType (juce::MessageBoxIconType::WarningIcon)
                                          .withTitle ("Session not restored")
                                          .withMessage ("The last session could not be restored. Its file was kept "
                                                        "beside \"" +
                                                        session.file().getFullPathName() +
                                                        "\" with \".unreadable\" added to its name.")
                                          .withButton ("OK"),
                                      nullptr);
}

void StandaloneApplication::shutdown()
{
    // The window keeps its place in the values as it closes; a failure here was told about already.
    window = nullptr;
    // A quit through systemRequestedQuit has already saved once; this second write adds what the
    // window stored while it was being destroyed.
    session.save();
}

void StandaloneApplication::systemRequestedQuit()
{
    // While the question is open, further requests are dropped here, before the modal check below
    // could cancel the question itself. A null window means there is no session to save.
    if (askingToQuit || window == nullptr)
        return;

    // Cancelled dialogs need the message loop to finish closing, so the request is made again 100
    // ms later instead of quitting underneath them. The callback captures nothing and looks the
    // application up again, since it may be gone by then.
    if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
    {
        juce::Timer::callAfterDelay (100,
                                     []
                                     {
                                         if (auto* app = juce::JUCEApplicationBase::getInstance())
                                             app->systemRequestedQuit();
                                     });
        return;
    }

    // This puts the processor's current state into the session values, so it must come before
    // session.save, which writes only what those values hold.
    window->pluginHolder->savePluginState();
    juce::StringArray failures;
    if (! session.save())
        failures.add ("The session could not be saved to \"" + session.file().getFullPathName() +
                      "\"; the previous session stays there.");
    // Checked whether or not the session was saved, so that one message can report both failures.
    if (AppPreferences::shared()->lastWriteFailed())
        failures.add ("The settings (window size, zoom, recent IRs) could not be saved to \"" +
                      AppPreferences::settingsFolder().getFullPathName() + "\".");
    if (failures.isEmpty())
    {
        quit();
        return;
    }

    askingToQuit = true;
    juce::AlertWindow::showAsync (
        juce::MessageBoxOptions()
            .withIconType (juce::MessageBoxIconType::WarningIcon)
            .withTitle ("Not saved")
            .withMessage (failures.joinIntoString ("\n\n") + "\n\nThe disk may be full or read-only.")
            .withButton ("Quit")
            .withButton ("Cancel"),
        [this] (int result)
        {
            // Cleared for either answer, so that a quit after Cancel tries to save and asks again.
            // Only result 1, the Quit button, ends the application; shutdown then makes one more
            // attempt to save.
            askingToQuit = false;
            if (result == 1)
                quit();
        });
}
} // namespace kestrune

juce::JUCEApplicationBase* juce_CreateApplication();
// The framework's start-up code calls this global function and takes ownership of the returned
// object, which is why it stands outside the namespace.
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new kestrune::StandaloneApplication();
}
