// Alert windows whose fonts follow the characters of their texts.
#include "appkit/chrome/FallbackAlert.h"

#include "appkit/chrome/FallbackFaces.h"

namespace marrowind::appkit::chrome
{
FallbackAlert::Look::Look (const juce::String& titleText, const juce::String& messageText)
{
    // JUCE derives the title font from the message font, so the plain message font is in place while it does.
    plainMessage = message = LookAndFeel_V4::getAlertWindowMessageFont();
    title = coveringFont (titleText, LookAndFeel_V4::getAlertWindowTitleFont());
    message = coveringFont (messageText, plainMessage);
}

FallbackAlert::FallbackAlert (const juce::String& title, const juce::String& message, juce::MessageBoxIconType icon,
                              juce::Component* associated)
    : juce::AlertWindow (title, message, icon, associated), look (title, message)
{
    // Lays the texts out again in their own fonts.
    setLookAndFeel (&look);
}

FallbackAlert::~FallbackAlert()
{
    setLookAndFeel (nullptr);
}

void FallbackAlert::addTextField (const juce::String& name, const juce::String& initialContents)
{
    addTextEditor (name, initialContents);
    auto* field = getTextEditor (name);

    if (field == nullptr)
        return;

    const auto follow = [field, plain = look.plainMessage]
    {
        const auto font = coveringFont (field->getText(), plain);
        if (font != field->getFont())
            field->applyFontToAllText (font);
    };
    follow();
    field->onTextChange = follow;
}
} // namespace marrowind::appkit::chrome
