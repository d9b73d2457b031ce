// Clipboard copies that are on the clipboard when the call returns.
#include "appkit/Clipboard.h"

namespace marrowind::appkit
{
bool copyTextToClipboard (const juce::String& text)
{
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        juce::SystemClipboard::copyTextToClipboard (text);

        if (juce::SystemClipboard::getTextFromClipboard() == text)
            return true;
    }

    return false;
}
} // namespace marrowind::appkit
