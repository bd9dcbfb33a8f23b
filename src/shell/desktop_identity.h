#pragma once

namespace lexivo::shell {

// Ties the windows to the installed desktop entry: the WM class (X11) and app id (Wayland) become the
// application identifier, which the entry names as StartupWMClass, so docks group the window under
// it; and the icon is the theme's icon of that name, or the copy compiled into the program when the
// theme lacks it (a build run from its folder, or a prefix the theme does not search).
// Call it before the first window is realized.
void adoptDesktopIdentity();

}  // namespace lexivo::shell
