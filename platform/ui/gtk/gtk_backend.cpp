// The GTK backend's core: the observer that mirrors the model on the GUI
// thread, the loop that the GUI thread's waits run, and the top-level
// windows (title, owner, menu bar, close, activation, keys).
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

#include "platform/ui/gtk/gtk_internal.h"

namespace velnor::ui::gtk {

bool g_mirroring = false;

namespace {

UINT virtualKeyOf(guint keyval) {
  if (keyval >= GDK_KEY_a && keyval <= GDK_KEY_z) {
    return static_cast<UINT>('A' + (keyval - GDK_KEY_a));
  }
  if (keyval >= GDK_KEY_A && keyval <= GDK_KEY_Z) {
    return static_cast<UINT>('A' + (keyval - GDK_KEY_A));
  }
  if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) {
    return static_cast<UINT>('0' + (keyval - GDK_KEY_0));
  }
  if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F12) {
    return static_cast<UINT>(VK_F1 + (keyval - GDK_KEY_F1));
  }
  switch (keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
      return VK_RETURN;
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab:
      return VK_TAB;
    case GDK_KEY_Escape:
      return VK_ESCAPE;
    case GDK_KEY_BackSpace:
      return VK_BACK;
    case GDK_KEY_space:
      return VK_SPACE;
    case GDK_KEY_Delete:
      return VK_DELETE;
    default:
      return 0;
  }
}

// The GUI thread's waits watch the queue's wake fd and their deadline
// through one source that lives as long as the thread: attaching and
// destroying a source on every wait costs more than the wait itself under a
// flood of messages. Between waits the source polls for nothing, so GTK's
// own loops do not spin on a wake that only a wait consumes. Its poll
// record is changed in place (the loop reads it on every iteration), which,
// unlike GLib's setters, does not wake the loop once more.
struct WaitState {
  bool active = false;
  bool woke = false;
  bool timed_out = false;
  gint64 deadline = -1;  // monotonic microseconds; -1: none
};

struct WakeSource {
  GSource base;  // first: GLib allocates the struct behind it
  GPollFD poll;
  WaitState wait;
};

bool deadlinePassed(GSource* source, const WaitState& wait) {
  return wait.deadline >= 0 && g_source_get_time(source) >= wait.deadline;
}

gboolean prepareWake(GSource* source, gint* timeout) {
  const WaitState& wait = reinterpret_cast<WakeSource*>(source)->wait;
  *timeout = -1;
  if (!wait.active || wait.deadline < 0) {
    return FALSE;
  }
  const gint64 left = wait.deadline - g_source_get_time(source);
  if (left <= 0) {
    return TRUE;
  }
  *timeout = static_cast<gint>(std::min<gint64>((left + 999) / 1000, G_MAXINT));
  return FALSE;
}

gboolean checkWake(GSource* source) {
  auto* wake = reinterpret_cast<WakeSource*>(source);
  return wake->wait.active &&
         ((wake->poll.revents & G_IO_IN) != 0 || deadlinePassed(source, wake->wait));
}

gboolean dispatchWake(GSource* source, GSourceFunc, gpointer) {
  auto* wake = reinterpret_cast<WakeSource*>(source);
  if ((wake->poll.revents & G_IO_IN) != 0) {
    wake->wait.woke = true;
  } else if (deadlinePassed(source, wake->wait)) {
    wake->wait.timed_out = true;
  }
  return G_SOURCE_CONTINUE;
}

GSourceFuncs g_wake_funcs = {prepareWake, checkWake, dispatchWake, nullptr, nullptr, nullptr};

struct ThreadWake {
  WakeSource* source = nullptr;
  ~ThreadWake() { drop(); }
  void drop() {
    if (source != nullptr) {
      g_source_destroy(&source->base);
      g_source_unref(&source->base);
      source = nullptr;
    }
  }
};
thread_local ThreadWake t_wake;

WakeSource* threadWakeSource(int fd) {
  if (t_wake.source != nullptr && t_wake.source->poll.fd != fd) {
    t_wake.drop();
  }
  if (t_wake.source == nullptr) {
    GSource* source = g_source_new(&g_wake_funcs, sizeof(WakeSource));
    auto* wake = reinterpret_cast<WakeSource*>(source);
    wake->poll.fd = fd;
    wake->poll.events = 0;
    wake->poll.revents = 0;
    wake->wait = WaitState{};
    g_source_add_poll(source, &wake->poll);
    g_source_attach(source, nullptr);
    t_wake.source = wake;
  }
  return t_wake.source;
}

