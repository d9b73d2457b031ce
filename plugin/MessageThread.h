// A lock-free test for the message thread, safe to call from the audio thread.
#pragma once

namespace kestrune
{
// JUCE's MessageManager::isThisTheMessageThread (and existsAndIsCurrentThread) take a mutex.
bool isMessageThread() noexcept;
} // namespace kestrune
