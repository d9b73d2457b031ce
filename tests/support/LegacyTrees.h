// Trees, slots and binary XML in the form older versions saved them, shared by the legacy decode and restore tests.
#pragma once

#include "plugin/SoundCapture.h"
#include "state/SoundSet.h"
#include "state/SoundTrees.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <initializer_list>
#include <utility>

namespace testsupport
{

using Props = std::initializer_list<std::pair<const char*, juce::var>>;

inline juce::ValueTree tree (const char* type, Props props = {}, std::initializer_list<juce::ValueTree> children = {})
{
    juce::ValueTree t (type);
    for (const auto& [k, v] : props)
        t.setProperty (k, v, nullptr);
    for (auto c : children)
        t.appendChild (c, nullptr);
    return t;
}

inline SlotSource factoryIr (const juce::String& name, float trim = 1.0f)
{
    SlotSource s;
    s.status = SlotSource::ready;
    s.bundled = true;
    s.ref = s.name = name;
    s.trim = trim;
    return s;
}

inline SlotSource userIr (const juce::String& ref, const juce::String& path = {})
{
    SlotSource s;
    s.status = SlotSource::ready;
    s.ref = ref;
    s.name = "cab.wav";
    s.path = path;
    return s;
}

// A "Workspace" tree of a live sound, with one stored register when registerIndex is 0..3.
inline juce::ValueTree workspaceOf (const SoundCapture& live, int active = 0, int registerIndex = -1,
                                    const SoundCapture& stored = {})
{
    kestrune::SoundSet set;
    set.live = live;
    set.active = active;
    if (registerIndex >= 0)
        set.registers[(size_t)registerIndex] = stored;
    return kestrune::workspaceFromDocument (set);
}

// The framework's binary XML of a tree, as a processor's state or an older preset file holds it.
inline juce::MemoryBlock binaryOf (const juce::ValueTree& root)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*root.createXml(), block);
    return block;
}

} // namespace testsupport
