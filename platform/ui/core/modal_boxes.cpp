// Message boxes and the common file dialogs. Each runs a nested loop on the
// calling thread (other windows of the thread keep working) until it is
// answered; the headless backend records every box and takes its answer
// from the automation interface (a scripted answer, a standing answer or an
// answer given while the box is up).
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/ui/core/modal_boxes.h"
#include "platform/ui/core/ui_model.h"

namespace velnor::ui::detail {
namespace {

// Reset to 0 at the start of each file dialog call and returned by CommDlgExtendedError, so it
// describes this thread's latest dialog.
thread_local DWORD t_commdlg_error = 0;

// Requires the lock.
BoxRecord* findBox(int id) {
  // Closed records are still found; whether a box is up is its open field.
  for (BoxRecord& box : model().boxes) {
    if (box.id == id) {
      return &box;
    }
  }
  return nullptr;
}

// Also requires the lock; the modal loop's done callback calls it while holding it.
FileDialogRecord* findFileDialog(int id) {
  for (FileDialogRecord& dialog : model().file_dialogs) {
    if (dialog.id == id) {
      return &dialog;
    }
  }
  return nullptr;
}

// Requires the lock. The owner as the box sees it: the top-level window.
HWND boxOwner(HWND owner, bool* disable) {
  *disable = false;
  if (owner == nullptr || owner == desktopHandle()) {
    return nullptr;
  }
  // A box for a child window is owned by the child's top-level window; a null, desktop or unknown
  // owner gives null and no disabling.
  Window* w = topLevelOf(findWindow(owner));
  if (w == nullptr) {
    return nullptr;
  }
  *disable = isOwnThread(*w) && w->enabled;
  return w->handle;
}

// Reads pairs of null-terminated strings until an empty string: "Text\0*.txt\0All\0*.*\0\0" gives
// two pairs.
std::vector<std::pair<std::string, std::string>> parseFilters(LPCSTR filter) {
  std::vector<std::pair<std::string, std::string>> filters;
  if (filter == nullptr) {
    return filters;
  }
  while (*filter != '\0') {
    std::string description = filter;
    // Steps over the description and its terminator.
    filter += description.size() + 1;
    std::string pattern = filter;
    const bool last = pattern.empty();  // a description without pattern ends the list
    filters.emplace_back(std::move(description), std::move(pattern));
    if (last) {
      break;
    }
    // Steps over the pattern; the next pass stops on the empty string that ends the list.
    filter += filters.back().second.size() + 1;
  }
  return filters;
}

// Records the request, takes a queued or standing answer or else runs a modal loop until one is
// given, then writes the chosen path back into the caller's structure.
BOOL fileDialog(LPOPENFILENAMEA info, bool save) {
  t_commdlg_error = 0;
  if (info == nullptr || info->lStructSize != sizeof(OPENFILENAMEA)) {
    t_commdlg_error = CDERR_STRUCTSIZE;
    return FALSE;
  }
  if (info->lpstrFile == nullptr || info->nMaxFile == 0) {
    t_commdlg_error = CDERR_INITIALIZATION;
    return FALSE;
  }
  std::shared_ptr<ThreadQueue> queue = currentQueue();
  bool disable;
  HWND owner;
  int id;
  bool answered;
  {
    Lock lock(model().mutex);
    Model& m = model();
    FileDialogRecord record;
    // Ids come from the same counter as message boxes.
    record.id = id = m.next_record_id++;
    record.save = save;
    owner = record.owner = boxOwner(info->hwndOwner, &disable);
    record.filters = parseFilters(info->lpstrFilter);
    record.filter_index = info->nFilterIndex;
    record.initial_dir = info->lpstrInitialDir != nullptr ? info->lpstrInitialDir : "";
    record.title = info->lpstrTitle != nullptr ? info->lpstrTitle : (save ? "Save As" : "Open");
    record.flags = info->Flags;
    record.buffer_size = info->nMaxFile;
    // strnlen bounded by nMaxFile, so an unterminated buffer is read no further than its stated
    // size.
    record.initial_name.assign(info->lpstrFile, strnlen(info->lpstrFile, info->nMaxFile));
    record.default_ext = info->lpstrDefExt != nullptr ? info->lpstrDefExt : "";
    record.queue = queue;
    // Queued answers are used once each, oldest first; the standing answer serves every dialog
    // when the queue is empty.
    if (!m.next_file_answers.empty()) {
      record.answer = m.next_file_answers.front();
      m.next_file_answers.pop_front();
    } else if (m.standing_file_answer) {
      record.answer = m.standing_file_answer;
    }
    answered = record.answer.has_value();
    // A dialog answered from a script is recorded closed, with no opened event and no loop.
    record.open = !answered;
    if (!answered) {
      ++queue->open_boxes;
      noteLocked(UiEvent{UiChange::FileDialogOpened, nullptr, -1, 0, {}, nullptr, 0, id, {}});
    }
    m.file_dialogs.push_back(std::move(record));
    m.changed.notify_all();
  }
  if (!answered) {
    if (disable) {
      EnableWindow(owner, FALSE);
    }
    // The callback runs with the model lock held, as findFileDialog requires.
    const bool completed = runModalLoop([id] { return !findFileDialog(id)->open; });
    if (disable) {
      EnableWindow(owner, TRUE);
    }
    Lock lock(model().mutex);
    --queue->open_boxes;
    // Ended by a quit: a default-constructed answer is stored, so the read below always finds a
    // value.
    if (!completed) {
      FileDialogRecord* record = findFileDialog(id);
      record->open = false;
      record->answer = FileAnswer{};
      noteLocked(UiEvent{UiChange::FileDialogClosed, nullptr, -1, 0, {}, nullptr, 0, id, {}});
    }
    model().changed.notify_all();
  }
  FileAnswer answer;
  {
    Lock lock(model().mutex);
    answer = *findFileDialog(id)->answer;
  }
  if (!answer.ok) {
    return FALSE;
  }
  // Path and terminator must fit: a 10-character path needs nMaxFile of at least 11.
  if (answer.path.size() + 1 > info->nMaxFile) {
    // As the platform does: the size needed in the first two bytes.
    if (info->nMaxFile >= 2) {
      // Clamped so the count fits the WORD written into the buffer.
      const auto needed = static_cast<WORD>(std::min<std::size_t>(answer.path.size() + 1, 0xFFFF));
      std::memcpy(info->lpstrFile, &needed, sizeof needed);
    }
    t_commdlg_error = FNERR_BUFFERTOOSMALL;
    return FALSE;
  }
  std::memcpy(info->lpstrFile, answer.path.c_str(), answer.path.size() + 1);
  const std::size_t slash = answer.path.find_last_of("/\\");
  // For "C:\a\b.txt" the last backslash is at 4, so the name starts at 5, and the dot at 6 puts
  // the extension at 7.
  const std::size_t name_at = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = answer.path.find_last_of('.');
  info->nFileOffset = static_cast<WORD>(name_at);
  // A dot only in a directory name, before the name start, means no extension.
  info->nFileExtension = dot == std::string::npos || dot < name_at ? 0 : static_cast<WORD>(dot + 1);
  // The answer's filter index wins; otherwise an index of 0 becomes 1.
  if (answer.filter_index != 0) {
    info->nFilterIndex = answer.filter_index;
  } else if (info->nFilterIndex == 0) {
    info->nFilterIndex = 1;
  }
  if (info->lpstrFileTitle != nullptr && info->nMaxFileTitle > 0) {
    copyTextOut(answer.path.substr(name_at), info->nMaxFileTitle,
                reinterpret_cast<LPARAM>(info->lpstrFileTitle));
  }
  return TRUE;
}

}  // namespace

// Button ids in display order; any type not listed shows OK only.
std::vector<int> boxButtons(UINT type) {
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
      return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE:
      return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL:
      return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO:
      return {IDYES, IDNO};
    case MB_RETRYCANCEL:
      return {IDRETRY, IDCANCEL};
    default:
      return {IDOK};
  }
}

