// The controls under GTK: one widget each at its template rectangle in the
// dialog's GtkFixed, mirrored from the model's events, with a person's input
// fed back through the input seam.
#include <algorithm>
#include <cstdio>
#include <utility>

#include "platform/ui/gtk/gtk_internal.h"

namespace velnor::ui::gtk {
namespace {

using view::Kind;

// Compact widgets, so that each one can take exactly its template size, and
// the sunken static's frame as a thin inset line.
const char* kBaseCss =
    ".velnor entry { min-height: 0; padding: 0 3px; }\n"
    ".velnor button { min-height: 0; min-width: 0; padding: 0 4px; }\n"
    ".velnor combobox button, .velnor combobox entry { min-height: 0; padding-top: 0; "
    "padding-bottom: 0; }\n"
    ".velnor checkbutton, .velnor radiobutton { min-height: 0; padding: 0; }\n"
    // The platform's 13-pixel check mark and radio dot, then the text.
    ".velnor checkbutton check, .velnor radiobutton radio { min-width: 13px; min-height: 13px; "
    "margin: 0 3px 0 0; }\n"
    ".velnor checkbutton check:only-child { margin: 0; }\n"
    ".velnor frame.velnor-sunken > border { border: 1px solid #999; }\n"
    // Every menu command may be checked by the program, so each is a check
    // item; a mark shows only while it is checked, as on the platform.
    "menu menuitem check:not(:checked) { -gtk-icon-source: none; border-color: transparent; "
    "background: none; box-shadow: none; }\n";

void addCss(const std::string& css) {
  GtkCssProvider* provider = gtk_css_provider_new();
  gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(provider);
}

HWND hwndOf(gpointer data) {
  return static_cast<HWND>(data);
}

void onClicked(GtkButton*, gpointer data) {
  if (g_mirroring) {
    return;
  }
  DrawnControl* c = drawnControl(hwndOf(data));
  if (c == nullptr) {
    return;
  }
  input::click(c->dialog, c->id);
}

// Check boxes and radios show the model's state only. GTK flips its own
// state at once on a click: the widget is set back to the model's state and
// the click goes to the model, whose answer arrives as a check event. So a
// plain (not auto) radio stays as the program leaves it.
void setCheck(DrawnControl& c, UINT check);

void onCheckClicked(GtkButton*, gpointer data) {
  if (g_mirroring) {
    return;
  }
  DrawnControl* c = drawnControl(hwndOf(data));
  if (c == nullptr) {
    return;
  }
  if (std::optional<view::ControlInfo> info = view::controlInfo(c->hwnd)) {
    Mirroring quiet;
    setCheck(*c, info->check);
  }
  input::click(c->dialog, c->id);
}

gboolean feedEdit(gpointer data) {
  DrawnControl* c = drawnControl(hwndOf(data));
  if (c == nullptr) {
    return G_SOURCE_REMOVE;
  }
  c->feed_scheduled = false;
  GtkEntry* entry = GTK_ENTRY(c->inner);
  const std::string text = gtk_entry_get_text(entry);
  if (c->kind == Kind::ComboBox) {
    // A choice from the list also sets the entry: that is no typing.
    GtkComboBox* combo = GTK_COMBO_BOX(c->outer);
    const int active = gtk_combo_box_get_active(combo);
    if (active >= 0) {
      gchar* item = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(combo));
      const bool same = item != nullptr && text == item;
      g_free(item);
      if (same) {
        return G_SOURCE_REMOVE;
      }
    }
  }
  c->fed.push_back(text);
  input::editText(c->hwnd, text);
  return G_SOURCE_REMOVE;
}

// GtkEntry reports a replaced selection as two changes; the edit is fed
// once, after the key (or paste) that made it.
void onEntryChanged(GtkEditable*, gpointer data) {
  if (g_mirroring) {
    return;
  }
  DrawnControl* c = drawnControl(hwndOf(data));
  if (c != nullptr && !c->feed_scheduled) {
    c->feed_scheduled = true;
    g_idle_add_full(G_PRIORITY_HIGH, feedEdit, data, nullptr);
  }
}

void onComboChanged(GtkComboBox* combo, gpointer data) {
  if (g_mirroring) {
    return;
  }
  DrawnControl* c = drawnControl(hwndOf(data));
  const int active = gtk_combo_box_get_active(combo);
  if (c != nullptr && active >= 0) {
    input::choose(c->dialog, c->id, active);
  }
}

// GTK moves a window's focus widget itself only on a person's input; the
// model's own focus changes reach GTK inside the backend's mirroring, and a
// window that gets the keyboard back keeps its focus widget without a move.
// So a focus change that the model made never comes back as a person's.
void onSetFocus(GtkWindow*, GtkWidget* widget, gpointer) {
  if (g_mirroring) {
    return;
  }
  for (GtkWidget* w = widget; w != nullptr; w = gtk_widget_get_parent(w)) {
    auto* hwnd = static_cast<HWND>(g_object_get_data(G_OBJECT(w), "velnor-hwnd"));
    DrawnControl* c = hwnd != nullptr ? drawnControl(hwnd) : nullptr;
    if (c == nullptr) {
      continue;
    }
    if (c->kind != Kind::Static) {
      std::optional<view::ControlInfo> info = view::controlInfo(c->hwnd);
      if (info && !info->focused) {
        input::focus(c->hwnd);
      }
    }
    return;
  }
}

}  // namespace