class Backend;

// Set on the thread that draws, and only there. A thread-local rather than
// a thread id: the id of an ended thread is given to later threads.
struct GuiThreadMark {
  Backend* backend = nullptr;
  ~GuiThreadMark();  // the drawing thread ends
};
thread_local GuiThreadMark t_gui_mark;

bool onGuiThread() {
  return t_gui_mark.backend != nullptr;
}

void destroyDrawnWindow(HWND hwnd);

class Backend final : public UiObserver, public view::GuiLoop {
 public:
  void onUiEvent(const UiEvent& event) override {
    {
      std::lock_guard lock(mutex_);
      pending_.push_back(event);
    }
    if (onGuiThread()) {
      drain();
      return;
    }
    if (event.change == UiChange::WindowCreated && claimIfFree()) {
      drain();
      return;
    }
    scheduleDrain();
  }

  // The drawing thread ends: its windows go from the screen (the model
  // forgets them without telling), and the next thread that creates a
  // window draws.
  void release() {
    std::vector<HWND> drawn;
    for (const auto& [hwnd, window] : windows) {
      drawn.push_back(hwnd);
    }
    for (HWND hwnd : drawn) {
      destroyDrawnWindow(hwnd);
    }
    std::lock_guard lock(mutex_);
    claimed_ = false;
  }

  void waitWake(int wake_fd, DWORD ms) override { runUntilWake(wake_fd, ms); }

  // The handles are waited for on a helper thread, which writes the wake
  // fd when one is signalled; the loop meanwhile runs here.
  DWORD waitHandles(int wake_fd, DWORD count, const HANDLE* handles, DWORD ms) override {
    if (count == 0) {
      return runUntilWake(wake_fd, ms) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    }
    HANDLE cancel = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::vector<HANDLE> all(handles, handles + count);
    all.push_back(cancel);
    std::atomic<DWORD> result{WAIT_TIMEOUT};
    std::atomic<bool> finished{false};
    const int fd = wake_fd;
    std::thread waiter([&] {
      result = WaitForMultipleObjects(static_cast<DWORD>(all.size()), all.data(), FALSE, INFINITE);
      finished = true;
      const std::uint64_t one = 1;
      [[maybe_unused]] ssize_t n = write(fd, &one, sizeof one);
    });
    const bool woke = runUntilWake(fd, ms);
    SetEvent(cancel);
    waiter.join();
    CloseHandle(cancel);
    const DWORD r = result.load();
    if (r < WAIT_OBJECT_0 + count) {
      return r;  // a handle, even when the wake or the time came at once
    }
    return woke ? WAIT_OBJECT_0 + count : WAIT_TIMEOUT;
  }

  void pumpPending() override {
    for (int i = 0; i < 64 && g_main_context_pending(nullptr); ++i) {
      g_main_context_iteration(nullptr, FALSE);
    }
  }

  std::unordered_map<HWND, std::unique_ptr<DrawnControl>> controls;
  std::unordered_map<HWND, std::unique_ptr<DrawnWindow>> windows;

  std::mutex rect_mutex;
  std::unordered_map<HWND, RECT> screen_rects;  // guarded by rect_mutex

 private:
  // Runs GTK's loop until the fd is readable (true) or the time is up
  // (false). A wait inside a wait (a handler that waits again) keeps the
  // outer wait's deadline, and its wake counts for the outer wait too.
  static bool runUntilWake(int fd, DWORD ms) {
    WakeSource* wake = threadWakeSource(fd);
    const WaitState outer = wake->wait;
    wake->wait = WaitState{};
    wake->wait.active = true;
    wake->wait.deadline = ms == INFINITE ? -1 : g_get_monotonic_time() + gint64{ms} * 1000;
    wake->poll.events = G_IO_IN;
    while (!wake->wait.woke && !wake->wait.timed_out) {
      g_main_context_iteration(nullptr, TRUE);
    }
    const bool woke = wake->wait.woke;
    wake->wait = outer;
    wake->wait.woke = outer.woke || (outer.active && woke);
    wake->poll.events = outer.active ? G_IO_IN : 0;
    return woke;
  }

  // The first thread that creates a window draws; after it has ended, the
  // next one does. True when this thread now draws.
  bool claimIfFree() {
    std::lock_guard lock(mutex_);
    if (claimed_) {
      return false;
    }
    claimed_ = true;
    view::setGuiLoop(this);
    t_gui_mark.backend = this;
    return true;
  }

