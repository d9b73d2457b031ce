// Loading the system's fallback faces for the chrome's texts.
#include "editor/FallbackFonts.h"

#include "appkit/chrome/FallbackFaces.h"
#include "plugin/RegularFile.h"

namespace kestrune
{
// Runs the whole reading loop inside the initialiser of a function-local static, so the first call
// does the work and later calls, from further editors too, find it done and return at once.
void loadFallbackFonts()
{
    static const bool loaded = []
    {
        for (const auto& file : marrowind::appkit::chrome::fallbackFontFiles())
        {
            const auto content = readRegularFile (file, marrowind::appkit::chrome::maxFallbackFontBytes);

            if (content.ok())
                marrowind::appkit::chrome::addFallbackFace (content.data.getData(), content.data.getSize());
        }
        return true;
    }();
    juce::ignoreUnused (loaded);
}
} // namespace kestrune
