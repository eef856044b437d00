// A window's menu under GTK: a menu bar built from the model's menu, with
// check marks, grey state and separators kept in step with the model; a
// choice goes to the model as a person's menu command.
#include "platform/ui/gtk/gtk_internal.h"

namespace velnor::ui::gtk {
namespace {

// "&File" becomes "_File"; a literal underscore is doubled.
std::string mnemonicText(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) {
      ++i;
      out += text[i] == '&' ? "&" : "_";
      if (text[i] != '&') {
        out += text[i] == '_' ? "__" : std::string(1, text[i]);
      }
    } else {
      out += text[i] == '_' ? "__" : std::string(1, text[i]);
    }
  }
  return out;
}

struct ItemData {
  HWND window;
  UINT command;
};

void onActivate(GtkMenuItem* item, gpointer data) {
  if (g_mirroring) {
    return;
  }
  auto* d = static_cast<ItemData*>(data);
  // The check mark is the model's: GTK's own toggle is taken back.
  if (std::optional<view::MenuItemInfo> info = view::menuItem(d->window, d->command)) {
    Mirroring quiet;
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), info->checked);
  }
  input::clickMenu(d->window, d->command);
}

void freeItemData(gpointer data, GClosure*) {
  delete static_cast<ItemData*>(data);
}

// Keys in a popup that the keyboard mode opened go to the model, which
// moves the selection; GTK's own menu keys never act.
gboolean onPopupKey(GtkWidget*, GdkEventKey* key, gpointer hwnd) {
  return forwardKey(static_cast<HWND>(hwnd), key, true);
}

// A person dismissed the popup (a click outside it): the mode ends too.
void onPopupDeactivate(GtkMenuShell*, gpointer hwnd) {
  if (!g_mirroring) {
    input::cancelMenu(static_cast<HWND>(hwnd));
  }
}

void fill(DrawnWindow& window, GtkWidget* shell, HMENU menu) {
  int position = 0;
  for (const view::MenuLine& e : view::menuLines(menu)) {
    GtkWidget* widget;
    if (e.separator) {
      widget = gtk_separator_menu_item_new();
    } else if (e.popup != nullptr) {
      widget = gtk_menu_item_new_with_mnemonic(mnemonicText(e.text).c_str());
      GtkWidget* sub = gtk_menu_new();
      g_signal_connect(sub, "key-press-event", G_CALLBACK(onPopupKey), window.hwnd);
      g_signal_connect(sub, "key-release-event", G_CALLBACK(onPopupKey), window.hwnd);
      g_signal_connect(sub, "deactivate", G_CALLBACK(onPopupDeactivate), window.hwnd);
      fill(window, sub, e.popup);
      gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), sub);
    } else {
      widget = gtk_check_menu_item_new_with_mnemonic(mnemonicText(e.text).c_str());
      gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), (e.state & MFS_CHECKED) != 0);
      g_signal_connect_data(widget, "activate", G_CALLBACK(onActivate),
                            new ItemData{window.hwnd, e.command}, freeItemData, GConnectFlags{});
    }
    gtk_widget_set_sensitive(widget, (e.state & MFS_GRAYED) == 0);
    gtk_menu_shell_append(GTK_MENU_SHELL(shell), widget);
    window.menu_items[{menu, position}] = widget;
    ++position;
  }
}

}  // namespace

void buildMenuBar(DrawnWindow& window, HMENU menu) {
  window.menubar = gtk_menu_bar_new();
  window.bar = menu;
  fill(window, window.menubar, menu);
}

void applyToMenu(DrawnWindow& window, const UiEvent& event) {
  auto it = window.menu_items.find({event.menu, event.index});
  if (it == window.menu_items.end()) {
    return;
  }
  GtkWidget* widget = it->second;
  gtk_widget_set_sensitive(widget, (event.value & MFS_GRAYED) == 0);
  if (GTK_IS_CHECK_MENU_ITEM(widget)) {
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), (event.value & MFS_CHECKED) != 0);
    gtk_menu_item_set_label(GTK_MENU_ITEM(widget), mnemonicText(event.text).c_str());
    gtk_menu_item_set_use_underline(GTK_MENU_ITEM(widget), TRUE);
  }
}

}  // namespace velnor::ui::gtk