  void scheduleDrain() {
    std::lock_guard lock(mutex_);
    if (drain_scheduled_) {
      return;
    }
    drain_scheduled_ = true;
    g_idle_add_full(G_PRIORITY_HIGH, onDrain, this, nullptr);
  }
  static gboolean onDrain(gpointer self) {
    auto* backend = static_cast<Backend*>(self);
    {
      std::lock_guard lock(backend->mutex_);
      backend->drain_scheduled_ = false;
    }
    if (onGuiThread()) {
      backend->drain();
    }
    return G_SOURCE_REMOVE;
  }

  void drain() {
    if (draining_) {
      return;  // the outer drain takes the new events too
    }
    draining_ = true;
    for (;;) {
      UiEvent event;
      {
        std::lock_guard lock(mutex_);
        if (pending_.empty()) {
          break;
        }
        event = std::move(pending_.front());
        pending_.pop_front();
      }
      apply(event);
    }
    draining_ = false;
  }

  void apply(const UiEvent& event);

  std::mutex mutex_;
  std::deque<UiEvent> pending_;   // guarded by mutex_
  bool drain_scheduled_ = false;  // guarded by mutex_
  bool claimed_ = false;          // guarded by mutex_
  bool draining_ = false;         // GUI thread only
};

Backend* g_backend = nullptr;

GuiThreadMark::~GuiThreadMark() {
  if (backend != nullptr) {
    backend->release();
  }
}

gboolean onDelete(GtkWidget*, GdkEvent*, gpointer hwnd) {
  input::close(static_cast<HWND>(hwnd));
  return TRUE;  // the model decides whether the window goes
}

// Whether the X server has the keyboard focus in this window now. GTK reads
// focus changes late: the focus-in of a window that the program activated
// a moment ago may arrive after it has activated another one, and taken as
// a person's it would turn the program back, again and again.
bool holdsXFocus(GtkWidget* window) {
  GdkWindow* gdk = gtk_widget_get_window(window);
  GdkDisplay* display = gdk != nullptr ? gdk_window_get_display(gdk) : nullptr;
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) {
    return true;
  }
  Display* x = GDK_DISPLAY_XDISPLAY(display);
  const ::Window self = GDK_WINDOW_XID(gdk);
  ::Window focus = 0;
  int revert = 0;
  gdk_x11_display_error_trap_push(display);
  XGetInputFocus(x, &focus, &revert);
  // The focus follows the pointer: the event is the truth.
  bool holds = focus == PointerRoot;
  // GTK may give the focus to a child of its top-level window.
  for (int depth = 0; !holds && focus != None && depth < 8; ++depth) {
    if (focus == self) {
      holds = true;
      break;
    }
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(x, focus, &root, &parent, &children, &count) == 0) {
      break;
    }
    if (children != nullptr) {
      XFree(children);
    }
    focus = parent;
  }
  gdk_x11_display_error_trap_pop_ignored(display);
  return holds;
}

gboolean onFocusIn(GtkWidget* window, GdkEvent*, gpointer hwnd) {
  if (!g_mirroring && view::foregroundWindow() != static_cast<HWND>(hwnd) && holdsXFocus(window)) {
    input::activate(static_cast<HWND>(hwnd));
  }
  return FALSE;
}

gboolean onConfigure(GtkWidget*, GdkEvent*, gpointer hwnd) {
  if (DrawnWindow* w = drawnWindow(static_cast<HWND>(hwnd))) {
    updateScreenRect(static_cast<HWND>(hwnd), w->fixed);
  }
  for (auto& [handle, control] : g_backend->controls) {
    if (control->dialog == static_cast<HWND>(hwnd)) {
      updateScreenRect(handle, control->outer);
    }
  }
  return FALSE;
}

