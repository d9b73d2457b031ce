// The delay's note-value list, whose pop-up shows each note's length in milliseconds at the current tempo.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class NoteBox : public juce::ComboBox
{
public:
    NoteBox() = default;

    // The pop-up entry of an item: its text, " · ", the note's length at the tempo in whole ms, " ms".
    static juce::String entryText (const juce::String& itemText, int itemId, double bpm);

    // The menu that showPopup shows, at the tempo of the tempo function (120 BPM without one).
    juce::PopupMenu buildMenu() const;

    void showPopup() override;

    std::function<double()> tempo;
};
