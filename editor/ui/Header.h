// The product's header: the kit's header chrome with the product's colours, tooltips, callbacks and toolbar.
#pragma once

#include "appkit/PresetMenu.h"
#include "appkit/chrome/ProductHeader.h"
#include "editor/ui/ToolbarRun.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace kestrune::ui
{
class Header : public juce::Component
{
public:
    struct Callbacks
    {
        std::function<void (int)> onSnapshotSelect;
        std::function<void (int from, int to)> onSnapshotCopy;
        std::function<void()> onHistoryUndo;
        std::function<void()> onHistoryRedo;
        std::function<void (int)> onSnapshotMenu;
        std::function<void (juce::Component&)> onPresetMenu;
        std::function<void (const marrowind::appkit::presetmenu::Step&)> onPresetStep;
    };

    static marrowind::appkit::chrome::ChromeTheme headerTheme();
    static marrowind::appkit::chrome::HeaderGeometry headerGeometry();

    // The widest text the DSP-load badge shows, measured in its font.
    static int badgeWidth();

    Header();
    ~Header() override;

    // Any argument may be null. Puts the run into the header's slot 1.
    void setToolbar (juce::Component* badge, juce::Component* pow, juce::Component* fx, juce::Component* twoIrs,
                     juce::Component* bypass);

    marrowind::appkit::chrome::ProductHeader& getProductHeader() noexcept { return *productHeader; }
    ToolbarRun& getToolbarRun() noexcept { return toolbar; }

    void resized() override;
    bool hitTest (int x, int y) override;

    Callbacks callbacks;

private:
    ToolbarRun toolbar;
    std::unique_ptr<marrowind::appkit::chrome::ProductHeader> productHeader;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Header)
};
} // namespace kestrune::ui
