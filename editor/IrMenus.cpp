// Factory IR submenus and user folder titles of the slot strip's IR menu.
#include "editor/IrMenus.h"

namespace kestrune
{

namespace
{
// Splits folder paths into components to find short distinct titles, and turns the flat factory
// catalogue into nested submenus. The menu builder makes one forward pass with a single index, so
// entries of a maker or bank must stand next to each other to share a submenu.
juce::StringArray componentsOf (const juce::String& folder)
{
    juce::StringArray parts;
    parts.addTokens (folder, "/\\", {});
    parts.removeEmptyStrings (false);
    return parts;
}

juce::String tailOf (const juce::StringArray& parts, int n)
{
    // Clamped at 0, so "a/b" with n = 3 gives both components.
    const int start = std::max (0, parts.size() - n);
    return parts.joinIntoString ("/", start, parts.size() - start);
}
} // namespace

juce::String pathTail (const juce::String& folder, int n)
{
    return tailOf (componentsOf (folder), n);
}

juce::String folderMenuTitle (const juce::String& folder, const juce::StringArray& allFolders)
{
    const auto parts = componentsOf (folder);
    std::vector<juce::StringArray> others;
    for (const auto& f : allFolders)
        others.push_back (componentsOf (f));

    for (int n = 1; n <= parts.size(); ++n)
    {
        const auto tail = tailOf (parts, n);
        int sharing = 0;
        for (const auto& o : others)
            if (tailOf (o, n) == tail)
                ++sharing;
        // The folder counts itself when listed, so only two matches mean a clash: for x/Cabs and
        // y/Cabs, "Cabs" counts 2 and "y/Cabs" 1.
        if (sharing < 2)
            return tail;
    }
    // Reached for a folder listed twice or a path without components.
    return folder;
}

void addFactoryIrMenus (juce::PopupMenu& menu, const std::vector<FactoryIr>& catalogue, int tickedIndex)
{
    const int count = (int)catalogue.size();
    int i = 0;
    while (i < count)
    {
        const auto& maker = catalogue[(size_t)i].label;
        juce::PopupMenu makerMenu;
        bool makerTicked = false;
        // Only the innermost loop advances i, and its first entry matches itself, so the outer
        // loops move on.
        while (i < count && catalogue[(size_t)i].label == maker)
        {
            const auto& bank = catalogue[(size_t)i].bank;
            juce::PopupMenu bankMenu;
            bool bankTicked = false;
            while (i < count && catalogue[(size_t)i].label == maker && catalogue[(size_t)i].bank == bank)
            {
                const bool ticked = i == tickedIndex;
                // Ids start at 1 because PopupMenu returns 0 when dismissed.
                bankMenu.addItem (i + 1, catalogue[(size_t)i].fileName, true, ticked);
                bankTicked = bankTicked || ticked;
                ++i;
            }
            makerMenu.addSubMenu (bank, bankMenu, true, nullptr, bankTicked);
            makerTicked = makerTicked || bankTicked;
        }
        menu.addSubMenu (maker, makerMenu, true, nullptr, makerTicked);
    }
}

} // namespace kestrune
