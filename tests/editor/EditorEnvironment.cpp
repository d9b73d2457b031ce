// X errors do not end the editor's test program: it is no JUCE application, so JUCE leaves Xlib's handler in place.
#include <gtest/gtest.h>

// After the test framework, whose names Xlib's macros would clash with.
#include <X11/Xlib.h>

namespace
{
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}

class XErrorsIgnored : public ::testing::Environment
{
public:
    void SetUp() override { XSetErrorHandler (ignoreXError); }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment (new XErrorsIgnored);
} // namespace