// Enter, Tab, Esc, function keys and keys with Ctrl or Alt go to the model
// as key messages, so the program's accelerators see them first; GTK's own
// handling of them (focus moves, default buttons, mnemonics) never runs.
// Editing keys in a text field stay with the field.
gboolean onKey(GtkWidget* window, GdkEventKey* key, gpointer hwnd) {
  const guint mods = key->state & (GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_MOD1_MASK);
  const UINT vk = virtualKeyOf(key->keyval);
  const bool special =
      vk == VK_RETURN || vk == VK_TAB || vk == VK_ESCAPE || (vk >= VK_F1 && vk <= VK_F1 + 11);
  const bool chord = (mods & (GDK_CONTROL_MASK | GDK_MOD1_MASK)) != 0;
  if (vk == 0 || (!special && !chord)) {
    return FALSE;
  }
  GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
  DrawnControl* control = nullptr;
  for (GtkWidget* w = focus; w != nullptr && control == nullptr; w = gtk_widget_get_parent(w)) {
    auto* h = static_cast<HWND>(g_object_get_data(G_OBJECT(w), "velnor-hwnd"));
    control = h != nullptr ? drawnControl(h) : nullptr;
  }
  const bool editing = control != nullptr && GTK_IS_ENTRY(focus) && (mods & GDK_MOD1_MASK) == 0 &&
                       (vk == 'A' || vk == 'C' || vk == 'V' || vk == 'X' || vk == 'Z');
  if (editing) {
    return FALSE;  // the field's own clipboard and undo keys
  }
  unsigned modifiers = 0;
  modifiers |= (mods & GDK_SHIFT_MASK) ? input::kShift : 0;
  modifiers |= (mods & GDK_CONTROL_MASK) ? input::kControl : 0;
  modifiers |= (mods & GDK_MOD1_MASK) ? input::kAlt : 0;
  input::pressKey(static_cast<HWND>(hwnd), control != nullptr ? control->id : 0, vk, modifiers);
  return TRUE;
}

void createWindow(HWND hwnd) {
  std::optional<view::ControlInfo> self = view::controlInfo(hwnd);
  if (!self) {
    return;
  }
  const std::optional<view::WindowLook> look = view::windowLook(hwnd);
  if (!look) {
    return;
  }
  const std::string& face = look->font_face;
  const int points = look->font_points > 0 ? look->font_points : 8;
  const HWND owner = look->owner;
  const HMENU menu = look->menu;
  const DWORD window_style = look->style;
  auto drawn = std::make_unique<DrawnWindow>();
  drawn->hwnd = hwnd;
  drawn->base = baseUnits(face, points);
  drawn->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* window = drawn->window;
  gtk_window_set_title(GTK_WINDOW(window), self->text.c_str());
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  GtkStyleContext* style = gtk_widget_get_style_context(window);
  gtk_style_context_add_class(style, "velnor");
  gtk_style_context_add_class(style, fontClass(face, points).c_str());
  if (GtkWindow* owner_window = gtkWindowOf(owner)) {
    // Owned windows stay in front of their owner.
    gtk_window_set_transient_for(GTK_WINDOW(window), owner_window);
  }
  setFrameButtons(GTK_WINDOW(window), window_style);
  if (std::optional<IconResource> icon = programIcon()) {
    if (GdkPixbuf* pixbuf = iconPixbuf(*icon, icon->width)) {
      gtk_window_set_icon(GTK_WINDOW(window), pixbuf);
      g_object_unref(pixbuf);
    }
  }
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  if (menu != nullptr) {
    buildMenuBar(*drawn, menu);
    gtk_box_pack_start(GTK_BOX(box), drawn->menubar, FALSE, FALSE, 0);
  }
  drawn->fixed = gtk_fixed_new();
  const LONG width = self->rect.right - self->rect.left;
  const LONG height = self->rect.bottom - self->rect.top;
  const RECT client = toPixels(RECT{0, 0, width, height}, drawn->base);
  gtk_widget_set_size_request(drawn->fixed, client.right, client.bottom);
  gtk_box_pack_start(GTK_BOX(box), drawn->fixed, TRUE, TRUE, 0);
  g_signal_connect(window, "delete-event", G_CALLBACK(onDelete), hwnd);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(onFocusIn), hwnd);
  watchFocus(GTK_WINDOW(window));
  g_signal_connect(window, "key-press-event", G_CALLBACK(onKey), hwnd);
  g_signal_connect_after(window, "configure-event", G_CALLBACK(onConfigure), hwnd);
  g_signal_connect_after(window, "map-event", G_CALLBACK(onConfigure), hwnd);
  DrawnWindow& ref = *drawn;
  g_backend->windows[hwnd] = std::move(drawn);
  for (const view::ControlInfo& info : view::controls(hwnd)) {
    createControl(ref, info);
  }
  gtk_widget_show_all(box);
  // Controls created hidden stay hidden.
  for (const view::ControlInfo& info : view::controls(hwnd)) {
    if (!info.visible) {
      if (DrawnControl* c = drawnControl(info.hwnd)) {
        gtk_widget_hide(c->outer);
      }
    }
  }
  const RECT offset =
      toPixels(RECT{self->rect.left, self->rect.top, self->rect.left, self->rect.top}, ref.base);
  placeWindow(GTK_WINDOW(window), owner, (window_style & DS_CENTER) != 0,
              POINT{offset.left, offset.top}, ref.base.y * 3 / 2);
  if (self->visible) {
    gtk_widget_show(window);
  }
}

