// The editor's panel and DI-loop callbacks: the About overlay, the DSP report and the DI-loop buttons and menu.
#include "editor/KestruneAudioProcessorEditor.h"

#include "appkit/CallOut.h"
#include "appkit/LoadPanel.h"
#include "appkit/chrome/Colours.h"
#include "editor/EditorLoadSource.h"

namespace
{
// Loop menu ids hold list and position: id = 1000 + 1000 * list + index, so Guitar takes 1000 to
// 1999 and Bass 2000 to 2999. They start above 0 because a JUCE menu returns 0 when it is
// dismissed without a choice.
constexpr int firstLoopId = 1000, loopsPerList = 1000;
} // namespace

void KestruneAudioProcessorEditor::bindPanelCallbacks()
{
    versionStamp.onClick = [this] { versionBadge.showAbout (this, marrowind::appkit::VersionBadge::Page::main); };
    perfBadge.onClick = [this] { showLoadReport(); };
    loopPlayButton.onClick = [this] { toggleDiLoop(); };
    loopSourceButton.onClick = [this] { showLoopMenu(); };
}

marrowind::appkit::LoadPanel::Config KestruneAudioProcessorEditor::loadReportConfig()
{
    namespace colours = marrowind::appkit::colours;
    marrowind::appkit::LoadPanel::Config config;
    config.productName = "Tonvessel";
    config.stages = { "CAB I", "CAB II", "POWER AMP", "CHORUS", "DELAY", "REVERB", "OTHER" };
    config.title = "DSP LOAD";
    config.columnsLabel = "MEAN / WORST";
    config.totalLabel = "TOTAL";
    config.text = juce::Colour (0xffdedde8);
    config.textDim = juce::Colour (0x99ffffff);
    config.textFaint = juce::Colour (0x5cffffff);
    config.graphBackground = juce::Colour (0xff08080d);
    config.buttonFill = juce::Colour (0xff191926);
    config.barTrack = colours::violet.withAlpha (0.12f);
    config.line = colours::violet.withAlpha (0.24f);
    config.accent = colours::violet;
    config.stageBar = colours::lilac;
    config.warning = colours::orange;
    return config;
}

void KestruneAudioProcessorEditor::showLoadReport()
{
    // The previous panel shares ownership of its source and may still exist, so dropping the
    // pointer alone would not stop it; the source is detached first.
    if (loadSource != nullptr)
        loadSource->detach();
    // Shared with the panel: the editor keeps its own pointer so that closeLoadReport can detach
    // the source while the panel still exists.
    loadSource = std::make_shared<kestrune::EditorLoadSource> (processor.perfMeter);
    auto panel = std::make_unique<marrowind::appkit::LoadPanel> (loadSource, loadReportConfig());
    loadCallOut = &marrowind::appkit::showCallOut (perfBadge, std::move (panel), this);
    placeCallOuts();
}

void KestruneAudioProcessorEditor::placeCallOuts()
{
    // Below the button, inside the editor: JUCE's own choice can put a wide panel over a button at the edge.
    const auto place = [this] (juce::CallOutBox* box, juce::Component& anchor)
    {
        // The box may already be gone, or may sit in another parent; the position below is worked
        // out in the editor's coordinates and would be wrong there.
        if (box == nullptr || box->getParentComponent() != this)
            return;
        const auto target = getLocalArea (&anchor, anchor.getLocalBounds());
        // The allowed area starts at the button's lower edge: with a button ending at y = 40 in an
        // editor 600 high, the box has y 40 to 600 to fit into.
        box->updatePosition (target, getLocalBounds().withTop (target.getBottom()));
    };
    place (settingsCallOut.getComponent(), settingsButton);
    place (loadCallOut.getComponent(), perfBadge);
}

juce::PopupMenu KestruneAudioProcessorEditor::loopMenu() const
{
    static const char* const headers[] = { "Guitar", "Bass" };
    juce::PopupMenu menu;
    for (int list = 0; list < 2; ++list)
    {
        const auto& files = processor.loopFiles[(size_t)list];
        if (files.isEmpty())
            continue;
        menu.addSectionHeader (headers[list]);
        // Files past the first 1000 of a list get no entry, since their ids would run past the
        // list's own range.
        for (int i = 0; i < juce::jmin (files.size(), loopsPerList); ++i)
            menu.addItem (firstLoopId + loopsPerList * list + i, files[i].getFileNameWithoutExtension(), true,
                          files[i].getFullPathName() == processor.currentLoopPath);
    }
    return menu;
}

void KestruneAudioProcessorEditor::showLoopMenu()
{
    // The menu answers after this method has returned, when the editor may already be deleted; the
    // callback then finds a null pointer and does nothing.
    juce::Component::SafePointer<KestruneAudioProcessorEditor> safe (this);
    loopMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&loopSourceButton),
                              [safe] (int result)
                              {
                                  if (safe != nullptr)
                                      safe->handleLoopMenuResult (result);
                              });
}

void KestruneAudioProcessorEditor::handleLoopMenuResult (int result)
{
    // Undoes the numbering of loopMenu: result 2003 gives a = 1003, so list 1 (Bass) and index 3.
    const int a = result - firstLoopId;
    if (result == 0 || a < 0)
        return;
    const int list = a / loopsPerList, index = a % loopsPerList;
    // Checked against the lists as they are now, which could differ from those the menu was built
    // from.
    if (list >= 2 || index >= processor.loopFiles[(size_t)list].size())
        return;
    processor.loadLoopFile (processor.loopFiles[(size_t)list][index].getFullPathName());
    refreshDiLoopButton();
}

void KestruneAudioProcessorEditor::closeLoadReport()
{
    // A report still open reads nothing more, and goes with the next message.
    if (loadSource != nullptr)
        loadSource->detach();
    if (auto* box = loadCallOut.getComponent())
        box->dismiss();
}

void KestruneAudioProcessorEditor::closePopups()
{
    closeLoadReport();
    // Menus and call-outs are deleted later by the modal manager; hidden and detached now, they neither stay on
    // screen nor use a look-and-feel that goes with the editor.
    juce::PopupMenu::dismissAllActiveMenus();
    // The report's box is handled again although closeLoadReport has dismissed it: dismissal takes
    // effect later, so the box can still exist here.
    for (auto* box : { settingsCallOut.getComponent(), loadCallOut.getComponent() })
    {
        if (box == nullptr)
            continue;
        box->setLookAndFeel (nullptr);
        box->exitModalState (0);
        box->setVisible (false);
    }
}