void watchFocus(GtkWindow* window) {
  g_signal_connect(window, "set-focus", G_CALLBACK(onSetFocus), nullptr);
}

namespace {

void onAllocate(GtkWidget* widget, GdkRectangle*, gpointer data) {
  updateScreenRect(hwndOf(data), widget);
}

GtkWidget* makeLabel(const view::ControlInfo& info) {
  GtkWidget* label = gtk_label_new(info.text.c_str());
  const DWORD align = info.style & SS_TYPEMASK;
  gtk_label_set_xalign(GTK_LABEL(label), align == SS_CENTER  ? 0.5f
                                         : align == SS_RIGHT ? 1.0f
                                                             : 0.0f);
  gtk_label_set_yalign(GTK_LABEL(label), 0.0f);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_justify(GTK_LABEL(label), align == SS_CENTER  ? GTK_JUSTIFY_CENTER
                                          : align == SS_RIGHT ? GTK_JUSTIFY_RIGHT
                                                              : GTK_JUSTIFY_LEFT);
  return label;
}

// A wrapping label asks for its whole text on one line as its natural
// width, which widens the dialog past its template. Limited to as many
// characters as its rectangle holds (GTK counts the wider of a letter and a
// digit), it wraps where it is drawn. Needs the label in its window, for
// the dialog's font.
void keepLabelToWidth(GtkWidget* label, int width) {
  PangoContext* context = gtk_widget_get_pango_context(label);
  PangoFontMetrics* metrics = pango_context_get_metrics(
      context, pango_context_get_font_description(context), pango_context_get_language(context));
  const int char_width = std::max(pango_font_metrics_get_approximate_char_width(metrics),
                                  pango_font_metrics_get_approximate_digit_width(metrics));
  pango_font_metrics_unref(metrics);
  if (char_width > 0) {
    gtk_label_set_max_width_chars(GTK_LABEL(label), std::max(1, width * PANGO_SCALE / char_width));
  }
}

// A radio is alone in its GTK group with a hidden partner, which is active
// while the radio is unchecked: GTK's groups always have one member active,
// the model's radios may have none or, set by the program, several.
void setCheck(DrawnControl& c, UINT check) {
  if (GTK_IS_RADIO_BUTTON(c.inner)) {
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(check == BST_CHECKED ? c.inner : c.none_radio),
                                 TRUE);
    return;
  }
  if (GTK_IS_TOGGLE_BUTTON(c.inner)) {
    gtk_toggle_button_set_inconsistent(GTK_TOGGLE_BUTTON(c.inner), check == BST_INDETERMINATE);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c.inner), check == BST_CHECKED);
  }
}

void setEntryText(DrawnControl& c, const std::string& text) {
  // The model echoing a person's edit: the field shows it already.
  for (auto it = c.fed.begin(); it != c.fed.end(); ++it) {
    if (*it == text) {
      c.fed.erase(c.fed.begin(), it + 1);
      return;
    }
  }
  GtkEntry* entry = GTK_ENTRY(c.inner);
  if (text != gtk_entry_get_text(entry)) {
    gtk_entry_set_text(entry, text.c_str());
    gtk_editable_set_position(GTK_EDITABLE(entry), -1);
  }
}

}  // namespace