void destroyDrawnWindow(HWND hwnd) {
  auto it = g_backend->windows.find(hwnd);
  if (it == g_backend->windows.end()) {
    return;
  }
  std::unique_ptr<DrawnWindow> drawn = std::move(it->second);
  g_backend->windows.erase(it);
  for (auto c = g_backend->controls.begin(); c != g_backend->controls.end();) {
    if (c->second->dialog == hwnd) {
      std::lock_guard lock(g_backend->rect_mutex);
      g_backend->screen_rects.erase(c->first);
      c = g_backend->controls.erase(c);
    } else {
      ++c;
    }
  }
  {
    std::lock_guard lock(g_backend->rect_mutex);
    g_backend->screen_rects.erase(hwnd);
  }
  Mirroring quiet;
  gtk_widget_destroy(drawn->window);
  for (GtkWidget* radio : drawn->none_radios) {
    g_object_unref(radio);
  }
}

void Backend::apply(const UiEvent& event) {
  Mirroring quiet;
  switch (event.change) {
    case UiChange::WindowCreated:
      createWindow(event.window);
      return;
    case UiChange::WindowDestroyed:
      destroyDrawnWindow(event.window);
      if (DrawnControl* c = drawnControl(event.window)) {
        gtk_widget_destroy(c->outer);
        controls.erase(event.window);
      }
      return;
    case UiChange::BoxOpened:
      showBox(event.record);
      return;
    case UiChange::BoxClosed:
      closeBox(event.record);
      return;
    case UiChange::FileDialogOpened:
      showFileDialog(event.record);
      return;
    case UiChange::FileDialogClosed:
      closeFileDialog(event.record);
      return;
    case UiChange::MenuItem:
      for (auto& [hwnd, window] : windows) {
        applyToMenu(*window, event);
      }
      return;
    case UiChange::MenuOpened:
      if (DrawnWindow* window = drawnWindow(event.window)) {
        openMenuPopup(*window, event);
      }
      return;
    default:
      break;
  }
  if (DrawnWindow* window = drawnWindow(event.window)) {
    switch (event.change) {
      case UiChange::WindowShown:
        if (event.value != 0) {
          gtk_widget_show(window->window);
        } else {
          gtk_widget_hide(window->window);
        }
        break;
      case UiChange::WindowActivated:
        gtk_window_present(GTK_WINDOW(window->window));
        break;
      case UiChange::Enabled:
        gtk_widget_set_sensitive(window->fixed, event.value != 0);
        if (window->menubar != nullptr) {
          gtk_widget_set_sensitive(window->menubar, event.value != 0);
        }
        break;
      case UiChange::Text:
        gtk_window_set_title(GTK_WINDOW(window->window), event.text.c_str());
        break;
      default:
        break;
    }
    return;
  }
  if (DrawnControl* control = drawnControl(event.window)) {
    applyToControl(*control, event);
  }
}

}  // namespace

bool backendStarted() {
  return g_backend != nullptr;
}

DrawnControl* drawnControl(HWND control) {
  auto it = g_backend->controls.find(control);
  return it == g_backend->controls.end() ? nullptr : it->second.get();
}

DrawnWindow* drawnWindow(HWND window) {
  auto it = g_backend->windows.find(window);
  return it == g_backend->windows.end() ? nullptr : it->second.get();
}

GtkWindow* gtkWindowOf(HWND window) {
  DrawnWindow* drawn = window != nullptr ? drawnWindow(window) : nullptr;
  return drawn != nullptr ? GTK_WINDOW(drawn->window) : nullptr;
}

void registerControl(std::unique_ptr<DrawnControl> control) {
  HWND hwnd = control->hwnd;
  g_object_set_data(G_OBJECT(control->outer), "velnor-hwnd", hwnd);
  if (control->inner != nullptr) {
    g_object_set_data(G_OBJECT(control->inner), "velnor-hwnd", hwnd);
  }
  g_backend->controls[hwnd] = std::move(control);
}

