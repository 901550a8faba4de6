// The window manager check: on X, a second connection to the display reads
// the root window's announcement of a window manager.
#include "shell/windowmanager.h"

#include <QGuiApplication>
#include <QString>
#include <cstdlib>
#include <cstring>
#include <memory>

#if NELVA_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace {

#if NELVA_HAVE_XCB

template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

xcb_atom_t atomNamed(xcb_connection_t* connection, const char* name) {
  const ReplyPtr<xcb_intern_atom_reply_t> reply(
      xcb_intern_atom_reply(connection,
                            xcb_intern_atom(connection, 1, uint16_t(strlen(name)), name), nullptr),
      &std::free);
  return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The window the property of `window` names, or none.
xcb_window_t windowNamedBy(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property) {
  const ReplyPtr<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(
          connection, xcb_get_property(connection, 0, window, property, XCB_ATOM_WINDOW, 0, 1),
          nullptr),
      &std::free);
  if (!reply || reply->type != XCB_ATOM_WINDOW || reply->format != 32 ||
      xcb_get_property_value_length(reply.get()) != int(sizeof(xcb_window_t)))
    return XCB_WINDOW_NONE;
  return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
}

bool x11WindowManagerRuns() {
  int screenNumber = 0;
  xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
  const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> owned(connection,
                                                                           &xcb_disconnect);
  // A display that cannot be asked: the request to maximise is all there is.
  if (xcb_connection_has_error(connection)) return true;
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem <= 0) return true;
  const xcb_atom_t check = atomNamed(connection, "_NET_SUPPORTING_WM_CHECK");
  if (check == XCB_ATOM_NONE) return false;
  // A window manager that went away may leave the root's property: the
  // window it names must name itself.
  const xcb_window_t announced = windowNamedBy(connection, screens.data->root, check);
  return announced != XCB_WINDOW_NONE && windowNamedBy(connection, announced, check) == announced;
}

#endif

}  // namespace

bool windowSystemMaximises() {
  const QString platform = QGuiApplication::platformName();
  if (platform == QLatin1String("offscreen")) return false;
#if NELVA_HAVE_XCB
  if (platform == QLatin1String("xcb")) return x11WindowManagerRuns();
#endif
  return true;
}
