// The effects toggle of the header toolbar.
#pragma once

#include "editor/ui/TextToggle.h"

namespace kestrune::ui
{
class FxButton : public TextToggle
{
public:
    using TextToggle::TextToggle;
};
} // namespace kestrune::ui
