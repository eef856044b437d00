// Message boxes and the Open / Save As dialogs under GTK. Whichever thread
// asked (a worker blocks in its own loop until the answer), the dialog is
// shown on the GUI thread and its answer goes back through the input seam,
// as a scripted answer would.
#include <sys/stat.h>

#include <cstdlib>
#include <unordered_map>

#include "platform/ui/gtk/gtk_internal.h"

namespace velnor::ui::gtk {
namespace {

// Box and file-dialog ids share this map. An entry is added when the widget is shown and removed
// only by closeBox. While an id is in it, a second show request for that id does nothing.
std::unordered_map<int, GtkWidget*> g_open;  // GUI thread only: box and file dialog ids

// Labels for the platform's button ids. The underscore marks the Alt letter. OK and Cancel get
// none, and an unknown id shows as "?".
const char* buttonText(int button) {
  switch (button) {
    case IDOK:
      return "OK";
    case IDCANCEL:
      return "Cancel";
    case IDABORT:
      return "_Abort";
    case IDRETRY:
      return "_Retry";
    case IDIGNORE:
      return "_Ignore";
    case IDYES:
      return "_Yes";
    case IDNO:
      return "_No";
    default:
      return "?";
  }
}

// Each button was added with its own id as its GTK response, so a response is already the button's
// id, except the delete event sent when the box is closed.
void onBoxResponse(GtkDialog*, gint response, gpointer data) {
  const int id = GPOINTER_TO_INT(data);
  if (response == GTK_RESPONSE_DELETE_EVENT) {
    // Closing the box is its Cancel, or OK when OK is its only button; a
    // box without either stays up.
    if (std::optional<view::BoxInfo> box = view::box(id)) {
      // For example, buttons {IDOK} answer IDOK, {IDOK, IDCANCEL} answer IDCANCEL, and {IDYES,
      // IDNO} answer nothing, so the box stays up.
      for (int b : box->buttons) {
        if (b == IDCANCEL || (b == IDOK && box->buttons.size() == 1)) {
          input::answerBox(id, b);
        }
      }
    }
    return;
  }
  // Here the response number is the pressed button's id.
  input::answerBox(id, response);
}

// A box goes only when the model has its answer: closing it by its title
// bar or by Esc answers as above (GtkDialog's own response comes first),
// and never destroys it here.
gboolean onBoxDelete(GtkWidget*, GdkEvent*, gpointer) {
  // TRUE keeps GTK's default handler from destroying the window; only closeBox destroys it.
  return TRUE;
}

// The box's own navigation is the model's: Tab, Shift+Tab, the arrows,
// Enter, Space and Esc go there (which moves the focus or answers); other
// keys, the buttons' Alt letters among them, stay with GTK.
gboolean onBoxKey(GtkWidget*, GdkEventKey* key, gpointer data) {
  // Ctrl and Alt combinations stay with GTK, so the buttons' Alt letters still press them.
  if ((key->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)) != 0) {
    return FALSE;
  }
  UINT vk = 0;
  switch (key->keyval) {
    case GDK_KEY_Tab:
    case GDK_KEY_ISO_Left_Tab:
    case GDK_KEY_KP_Tab:
      vk = VK_TAB;
      break;
    case GDK_KEY_Left:
    case GDK_KEY_KP_Left:
      vk = VK_LEFT;
      break;
    case GDK_KEY_Right:
    case GDK_KEY_KP_Right:
      vk = VK_RIGHT;
      break;
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up:
      vk = VK_UP;
      break;
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down:
      vk = VK_DOWN;
      break;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
      vk = VK_RETURN;
      break;
    case GDK_KEY_space:
    case GDK_KEY_KP_Space:
      vk = VK_SPACE;
      break;
    case GDK_KEY_Escape:
      vk = VK_ESCAPE;
      break;
    default:
      return FALSE;
  }
  // GTK reports Shift+Tab as ISO_Left_Tab, so that key counts as shifted even when the Shift bit
  // is not set.
  const bool shift = (key->state & GDK_SHIFT_MASK) != 0 || key->keyval == GDK_KEY_ISO_Left_Tab;
  // Returning TRUE stops GTK's own focus move or activation. The model's answer comes back through
  // focusBoxButton or through the box being answered and closed.
  input::pressBoxKey(GPOINTER_TO_INT(data), vk, shift ? input::kShift : 0);
  return TRUE;
}

// Only the icon bits of the type count. A type without a known icon gives nullptr, and the box
// then has no image.
const char* iconName(UINT type) {
  switch (type & MB_ICONMASK) {
    case MB_ICONERROR:
      return "dialog-error";
    case MB_ICONQUESTION:
      return "dialog-question";
    case MB_ICONWARNING:
      return "dialog-warning";
    case MB_ICONINFORMATION:
      return "dialog-information";
    default:
      return nullptr;
  }
}

// The platform's box icon and push button (50 x 14 dialog units).
constexpr int kIconPixels = 32;
// At the classic font's 6 horizontal base units, 50 dialog units give (50 * 6 + 2) / 4 = 75
// pixels.
constexpr int kButtonPixels = 75;

// An empty path is false without calling stat. stat follows symbolic links, so a link to a folder
// counts as one.
bool isDirectory(const std::string& path) {
  struct stat info {};
  return !path.empty() && stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// If HOME is unset, the root folder is used.
std::string homeFolder() {
  const char* home = std::getenv("HOME");
  return home != nullptr ? home : "/";
}

// Any response but accept, including Cancel and closing the window, sends the default-constructed
// choice.
void onFileResponse(GtkDialog* dialog, gint response, gpointer data) {
  const int id = GPOINTER_TO_INT(data);
  input::FileChoice choice;
  if (response == GTK_RESPONSE_ACCEPT) {
    gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (name != nullptr) {
      choice.ok = true;
      choice.path = name;
      g_free(name);
    }
    GtkFileFilter* active = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(dialog));
    GSList* filters = gtk_file_chooser_list_filters(GTK_FILE_CHOOSER(dialog));
    // The index counts from 1, in the order showFileDialog added the filters. Without an active
    // filter, filter_index keeps its default.
    int index = 1;
    for (GSList* f = filters; f != nullptr; f = f->next, ++index) {
      if (f->data == active) {
        choice.filter_index = static_cast<DWORD>(index);
      }
    }
    g_slist_free(filters);
    // The default extension is added to a name given without one.
    const char* ext = static_cast<const char*>(g_object_get_data(G_OBJECT(dialog), "velnor-ext"));
    // Only the last path component is checked for a dot. With ext "txt", "/home/a.b/report"
    // becomes "/home/a.b/report.txt", while "notes.md" and ".profile" stay as they are.
    const std::size_t slash = choice.path.find_last_of('/');
    const std::string base = choice.path.substr(slash == std::string::npos ? 0 : slash + 1);
    if (choice.ok && ext != nullptr && *ext != '\0' && base.find('.') == std::string::npos) {
      choice.path += std::string(".") + ext;
    }
  }
  // The answer is sent on every response. The dialog stays until closeFileDialog destroys it.
  input::answerFileDialog(id, choice);
}

}  // namespace

