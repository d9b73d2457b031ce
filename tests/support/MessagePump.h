// Runs the message loop on the test thread until a condition holds or a time limit passes.
#pragma once

#include <juce_events/juce_events.h>

namespace juce
{
// JUCE's own step of the message loop; runDispatchLoopUntil is compiled out without modal loops.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace testsupport
{
template <typename Predicate> void pumpUntil (Predicate done, int maxMs)
{
    const auto end = juce::Time::currentTimeMillis() + maxMs;

    while (! done() && juce::Time::currentTimeMillis() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}
} // namespace testsupport
