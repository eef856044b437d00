// The list box under GTK: a tree view of one fixed-height text column.
// The model's changes are kept in a mirror of its lines and reach the view
// at most once every kRefreshUs, so a flood of lines costs the
// view only the rows that are still there then: a line that comes and goes
// in between is never drawn, measured or stored. The sideways
// extent of a scrolling list is the width of its longest line (in
// characters), the one line that is measured.
#include <algorithm>
#include <cstdint>
#include <unordered_set>

#include "platform/ui/gtk/gtk_internal.h"

namespace velnor::ui::gtk {

// Under a flood of lines the view is refreshed ten times a second: the
// lines go by faster than anyone reads them, and drawing the rows anew,
// most of what a flooded window costs its GUI thread and the X server, then
// costs a third of what it did at 30 Hz. The first change after a quiet
// while is shown at once.
constexpr gint64 kRefreshUs = 100000;
// The sideways extent grows and shrinks in steps of this many pixels.
constexpr int kWidthStep = 32;

struct ListRows {
  struct Line {
    std::uint64_t id = 0;  // unique among the list's lines, never 0
    std::string text;
    std::size_t chars = 0;  // code points
  };

  GtkTreeView* view = nullptr;
  GtkListStore* store = nullptr;  // held by the view
  GtkTreeViewColumn* column = nullptr;
  GtkCellRenderer* renderer = nullptr;
  bool scrolls_sideways = false;

  std::deque<Line> model;                     // the model's lines, as its events tell
  std::deque<std::uint64_t> shown;            // the ids of the store's rows, in order
  std::unordered_set<std::uint64_t> deleted;  // ids deleted since the last flush
  bool cleared = false;                       // a reset since the last flush
  std::uint64_t next_id = 1;
  std::uint64_t selected = 0;  // the id of the model's selected line, 0 for none
  bool selection_changed = false;
  std::uint64_t measured = 0;  // the id of the line the column's width was taken from
  int width = -1;

  guint timer = 0;  // the pending flush
  gint64 last_flush_us = 0;

  ~ListRows() {
    if (timer != 0) {
      g_source_remove(timer);
    }
  }
};

void ListRowsDeleter::operator()(ListRows* rows) const {
  delete rows;
}

namespace {

std::size_t codePoints(const std::string& text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char ch) {
    return (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
  }));
}

ListRows::Line makeLine(ListRows& rows, const std::string& text) {
  return ListRows::Line{rows.next_id++, text, codePoints(text)};
}

