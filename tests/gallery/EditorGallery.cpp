// Gallery pages of the whole editor: two IRs, power amp and effects on, at three zoom steps and in the low window,
// and the DSP report open over it.
#include "gallery/Gallery.h"

#include "editor/KestruneAudioProcessorEditor.h"
#include "plugin/BuiltInResources.h"
#include "support/TempHome.h"

#include <cmath>

namespace
{
void setPlain (KestruneAudioProcessor& p, const char* id, float value)
{
    if (auto* parameter = p.parameters.getParameter (id))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// A guitar-like chord with a little noise, a few blocks per editor tick, so meters and spectra move.
void play (KestruneAudioProcessor& p, KestruneAudioProcessorEditor& editor, int ticks)
{
    gallery::playChord (p, { 98.0, 146.8, 196.0, 246.9, 392.0 }, 0.1f, 3, ticks, 3, [&] { editor.timerCallback(); });
}

// The window the editor fills at a zoom step: its width by the fixed aspect, rounded up; open runs once zoomed.
juce::Image editorPage (bool low, double zoom,
                        const std::function<void (KestruneAudioProcessorEditor&)>& open = nullptr)
{
    testsupport::TempHome home;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    auto processor = std::make_unique<KestruneAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    auto& p = *processor;
    if (auto* settings = p.preferences->getUserSettings())
        settings->setValue ("windowLow", low);

    const auto catalogue = kestrune::factoryIrCatalogue();
    const auto& second = catalogue[catalogue.size() / 2];
    p.loadBuiltInIR (second.data, second.size, false, second.fileName);
    p.setTwoIRs (true);
    p.setAmpOn (true);
    p.setFxOn (true);
    setPlain (p, "mixAB", 35.0f);
    setPlain (p, "tubeType", 1.0f);
    setPlain (p, "chorusOn", 1.0f);
    setPlain (p, "delayOn", 1.0f);
    setPlain (p, "revOn", 0.0f);
    setPlain (p, "hpfOnB", 1.0f);
    setPlain (p, "lpfOnB", 1.0f);
    p.loopFiles[0].add (home.path().getChildFile ("samples/Tonvessel/Clean Strum.wav"));
    p.currentLoopPath = p.loopFiles[0][0].getFullPathName();
    p.prepareToPlay (48000.0, 512);

    juce::Image image;
    {
        // Shown on the desktop, so that its spectrum capture runs.
        KestruneAudioProcessorEditor editor (p);
        editor.addToDesktop (0);
        editor.setVisible (true);
        // The processor's timer computes the MIX-track marks while an editor is open.
        gallery::pump (300);
        play (p, editor, 40);

        // Zoomed as the window would be, so that widgets that follow the zoom draw as on screen.
        editor.setZoom (zoom);
        if (open != nullptr)
        {
            open (editor);
            gallery::pump (100);
        }
        const auto geometry = kestrune::WindowGeometry::forWindow (low);
        const auto size = geometry.sizeForScale (zoom);
        const float scale = (float)size.height / (float)geometry.baseHeight;
        image = juce::Image (juce::Image::ARGB, size.width, size.height, true);
        juce::Graphics g (image);
        g.fillAll (juce::Colour (gallery::backdrop));
        g.drawImageAt (editor.createComponentSnapshot (editor.getLocalBounds(), true, scale), 0, 0);
        editor.removeFromDesktop();
    }
    p.releaseResources();
    return image;
}

// An editor of a VST3 processor as a host opens it, with both gains set; what the page draws of it.
juce::Image vst3EditorPart (const std::function<juce::Image (KestruneAudioProcessorEditor&)>& draw)
{
    testsupport::TempHome home;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_VST3);
    auto processor = std::make_unique<KestruneAudioProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    setPlain (*processor, "inputGain", -24.0f);
    setPlain (*processor, "gain", 6.5f);
    juce::Image image;
    {
        KestruneAudioProcessorEditor editor (*processor);
        gallery::pump (50);
        image = draw (editor);
    }
    return image;
}

// The area of the editor drawn at the scale over the window's background.
juce::Image editorArea (KestruneAudioProcessorEditor& editor, juce::Rectangle<int> area, float scale)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float)area.getWidth() * scale),
                       juce::roundToInt ((float)area.getHeight() * scale), true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (gallery::backdrop));
    g.drawImageAt (editor.createComponentSnapshot (area, true, scale), 0, 0);
    return image;
}

