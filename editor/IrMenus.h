// Pieces of the slot strip's IR menu: factory submenus by maker and bank, and short titles of user folders.
#pragma once

#include "plugin/BuiltInResources.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace kestrune
{

// The last n components of a folder path, split at "/" and "\" with empty ones dropped, joined by "/".
juce::String pathTail (const juce::String& folder, int n);

// The shortest tail of the folder that no other listed folder shares; the whole path when none is unique.
juce::String folderMenuTitle (const juce::String& folder, const juce::StringArray& allFolders);

// One submenu per run of a maker, inside it one per run of a bank; item ids are catalogue index + 1.
void addFactoryIrMenus (juce::PopupMenu& menu, const std::vector<FactoryIr>& catalogue, int tickedIndex);

} // namespace kestrune