namespace {

// The pixel size of the alphabet in this face at this size (Pango units).
// The families a face is drawn in: itself when it is installed, else a
// narrow sans-serif face, as narrow as the classic dialog font, else the
// desktop's.
std::string families(const std::string& face) {
  return face + ",DejaVu Sans Condensed,sans-serif";
}

std::pair<int, int> alphabetSize(const std::string& face, int size) {
  PangoFontDescription* font = pango_font_description_from_string(families(face).c_str());
  pango_font_description_set_size(font, size);
  PangoContext* context = gdk_pango_context_get();
  PangoLayout* layout = pango_layout_new(context);
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", -1);
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  g_object_unref(layout);
  g_object_unref(context);
  pango_font_description_free(font);
  return {width, height};
}

// The largest size, at most the template's, at which the face is no wider
// and no higher than the classic dialog font: the templates' texts were
// measured in that font, so they fit their controls in this one too.
int fittingSize(const std::string& face, int points) {
  const POINT base = baseUnits(face, points);
  int size = points * PANGO_SCALE;
  for (; size > points * PANGO_SCALE / 2; size -= PANGO_SCALE / 4) {
    const auto [width, height] = alphabetSize(face, size);
    // The average width of the alphabet, rounded as the platform rounds it.
    if ((width / 26 + 1) / 2 <= base.x && height <= base.y) {
      break;
    }
  }
  return size;
}

}  // namespace

// The classic dialog font's (1.5 x 1.625 pixels per dialog unit at 8
// points and 96 dpi), whatever face the desktop draws: a dialog is as large
// as its template means, and the drawn font is chosen to fit it.
POINT baseUnits(const std::string&, int points) {
  return POINT{(6 * points + 4) / 8, (13 * points + 4) / 8};
}

RECT toPixels(const RECT& r, POINT base) {
  auto x = [&](LONG v) { return static_cast<LONG>((v * base.x + 2) / 4); };
  auto y = [&](LONG v) { return static_cast<LONG>((v * base.y + 4) / 8); };
  return RECT{x(r.left), y(r.top), x(r.right), y(r.bottom)};
}

std::string fontClass(const std::string& face, int points) {
  static std::map<std::pair<std::string, int>, std::string> classes;
  static bool base_added = false;
  if (!base_added) {
    base_added = true;
    addCss(kBaseCss);
  }
  auto key = std::make_pair(face, points);
  auto it = classes.find(key);
  if (it != classes.end()) {
    return it->second;
  }
  const std::string name = "velnor-font-" + std::to_string(classes.size());
  std::string escaped;
  for (char ch : face) {
    if (ch != '"' && ch != '\\') {
      escaped += ch;
    }
  }
  char size[32];
  std::snprintf(size, sizeof size, "%.2fpt",
                static_cast<double>(fittingSize(face, points)) / PANGO_SCALE);
  addCss("." + name + ", ." + name + " * { font-family: \"" + escaped +
         "\", \"DejaVu Sans Condensed\", sans-serif; " + "font-size: " + size + "; }\n");
  classes[key] = name;
  return name;
}

GdkPixbuf* iconPixbuf(const IconResource& icon, int size) {
  if (icon.width <= 0 || icon.height <= 0 ||
      icon.argb.size() != static_cast<std::size_t>(icon.width) * icon.height) {
    return nullptr;
  }
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height);
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int row = 0; row < icon.height; ++row) {
    for (int col = 0; col < icon.width; ++col) {
      const std::uint32_t argb = icon.argb[static_cast<std::size_t>(row * icon.width + col)];
      guchar* p = pixels + row * stride + col * 4;
      p[0] = static_cast<guchar>(argb >> 16);
      p[1] = static_cast<guchar>(argb >> 8);
      p[2] = static_cast<guchar>(argb);
      p[3] = static_cast<guchar>(argb >> 24);
    }
  }
  if (size == icon.width) {
    return pixbuf;
  }
  GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pixbuf, size, size, GDK_INTERP_BILINEAR);
  g_object_unref(pixbuf);
  return scaled;
}

