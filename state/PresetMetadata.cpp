// Timestamps of the preset record.
#include "state/PresetMetadata.h"

#include <cstdlib>

namespace kestrune
{

juce::String presetTimestamp (juce::Time time)
{
    auto text = juce::String::formatted ("%04d-%02d-%02dT%02d:%02d:%02d.%03d", time.getYear(), time.getMonth() + 1,
                                         time.getDayOfMonth(), time.getHours(), time.getMinutes(), time.getSeconds(),
                                         time.getMilliseconds());
    const int offsetMinutes = time.getUTCOffsetSeconds() / 60;
    if (offsetMinutes == 0)
        return text + "Z";

    // The sign is written apart so that offsets below one hour west keep their minus.
    const int magnitude = std::abs (offsetMinutes);
    return text + (offsetMinutes < 0 ? "-" : "+") +
           juce::String::formatted ("%02d:%02d", magnitude / 60, magnitude % 60);
}

void stampPresetTimes (PresetMetadata& metadata, juce::Time now)
{
    const auto text = presetTimestamp (now);
    if (metadata.createdAt.isEmpty())
        metadata.createdAt = text;
    metadata.modifiedAt = text;
}

} // namespace kestrune
