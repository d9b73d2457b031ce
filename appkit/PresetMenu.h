// The preset menu's plain model: steps, the model the preset cell shows and menu entry records.
#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace marrowind::appkit::presetmenu
{
struct Step
{
    enum Kind : int
    {
        None = 0,
        Default = 1,
        Factory = 2,
        User = 3
    };

    int kind = None;
    int index = -1; // factory or user list position; -1 for the default preset

    bool operator== (const Step&) const = default;
};

struct FactoryEntry
{
    int category = 0;
    juce::String name;
};

struct Model
{
    juce::StringArray categories;
    std::vector<FactoryEntry> factory;
    juce::StringArray user;
    int currentKind = Step::None;
    int currentIndex = -1; // position of the current preset in the factory or the user list
    juce::String currentName;
    bool modified = false;
    juce::String menuTitle;
    juce::String defaultLabel{ "Default" };
    juce::String detail;
};

struct Item
{
    enum Kind : int
    {
        Entry = 0,
        Submenu = 1,
        Separator = 2,
        SectionHeader = 3
    };

    Item() = default;
    Item (int itemId, juce::String itemLabel, bool isEnabled = true, bool isTicked = false)
        : label (std::move (itemLabel)), id (itemId), enabled (isEnabled), ticked (isTicked)
    {
    }

    int kind = Entry;
    juce::String label;
    int id = 0;
    bool enabled = true;
    bool ticked = false;
    std::vector<Item> children;
};

// The order the arrows walk: the default preset, the factory presets by category, then the user presets.
std::vector<Step> stepOrder (const Model& model);

// The step an arrow targets from the model's current preset; forward is the next arrow.
Step stepTarget (const Model& model, bool forward);

// A non-empty submenu whose children are all plain entries with ids 100 to 99999.
bool isPresetSubmenu (const Item& item);
} // namespace marrowind::appkit::presetmenu