namespace velnor::ui::gtk {

namespace {

GtkWidget* nthItem(GtkWidget* shell, int position) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
  auto* item = static_cast<GtkWidget*>(g_list_nth_data(children, static_cast<guint>(position)));
  g_list_free(children);
  return item;
}

// The selected item looks selected, its siblings not; GTK's own selection
// (which would open a submenu of its own accord) is left alone.
void lightOnly(GtkWidget* shell, GtkWidget* lit) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
  for (GList* c = children; c != nullptr; c = c->next) {
    auto* item = static_cast<GtkWidget*>(c->data);
    if (item == lit) {
      gtk_widget_set_state_flags(item, GTK_STATE_FLAG_PRELIGHT, FALSE);
    } else {
      gtk_widget_unset_state_flags(item, GTK_STATE_FLAG_PRELIGHT);
    }
  }
  g_list_free(children);
}

// Pops the menu up beside the item that opens it: below a title, right of
// a popup's item. The key went through the program's loop first, so GTK
// has no event of its own in hand: the popup gets a key press of the
// keyboard as the event that opened it (its grab takes that device).
//
// GTK grabs the keyboard and pointer on the outermost open menu shell the
// popup hangs from. Popped up from its title, that would be the menu bar,
// which the keyboard mode never activates and GTK therefore never lets go
// of: every key of the desktop would stay the program's. A title's popup
// is placed by the title's rectangle instead, so it holds the grab itself
// and the grab ends as the popup is hidden; deeper popups hang from the
// popup above, which is hidden after them.
void popupBeside(GtkWidget* popup, GtkWidget* item, bool below) {
  GdkWindow* at = gtk_widget_get_window(item);
  if (at == nullptr) {
    return;
  }
  // A seat without a keyboard (a compositor with no input devices) has no
  // device to give the event; the popup then opens on the current event.
  GdkDevice* keyboard =
      gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default()));
  GdkEvent* trigger = nullptr;
  if (keyboard != nullptr) {
    trigger = gdk_event_new(GDK_KEY_PRESS);
    trigger->key.window = GDK_WINDOW(g_object_ref(at));
    trigger->key.time = GDK_CURRENT_TIME;
    gdk_event_set_device(trigger, keyboard);
  }
  if (below) {
    GtkAllocation title{};
    gtk_widget_get_allocation(item, &title);
    const GdkRectangle rect{title.x, title.y, title.width, title.height};
    gtk_menu_popup_at_rect(GTK_MENU(popup), at, &rect, GDK_GRAVITY_SOUTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, trigger);
  } else {
    gtk_menu_popup_at_widget(GTK_MENU(popup), item, GDK_GRAVITY_NORTH_EAST, GDK_GRAVITY_NORTH_WEST,
                             trigger);
  }
  if (trigger != nullptr) {
    gdk_event_free(trigger);
  }
}

}  // namespace

// The keyboard mode as the model has it now: the selected title lit, the
// popups along the path open, each one's selected item lit. Popups the path
// still runs through stay up; the others go.
void showMenuMode(DrawnWindow& window) {
  if (window.menubar == nullptr) {
    return;
  }
  const std::vector<int> path = view::menuMode(window.hwnd).value_or(std::vector<int>{});
  std::size_t keep = 0;
  while (keep < window.mode_popups.size() && keep + 1 < path.size() &&
         keep < window.mode_path.size() && path[keep] == window.mode_path[keep]) {
    ++keep;
  }
  while (window.mode_popups.size() > keep) {
    gtk_menu_popdown(GTK_MENU(window.mode_popups.back()));
    window.mode_popups.pop_back();
  }
  window.mode_path = path;
  if (path.empty()) {
    lightOnly(window.menubar, nullptr);
    return;
  }
  GtkWidget* shell = window.menubar;
  for (std::size_t level = 0; level < path.size(); ++level) {
    GtkWidget* item = nthItem(shell, path[level]);
    lightOnly(shell, item);
    if (item == nullptr || level + 1 == path.size()) {
      break;
    }
    GtkWidget* popup = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item));
    if (popup == nullptr) {
      break;
    }
    if (level >= window.mode_popups.size()) {
      popupBeside(popup, item, level == 0);
      window.mode_popups.push_back(popup);
    }
    shell = popup;
  }
}

}  // namespace velnor::ui::gtk

namespace velnor::ui::gtk {

bool menuPopupShown(HWND window, int index) {
  DrawnWindow* w = drawnWindow(window);
  if (w == nullptr) {
    return false;
  }
  auto it = w->menu_items.find({w->bar, index});
  if (it == w->menu_items.end() || !GTK_IS_MENU_ITEM(it->second)) {
    return false;
  }
  GtkWidget* popup = gtk_menu_item_get_submenu(GTK_MENU_ITEM(it->second));
  return popup != nullptr && gtk_widget_get_mapped(popup);
}

}  // namespace velnor::ui::gtk