void createControl(DrawnWindow& window, const view::ControlInfo& info) {
  auto c = std::make_unique<DrawnControl>();
  c->hwnd = info.hwnd;
  c->dialog = window.hwnd;
  c->id = info.id;
  c->style = info.style;
  c->wanted = toPixels(info.rect, window.base);
  gpointer data = info.hwnd;
  const DWORD type = info.style & BS_TYPEMASK;
  int height = c->wanted.bottom - c->wanted.top;
  if (info.kind == "static") {
    c->kind = Kind::Static;
    if ((info.style & SS_TYPEMASK) == SS_ICON) {
      std::optional<IconResource> icon = findIconResource(info.text);
      GdkPixbuf* pixbuf = icon ? iconPixbuf(*icon, icon->width) : nullptr;
      c->inner = pixbuf != nullptr ? gtk_image_new_from_pixbuf(pixbuf) : gtk_image_new();
      if (pixbuf != nullptr) {
        g_object_unref(pixbuf);
      }
      gtk_widget_set_halign(c->inner, GTK_ALIGN_START);
      gtk_widget_set_valign(c->inner, GTK_ALIGN_START);
      c->outer = c->inner;
    } else {
      c->inner = makeLabel(info);
      if (info.style & SS_SUNKEN) {
        c->outer = gtk_frame_new(nullptr);
        gtk_frame_set_shadow_type(GTK_FRAME(c->outer), GTK_SHADOW_IN);
        gtk_style_context_add_class(gtk_widget_get_style_context(c->outer), "velnor-sunken");
        gtk_widget_set_margin_start(c->inner, 2);
        gtk_container_add(GTK_CONTAINER(c->outer), c->inner);
      } else {
        c->outer = c->inner;
      }
    }
  } else if (info.kind == "edit") {
    c->kind = Kind::Edit;
    c->inner = c->outer = gtk_entry_new();
    gtk_entry_set_width_chars(GTK_ENTRY(c->inner), 1);
    gtk_entry_set_text(GTK_ENTRY(c->inner), info.text.c_str());
    gtk_entry_set_visibility(GTK_ENTRY(c->inner), (info.style & ES_PASSWORD) == 0);
    gtk_editable_set_editable(GTK_EDITABLE(c->inner), (info.style & ES_READONLY) == 0);
    g_signal_connect(c->inner, "changed", G_CALLBACK(onEntryChanged), data);
  } else if (info.kind == "button" && type == BS_GROUPBOX) {
    c->kind = Kind::Button;
    c->outer = gtk_frame_new(info.text.c_str());
    c->inner = gtk_frame_get_label_widget(GTK_FRAME(c->outer));
    // The title a little in from the left corner, as the platform draws it.
    gtk_widget_set_margin_start(c->inner, window.base.x);
  } else if (info.kind == "button" && (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX ||
                                       type == BS_3STATE || type == BS_AUTO3STATE)) {
    c->kind = Kind::Button;
    // Without a text, no label either: the mark alone fits a narrow box.
    c->inner = c->outer = info.text.empty() ? gtk_check_button_new()
                                            : gtk_check_button_new_with_label(info.text.c_str());
    setCheck(*c, info.check);
    g_signal_connect(c->inner, "clicked", G_CALLBACK(onCheckClicked), data);
  } else if (info.kind == "button" && (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON)) {
    c->kind = Kind::Button;
    c->inner = c->outer = gtk_radio_button_new_with_label(nullptr, info.text.c_str());
    c->none_radio = gtk_radio_button_new_from_widget(GTK_RADIO_BUTTON(c->inner));
    g_object_ref_sink(c->none_radio);
    window.none_radios.push_back(c->none_radio);
    setCheck(*c, info.check);
    g_signal_connect(c->inner, "clicked", G_CALLBACK(onCheckClicked), data);
  } else if (info.kind == "button") {
    c->kind = Kind::Button;
    c->inner = c->outer = gtk_button_new_with_label(info.text.c_str());
    if (type == BS_DEFPUSHBUTTON) {
      gtk_style_context_add_class(gtk_widget_get_style_context(c->outer), "suggested-action");
    }
    g_signal_connect(c->inner, "clicked", G_CALLBACK(onClicked), data);
  } else if (info.kind == "combobox") {
    c->kind = Kind::ComboBox;
    const bool drop_list = (info.style & 0x3) == CBS_DROPDOWNLIST;
    c->outer = drop_list ? gtk_combo_box_text_new() : gtk_combo_box_text_new_with_entry();
    for (const std::string& item : info.items) {
      gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(c->outer), item.c_str());
    }
    gtk_combo_box_set_active(GTK_COMBO_BOX(c->outer), info.selection);
    if (drop_list) {
      c->inner = c->outer;
    } else {
      c->inner = gtk_bin_get_child(GTK_BIN(c->outer));
      gtk_entry_set_width_chars(GTK_ENTRY(c->inner), 1);
      gtk_entry_set_text(GTK_ENTRY(c->inner), info.text.c_str());
      g_signal_connect(c->inner, "changed", G_CALLBACK(onEntryChanged), data);
    }
    g_signal_connect(c->outer, "changed", G_CALLBACK(onComboChanged), data);
    // The template height is the dropped list's; the closed box is one line.
    height = std::min<int>(height, window.base.y * 14 / 8);
  } else if (info.kind == "listbox") {
    c->kind = Kind::ListBox;
    createListBox(*c, info);
  } else {
    return;
  }
  gtk_widget_set_size_request(c->outer, c->wanted.right - c->wanted.left, height);
  gtk_fixed_put(GTK_FIXED(window.fixed), c->outer, c->wanted.left, c->wanted.top);
  if (c->kind == Kind::Static && GTK_IS_LABEL(c->inner)) {
    keepLabelToWidth(c->inner, c->wanted.right - c->wanted.left);
  }
  gtk_widget_set_sensitive(c->outer, info.enabled);
  g_signal_connect(c->outer, "size-allocate", G_CALLBACK(onAllocate), data);
  registerControl(std::move(c));
}