GALLERY_PAGE ("editor-header-vst3")
{
    return vst3EditorPart ([] (KestruneAudioProcessorEditor& e)
                           { return editorArea (e, e.header.getBounds().withHeight (50), 2.0f); });
}

// Both gain faders' value boxes at -24.0 dB and +6.5 dB, with the meters beside them.
GALLERY_PAGE ("editor-fader-boxes")
{
    return vst3EditorPart (
        [] (KestruneAudioProcessorEditor& e)
        {
            const auto left = e.inputFader.getBounds().expanded (4);
            const auto right = e.outputFader.getBounds().expanded (4);
            const auto lower = [] (juce::Rectangle<int> r) { return r.withTrimmedTop (r.getHeight() - 60); };
            const auto a = editorArea (e, lower (left), 4.0f), b = editorArea (e, lower (right), 4.0f);
            juce::Image image (juce::Image::ARGB, a.getWidth() + b.getWidth() + 16, a.getHeight(), true);
            juce::Graphics g (image);
            g.fillAll (juce::Colour (gallery::backdrop));
            g.drawImageAt (a, 0, 0);
            g.drawImageAt (b, a.getWidth() + 16, 0);
            return image;
        });
}

GALLERY_PAGE ("editor-zoom-75")
{
    return editorPage (false, 0.75);
}

GALLERY_PAGE ("editor-zoom-100")
{
    return editorPage (false, 1.0);
}

GALLERY_PAGE ("editor-zoom-150")
{
    return editorPage (false, 1.5);
}

GALLERY_PAGE ("editor-low-100")
{
    return editorPage (true, 1.0);
}

// The DSP report at the smallest zoom in the low window: below its badge, inside the editor, opaque.
GALLERY_PAGE ("editor-low-75-dsp-report")
{
    return editorPage (true, 0.75, [] (KestruneAudioProcessorEditor& e) { e.showLoadReport(); });
}

// The preset dialogs with names in Han, Polish and Cyrillic: a file that is no preset, the Save dialog's
// suggestion, and a name typed over it.
GALLERY_PAGE ("editor-dialogs-other-scripts")
{
    const auto utf8 = [] (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); };
    const auto cjk = utf8 ("\xe6\x98\x8e\xe4\xba\xae\xe7\x9a\x84\xe9\x9f\xb3\xe7\xae\xb1");
    const auto polish = utf8 ("\xc5\x81\xc3\xb3\x64\xc5\xba \xc5\x9a\x77\x69\x74");
    const auto cyrillic = utf8 ("\xd0\x96\xd0\xb8\xd0\xb2\xd0\xb8\xd0\xb9 \xd0\xb7\xd0\xb2\xd1\x83\xd0\xba");

    testsupport::TempHome home;
    KestruneAudioProcessor processor;
    std::vector<juce::Image> dialogs;
    {
        KestruneAudioProcessorEditor editor (processor);
        const auto file = home.path().getChildFile (cjk + ".tonvessel");
        file.replaceWithText ("not a preset");
        editor.loadPresetFile (file);
        dialogs.push_back (gallery::snapshot (*editor.presetAlert, 1.5f));

        editor.promptSavePreset (polish);
        dialogs.push_back (gallery::snapshot (*editor.presetAlert, 1.5f));

        auto& field = *editor.presetAlert->getTextEditor ("name");
        field.setText (cjk + " " + cyrillic);
        gallery::pump (50);
        dialogs.push_back (gallery::snapshot (*editor.presetAlert, 1.5f));
        editor.presetAlert.reset();
    }

    int width = 0, height = 0;
    for (const auto& d : dialogs)
        width = juce::jmax (width, d.getWidth()), height += d.getHeight() + 16;
    juce::Image page (juce::Image::ARGB, width, height, true);
    juce::Graphics g (page);
    g.fillAll (juce::Colour (gallery::backdrop));
    int y = 0;
    for (const auto& d : dialogs)
    {
        g.drawImageAt (d, 0, y);
        y += d.getHeight() + 16;
    }
    return page;
}
} // namespace
