// Whether the window system maximises the program's windows itself.
//
// Maximising is a window manager's work: on an X display without one the
// request is ignored and a window keeps the size it was given.  The
// program asks before it places its main window.  GUI thread.
#ifndef NELVA_SHELL_WINDOWMANAGER_H
#define NELVA_SHELL_WINDOWMANAGER_H

// True on an X display whose window manager announces itself (the
// _NET_SUPPORTING_WM_CHECK window of the root, naming itself) and on every
// platform whose compositor places the windows; false on an X display
// without a window manager and on the offscreen platform.
bool windowSystemMaximises();

#endif  // NELVA_SHELL_WINDOWMANAGER_H