int modelIndexOf(const ListRows& rows, std::uint64_t id) {
  for (std::size_t i = 0; i < rows.model.size(); ++i) {
    if (rows.model[i].id == id) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// The rows of the shown lines that have gone since the last flush.
std::size_t goneRows(const ListRows& rows) {
  if (rows.cleared) {
    return rows.shown.size();
  }
  std::size_t gone = 0;
  for (std::uint64_t id : rows.shown) {
    gone += rows.deleted.count(id);
  }
  return gone;
}

// The store takes the model's lines row by row: a row whose line differs
// gets the new text, rows are added or removed at the end only. A list
// whose lines move up by many (the oldest going, new ones at the end) costs
// the view a changed text per row, not a removal and an insertion.
void overwriteRows(ListRows& rows) {
  GtkTreeModel* tree = GTK_TREE_MODEL(rows.store);
  GtkTreeIter iter;
  bool valid = gtk_tree_model_get_iter_first(tree, &iter);
  std::size_t at = 0;
  for (const ListRows::Line& line : rows.model) {
    if (at < rows.shown.size()) {
      if (rows.shown[at] != line.id) {
        gtk_list_store_set(rows.store, &iter, 0, line.text.c_str(), -1);
        rows.shown[at] = line.id;
      }
      valid = gtk_tree_model_iter_next(tree, &iter);
    } else {
      gtk_list_store_insert_with_values(rows.store, nullptr, -1, 0, line.text.c_str(), -1);
      rows.shown.push_back(line.id);
    }
    ++at;
  }
  while (valid) {
    valid = gtk_list_store_remove(rows.store, &iter);
  }
  rows.shown.resize(rows.model.size());
}

// The store takes the model's lines: rows that went are removed, then the
// new lines are put in their places. Rows are never moved, so the rows that
// stay are in the model's order already.
void insertAndRemoveRows(ListRows& rows) {
  GtkTreeModel* tree = GTK_TREE_MODEL(rows.store);
  if (rows.cleared) {
    gtk_list_store_clear(rows.store);
    rows.shown.clear();
  } else if (!rows.deleted.empty()) {
    std::deque<std::uint64_t> kept;
    GtkTreeIter iter;
    bool valid = gtk_tree_model_get_iter_first(tree, &iter);
    for (std::uint64_t id : rows.shown) {
      if (!valid) {
        break;
      }
      if (rows.deleted.count(id) != 0) {
        valid = gtk_list_store_remove(rows.store, &iter);
      } else {
        kept.push_back(id);
        valid = gtk_tree_model_iter_next(tree, &iter);
      }
    }
    rows.shown = std::move(kept);
  }
  std::size_t at = 0;
  for (const ListRows::Line& line : rows.model) {
    if (at < rows.shown.size() && rows.shown[at] == line.id) {
      ++at;
      continue;
    }
    gtk_list_store_insert_with_values(rows.store, nullptr, static_cast<gint>(at), 0,
                                      line.text.c_str(), -1);
    rows.shown.insert(rows.shown.begin() + static_cast<std::ptrdiff_t>(at), line.id);
    ++at;
  }
}

// The cheaper of the two ways: the rows that would change in place against
// the rows that would be removed and inserted. True when rows were
// overwritten, which leaves GTK's selection on a row of another line.
bool syncRows(ListRows& rows) {
  const std::size_t gone = goneRows(rows);
  const std::size_t kept = rows.shown.size() - gone;
  const std::size_t moves = gone + (rows.model.size() - kept);
  std::size_t changed = 0;
  const std::size_t common = std::min(rows.shown.size(), rows.model.size());
  for (std::size_t i = 0; i < common; ++i) {
    changed += rows.shown[i] != rows.model[i].id;
  }
  changed += std::max(rows.shown.size(), rows.model.size()) - common;
  const bool overwrite = changed < moves;
  if (overwrite) {
    overwriteRows(rows);
  } else {
    insertAndRemoveRows(rows);
  }
  rows.cleared = false;
  rows.deleted.clear();
  return overwrite && changed > 0;
}

// A scrolling list is as wide as its longest line, measured once when
// another line becomes the longest.
void fitWidth(ListRows& rows) {
  const ListRows::Line* longest = nullptr;
  for (const ListRows::Line& line : rows.model) {
    if (longest == nullptr || line.chars > longest->chars) {
      longest = &line;
    }
  }
  const std::uint64_t id = longest != nullptr ? longest->id : 0;
  if (id == rows.measured && rows.width > 0) {
    return;
  }
  rows.measured = id;
  int width = 1;  // an empty list needs no sideways room
  if (longest != nullptr) {
    g_object_set(rows.renderer, "text", longest->text.c_str(), nullptr);
    int minimum = 0, natural = 0;
    gtk_cell_renderer_get_preferred_width(rows.renderer, GTK_WIDGET(rows.view), &minimum, &natural);
    int separator = 0;
    gtk_widget_style_get(GTK_WIDGET(rows.view), "horizontal-separator", &separator, nullptr);
    // In steps, so that lines a few pixels apart do not lay the window
    // out again at every refresh.
    width = (natural + separator + kWidthStep - 1) / kWidthStep * kWidthStep;
  }
  if (width != rows.width) {
    rows.width = width;
    gtk_tree_view_column_set_fixed_width(rows.column, width);
  }
}

// Scrolls only for a new selection: the rows alone moving keep the view
// where it is.
void showSelection(ListRows& rows, bool scroll) {
  GtkTreeSelection* selection = gtk_tree_view_get_selection(rows.view);
  const int index = rows.selected != 0 ? modelIndexOf(rows, rows.selected) : -1;
  if (index < 0) {
    gtk_tree_selection_unselect_all(selection);
    return;
  }
  GtkTreePath* path = gtk_tree_path_new_from_indices(index, -1);
  gtk_tree_selection_select_path(selection, path);
  if (scroll) {
    // The selected line is kept in view.
    gtk_tree_view_scroll_to_cell(rows.view, path, nullptr, FALSE, 0, 0);
  }
  gtk_tree_path_free(path);
}

void flush(ListRows& rows) {
  Mirroring quiet;
  rows.last_flush_us = g_get_monotonic_time();
  const bool rewritten = syncRows(rows);
  if (rows.scrolls_sideways) {
    fitWidth(rows);
  }
  if (rows.selection_changed || rewritten) {
    showSelection(rows, rows.selection_changed);
    rows.selection_changed = false;
  }
}

gboolean onFlushTimer(gpointer data) {
  auto* rows = static_cast<ListRows*>(data);
  rows->timer = 0;
  flush(*rows);
  return G_SOURCE_REMOVE;
}

// The first change after a quiet while is shown at once, later ones with
// the next refresh.
void scheduleFlush(ListRows& rows) {
  if (rows.timer != 0) {
    return;
  }
  const gint64 since = g_get_monotonic_time() - rows.last_flush_us;
  const guint delay_ms =
      since >= kRefreshUs ? 0 : static_cast<guint>((kRefreshUs - since) / 1000 + 1);
  rows.timer = g_timeout_add_full(G_PRIORITY_DEFAULT, delay_ms, onFlushTimer, &rows, nullptr);
}

// A list's lines told as a whole. The lines that stay keep their rows: the
// old lines from the first one at which the rest of them begins the new
// lines are kept (a list that dropped its oldest lines and gained new ones
// at the end), those before it go, and the new lines behind them are added.
void replaceLines(ListRows& rows, const std::vector<std::string>& items, int selection) {
  std::size_t from = 0;
  for (; from < rows.model.size(); ++from) {
    const std::size_t overlap = rows.model.size() - from;
    if (overlap > items.size()) {
      continue;
    }
    std::size_t i = 0;
    while (i < overlap && rows.model[from + i].text == items[i]) {
      ++i;
    }
    if (i == overlap) {
      break;
    }
  }
  for (std::size_t i = 0; i < from; ++i) {
    rows.deleted.insert(rows.model[i].id);
  }
  rows.model.erase(rows.model.begin(), rows.model.begin() + static_cast<std::ptrdiff_t>(from));
  for (std::size_t i = rows.model.size(); i < items.size(); ++i) {
    rows.model.push_back(makeLine(rows, items[i]));
  }
  const std::uint64_t selected =
      selection >= 0 && static_cast<std::size_t>(selection) < rows.model.size()
          ? rows.model[static_cast<std::size_t>(selection)].id
          : 0;
  rows.selection_changed = rows.selection_changed || selected != rows.selected;
  rows.selected = selected;
}

// Another font: the longest line is measured again.
void onStyleUpdated(GtkWidget*, gpointer data) {
  DrawnControl* c = drawnControl(static_cast<HWND>(data));
  if (c != nullptr && c->list != nullptr) {
    c->list->width = -1;
    scheduleFlush(*c->list);
  }
}

// A person's choice: the row's line, found in the model's lines, which may
// be ahead of the rows.
void onListSelection(GtkTreeSelection* selection, gpointer data) {
  if (g_mirroring) {
    return;
  }
  DrawnControl* c = drawnControl(static_cast<HWND>(data));
  GtkTreeModel* model = nullptr;
  GtkTreeIter iter;
  if (c == nullptr || c->list == nullptr ||
      !gtk_tree_selection_get_selected(selection, &model, &iter)) {
    return;
  }
  GtkTreePath* path = gtk_tree_model_get_path(model, &iter);
  const auto row = static_cast<std::size_t>(gtk_tree_path_get_indices(path)[0]);
  gtk_tree_path_free(path);
  ListRows& rows = *c->list;
  const int index = row < rows.shown.size() ? modelIndexOf(rows, rows.shown[row]) : -1;
  if (index >= 0) {
    input::choose(c->dialog, c->id, index);
  }
}

}  // namespace

void createListBox(DrawnControl& c, const view::ControlInfo& info) {
  c.list.reset(new ListRows());
  ListRows& rows = *c.list;
  rows.scrolls_sideways = (info.style & WS_HSCROLL) != 0;
  c.store = rows.store = gtk_list_store_new(1, G_TYPE_STRING);
  for (const std::string& item : info.items) {
    rows.model.push_back(makeLine(rows, item));
    rows.shown.push_back(rows.model.back().id);
    gtk_list_store_insert_with_values(rows.store, nullptr, -1, 0, item.c_str(), -1);
  }
  c.inner = gtk_tree_view_new_with_model(GTK_TREE_MODEL(rows.store));
  g_object_unref(rows.store);  // the view holds it
  rows.view = GTK_TREE_VIEW(c.inner);
  gtk_tree_view_set_headers_visible(rows.view, FALSE);
  gtk_tree_view_set_enable_search(rows.view, FALSE);
  gtk_tree_view_set_fixed_height_mode(rows.view, TRUE);
  rows.renderer = gtk_cell_renderer_text_new();
  rows.column = gtk_tree_view_column_new_with_attributes("", rows.renderer, "text", 0, nullptr);
  gtk_tree_view_column_set_sizing(rows.column, GTK_TREE_VIEW_COLUMN_FIXED);
  gtk_tree_view_append_column(rows.view, rows.column);
  c.outer = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(c.outer), GTK_SHADOW_IN);
  // A wide line scrolls sideways rather than being cut off.
  gtk_scrolled_window_set_policy(
      GTK_SCROLLED_WINDOW(c.outer), rows.scrolls_sideways ? GTK_POLICY_AUTOMATIC : GTK_POLICY_NEVER,
      (info.style & WS_VSCROLL) ? GTK_POLICY_AUTOMATIC : GTK_POLICY_NEVER);
  gtk_container_add(GTK_CONTAINER(c.outer), c.inner);
  if (info.selection >= 0 && info.selection < static_cast<int>(rows.model.size())) {
    rows.selected = rows.model[static_cast<std::size_t>(info.selection)].id;
    rows.selection_changed = true;
  }
  flush(rows);
  if (rows.scrolls_sideways) {
    g_signal_connect(c.inner, "style-updated", G_CALLBACK(onStyleUpdated), info.hwnd);
  }
  g_signal_connect(gtk_tree_view_get_selection(rows.view), "changed", G_CALLBACK(onListSelection),
                   info.hwnd);
}

