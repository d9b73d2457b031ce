// The brand record the product gives the header chrome and the version badge.
#pragma once

#include <juce_core/juce_core.h>

#include <string_view>

namespace marrowind::appkit::chrome
{
struct BrandInfo
{
    std::string_view maker;
    std::string_view product;
    std::string_view slug;
    std::string_view url;
    std::string_view productId;
    std::string_view linkSlug;
    std::string_view extraText;
    juce::uint32 brandColour = 0xff7c4dff;
};
} // namespace marrowind::appkit::chrome