void showBox(int record) {
  const std::optional<view::BoxInfo> box = view::box(record);
  // The record may be gone or already answered when this runs on the GUI thread, and the same
  // request may arrive twice.
  if (!box || !box->open || g_open.count(record) != 0) {
    return;  // answered already (threads are not ordered) or shown
  }
  GtkWidget* dialog = gtk_dialog_new();
  GtkWindow* window = GTK_WINDOW(dialog);
  gtk_window_set_title(window, box->title.c_str());
  if (GtkWindow* parent = gtkWindowOf(box->owner)) {
    gtk_window_set_transient_for(window, parent);
  }
  gtk_window_set_resizable(window, FALSE);
  setFrameButtons(window, 0);
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_container_set_border_width(GTK_CONTAINER(row), 12);
  if (const char* icon = iconName(box->type)) {
    GtkWidget* image = gtk_image_new_from_icon_name(icon, GTK_ICON_SIZE_DIALOG);
    gtk_image_set_pixel_size(GTK_IMAGE(image), kIconPixels);
    gtk_widget_set_valign(image, GTK_ALIGN_START);
    gtk_box_pack_start(GTK_BOX(row), image, FALSE, FALSE, 0);
    // The icon name points at a string literal from iconName, so no copy or free is needed.
    // boxLookOf reads it back.
    g_object_set_data(G_OBJECT(dialog), "velnor-icon", const_cast<char*>(icon));
  }
  GtkWidget* label = gtk_label_new(box->text.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 72);
  gtk_widget_set_valign(label, GTK_ALIGN_CENTER);
  gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), row, TRUE, TRUE, 0);
  // Each button's response id is its button id, which onBoxResponse and the lookups below rely on.
  for (int button : box->buttons) {
    GtkWidget* b = gtk_dialog_add_button(GTK_DIALOG(dialog), buttonText(button), button);
    gtk_widget_set_size_request(b, kButtonPixels, -1);
    // The buttons spread evenly along the bottom, as the platform's are.
    if (GtkWidget* row_of_buttons = gtk_widget_get_parent(b); GTK_IS_BUTTON_BOX(row_of_buttons)) {
      gtk_button_box_set_layout(GTK_BUTTON_BOX(row_of_buttons), GTK_BUTTONBOX_SPREAD);
    }
  }
  // The default button looks it and holds the focus, so Enter and Space
  // press it.
  GtkWidget* chosen = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), box->default_button);
  // A default_button that is not among the buttons finds no widget, so GTK picks the default and
  // the focus itself.
  if (chosen != nullptr) {
    gtk_widget_set_can_default(chosen, TRUE);
    gtk_style_context_add_class(gtk_widget_get_style_context(chosen), "suggested-action");
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), box->default_button);
    gtk_window_set_focus(window, chosen);
  }
  g_signal_connect(dialog, "response", G_CALLBACK(onBoxResponse), GINT_TO_POINTER(record));
  g_signal_connect(dialog, "delete-event", G_CALLBACK(onBoxDelete), nullptr);
  g_signal_connect(dialog, "key-press-event", G_CALLBACK(onBoxKey), GINT_TO_POINTER(record));
  // The box is recorded before it is shown, so closeBox, focusBoxButton and the look queries find
  // it from here on.
  g_open[record] = dialog;
  // Only the content row needs showing here, because gtk_dialog_add_button shows each button it
  // adds. The dialog itself is shown after placeWindow has positioned it.
  gtk_widget_show_all(row);
  placeWindow(window, box->owner, true, POINT{0, 0}, 20);
  gtk_widget_show(dialog);
  // The focus is taken again once the dialog is visible, in addition to gtk_window_set_focus
  // before it was shown.
  if (chosen != nullptr) {
    gtk_widget_grab_focus(chosen);
  }
  gtk_window_present(window);
}

