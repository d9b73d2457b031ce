// Opens links in the default browser.
#include "appkit/LinkLauncher.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace marrowind::appkit
{
// Tests a link's scheme, length and characters, and opens it in the default browser. openLink
// refuses whatever fails the test, then starts xdg-open on Linux and BSD or asks JUCE elsewhere.
bool isOpenableLink (std::string_view url) noexcept
{
    constexpr std::string_view scheme = "https://";
    constexpr std::string_view allowed = "#%&+,-./:=?@_~";

    if (url.size() <= scheme.size() || url.size() > 2048 || url.substr (0, scheme.size()) != scheme)
        return false;

    const char first = url[scheme.size()];

    if (first == '/' || first == '?' || first == '#' || first == '@' || first == ':')
        return false;

    for (const char c : url)
    {
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');

        // Spaces, quotes, backslashes and non-ASCII bytes fail here; they have to arrive
        // percent-encoded.
        if (! alnum && allowed.find (c) == std::string_view::npos)
            return false;
    }

    return true;
}

bool openLink (const juce::String& url)
{
    if (! isOpenableLink ({ url.toRawUTF8(), url.getNumBytesAsUTF8() }))
        return false;

#if JUCE_LINUX || JUCE_BSD
    // Launchers that have finished are dropped here, so no child is left unreaped for long.
    static std::vector<std::unique_ptr<juce::ChildProcess>> launchers;
    launchers.erase (
        std::remove_if (launchers.begin(), launchers.end(), [] (const auto& p) { return ! p->isRunning(); }),
        launchers.end());

    auto launcher = std::make_unique<juce::ChildProcess>();

    // True says that the launcher was started, not that a page was opened.
    if (! launcher->start (juce::StringArray{ "xdg-open", url }, 0))
        return false;

    launchers.push_back (std::move (launcher));
    return true;
#else
    return juce::URL (url).launchInDefaultBrowser();
#endif
}
} // namespace marrowind::appkit
