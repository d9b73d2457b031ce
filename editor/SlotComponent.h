// The strip of one IR slot: IR list, chooser and menu, stepping, the IR view and the slot's switches.
#pragma once

#include "editor/WaveformDisplay.h"
#include "plugin/SlotSource.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class KestruneAudioProcessor;

class SlotComponent : public juce::Component
{
public:
    struct IrEntry
    {
        juce::String name;
        juce::String group; // bank of a factory IR, folder of a user IR
        bool builtIn = false;
        const void* data = nullptr;
        int size = 0;
        juce::String path;
    };

    static constexpr int clearSlotItem = 1000001;
    static constexpr int clearRecentItem = 1000000;

    SlotComponent (KestruneAudioProcessor& processor, int slot);
    ~SlotComponent() override;

    void rebuildIRList();
    void loadIR (int index);
    void refreshFromSlot();
    void syncControls();
    void chooseIR();
    void showIRMenu();
    void resized() override;

    // What the chooser's callback does with its result: the load of the target, recent list and lists.
    void useChosenFile (const juce::File& result);

    // Where the chooser opens: the last folder used, else the newest recent IR's folder, else the home folder.
    juce::File chooserStart() const;

    // Loads a user IR file into the slot as loadIR does for a list entry; on a refusal the info line and
    // refusalReason say why. The recent list is the caller's.
    bool loadUserFile (const juce::File& file);

    // The IR menu as showIRMenu opens it: clear, factory submenus, user folders, clear recent.
    juce::PopupMenu buildIRMenu() const;

    // What a menu result does; 0 is a dismissed menu.
    void handleMenuResult (int result);

    // The arrow buttons' steps: -1 previous, +1 next.
    void step (int direction);

    static juce::Colour slotColourOf (int slot) noexcept;

    std::function<void()> onListsChanged;
    std::function<void()> onSlotBFilled;

    KestruneAudioProcessor& processor;
    const int slot;
    const juce::Colour slotColour;

    juce::TextButton muteButton;
    juce::TextButton nameButton{ "No IR" };
    juce::TextButton openButton{ "Open" };
    juce::TextButton previousButton{ "<" };
    juce::TextButton nextButton{ ">" };
    WaveformDisplay display;
    juce::ToggleButton highPassToggle{ "HPF" };
    juce::ToggleButton lowPassToggle{ "LPF" };
    juce::ToggleButton trimToggle{ "TRIM" };
    juce::ToggleButton polarityToggle{ juce::String::charToString ((juce::juce_wchar)0x00d8) };

    std::unique_ptr<juce::ButtonParameterAttachment> muteAttachment, highPassAttachment, lowPassAttachment,
        trimAttachment, polarityAttachment;

    std::vector<IrEntry> irList;
    int currentIndex = -1;
    juce::String lastFolder;
    std::unique_ptr<juce::FileChooser> chooser;
    juce::String refusalReason; // why the last refused file was refused

private:
    juce::String idOf (const juce::String& stem) const;
    juce::RangedAudioParameter* parameterOf (const juce::String& stem) const;
    float rawValueOf (const juce::String& stem) const;

    // Sets a parameter inside the drag's gesture for it, opening the gesture on its first change.
    void setDuringDrag (const juce::String& stem, float normalised);
    void setAsOneGesture (const juce::String& stem, float normalised);
    void endDragGestures();

    // Reads the file into the slot; the reason it was refused, empty when it loaded.
    juce::String readUserFile (const juce::String& path);
    // The name button and the processor after a load attempt; true when it loaded.
    bool finishLoad (const juce::String& name, const juce::String& refusal, bool slotIIWasReady);
    void reportFailedLoad (const juce::String& name, const juce::String& reason);
    void showRefusal (const SlotSource& source);

    // The refusal stays on the info line until the slot changes.
    juce::String refusalLine;
    SlotSource refusedOver;
    int refusedAtGeneration = -1;
    void bindDisplay();

    // Closes the gestures of a filter drag when the mouse is released over the view.
    struct DragEnd : juce::MouseListener
    {
        explicit DragEnd (SlotComponent& s) : strip (s) {}
        void mouseUp (const juce::MouseEvent&) override { strip.endDragGestures(); }
        SlotComponent& strip;
    };

    DragEnd dragEnd{ *this };
    juce::StringArray openGestures;

    // What syncControls reads on every tick, looked up once: high-pass, then low-pass.
    struct FilterValues
    {
        std::atomic<float>* on = nullptr;
        std::atomic<float>* frequency = nullptr;
        juce::RangedAudioParameter* frequencyParameter = nullptr;
        std::atomic<float>* slope = nullptr;
    };
    std::array<FilterValues, 2> filterValues;
    std::atomic<float>* trimOnValue = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SlotComponent)
};
