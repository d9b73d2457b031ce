// Moving a file to the desktop Trash with an entry file managers can restore it from.
#pragma once

#include <juce_core/juce_core.h>

namespace kestrune
{

// $XDG_DATA_HOME/Trash, or ~/.local/share/Trash when that variable is unset or not an absolute path.
juce::File homeTrashFolder();

// The text of a .trashinfo entry: the path as a URL-escaped path, and the deletion time as local time.
juce::String trashInfoText (const juce::String& path, juce::Time deletedAt);

// Moves a regular file into the Trash under a name free there, with its .trashinfo entry, creating the Trash's
// folders as needed: into the home Trash when the file is on its file system, else into the Trash of the file's
// own mount ($topdir/.Trash/$uid, else $topdir/.Trash-$uid), else as a copy into the home Trash that is complete
// on disk before the file is removed. False, with the file where it was, when none of them worked.
bool moveFileToTrash (const juce::File& file);

} // namespace kestrune
