/*
 * Implements the waits and the records of the automation harness on the shared UI model. Each wait
 * takes model().mutex and blocks on model().changed, re-running its check each time it wakes, so a
 * result reflects the model at the moment the check held. Scripted and standing answers for boxes
 * and file dialogs are stored in the model, and the records are read under the same lock, which
 * lets any thread call these functions.
 */
#include "platform/ui/automation/automation.h"

#include <chrono>

#include "platform/ui/core/modal_boxes.h"
#include "platform/ui/core/ui_model.h"

namespace velnor::ui::automation {

using namespace velnor::ui::detail;

namespace {

// Shared wait: `found` keeps what the last check produced, so the value returned is the one that
// ended the wait; when time runs out it is whatever the final check gave.
template <typename T, typename Pred>
std::optional<T> waitFor(DWORD timeout_ms, Pred pred) {
  Lock lock(model().mutex);
  std::optional<T> found;
  lock.waitFor(model().changed, std::chrono::milliseconds(timeout_ms), [&] {
    found = pred();
    return found.has_value();
  });
  return found;
}

}  // namespace

HWND waitForWindow(const std::string& caption, DWORD timeout_ms, bool visible) {
  Lock lock(model().mutex);
  HWND found = nullptr;
  lock.waitFor(model().changed, std::chrono::milliseconds(timeout_ms), [&] {
    for (auto& [key, w] : model().windows) {
      // Only top-level dialogs that are not being destroyed match; with `visible` false a hidden
      // one matches too. Among several with the same caption, the first in the model's window
      // order wins.
      if (w->kind == Kind::Dialog && w->parent == nullptr && w->text == caption && !w->destroying &&
          (w->visible || !visible)) {
        found = w->handle;
        return true;
      }
    }
    return false;
  });
  return found;
}

bool waitForWindowGone(HWND window, DWORD timeout_ms) {
  Lock lock(model().mutex);
  // The model's lookup by handle is named in full, so the caption search of the view is not used.
  return lock.waitFor(model().changed, std::chrono::milliseconds(timeout_ms),
                      [&] { return detail::findWindow(window) == nullptr; });
}

std::optional<ControlInfo> waitForControl(HWND dialog, int id,
                                          const std::function<bool(const ControlInfo&)>& done,
                                          DWORD timeout_ms) {
  return waitFor<ControlInfo>(timeout_ms, [&]() -> std::optional<ControlInfo> {
    Window* c = controlOf(dialog, id);
    if (c == nullptr) {
      return std::nullopt;
    }
    // The description is taken while the lock is held, so `done` runs with the model's mutex held
    // and judges one consistent state of the control.
    ControlInfo info = describeControl(*c);
    return done(info) ? std::optional<ControlInfo>(std::move(info)) : std::nullopt;
  });
}

void answerNextBox(int button) {
  Lock lock(model().mutex);
  // Each call adds one answer behind any earlier ones, in call order.
  model().next_box_answers.push_back(button);
}

void setStandingBoxAnswer(std::optional<int> button) {
  Lock lock(model().mutex);
  model().standing_box_answer = button;
}

void answerNextFileDialog(FileChoice choice) {
  Lock lock(model().mutex);
  // The choice is copied into the model's own answer type, field by field.
  model().next_file_answers.push_back(FileAnswer{choice.ok, choice.path, choice.filter_index});
}

void setStandingFileAnswer(std::optional<FileChoice> choice) {
  Lock lock(model().mutex);
  if (choice) {
    model().standing_file_answer = FileAnswer{choice->ok, choice->path, choice->filter_index};
  } else {
    // Passing nullopt clears the standing answer.
    model().standing_file_answer.reset();
  }
}

std::vector<BoxInfo> boxes() {
  Lock lock(model().mutex);
  std::vector<BoxInfo> result;
  for (const BoxRecord& box : model().boxes) {
    result.push_back(describeBox(box));
  }
  return result;
}

std::optional<BoxInfo> waitForOpenBox(DWORD timeout_ms) {
  return waitForOpenBox(timeout_ms, "");
}

std::optional<BoxInfo> waitForOpenBox(DWORD timeout_ms, const std::string& title) {
  return waitFor<BoxInfo>(timeout_ms, [&]() -> std::optional<BoxInfo> {
    for (const BoxRecord& box : model().boxes) {
      // The records are in the order the boxes were shown, so the oldest open match is returned;
      // an empty title matches any open box.
      if (box.open && (title.empty() || box.title == title)) {
        return describeBox(box);
      }
    }
    return std::nullopt;
  });
}

std::vector<FileDialogInfo> fileDialogs() {
  Lock lock(model().mutex);
  std::vector<FileDialogInfo> result;
  for (const FileDialogRecord& dialog : model().file_dialogs) {
    result.push_back(describeFileDialog(dialog));
  }
  return result;
}

std::optional<FileDialogInfo> waitForOpenFileDialog(DWORD timeout_ms) {
  return waitFor<FileDialogInfo>(timeout_ms, []() -> std::optional<FileDialogInfo> {
    for (const FileDialogRecord& dialog : model().file_dialogs) {
      if (dialog.open) {
        return describeFileDialog(dialog);
      }
    }
    return std::nullopt;
  });
}

void clearRecords() {
  Lock lock(model().mutex);
  Model& m = model();
  // Records of boxes and dialogs still open are kept, so they can still be found and answered.
  std::erase_if(m.boxes, [](const BoxRecord& box) { return !box.open; });
  std::erase_if(m.file_dialogs, [](const FileDialogRecord& d) { return !d.open; });
  m.next_box_answers.clear();
  m.standing_box_answer.reset();
  m.next_file_answers.clear();
  m.standing_file_answer.reset();
}

bool waitIdle(DWORD timeout_ms) {
  // The calling thread's id is taken so its own queue is skipped; otherwise a thread that has
  // windows and then calls waitIdle would count as busy while it waits.
  const DWORD self = GetCurrentThreadId();
  Lock lock(model().mutex);
  return lock.waitFor(model().changed, std::chrono::milliseconds(timeout_ms), [self] {
    for (auto& [id, weak] : model().queues) {
      std::shared_ptr<ThreadQueue> queue = weak.lock();
      // Threads whose queue is gone or has ended are skipped.
      if (!queue || queue->ended || id == self) {
        continue;
      }
      // A thread without a window counts as busy until it ends or waits in
      // a loop: it is a worker whose work is not done yet. A running timer
      // still has work to bring.
      if (!queue->waiting_for_input || !queue->posted.empty() || !queue->sent.empty() ||
          !queue->timers.empty()) {
        return false;
      }
    }
    return true;
  });
}

}  // namespace velnor::ui::automation
