// The standalone application: the framework's plug-in window, with a settings file that is read under bounds,
// replaced only by a complete new one, and whose failures are told to the user.
#pragma once

#include "plugin/StandaloneSession.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace juce
{
class StandaloneFilterWindow;
}

namespace kestrune
{
class StandaloneApplication : public juce::JUCEApplication
{
public:
    StandaloneApplication();
    ~StandaloneApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

private:
    StandaloneSession session;
    std::unique_ptr<juce::StandaloneFilterWindow> window;
    bool askingToQuit = false;
};
} // namespace kestrune
