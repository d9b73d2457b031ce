// Gallery pages of the product header, the version stamp, the DSP report and the About panel over an editor.
#include "gallery/Gallery.h"

#include "appkit/LoadPanel.h"
#include "appkit/PerfBadge.h"
#include "appkit/UpdateChecker.h"
#include "appkit/VersionBadge.h"
#include "appkit/VersionBadgeAboutOverlay.h"
#include "appkit/VersionBadgePanel.h"
#include "appkit/VersionStamp.h"
#include "editor/AboutConfig.h"
#include "editor/FallbackFonts.h"
#include "editor/IconButton.h"
#include "editor/ui/BypassButton.h"
#include "editor/ui/FxButton.h"
#include "editor/ui/Header.h"
#include "editor/ui/PowerAmpButton.h"
#include "editor/ui/SplitButton.h"

#include <cmath>

using namespace marrowind::appkit;

namespace
{
// Fills the product's widgets with fixed values and returns pictures of them, without creating an
// audio processor. GalleryChecker supplies an update checker backed by a temporary settings file,
// and FilledHeader uses one to lay out a complete header. A header page builds a FilledHeader,
// passes a preset model to show, adjusts further state and takes the snapshot last, because later
// changes would not appear in it. The stamp, report and About pages set up their components
// directly.
constexpr int editorWidth = 1100;
constexpr int editorHeight = 720;

// Remembers a newer release when asked, so that the stamp and badge show their dots.
struct GalleryChecker
{
    // The order of these members matters: settings is built from the file's path, and the checker
    // reaches settings through a callback. Destruction runs backwards, so the checker goes first.
    juce::TemporaryFile file{ ".settings" };
    juce::PropertiesFile settings{ file.getFile(), juce::PropertiesFile::Options() };
    std::unique_ptr<UpdateChecker> checker;

    explicit GalleryChecker (bool updateRemembered, const juce::String& version = "1.0.2")
    {
        // 1.0.3 is above the default current version 1.0.2, so it counts as newer. Without the
        // flag the key stays unset.
        if (updateRemembered)
            settings.setValue ("lastSeenLatest", "1.0.3");

        UpdateChecker::Config c;
        c.currentVersion = version;
        // The callback holds a pointer to this object, so the object has to outlive any use of the
        // callback.
        c.settings = [this] { return &settings; };
        c.lastSeenLatestKey = "lastSeenLatest";
        c.siteProduct = "brambleworth-tonvessel";
        c.siteDownloadPage = c.siteBase + "/marrowind/tonvessel";
        checker = std::make_unique<UpdateChecker> (c);
    }
};

// A header as the editor fills it: stamp, toolbar run and settings button in the slots.
struct FilledHeader
{
    // Declared before stamp, whose initialiser dereferences it.
    GalleryChecker checker{ false };
    kestrune::ui::Header header;
    VersionStamp stamp{ *checker.checker, "VST3" };
    PerfBadge badge{ PerfBadge::Config{} };
    kestrune::ui::PowerAmpButton pow{ "Power amp", "POW" };
    kestrune::ui::FxButton fx{ "Effects", "FX" };
    kestrune::ui::SplitButton split{ "Two IRs", "2IR" };
    kestrune::ui::BypassButton bypass;
    IconButton settings;

    FilledHeader()
    {
        // The stamp takes its typeface and colours from the header's own theme, so both match.
        const auto theme = header.getProductHeader().getTheme();
        stamp.typeface = theme.typeface;
        stamp.tracking = 0.06f;
        stamp.textColour = theme.textDim;
        stamp.hoverColour = theme.text;
        stamp.markColour = theme.signal;
        // Written straight into the badge instead of measured, so the page shows the same figures
        // on each run.
        badge.latencySamples = 31;
        badge.load = 12.5f;
        pow.setToggleState (true, juce::dontSendNotification);
        split.setToggleState (true, juce::dontSendNotification);

        header.setToolbar (&badge, &pow, &fx, &split, &bypass);
        // The slot is the rounded ideal width of the long text plus 15: an ideal width of 120.4
        // gives 135. The stamp's typeface and tracking are set above, before this measurement.
        header.getProductHeader().setSlot (0, &stamp, (int)std::round (stamp.getIdealWidth (stamp.getLongText())) + 15);
        header.getProductHeader().setSlot (3, &settings, 30);
        // Bounds come last, so that the layout they trigger finds the toolbar and the slots
        // already filled.
        header.setBounds (0, 0, editorWidth, 60);
    }

