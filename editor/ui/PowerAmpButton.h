// The power-amp toggle of the header toolbar.
#pragma once

#include "editor/ui/TextToggle.h"

namespace kestrune::ui
{
class PowerAmpButton : public TextToggle
{
public:
    using TextToggle::TextToggle;
};
} // namespace kestrune::ui
