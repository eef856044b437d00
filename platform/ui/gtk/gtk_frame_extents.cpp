// The frame a window manager will draw around a window before it is first
// mapped, so that a window can be sized and placed with its frame on the
// screen from the start. X11 only: a Wayland compositor places the window
// itself.
#include <X11/Xatom.h>
#include <gdk/gdkx.h>

#include "platform/ui/gtk/gtk_internal.h"

namespace velnor::ui::gtk {

std::optional<FrameBorders> announcedFrame(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  GdkDisplay* display = gdk != nullptr ? gdk_window_get_display(gdk) : nullptr;
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display) ||
      !gdk_x11_screen_supports_net_wm_hint(
          gdk_window_get_screen(gdk),
          gdk_atom_intern_static_string("_NET_REQUEST_FRAME_EXTENTS"))) {
    return std::nullopt;  // no window manager, or one that does not say
  }
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  const ::Window self = GDK_WINDOW_XID(gdk);
  const Atom extents = gdk_x11_get_xatom_by_name_for_display(display, "_NET_FRAME_EXTENTS");
  XEvent request{};
  request.xclient.type = ClientMessage;
  request.xclient.window = self;
  request.xclient.message_type =
      gdk_x11_get_xatom_by_name_for_display(display, "_NET_REQUEST_FRAME_EXTENTS");
  request.xclient.format = 32;
  gdk_x11_display_error_trap_push(display);
  XSendEvent(x, DefaultRootWindow(x), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &request);
  // The answer is a property of the window; a window manager sets it at
  // once, and one that has not within half a second is not waited for.
  std::optional<FrameBorders> frame;
  const gint64 deadline = g_get_monotonic_time() + G_USEC_PER_SEC / 2;
  while (!frame && g_get_monotonic_time() < deadline) {
    XSync(x, False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x, self, extents, 0, 4, False, XA_CARDINAL, &type, &format, &count,
                           &after, &data) == Success &&
        data != nullptr && format == 32 && count == 4) {
      const auto* v = reinterpret_cast<const long*>(data);
      // The property reads left, right, top, bottom.
      frame = FrameBorders{static_cast<LONG>(v[0]), static_cast<LONG>(v[2]),
                           static_cast<LONG>(v[1]), static_cast<LONG>(v[3])};
    }
    if (data != nullptr) {
      XFree(data);
    }
    if (!frame) {
      g_usleep(2000);
    }
  }
  gdk_x11_display_error_trap_pop_ignored(display);
  return frame;
}

}  // namespace velnor::ui::gtk