    // What the editor's header refresh does with a model.
    void show (presetmenu::Model model)
    {
        auto& cell = header.getProductHeader().getPresetCell();
        auto& name = cell.getNameButton();
        // Starts from the default label and grows to the widest factory name with its detail. User
        // names are not measured, so a long one does not widen the preferred width.
        cell.preferredWidth = cell.measureWidth (model.defaultLabel, {});

        for (const auto& f : model.factory)
            cell.preferredWidth = juce::jmax (cell.preferredWidth, cell.measureWidth (f.name, model.detail));

        cell.measured = true;
        cell.model = model;
        // Kinds 2 and 3 show the detail; any other, such as kind 1 on the default page, clears it.
        name.setDetail (model.currentKind == 2 || model.currentKind == 3 ? model.detail : juce::String());
        name.setButtonText (model.currentName);
        // Asked only after the detail and text are set, so that it measures the new name.
        const auto ideal = name.getIdealWidth();
        // Four pixels to spare, with an ideal width below 1 counted as nothing: 0 gives 4 and 87
        // gives 91.
        cell.requiredWidth = ideal < 1 ? 4 : ideal + 4;
        // Called by hand because the bounds have not changed, and JUCE lays a component out again
        // by itself only when its size does.
        header.getProductHeader().resized();
        cell.resized();
        cell.repaint();
    }
};

// The number in a factory entry lines up with the categories: 1 puts "Bass DI Blend" under "Bass".
// The current kind and name are left for each page to set before it calls show.
presetmenu::Model factoryModel()
{
    presetmenu::Model m;
    m.categories = { "Guitar", "Bass" };
    m.factory = { { 0, "British Crunch" }, { 0, "Clean Twin" }, { 1, "Bass DI Blend" } };
    m.user = { "My Crunch Stack" };
    return m;
}
} // namespace

GALLERY_PAGE ("header-default")
{
    FilledHeader h;
    auto model = factoryModel();
    model.currentKind = 1;
    model.currentName = "Default";
    h.show (model);
    chrome::CompareCell::HistoryState state;
    state.selected = 0;
    h.header.getProductHeader().getCompareCell().setHistoryState (state);
    return gallery::snapshot (h.header, 2.0f);
}

GALLERY_PAGE ("header-modified-user-four-registers")
{
    FilledHeader h;
    auto model = factoryModel();
    model.currentKind = 3;
    model.currentName = "My Crunch Stack";
    model.modified = true;
    h.show (model);
    chrome::CompareCell::HistoryState state;
    state.selected = 2;
    // The first four of the eight flags are set, the four registers of the page's name.
    state.marked = { true, true, true, true, false, false, false, false };
    state.canUndo = true;
    state.undoName = "Gain";
    h.header.getProductHeader().getCompareCell().setHistoryState (state);
    // The constructor switched this button on; this page shows it off.
    h.pow.setToggleState (false, juce::dontSendNotification);
    h.badge.load = 63.0f;
    return gallery::snapshot (h.header, 2.0f);
}

