// The chrome's built-in assets, generated into the build tree by tools/make_chrome_assets.py.
#pragma once

#include <cstddef>

namespace marrowind::appkit::chrome::assets
{
// The logo: SVG text, not NUL-terminated.
extern const unsigned char logoSvg[];
extern const std::size_t logoSvgSize;

// TrueType fonts as Base64 text in NUL-terminated chunks, in reading order, ended by a null pointer.
extern const char* const michromaChunks[];
extern const char* const scienceGothicChunks[];
} // namespace marrowind::appkit::chrome::assets
