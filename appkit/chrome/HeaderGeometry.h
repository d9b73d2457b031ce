// The sizes of the header strip and its brand tab.
#pragma once

namespace marrowind::appkit::chrome
{
struct HeaderGeometry
{
    float stripHeight = 34.0f;
    float brandHeight = 50.0f;
    bool leftShoulder = false;
};
} // namespace marrowind::appkit::chrome