void updateScreenRect(HWND hwnd, GtkWidget* widget) {
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  GdkWindow* gdk = gtk_widget_get_window(top);
  if (gdk == nullptr || !gtk_widget_get_mapped(widget)) {
    return;
  }
  int ox = 0, oy = 0, x = 0, y = 0;
  gdk_window_get_origin(gdk, &ox, &oy);
  if (!gtk_widget_translate_coordinates(widget, top, 0, 0, &x, &y)) {
    return;
  }
  GtkAllocation a;
  gtk_widget_get_allocation(widget, &a);
  std::lock_guard lock(g_backend->rect_mutex);
  g_backend->screen_rects[hwnd] = RECT{ox + x, oy + y, ox + x + a.width, oy + y + a.height};
}

bool start(std::string* error) {
  if (!gtk_init_check(nullptr, nullptr)) {
    // Name every display GTK could have tried.
    std::string tried;
    for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY"}) {
      const char* value = std::getenv(name);
      if (value != nullptr && *value != '\0') {
        tried += std::string(tried.empty() ? "" : ", ") + name + "=" + value;
      }
    }
    *error = "cannot open the display" + (tried.empty() ? "" : " (" + tried + ")");
    return false;
  }
  // A field that gets the focus (from the program, or GTK's first focus in
  // a new window) keeps its text unselected: a selection would claim the
  // screen's PRIMARY selection, and the program moves the focus itself.
  g_object_set(gtk_settings_get_default(), "gtk-entry-select-on-focus", FALSE, nullptr);
  g_backend = new Backend();  // lives as long as the process: threads may still report
  setUiObserver(g_backend);
  return true;
}

std::optional<RECT> screenRectOf(HWND hwnd) {
  if (g_backend == nullptr) {
    return std::nullopt;
  }
  std::lock_guard lock(g_backend->rect_mutex);
  auto it = g_backend->screen_rects.find(hwnd);
  if (it == g_backend->screen_rects.end()) {
    return std::nullopt;
  }
  return it->second;
}

std::optional<Placement> placementOf(HWND control) {
  DrawnControl* c = g_backend != nullptr ? drawnControl(control) : nullptr;
  if (c == nullptr) {
    return std::nullopt;
  }
  Placement p;
  p.wanted = c->wanted;
  GtkAllocation a;
  gtk_widget_get_allocation(c->outer, &a);
  DrawnWindow* w = drawnWindow(c->dialog);
  int x = a.x, y = a.y;
  if (w != nullptr) {
    gtk_widget_translate_coordinates(c->outer, w->fixed, 0, 0, &x, &y);
  }
  p.allocated = RECT{x, y, x + a.width, y + a.height};
  p.mapped = gtk_widget_get_mapped(c->outer);
  return p;
}

std::optional<POINT> baseUnitsOf(HWND dialog) {
  DrawnWindow* w = g_backend != nullptr ? drawnWindow(dialog) : nullptr;
  if (w == nullptr) {
    return std::nullopt;
  }
  return w->base;
}

std::optional<UINT> shownCheck(HWND control) {
  DrawnControl* c = g_backend != nullptr ? drawnControl(control) : nullptr;
  if (c == nullptr || !GTK_IS_TOGGLE_BUTTON(c->inner)) {
    return std::nullopt;
  }
  GtkToggleButton* button = GTK_TOGGLE_BUTTON(c->inner);
  if (gtk_toggle_button_get_inconsistent(button)) {
    return BST_INDETERMINATE;
  }
  return gtk_toggle_button_get_active(button) ? BST_CHECKED : BST_UNCHECKED;
}

bool saveScreenshot(HWND dialog, const std::string& path) {
  DrawnWindow* w = g_backend != nullptr ? drawnWindow(dialog) : nullptr;
  if (w == nullptr || gtk_widget_get_window(w->window) == nullptr) {
    return false;
  }
  GdkWindow* gdk = gtk_widget_get_window(w->window);
  GdkPixbuf* shot =
      gdk_pixbuf_get_from_window(gdk, 0, 0, gdk_window_get_width(gdk), gdk_window_get_height(gdk));
  if (shot == nullptr) {
    return false;
  }
  const bool saved = gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr) != FALSE;
  g_object_unref(shot);
  return saved;
}

unsigned long nativeWindowOf(HWND dialog) {
  DrawnWindow* w = g_backend != nullptr ? drawnWindow(dialog) : nullptr;
  if (w == nullptr || gtk_widget_get_window(w->window) == nullptr) {
    return 0;
  }
  return GDK_WINDOW_XID(gtk_widget_get_window(w->window));
}

}  // namespace velnor::ui::gtk
