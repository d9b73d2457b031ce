// The plug-in window of all three deliverables: header, slot strips, faders, rows, and the timer that polls.
#pragma once

#include "appkit/LoadPanel.h"
#include "editor/EditorChildren.h"
#include "editor/EditorLoadSource.h"
#include "editor/KeptBackdrops.h"
#include "editor/TypedNumber.h"
#include "editor/WindowGeometry.h"
#include "plugin/KestruneAudioProcessor.h"
#include "plugin/PluginFormat.h"
#include "state/PresetStore.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

class KestruneAudioProcessorEditor : public juce::AudioProcessorEditor,
                                     public juce::FileDragAndDropTarget,
                                     public juce::DragAndDropContainer,
                                     public juce::Timer
{
public:
    using WindowGeometry = kestrune::WindowGeometry;
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;

    explicit KestruneAudioProcessorEditor (KestruneAudioProcessor&);
    ~KestruneAudioProcessorEditor() override;

    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void setScaleFactor (float newScale) override;
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;
    void timerCallback() override;

    // Refreshes run by the timer on a change, and by the constructor and the callbacks.
    void refreshPowerAmpButtons();
    void refreshFxButtons();
    void refreshTwoIRs();
    void refreshDiLoopButton();
    void refreshDimming();

    // Preset commands.
    void refreshPresetList();
    void refreshHeader();
    marrowind::appkit::presetmenu::Model presetModel();
    juce::File currentPresetFile() const;
    // The sound differs from the current preset: from its baseline, or from the content of a file found by name.
    bool soundModified();
    juce::PopupMenu presetMenu();
    void showPresetMenu (juce::Component& anchor);
    void handlePresetMenuResult (int id);
    void loadListedPreset (const marrowind::appkit::presetmenu::Step& step);
    void loadDefaultPreset();
    void loadPresetFile (const juce::File& file);
    void promptSavePreset (const juce::String& suggestedName);
    juce::String uniquePresetName (const juce::String& name) const;
    void deleteCurrentPreset();
    void importPreset();
    void exportPreset();
    // Writes the sound as a preset to the file (given the preset extension); false, with a message, on failure.
    bool exportPresetTo (juce::File file);

    // Snapshot, undo and clipboard commands and the keys.
    void selectSnapshot (int n);
    void copyRegister (int from, int to);
    juce::PopupMenu snapshotMenu (int n);
    void showSnapshotMenu (int n);
    void handleSnapshotMenuResult (int n, int result);
    void copySnapshotSound (int n);
    bool pasteSnapshotSound (int n);
    void refreshHistoryButtons();
    void refreshAfterHistory();
    void syncSlotControls();
    void toggleDiLoop();

    // The DSP report and the DI-loop menu.
    static marrowind::appkit::LoadPanel::Config loadReportConfig();
    void showLoadReport();
    juce::PopupMenu loopMenu() const;
    void showLoopMenu();
    void handleLoopMenuResult (int result);
    // The open call-outs below their buttons, inside the editor as it is now.
    void placeCallOuts();
    // Closes every open menu and call-out at once, their look-and-feel let go: the editor is going.
    void closePopups();
    juce::Component::SafePointer<juce::CallOutBox> loadCallOut;
    std::shared_ptr<kestrune::EditorLoadSource> loadSource;

    // Window size, zoom and full screen.
    void setZoom (double zoom);
    SettingsPanel::ZoomSteps zoomSteps();
    void setFullScreen (bool on);
    void setWindowLow (bool low);
    kestrune::WindowSize availableDisplayArea() const;
    void fitZoomToDisplay();
    // Each tick: the standalone editor takes the keys its active window holds.
    void takeKeysInStandalone();
    // Moves the standalone window, frame included, inside its display's user area.
    void keepWindowOnDisplay();
    void placeFullScreenButton();

    // The scale in force: the effective zoom times the host's scale.
    float appliedScale() const { return (float)effectiveZoom * hostScale; }

    // The children and what the window last showed, in the order they are built and torn down; public for the
    // editor's command files and its tests. Each attachment follows the control it binds.
    KestruneAudioProcessor& processor;
    KestruneLookAndFeel lookAndFeel;
    std::array<SlotComponent, 2> slots;

    IconButton settingsButton;
    marrowind::appkit::VersionStamp versionStamp;
    marrowind::appkit::IconButton fullScreenButton, leaveFullScreenButton;
    kestrune::ui::PowerAmpButton powerAmpButton;
    kestrune::ui::FxButton fxButton;
    kestrune::ui::SplitButton splitButton;
    kestrune::ui::BypassButton bypassButton;
    marrowind::appkit::PerfBadge perfBadge;
    kestrune::ui::Header header;
    bool twoIRsShown = false;
    juce::ShapeButton loopPlayButton;
    juce::TextButton loopSourceButton;
    juce::String loopSignature;
    bool loopRowShown = false;
    marrowind::appkit::VersionBadge versionBadge;

    double chosenZoom = 1.0, effectiveZoom = 1.0;
    float hostScale = 1.0f;
    bool fitDone = false, fullScreen = false, windowLow = false;
    juce::Point<int> savedWindowPosition;

    juce::Slider inputFader;
    LevelMeter inputMeter;
    std::unique_ptr<SliderAttachment> inputAttachment;
    std::unique_ptr<ButtonAttachment> bypassAttachment;
    juce::Slider outputFader;
    LevelMeter outputMeter;
    std::unique_ptr<SliderAttachment> outputAttachment;
    juce::Slider mixSlider;
    juce::Label mixLabel;
    std::unique_ptr<SliderAttachment> mixAttachment;

    bool ampOnShown = false;
    TubeDisplay tubeDisplay;
    std::array<juce::TextButton, 4> tubeButtons;
    std::array<kestrune::ui::TubeClassButton, 2> classButtons;
    CentreUnitSlider tightKnob, depthKnob, presenceKnob, volumeKnob;
    std::array<juce::Label, 4> powerAmpLabels;
    std::array<std::unique_ptr<SliderAttachment>, 4> powerAmpAttachments;
    juce::Rectangle<int> powerAmpRowArea;
    int tubeSignature = -1;

    std::array<BlockSwitch, 3> blockSwitches;
    std::array<std::unique_ptr<ButtonAttachment>, 3> blockAttachments;
    std::array<CentreUnitSlider, 5> fxKnobs;
    std::array<juce::Label, 5> fxLabels;
    NoteBox noteBox;
    std::unique_ptr<ComboBoxAttachment> noteAttachment;
    TempoField tempoField;
    double shownTempo = -1.0;
    juce::String shownBadgeText; // what the load badge last showed
    int badgeLatencyShown = 0;
    juce::Range<float> badgeTenthsShown; // the loads, in tenths, that surely read as the text shown
    std::array<std::unique_ptr<SliderAttachment>, 5> fxAttachments;
    juce::ComboBox reverbModeBox;
    std::unique_ptr<ComboBoxAttachment> reverbModeAttachment;
    std::array<juce::TextButton, 2> fxPositionButtons;
    juce::Rectangle<int> fxRowArea;
    std::array<juce::Rectangle<int>, 3> blockAreas;
    juce::Rectangle<int> fxPositionArea, powerAmpPanelArea;
    bool fxOnShown = false;
    int fxPosShown = -1;

    juce::Component::SafePointer<juce::CallOutBox> settingsCallOut;
    SpectrumAnalyser spectrum;
    bool spectrumOn = true;
    int shownMixViewCounter = 0;
    std::array<bool, 2> slotActive{ true, true };
    bool mixActive = true;
    bool bypassDimmed = false;
    int fxDimState = -1;
    juce::Rectangle<int> mixRowArea, loopRowArea, leftColumnArea, rightColumnArea;

    kestrune::PresetStore presetStore;
    juce::Array<juce::File> userPresetFiles;
    std::vector<kestrune::BuiltInFile> factoryPresets;
    std::unique_ptr<juce::AlertWindow> presetAlert;
    std::unique_ptr<juce::FileChooser> presetChooser;
    juce::String headerSignature;
    int seenIrCounter = 0, seenHistoryCounter = 0, seenStateCounter = 0;
    bool historyButtonsStale = false; // a refresh found the slot lock taken; the timer retries
    int seenHistoryStateCounter = -1;
    int gestureCount = 0;
    juce::File loadedPresetFile;
    juce::String matchedFileKey, matchedFileFingerprint; // the last file found by name, and its sound
    static constexpr int tooltipDelayMs = 600;
    std::optional<juce::TooltipWindow> tooltipWindow; // none while the editor does not show: it polls the mouse

    // The background under the meters, the tube glow and the load badge, which repaint on most ticks.
    KeptBackdrops backdrops{ *this, [this] (juce::Graphics& g) { paint (g); }, [this] { return backgroundKey(); } };
    int layoutGeneration = 0; // counts resized calls
    int backgroundPaints = 0; // paints that drew some of the background themselves

private:
    WindowGeometry geometry() const { return WindowGeometry::forWindow (windowLow); }
    // The standalone application's window (none in a plug-in) and its screen bounds with the frame.
    juce::Component* standaloneWindow() const;
    juce::Rectangle<int> standaloneWindowBounds() const;
    void applyScale();
    void setUpFader (juce::Slider& fader, const juce::String& title, const juce::String& tooltip, bool atRight);
    void setUpKnob (juce::Slider& knob, const juce::String& parameterId, std::unique_ptr<SliderAttachment>& attachment,
                    const juce::String& tooltip, const juce::String& unit);
    // A button that writes one choice of a parameter and refreshes its row; lit by the refresh, not by the click.
    void setUpChoiceButton (juce::TextButton& button, const juce::String& tooltip, juce::uint32 onColour,
                            juce::uint32 textOnColour, const char* parameterId, float normalised,
                            void (KestruneAudioProcessorEditor::*refresh)());
    void buildHeader();
    void buildFadersAndMix();
    void buildPowerAmpRow();
    void buildEffectRow();
    void buildLoopRow();
    void bindCommands();
    void bindSnapshotCallbacks();
    void bindPanelCallbacks();
    void closeLoadReport();
    void wrapSliderGestures();
    void endOpenGestures();
    void undoStep();
    void redoStep();
    bool registerHoldsSound (int n) const;
    int activeRegister() const;
    juce::Identifier soundStateType() const;

    // The strips' lists (when asked), their slots and controls, the history buttons and the preset list.
    void refreshAfterSoundChange (bool rebuildLists);
    void savePresetAs (const juce::String& name);
    kestrune::PresetMetadata presetMetadataCopy() const;
    void restorePresetMetadata (kestrune::PresetMetadata metadata);
    void openPresetAlert (std::unique_ptr<juce::AlertWindow> alert, std::function<void (int)> onDismiss);
    void showPresetMessage (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& text);

    // Layout of the rows from the bottom up; each takes its piece off area.
    void layOutLoopRow (juce::Rectangle<int>& area);
    void layOutEffectRow (juce::Rectangle<int>& area);
    void layOutPowerAmpRow (juce::Rectangle<int>& area);
    void layOutMixRow (juce::Rectangle<int>& area);
    void layOutColumnsAndStrips (juce::Rectangle<int> area);
    void paintMixTrack (juce::Graphics& g);
    // Changes whenever paint would draw differently: the layout, the dimming and the MIX track's marks.
    juce::int64 backgroundKey() const;

    // Whether the timer draws: the components' visibility on every tick, the window system's minimised state on
    // every few ticks and as soon as the window is back in view or painted again.
    bool showingThisTick();
    bool inView = false, seenMinimised = false;
    int ticksSinceMinimisedCheck = 0;

    void followChangeCounters();
    bool rawOn (const char* parameterId) const;
    float rawValue (const char* parameterId) const;

    // The 18 controls of the effect row, in the order the dimming walks them.
    std::array<juce::Component*, 18> effectRowControls();
    std::array<juce::Component*, 15> powerAmpRowControls();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KestruneAudioProcessorEditor)
};
