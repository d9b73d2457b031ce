// The host names the release check talks to; the one place they are set.
#pragma once

namespace marrowind::appkit::hosts
{
inline constexpr const char* makerSite = "brambleworth.com";
inline constexpr const char* releaseServiceApi = "api.github.com";
inline constexpr const char* releaseServiceWeb = "github.com";
} // namespace marrowind::appkit::hosts
