// Message manager and display set-up for every test of this program.
#include <gtest/gtest.h>

// Xlib's macros would clash with the test framework's names, so its headers come last.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
// A test program is no JUCE application, so JUCE leaves Xlib's handler in place, which ends the process on
// the first X error; like any host, the tests keep going.
int ignoreXError (::Display*, XErrorEvent*)
{
    return 0;
}

class EditorEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        juce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        if (juce::XWindowSystem::getInstance()->getDisplay() != nullptr)
            juce::X11Symbols::getInstance()->xSetErrorHandler (ignoreXError);
    }
    void TearDown() override { juce.reset(); }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> juce;
};

const auto* const environment = ::testing::AddGlobalTestEnvironment (new EditorEnvironment);
} // namespace
