// The note box's pop-up.
#include "editor/NoteBox.h"

#include "plugin/ParamValues.h"

// Builds the pop-up by hand so that each entry can show a length computed from the tempo at the
// moment of opening. showPopup passes the menu from buildMenu to an asynchronous display, and the
// choice comes back through the callback. Item ids start at 1, since 0 means no selection, and
// noteToMs takes the id less one.
juce::String NoteBox::entryText (const juce::String& itemText, int itemId, double bpm)
{
    const auto ms = kestrune::noteToMs (itemId - 1, bpm);
    return itemText + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 ")) + juce::String (juce::roundToInt (ms)) +
           " ms";
}

juce::PopupMenu NoteBox::buildMenu() const
{
    const auto bpm = tempo ? tempo() : 120.0;
    juce::PopupMenu menu;
    for (int i = 0; i < getNumItems(); ++i)
    {
        const auto id = getItemId (i);
        menu.addItem (id, entryText (getItemText (i), id, bpm), true, id == getSelectedId());
    }
    return menu;
}

void NoteBox::showPopup()
{
    juce::Label* label = nullptr;
    for (auto* child : getChildren())
        if (auto* l = dynamic_cast<juce::Label*> (child))
            label = l;

    auto options = label != nullptr ? getLookAndFeel().getOptionsForComboBoxPopupMenu (*this, *label)
                                    : juce::PopupMenu::Options().withTargetComponent (this);

    // The box may be deleted while the menu is open, so the callback holds a SafePointer.
    buildMenu().showMenuAsync (options,
                               [safe = juce::Component::SafePointer<NoteBox> (this)] (int chosen)
                               {
                                   if (safe == nullptr)
                                       return;
                                   // Clears the box's own open state, also after a dismissal,
                                   // which arrives as 0.
                                   safe->hidePopup();
                                   if (chosen != 0)
                                       safe->setSelectedId (chosen, juce::sendNotificationAsync);
                               });
}
