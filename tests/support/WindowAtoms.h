// Lets JUCE open windows on a bare X server (Xvfb without a window manager).
//
// JUCE looks up the window-manager atoms (WM_PROTOCOLS, _NET_WM_WINDOW_TYPE, ...) only if they already exist and
// then sets properties with the null atom, which the server refuses with a fatal error. A window manager would
// have made them; here a connection kept open for the life of the process makes them before JUCE connects.
#pragma once

namespace testsupport
{
// Call before JUCE opens its display; later calls do nothing.
void makeWindowManagerAtoms();
} // namespace testsupport