int boxDefaultButton(UINT type) {
  const std::vector<int> buttons = boxButtons(type);
  // The default-button bits shifted by 8 give an index, so MB_DEFBUTTON2 selects the second
  // button; an index past the last button falls back to the first.
  const std::size_t index = (type & MB_DEFMASK) >> 8;
  return index < buttons.size() ? buttons[index] : buttons[0];
}

bool boxTakes(UINT type, int button) {
  const std::vector<int> buttons = boxButtons(type);
  return std::find(buttons.begin(), buttons.end(), button) != buttons.end();
}

// Rejects unknown or closed boxes and buttons the box does not show; otherwise it stores the
// answer, closes the box and wakes the owning thread so its modal loop sees open cleared.
bool answerOpenBox(int id, int button, std::string* error) {
  Lock lock(model().mutex);
  BoxRecord* box = findBox(id);
  if (box == nullptr || !box->open) {
    *error = "no such open box";
    return false;
  }
  if (!boxTakes(box->type, button)) {
    *error = "the box has no such button";
    return false;
  }
  box->answer = button;
  box->open = false;
  wakeQueue(*box->queue);
  model().changed.notify_all();
  noteLocked(UiEvent{UiChange::BoxClosed, nullptr, -1, 0, {}, nullptr, 0, id, {}});
  return true;
}