// Preset names in scripts the chrome typeface lacks: three header cells, then the header's menu with them.
GALLERY_PAGE ("header-names-other-scripts")
{
    // Loaded before any text is measured or drawn, so that the names below can use these fonts.
    kestrune::loadFallbackFonts();
    const juce::String names[] = {
        juce::String (
            juce::CharPointer_UTF8 ("\xd0\x96\xd0\xb8\xd0\xb2\xd0\xb8\xd0\xb9 \xd0\xb7\xd0\xb2\xd1\x83\xd0\xba")),
        juce::String (juce::CharPointer_UTF8 (
            "\xc5\x81\xc3\xb3\x64\xc5\xba \xc5\x9a\x77\x69\x74 \xc5\xbc\xc3\xb3\xc5\x82\x74\x79")),
        juce::String (juce::CharPointer_UTF8 ("\xe6\x98\x8e\xe4\xba\xae\xe7\x9a\x84\xe9\x9f\xb3\xe7\xae\xb1")),
    };
    constexpr int stripHeight = 60, itemHeight = 24, menuWidth = 260;
    const int width = editorWidth;
    // In unscaled pixels the height is 180 for three strips, 16 for the gap and 104 for a menu,
    // 300 in all, which doubles to 600.
    juce::Image page (juce::Image::ARGB, width * 2, (3 * stripHeight + 16 + 4 * itemHeight + 8) * 2, true);
    juce::Graphics g (page);
    g.fillAll (juce::Colour (gallery::backdrop));

    for (int i = 0; i < 3; ++i)
    {
        FilledHeader h;
        auto model = factoryModel();
        model.user = { names[i] };
        model.currentKind = 3;
        model.currentName = names[i];
        h.show (model);
        // The snapshot is at double size, so the strips land at y = 0, 120 and 240.
        g.drawImageAt (gallery::snapshot (h.header, 2.0f), 0, i * stripHeight * 2);
    }

    // The user-preset part of the menu, as the header's look draws its entries (the second one highlighted).
    FilledHeader h;
    auto& look = h.header.getProductHeader().getMenuLook();
    juce::Image menu (juce::Image::ARGB, menuWidth, 4 * itemHeight + 8, true);
    {
        juce::Graphics m (menu);
        look.drawPopupMenuBackground (m, menu.getWidth(), menu.getHeight());
        // The five flags are JUCE's separator, active, highlighted, ticked and submenu, in that
        // order.
        look.drawPopupMenuItem (m, { 0, 4, menuWidth, itemHeight }, false, true, false, false, false, "Clean Twin", {},
                                nullptr, nullptr);

        // Row 0 is taken by the entry above, hence i + 1: the names sit at y = 28, 52 and 76. The
        // last one is ticked.
        for (int i = 0; i < 3; ++i)
            look.drawPopupMenuItem (m, { 0, 4 + (i + 1) * itemHeight, menuWidth, itemHeight }, false, true, i == 1,
                                    i == 2, false, names[i], {}, nullptr, nullptr);
    }
    // Drawn at single size and doubled here. The menu covers x = 280 to 800 and y = 392 to 600,
    // ending exactly at the bottom of the page.
    g.drawImageTransformed (menu,
                            juce::AffineTransform::scale (2.0f).translated (280.0f, (3 * stripHeight + 16) * 2.0f));

    // An IR menu in the editor's own look, with the same names as file names.
    auto& product = dynamic_cast<juce::LookAndFeel_V4&> (gallery::productLook());
    juce::Image irMenu (juce::Image::ARGB, menuWidth, 4 * itemHeight + 8, true);
    {
        juce::Graphics m (irMenu);
        product.drawPopupMenuBackground (m, irMenu.getWidth(), irMenu.getHeight());
        product.drawPopupMenuItem (m, { 0, 4, menuWidth, itemHeight }, false, true, false, true, false,
                                   "01 Vessel V30 4x12.wav", {}, nullptr, nullptr);

        // Here the first name is highlighted, while the tick belongs to the fixed entry above.
        for (int i = 0; i < 3; ++i)
            product.drawPopupMenuItem (m, { 0, 4 + (i + 1) * itemHeight, menuWidth, itemHeight }, false, true, i == 0,
                                       false, false, names[i] + ".wav", {}, nullptr, nullptr);
    }
    // Starts at x = 1200, clear of the first menu, which ends at 800.
    g.drawImageTransformed (irMenu,
                            juce::AffineTransform::scale (2.0f).translated (1200.0f, (3 * stripHeight + 16) * 2.0f));
    return page;
}