// An unknown or already closed record does nothing. File dialogs are closed here as well.
void closeBox(int record) {
  auto it = g_open.find(record);
  if (it != g_open.end()) {
    gtk_widget_destroy(it->second);
    g_open.erase(it);
  }
}

void showFileDialog(int record) {
  const std::optional<view::FileDialogInfo> info = view::fileDialog(record);
  if (!info || !info->open || g_open.count(record) != 0) {
    return;
  }
  const GtkFileChooserAction action =
      info->save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN;
  // Accept and Cancel are the only responses onFileResponse tells apart.
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      info->title.c_str(), gtkWindowOf(info->owner), action, "_Cancel", GTK_RESPONSE_CANCEL,
      info->save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  int index = 1;
  for (const auto& [description, pattern] : info->filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, description.c_str());
    std::size_t start = 0;
    // Patterns are split at ';' and empty pieces are skipped. For example, "*.txt;*.log;" adds
    // "*.txt" and "*.log", and the trailing ';' leaves start at the pattern's size, which gives an
    // empty piece and then the break.
    while (start <= pattern.size()) {
      const std::size_t end = pattern.find(';', start);
      const std::string one = pattern.substr(start, end == std::string::npos ? end : end - start);
      if (!one.empty()) {
        gtk_file_filter_add_pattern(filter, one.c_str());
      }
      if (end == std::string::npos) {
        break;
      }
      start = end + 1;
    }
    gtk_file_chooser_add_filter(chooser, filter);
    // A filter_index of 0 selects the first filter. An index past the last filter selects none, so
    // GTK's own choice stands.
    if (static_cast<DWORD>(index) == (info->filter_index == 0 ? 1 : info->filter_index)) {
      gtk_file_chooser_set_filter(chooser, filter);
    }
    ++index;
  }
  // A folder that does not exist here (such as "C:\") gives the home folder.
  std::string folder = info->initial_dir;
  std::string name = info->initial_name;
  // A path in the initial name supplies the folder only when no initial_dir is given. For example,
  // "/tmp/out.txt" with no initial_dir gives folder "/tmp" and name "out.txt".
  const std::size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) {
    if (folder.empty()) {
      folder = name.substr(0, slash);
    }
    name = name.substr(slash + 1);
  }
  gtk_file_chooser_set_current_folder(chooser,
                                      (isDirectory(folder) ? folder : homeFolder()).c_str());
  if (info->save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser,
                                                   (info->flags & OFN_OVERWRITEPROMPT) != 0);
    // Only Save dialogs get a prefilled name, and only a name without a backslash.
    if (!name.empty() && name.find('\\') == std::string::npos) {
      gtk_file_chooser_set_current_name(chooser, name.c_str());
    }
  }
  // The dialog owns the copy and frees it with g_free when it is destroyed. An empty extension is
  // stored as an empty string, which onFileResponse ignores.
  g_object_set_data_full(G_OBJECT(dialog), "velnor-ext", g_strdup(info->default_ext.c_str()),
                         g_free);
  g_signal_connect(dialog, "response", G_CALLBACK(onFileResponse), GINT_TO_POINTER(record));
  g_open[record] = dialog;
  placeChooser(GTK_WINDOW(dialog), info->owner);
  gtk_widget_show_all(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
}

