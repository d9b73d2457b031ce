// The kit's header bar: strip, brand tab, compare cell, preset cell and four product slots at the right.
#pragma once

#include "appkit/chrome/BrandBlister.h"
#include "appkit/chrome/BrandInfo.h"
#include "appkit/chrome/BrandMark.h"
#include "appkit/chrome/ChromeTheme.h"
#include "appkit/chrome/ChromeUnderline.h"
#include "appkit/chrome/CompareCell.h"
#include "appkit/chrome/HeaderGeometry.h"
#include "appkit/chrome/MenuLook.h"
#include "appkit/chrome/PresetSlotCell.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace marrowind::appkit::chrome
{
class ProductHeader : public juce::Component, private juce::ComponentListener
{
public:
    static constexpr int numSlots = 4;
    static constexpr int registerCount = 4;

    ProductHeader (const BrandInfo& brand, BrandMark::Painter painter, ChromeTheme theme, HeaderGeometry geometry);
    ~ProductHeader() override;

    // Slot components are not owned; a null component empties the slot.
    void setSlot (int index, juce::Component* component, int width);
    juce::Component* getSlot (int index) const { return slots[(size_t)index].component; }

    CompareCell& getCompareCell() noexcept { return *compareCell; }
    PresetSlotCell& getPresetCell() noexcept { return *presetCell; }
    BrandMark& getBrandMark() noexcept { return *brandMark; }
    BrandBlister& getBrandTab() noexcept { return *brandTab; }
    MenuLook& getMenuLook() noexcept { return *menuLook; }
    const ChromeTheme& getTheme() const noexcept { return theme; }
    const HeaderGeometry& getGeometry() const noexcept { return geometry; }

    // The brand tab's width: both shoulders, a margin and the brand mark's ideal width.
    int brandWidth() const;

    bool hitTest (int x, int y) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    struct Slot
    {
        juce::Component* component = nullptr;
        int width = 0;
    };

    void componentVisibilityChanged (juce::Component&) override;
    void componentBeingDeleted (juce::Component&) override;

    ChromeTheme theme;
    HeaderGeometry geometry;
    std::unique_ptr<BrandMark> brandMark;
    std::unique_ptr<BrandBlister> brandTab;
    std::unique_ptr<CompareCell> compareCell;
    std::unique_ptr<PresetSlotCell> presetCell;
    std::unique_ptr<ChromeUnderline> underline;
    std::unique_ptr<MenuLook> menuLook;
    std::array<Slot, numSlots> slots;
};
} // namespace marrowind::appkit::chrome
