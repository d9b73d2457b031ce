// The two-IR toggle of the header toolbar.
#pragma once

#include "editor/ui/TextToggle.h"

namespace kestrune::ui
{
class SplitButton : public TextToggle
{
public:
    using TextToggle::TextToggle;
};
} // namespace kestrune::ui
