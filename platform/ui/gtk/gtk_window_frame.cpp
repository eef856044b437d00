// The frame of the GTK backend's top-level windows: where each one is put
// when it is created (placement.h) and which buttons its title bar offers.
#include <algorithm>
#include <unordered_map>

#include "platform/ui/gtk/gtk_internal.h"
#include "platform/ui/gtk/placement.h"

namespace velnor::ui::gtk {
namespace {

// Every placed top-level window (program windows, boxes) with the corner it
// was given; GUI thread only. A window leaves it when it is destroyed.
std::unordered_map<GtkWindow*, POINT> g_placed;

void onPlacedDestroyed(GtkWidget* widget, gpointer) {
  g_placed.erase(GTK_WINDOW(widget));
}

// Where a window stands now: its frame once it is on the screen (a window
// manager may have moved it), else the corner it was given.
std::optional<RECT> frameOf(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk == nullptr || !gtk_widget_get_mapped(GTK_WIDGET(window))) {
    return std::nullopt;
  }
  GdkRectangle frame;
  gdk_window_get_frame_extents(gdk, &frame);
  return RECT{frame.x, frame.y, frame.x + frame.width, frame.y + frame.height};
}

RECT screenArea() {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) {
    monitor = gdk_display_get_monitor(display, 0);
  }
  if (monitor == nullptr) {
    return RECT{0, 0, 1024, 768};
  }
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  return RECT{area.x, area.y, area.x + area.width, area.y + area.height};
}

}  // namespace

void placeWindow(GtkWindow* window, HWND owner, bool centred, POINT offset, LONG cascade_px) {
  PlaceRequest request;
  request.screen = screenArea();
  request.centred = centred;
  request.offset = offset;
  request.cascade_px = std::max<LONG>(cascade_px, 8);
  GtkRequisition natural;
  gtk_widget_get_preferred_size(GTK_WIDGET(window), nullptr, &natural);
  request.size = Extent{natural.width, natural.height};
  if (DrawnWindow* drawn = owner != nullptr ? drawnWindow(owner) : nullptr) {
    request.owner_frame = frameOf(GTK_WINDOW(drawn->window));
    GdkWindow* gdk = gtk_widget_get_window(drawn->window);
    int ox = 0, oy = 0, x = 0, y = 0;
    if (request.owner_frame && gdk != nullptr) {
      gdk_window_get_origin(gdk, &ox, &oy);
      gtk_widget_translate_coordinates(drawn->fixed, drawn->window, 0, 0, &x, &y);
      request.owner_client = POINT{ox + x, oy + y};
    }
  }
  for (const auto& [other, corner] : g_placed) {
    if (other != window && gtk_widget_get_visible(GTK_WIDGET(other))) {
      const std::optional<RECT> frame = frameOf(other);
      request.taken.push_back(frame ? POINT{frame->left, frame->top} : corner);
    }
  }
  const POINT at = placeTopLevel(request);
  if (g_placed.count(window) == 0) {
    g_signal_connect(window, "destroy", G_CALLBACK(onPlacedDestroyed), nullptr);
  }
  g_placed[window] = at;
  gtk_window_move(window, at.x, at.y);
}

namespace {

// The frame around a window on the screen; none before it is mapped or
// without a window manager.
FrameBorders bordersOf(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  const std::optional<RECT> frame = frameOf(window);
  if (gdk == nullptr || !frame) {
    return {};
  }
  int x = 0, y = 0;
  gdk_window_get_origin(gdk, &x, &y);
  const LONG right = x + gdk_window_get_width(gdk), bottom = y + gdk_window_get_height(gdk);
  return FrameBorders{std::max<LONG>(0, x - frame->left), std::max<LONG>(0, y - frame->top),
                      std::max<LONG>(0, frame->right - right),
                      std::max<LONG>(0, frame->bottom - bottom)};
}

}  // namespace

void placeChooser(GtkWindow* window, HWND owner) {
  constexpr int kMostOfTheArea = 90;
  // The chooser takes the size it keeps in its settings as it is realized;
  // it is fitted before it first maps, so it never shows larger.
  gtk_widget_realize(GTK_WIDGET(window));
  DrawnWindow* drawn = owner != nullptr ? drawnWindow(owner) : nullptr;
  // Its frame as the window manager announces it, else as wide as its
  // owner's: the same window manager draws both.
  const FrameBorders frame = announcedFrame(window).value_or(
      drawn != nullptr ? bordersOf(GTK_WINDOW(drawn->window)) : FrameBorders{});
  const LONG frame_x = frame.left + frame.right, frame_y = frame.top + frame.bottom;
  const RECT area = screenArea();
  const Extent most = fitToArea(Extent{1 << 20, 1 << 20}, area, kMostOfTheArea);
  // The hint caps whatever size the chooser asks for later, with a window
  // manager or without.
  GdkGeometry limits{};
  limits.max_width = static_cast<gint>(std::max<LONG>(1, most.cx - frame_x));
  limits.max_height = static_cast<gint>(std::max<LONG>(1, most.cy - frame_y));
  gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MAX_SIZE);
  gint width = 0, height = 0;
  gtk_window_get_default_size(window, &width, &height);
  if (width > limits.max_width || height > limits.max_height) {
    gtk_window_set_default_size(window, std::min(width, limits.max_width),
                                std::min(height, limits.max_height));
  }
  // It may still set a size of its own as it maps, up to the cap: the
  // frame's corner (what a window manager places) is chosen so that the
  // largest one lies on the screen.
  PlaceRequest request;
  request.screen = area;
  request.centred = true;
  request.size = Extent{limits.max_width + frame_x, limits.max_height + frame_y};
  if (drawn != nullptr) {
    request.owner_frame = frameOf(GTK_WINDOW(drawn->window));
  }
  const POINT at = placeTopLevel(request);
  gtk_window_move(window, static_cast<gint>(at.x), static_cast<gint>(at.y));
}

namespace {

void applyFrameButtons(GtkWidget* widget, gpointer data) {
  const auto style = static_cast<DWORD>(GPOINTER_TO_UINT(data));
  GdkWindow* gdk = gtk_widget_get_window(widget);
  if (gdk == nullptr) {
    return;
  }
  unsigned functions = GDK_FUNC_MOVE | GDK_FUNC_CLOSE;
  unsigned decorations = GDK_DECOR_BORDER | GDK_DECOR_TITLE | GDK_DECOR_MENU;
  if (style & WS_MINIMIZEBOX) {
    functions |= GDK_FUNC_MINIMIZE;
    decorations |= GDK_DECOR_MINIMIZE;
  }
  if (style & WS_MAXIMIZEBOX) {
    functions |= GDK_FUNC_MAXIMIZE;
    decorations |= GDK_DECOR_MAXIMIZE;
  }
  if (style & WS_THICKFRAME) {
    functions |= GDK_FUNC_RESIZE;
    decorations |= GDK_DECOR_RESIZEH;
  }
  gdk_window_set_functions(gdk, static_cast<GdkWMFunction>(functions));
  gdk_window_set_decorations(gdk, static_cast<GdkWMDecoration>(decorations));
}

}  // namespace

void setFrameButtons(GtkWindow* window, DWORD style) {
  // A window without a sizing border, a minimise or a maximise box is a
  // dialog to the window manager, which then offers neither button.
  if ((style & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) == 0) {
    gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_DIALOG);
  }
  g_signal_connect(window, "realize", G_CALLBACK(applyFrameButtons), GUINT_TO_POINTER(style));
}

}  // namespace velnor::ui::gtk
