// A lock-free test for the message thread.
#include "plugin/MessageThread.h"

#include <juce_events/juce_events.h>

namespace kestrune
{
bool isMessageThread() noexcept
{
    // The message thread's id changes only when a host wrapper makes its thread the message thread, which
    // happens before the instance exists and so before any audio call.
    const auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->getCurrentMessageThread() == juce::Thread::getCurrentThreadId();
}
} // namespace kestrune
