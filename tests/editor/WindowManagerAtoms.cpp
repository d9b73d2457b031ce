// Lets the strip tests show desktop windows under a bare X server.
#include "support/WindowManagerAtoms.h"

namespace
{
const testsupport::WindowManagerAtoms atoms;
}