bool boxKey(int id, UINT vk, bool shift, std::string* error) {
  int answer = 0;
  {
    Lock lock(model().mutex);
    BoxRecord* box = findBox(id);
    if (box == nullptr || !box->open) {
      *error = "no such open box";
      return false;
    }
    const std::vector<int> buttons = boxButtons(box->type);
    const auto at = std::find(buttons.begin(), buttons.end(), box->focused);
    const int n = static_cast<int>(buttons.size());
    // A focus that is not among the buttons counts as the first.
    const int index = at == buttons.end() ? 0 : static_cast<int>(at - buttons.begin());
    int step = 0;
    switch (vk) {
      case VK_TAB:
        step = shift ? -1 : 1;
        break;
      case VK_RIGHT:
      case VK_DOWN:
        step = 1;
        break;
      case VK_LEFT:
      case VK_UP:
        step = -1;
        break;
      case VK_RETURN:
      case VK_SPACE:
        answer = box->focused;
        break;
      case VK_ESCAPE:
        if (boxTakes(box->type, IDCANCEL)) {
          answer = IDCANCEL;
        } else if (buttons.size() == 1 && buttons[0] == IDOK) {
          answer = IDOK;
        }
        break;
      default:
        break;
    }
    if (step != 0) {
      // Wraps both ways: with 3 buttons, index 0 and step -1 give ((-1 % 3) + 3) % 3 = 2, the last
      // button.
      box->focused = buttons[static_cast<std::size_t>(((index + step) % n + n) % n)];
      noteLocked(UiEvent{UiChange::BoxFocus,
                         nullptr,
                         -1,
                         static_cast<UINT>(box->focused),
                         {},
                         nullptr,
                         0,
                         id,
                         {}});
      model().changed.notify_all();
    }
  }
  // Called after the lock is released because answerOpenBox takes it; 0 means a move or an ignored
  // key, which counts as success.
  return answer == 0 || answerOpenBox(id, answer, error);
}

bool answerOpenFileDialog(int id, const FileAnswer& answer, std::string* error) {
  Lock lock(model().mutex);
  FileDialogRecord* dialog = findFileDialog(id);
  if (dialog == nullptr || !dialog->open) {
    *error = "no such open file dialog";
    return false;
  }
  dialog->answer = answer;
  dialog->open = false;
  wakeQueue(*dialog->queue);
  model().changed.notify_all();
  noteLocked(UiEvent{UiChange::FileDialogClosed, nullptr, -1, 0, {}, nullptr, 0, id, {}});
  return true;
}

}  // namespace velnor::ui::detail

using namespace velnor::ui;
using namespace velnor::ui::detail;

// Returns the chosen button id. A queued or standing answer the box can take ends it at once; one
// it cannot take is still used up, and the box stays up until answered or a quit arrives.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  std::shared_ptr<ThreadQueue> queue = currentQueue();
  bool disable;
  HWND box_owner;
  int id;
  bool answered = false;
  {
    Lock lock(model().mutex);
    Model& m = model();
    BoxRecord box;
    box.id = id = m.next_record_id++;
    box.text = text != nullptr ? text : "";
    box.title = caption != nullptr ? caption : "Error";
    box.type = type;
    box_owner = box.owner = boxOwner(owner, &disable);
    box.thread_id = queue->thread_id;
    // Focus starts on the default button, which Enter or Space press through boxKey.
    box.focused = boxDefaultButton(type);
    box.queue = queue;
    std::optional<int> scripted;
    if (!m.next_box_answers.empty()) {
      scripted = m.next_box_answers.front();
      m.next_box_answers.pop_front();
    } else if (m.standing_box_answer) {
      scripted = m.standing_box_answer;
    }
    if (scripted && boxTakes(type, *scripted)) {
      box.answer = *scripted;
      box.open = false;
      answered = true;
    } else if (scripted) {
      std::fprintf(stderr, "velnor ui: scripted answer %d does not fit box \"%s\"; it stays up\n",
                   *scripted, box.title.c_str());
    }
    if (!answered) {
      ++queue->open_boxes;
      noteLocked(UiEvent{UiChange::BoxOpened, nullptr, -1, 0, {}, nullptr, 0, id, {}});
    }
    m.boxes.push_back(std::move(box));
    m.changed.notify_all();
  }
  if (!answered) {
    if (disable) {
      EnableWindow(box_owner, FALSE);
    }
    // The callback runs with the model lock held, as findBox requires.
    const bool completed = runModalLoop([id] { return !findBox(id)->open; });
    if (disable) {
      EnableWindow(box_owner, TRUE);
    }
    Lock lock(model().mutex);
    --queue->open_boxes;
    if (!completed) {
      findBox(id)->open = false;  // a quit message ends the box unanswered
      noteLocked(UiEvent{UiChange::BoxClosed, nullptr, -1, 0, {}, nullptr, 0, id, {}});
    }
    model().changed.notify_all();
  }
  Lock lock(model().mutex);
  // Read under the lock, since another thread writes the answer through answerOpenBox.
  return findBox(id)->answer;
}

BOOL GetOpenFileNameA(LPOPENFILENAMEA info) {
  return fileDialog(info, false);
}

BOOL GetSaveFileNameA(LPOPENFILENAMEA info) {
  return fileDialog(info, true);
}

DWORD CommDlgExtendedError() {
  return t_commdlg_error;
}