GALLERY_PAGE ("header-narrow-window")
{
    FilledHeader h;
    auto model = factoryModel();
    model.currentKind = 3;
    model.currentName = "My Crunch Stack";
    h.show (model);
    // Narrowed only after show has laid the header out at full width, so the same content is laid
    // out again in 640.
    h.header.setBounds (0, 0, 640, 60);
    return gallery::snapshot (h.header, 2.0f);
}

GALLERY_PAGE ("version-stamp-update")
{
    GalleryChecker checker (true);
    VersionStamp stamp (*checker.checker, "Standalone");
    stamp.tracking = 0.06f;
    stamp.typeface = kestrune::ui::Header::headerTheme().typeface;
    // Typeface and tracking are set first because the width is measured with them. An ideal width
    // of 120.4 gives 120 + 15 + 13 = 148.
    stamp.setSize ((int)std::round (stamp.getIdealWidth (stamp.getLongText())) + 15 + 13, 26);
    return gallery::snapshot (stamp, 4.0f);
}

GALLERY_PAGE ("dsp-report")
{
    struct Meter : LoadSource
    {
        int stageCount() const override { return 7; }
        // Stages run from 0 to 6, and index 7, one past them, has figures of its own. Stage 6
        // gives a mean of 20 and a worst of 60, against 23.4 and 104 for index 7.
        float mean (int i) const override { return i == 7 ? 23.4f : 2.0f + 3.0f * (float)i; }
        float worst (int i) const override { return i == 7 ? 104.0f : 6.0f + 9.0f * (float)i; }
        int overruns() const override { return 2; }
        int historyLength() const override { return 120; }
        // A wave between 10 and 30 with a single spike of 120 at index 60.
        float history (int i) const override { return i == 60 ? 120.0f : 20.0f + 10.0f * std::sin ((float)i * 0.2f); }
        int historyPos() const override { return 40; }
        double sampleRate() const override { return 48000.0; }
        int blockSize() const override { return 256; }
        void resetPeaks() override {}
    };

    LoadPanel::Config c;
    c.productName = "Tonvessel";
    // Seven names to match stageCount() above; change both together.
    c.stages = { "CAB I", "CAB II", "POWER AMP", "CHORUS", "DELAY", "REVERB", "OTHER" };
    LoadPanel panel (std::make_shared<Meter>(), c);
    return gallery::snapshot (panel, 2.0f, juce::Colour (0xff16161c));
}

GALLERY_PAGE ("about-panel-over-editor")
{
    GalleryChecker checker (true);
    juce::Component editor;
    editor.setLookAndFeel (&gallery::productLook());
    editor.setSize (editorWidth, editorHeight);
    kestrune::ui::Header header;
    editor.addAndMakeVisible (header);
    header.setBounds (0, 0, editorWidth, 60);

    VersionBadge badge (*checker.checker, kestrune::about::badgeConfig(), "VST3");
    // Added hidden: the page needs only the panel that showAbout opens over the editor.
    editor.addChildComponent (badge);
    badge.showAbout (&editor, VersionBadge::Page::main);
    gallery::pump (100);

    juce::Image image (juce::Image::ARGB, editorWidth * 2, editorHeight * 2, true);
    {
        juce::Graphics g (image);
        // With this scale everything below is drawn in editor coordinates, while the image holds
        // twice as many pixels.
        g.addTransform (juce::AffineTransform::scale (2.0f));
        g.fillAll (juce::Colour (0xff121216));
        g.setColour (juce::Colour (0xff24242c));

        // Six plain blocks stand behind the panel, at x = 40, 220 and so on up to 940. The last
        // ends at 1090, inside the width of 1100.
        for (int x = 40; x < editorWidth; x += 180)
            g.fillRoundedRectangle (juce::Rectangle<float> ((float)x, 90.0f, 150.0f, 560.0f), 6.0f);

        // Painted into the same graphics after the blocks. A plain Component draws no background,
        // so they stay visible wherever its children leave them uncovered.
        editor.paintEntireComponent (g, false);
    }
    editor.setLookAndFeel (nullptr);
    return image;
}