void applyToListBox(DrawnControl& c, const UiEvent& event) {
  if (c.list == nullptr) {
    return;
  }
  ListRows& rows = *c.list;
  const int count = static_cast<int>(rows.model.size());
  switch (event.change) {
    case UiChange::ItemInserted: {
      const int at = event.index < 0 || event.index > count ? count : event.index;
      rows.model.insert(rows.model.begin() + at, makeLine(rows, event.text));
      break;
    }
    case UiChange::ItemDeleted:
      if (event.index < 0 || event.index >= count) {
        return;
      }
      {
        const std::uint64_t id = rows.model[static_cast<std::size_t>(event.index)].id;
        rows.deleted.insert(id);
        if (rows.selected == id) {
          rows.selected = 0;
          rows.selection_changed = true;
        }
      }
      rows.model.erase(rows.model.begin() + event.index);
      break;
    case UiChange::ItemsReset:
      rows.model.clear();
      rows.deleted.clear();
      rows.cleared = true;
      rows.selected = 0;
      rows.selection_changed = true;
      break;
    case UiChange::ItemsReplaced:
      replaceLines(rows, event.items, event.index);
      break;
    case UiChange::Selection:
      rows.selected = event.index >= 0 && event.index < count
                          ? rows.model[static_cast<std::size_t>(event.index)].id
                          : 0;
      rows.selection_changed = true;
      break;
    default:
      return;
  }
  scheduleFlush(rows);
}

