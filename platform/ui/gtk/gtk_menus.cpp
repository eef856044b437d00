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

void fill(DrawnWindow& window, GtkWidget* shell, HMENU menu) {
  int position = 0;
  for (const view::MenuLine& e : view::menuLines(menu)) {
    GtkWidget* widget;
    if (e.separator) {
      widget = gtk_separator_menu_item_new();
    } else if (e.popup != nullptr) {
      widget = gtk_menu_item_new_with_mnemonic(mnemonicText(e.text).c_str());
      GtkWidget* sub = gtk_menu_new();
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

// Alt and the popup's mnemonic: the popup opens below its title, with the
// keyboard in the menu and its first item selected.
void openMenuPopup(DrawnWindow& window, const UiEvent& event) {
  auto it = window.menu_items.find({event.menu, event.index});
  if (it == window.menu_items.end() || !gtk_widget_is_sensitive(it->second)) {
    return;
  }
  GtkWidget* popup = gtk_menu_item_get_submenu(GTK_MENU_ITEM(it->second));
  GdkWindow* bar = gtk_widget_get_window(window.menubar);
  if (popup == nullptr || bar == nullptr) {
    return;
  }
  // The key went through the program's loop first, so GTK has no event of
  // its own in hand: the popup gets a key press of the keyboard as the
  // event that opened it (its grab takes that device).
  GdkEvent* trigger = gdk_event_new(GDK_KEY_PRESS);
  trigger->key.window = GDK_WINDOW(g_object_ref(bar));
  trigger->key.time = GDK_CURRENT_TIME;
  gdk_event_set_device(
      trigger, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
  gtk_menu_popup_at_widget(GTK_MENU(popup), it->second, GDK_GRAVITY_SOUTH_WEST,
                           GDK_GRAVITY_NORTH_WEST, trigger);
  gtk_menu_shell_select_first(GTK_MENU_SHELL(popup), TRUE);
  gdk_event_free(trigger);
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