void applyToControl(DrawnControl& c, const UiEvent& event) {
  switch (event.change) {
    case UiChange::WindowShown:
      gtk_widget_set_visible(c.outer, event.value != 0);
      return;
    case UiChange::Enabled:
      gtk_widget_set_sensitive(c.outer, event.value != 0);
      return;
    case UiChange::Focus:
      // Focused from the program, a field keeps its text unselected: a
      // selection would claim the screen's PRIMARY selection on every move.
      if (c.inner == nullptr || !gtk_widget_get_can_focus(c.inner) ||
          gtk_widget_is_focus(c.inner)) {
        return;
      }
      if (GTK_IS_ENTRY(c.inner)) {
        gtk_entry_grab_focus_without_selecting(GTK_ENTRY(c.inner));
      } else {
        gtk_widget_grab_focus(c.inner);
      }
      return;
    case UiChange::Check:
      setCheck(c, event.value);
      return;
    case UiChange::Style:
      c.style = event.value;
      if (c.kind == Kind::Edit) {
        gtk_editable_set_editable(GTK_EDITABLE(c.inner), (event.value & ES_READONLY) == 0);
      }
      return;
    default:
      break;
  }
  if (c.kind == Kind::ListBox) {
    applyToListBox(c, event);
    return;
  }
  if (c.kind == Kind::ComboBox) {
    GtkComboBoxText* combo = GTK_COMBO_BOX_TEXT(c.outer);
    switch (event.change) {
      case UiChange::ItemInserted:
        gtk_combo_box_text_insert_text(combo, event.index, event.text.c_str());
        break;
      case UiChange::ItemDeleted:
        gtk_combo_box_text_remove(combo, event.index);
        break;
      case UiChange::ItemsReset:
        gtk_combo_box_text_remove_all(combo);
        break;
      case UiChange::Selection:
        gtk_combo_box_set_active(GTK_COMBO_BOX(combo), event.index);
        break;
      case UiChange::Text:
        if (GTK_IS_ENTRY(c.inner)) {
          setEntryText(c, event.text);
        }
        break;
      default:
        break;
    }
    return;
  }
  if (event.change != UiChange::Text) {
    return;
  }
  if (c.kind == Kind::Edit) {
    setEntryText(c, event.text);
  } else if (GTK_IS_LABEL(c.inner)) {
    gtk_label_set_text(GTK_LABEL(c.inner), event.text.c_str());
  } else if (GTK_IS_FRAME(c.outer)) {
    gtk_frame_set_label(GTK_FRAME(c.outer), event.text.c_str());
  } else if (GTK_IS_BUTTON(c.inner)) {
    gtk_button_set_label(GTK_BUTTON(c.inner), event.text.c_str());
  }
}

}  // namespace velnor::ui::gtk