void closeFileDialog(int record) {
  closeBox(record);
}

// Nothing happens when the record is not open or when no button of that id exists.
void focusBoxButton(int record, int button) {
  auto it = g_open.find(record);
  if (it == g_open.end() || !GTK_IS_DIALOG(it->second)) {
    return;
  }
  if (GtkWidget* b = gtk_dialog_get_widget_for_response(GTK_DIALOG(it->second), button)) {
    gtk_widget_grab_focus(b);
  }
}

}  // namespace velnor::ui::gtk

namespace velnor::ui::gtk {

// Gives screen coordinates: the dialog window's origin plus the button's offset inside the dialog.
// For example, origin (100, 200), offset (30, 80) and size 75 x 27 give {130, 280, 205, 307}. A
// button that is not mapped gives nullopt.
std::optional<RECT> boxButtonRect(int record, int button) {
  auto it = g_open.find(record);
  if (it == g_open.end() || !GTK_IS_DIALOG(it->second)) {
    return std::nullopt;
  }
  GtkWidget* widget = gtk_dialog_get_widget_for_response(GTK_DIALOG(it->second), button);
  GdkWindow* gdk = gtk_widget_get_window(it->second);
  if (widget == nullptr || gdk == nullptr || !gtk_widget_get_mapped(widget)) {
    return std::nullopt;
  }
  int ox = 0, oy = 0, x = 0, y = 0;
  gdk_window_get_origin(gdk, &ox, &oy);
  gtk_widget_translate_coordinates(widget, it->second, 0, 0, &x, &y);
  GtkAllocation a;
  gtk_widget_get_allocation(widget, &a);
  return RECT{ox + x, oy + y, ox + x + a.width, oy + y + a.height};
}

std::optional<BoxLook> boxLookOf(int record) {
  auto it = g_open.find(record);
  if (it == g_open.end() || !GTK_IS_DIALOG(it->second)) {
    return std::nullopt;
  }
  GtkWindow* window = GTK_WINDOW(it->second);
  BoxLook look;
  const auto* icon = static_cast<const char*>(g_object_get_data(G_OBJECT(window), "velnor-icon"));
  // A box shown without an icon reports an empty name.
  look.icon = icon != nullptr ? icon : "";
  look.dialog_type = gtk_window_get_type_hint(window) == GDK_WINDOW_TYPE_HINT_DIALOG;
  // The frame includes the window manager's decorations. It keeps its default while the dialog has
  // no GdkWindow.
  if (GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window))) {
    GdkRectangle r;
    gdk_window_get_frame_extents(gdk, &r);
    look.frame = RECT{r.x, r.y, r.x + r.width, r.y + r.height};
  }
  if (const std::optional<view::BoxInfo> box = view::box(record)) {
    for (int button : box->buttons) {
      GtkWidget* b = gtk_dialog_get_widget_for_response(GTK_DIALOG(window), button);
      if (b == nullptr) {
        continue;
      }
      const bool marked =
          gtk_widget_has_default(b) &&
          gtk_style_context_has_class(gtk_widget_get_style_context(b), "suggested-action");
      // A button counts as the default only with both the GTK default and the suggested-action
      // class. When no button matches, default_button and focused_button keep BoxLook's initial
      // values.
      look.default_button = marked ? button : look.default_button;
      look.focused_button = gtk_window_get_focus(window) == b ? button : look.focused_button;
    }
  }
  return look;
}

}  // namespace velnor::ui::gtk
