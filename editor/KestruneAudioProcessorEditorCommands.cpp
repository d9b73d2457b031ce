// The editor's command hooks: header and snapshot actions, presets, keys, drops and the settings call-out.
#include "editor/KestruneAudioProcessorEditor.h"

// Connects the settings button to a click handler that fills a panel with the current settings and
// three callbacks, each applying a change directly to the processor, the strips or the analyser,
// and opens it in a call-out.
void KestruneAudioProcessorEditor::bindCommands()
{
    settingsButton.onClick = [this]
    {
        const auto anchor = getLocalArea (settingsButton.getParentComponent(), settingsButton.getBounds());
        auto panel = std::make_unique<SettingsPanel> (
            processor.headTrimOn.load(), processor.inputSource.load(), spectrumOn,
            [this] (bool on)
            {
                processor.setHeadTrim (on);
                for (auto& slot : slots)
                    slot.syncControls();
            },
            [this] (int source)
            {
                // Clamped first so that the state tree and the atomic get the same value in range:
                // 5 becomes 2.
                source = juce::jlimit (0, 2, source);
                processor.parameters.state.setProperty ("inputSource", source, nullptr);
                processor.inputSource.store (source);
            },
            [this] (bool on)
            {
                spectrum.setOn (on);
                spectrumOn = on;
            },
            zoomSteps());
        settingsCallOut = &juce::CallOutBox::launchAsynchronously (std::move (panel), anchor, this);
        placeCallOuts();
    };
}