std::optional<ShownList> shownList(HWND list) {
  DrawnControl* c = backendStarted() ? drawnControl(list) : nullptr;
  if (c == nullptr || c->list == nullptr) {
    return std::nullopt;
  }
  ListRows& rows = *c->list;
  ShownList shown;
  GtkTreeModel* tree = GTK_TREE_MODEL(rows.store);
  GtkTreeIter iter;
  for (bool valid = gtk_tree_model_get_iter_first(tree, &iter); valid;
       valid = gtk_tree_model_iter_next(tree, &iter)) {
    gchar* text = nullptr;
    gtk_tree_model_get(tree, &iter, 0, &text, -1);
    shown.items.emplace_back(text != nullptr ? text : "");
    g_free(text);
  }
  GtkTreeModel* model = nullptr;
  if (gtk_tree_selection_get_selected(gtk_tree_view_get_selection(rows.view), &model, &iter)) {
    GtkTreePath* path = gtk_tree_model_get_path(model, &iter);
    shown.selection = gtk_tree_path_get_indices(path)[0];
    gtk_tree_path_free(path);
  }
  GtkTreePath* first = nullptr;
  GtkTreePath* last = nullptr;
  if (gtk_widget_get_mapped(c->inner) &&
      gtk_tree_view_get_visible_range(rows.view, &first, &last)) {
    shown.first_visible = gtk_tree_path_get_indices(first)[0];
    shown.last_visible = gtk_tree_path_get_indices(last)[0];
    gtk_tree_path_free(first);
    gtk_tree_path_free(last);
  }
  GtkAdjustment* sideways = gtk_scrolled_window_get_hadjustment(GTK_SCROLLED_WINDOW(c->outer));
  shown.scroll_width = gtk_adjustment_get_upper(sideways) - gtk_adjustment_get_lower(sideways);
  shown.page_width = gtk_adjustment_get_page_size(sideways);
  return shown;
}

}  // namespace velnor::ui::gtk
