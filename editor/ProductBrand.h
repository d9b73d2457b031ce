// The product's brand record, shown by the header chrome and the About panel.
#pragma once

#include "appkit/chrome/BrandInfo.h"

namespace kestrune
{
inline constexpr marrowind::appkit::chrome::BrandInfo brandInfo{
    "Brambleworth",           "Tonvessel", "tonvessel", "https://brambleworth.com/marrowind/tonvessel",
    "brambleworth-tonvessel", "tonvessel", "",          0xff7c4dff,
};
} // namespace kestrune
