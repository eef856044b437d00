// The menu bar's keyboard mode, as the default window procedure gives every
// window with a menu: F10 or a lone Alt selects the first title, Left and
// Right move between the titles, Down or Enter opens a popup, Up and Down
// move among its items, Enter chooses, Esc closes a popup and then leaves
// the mode, an item's '&' letter chooses it. While the mode lasts its own
// loop takes every key of the thread, so neither the program's accelerators
// nor the focused control see them; other messages are handled as usual,
// and a person's click or choice elsewhere ends the mode.
#include <cctype>

#include "platform/ui/core/ui_model.h"

namespace velnor::ui::detail {
namespace {

// Requires the lock. The menu at `depth` of the path: the bar at 0, else the
// popup that the item path[depth - 1] of the menu above opens.
Menu* menuAt(HMENU bar, const std::vector<int>& path, std::size_t depth) {
  Menu* m = findMenu(bar);
  for (std::size_t k = 0; m != nullptr && k < depth; ++k) {
    const int at = path[k];
    if (at < 0 || static_cast<std::size_t>(at) >= m->items.size()) {
      return nullptr;
    }
    m = findMenu(m->items[static_cast<std::size_t>(at)].popup);
  }
  return m;
}

// The next item from `from` in `step` direction that is no separator
// (greyed items are selected too, but not chosen); `from` when none is.
int nextItem(const Menu& m, int from, int step) {
  const int n = static_cast<int>(m.items.size());
  for (int i = 1; i <= n; ++i) {
    const int at = ((from + step * i) % n + n) % n;
    if (!m.items[static_cast<std::size_t>(at)].separator) {
      return at;
    }
  }
  return from;
}

// The item's '&' letter, upper case; 0 without one.
char mnemonicOf(const std::string& text) {
  for (std::size_t at = text.find('&'); at != std::string::npos && at + 1 < text.size();
       at = text.find('&', at + 2)) {
    if (text[at + 1] != '&') {
      return static_cast<char>(std::toupper(static_cast<unsigned char>(text[at + 1])));
    }
  }
  return 0;
}

// What a key in the mode leads to.
struct Outcome {
  bool leave = false;
  UINT command = 0;  // chosen (with leave)
};

class ModeKeys {
 public:
  ModeKeys(MenuMode& mode, HMENU bar) : mode_(mode), bar_(bar) {}

  // Requires the lock.
  Outcome key(UINT vk) {
    std::vector<int>& path = mode_.path;
    Menu* bar = findMenu(bar_);
    if (bar == nullptr || bar->items.empty()) {
      return Outcome{true, 0};
    }
    const std::size_t depth = path.size() - 1;  // popups open
    Menu* inner = menuAt(bar_, path, depth);
    switch (vk) {
      case VK_LEFT:
        if (depth >= 2) {
          path.pop_back();
        } else {
          moveTitle(*bar, -1, depth == 1);
        }
        return {};
      case VK_RIGHT:
        if (depth >= 1 && inner != nullptr && opensPopup(*inner, path.back())) {
          openBelow(*inner, path.back());
        } else {
          moveTitle(*bar, 1, depth >= 1);
        }
        return {};
      case VK_UP:
      case VK_DOWN:
        if (depth == 0) {
          openBelow(*bar, path[0]);
        } else if (inner != nullptr) {
          path.back() = nextItem(*inner, path.back(), vk == VK_DOWN ? 1 : -1);
        }
        return {};
      case VK_RETURN:
        if (depth == 0 || inner == nullptr) {
          openBelow(*bar, path[0]);
          return {};
        }
        return choose(*inner, path.back());
      case VK_ESCAPE:
        if (depth == 0) {
          return Outcome{true, 0};
        }
        path.pop_back();
        return {};
      case VK_F10:
        return Outcome{true, 0};
      default:
        break;
    }
    if ((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')) {
      Menu* in = depth == 0 ? bar : inner;
      for (std::size_t i = 0; in != nullptr && i < in->items.size(); ++i) {
        if (!in->items[i].separator && mnemonicOf(in->items[i].text) == static_cast<char>(vk)) {
          if (depth == 0) {
            path[0] = static_cast<int>(i);
            openBelow(*bar, path[0]);
            return {};
          }
          path.back() = static_cast<int>(i);
          return choose(*in, path.back());
        }
      }
    }
    return {};  // any other key is swallowed
  }

 private:
  static bool opensPopup(const Menu& m, int at) {
    const MenuItem& item = m.items[static_cast<std::size_t>(at)];
    return item.popup != nullptr && (item.state & MFS_GRAYED) == 0;
  }

  // Opens the popup of the item at `at` of `m` (the innermost menu) with its
  // first item selected; a greyed or empty popup stays shut.
  void openBelow(const Menu& m, int at) {
    if (!opensPopup(m, at)) {
      return;
    }
    Menu* popup = findMenu(m.items[static_cast<std::size_t>(at)].popup);
    if (popup == nullptr || popup->items.empty()) {
      return;
    }
    mode_.path.push_back(nextItem(*popup, -1, 1));
  }

  void moveTitle(const Menu& bar, int step, bool keep_open) {
    std::vector<int>& path = mode_.path;
    const int title = nextItem(bar, path[0], step);
    path.assign(1, title);
    if (keep_open) {
      openBelow(bar, title);
    }
  }

  Outcome choose(const Menu& m, int at) {
    const MenuItem& item = m.items[static_cast<std::size_t>(at)];
    if (item.popup != nullptr) {
      openBelow(m, at);
      return {};
    }
    if (item.separator || (item.state & MFS_GRAYED) != 0) {
      return {};  // a greyed item cannot be chosen; the menu stays
    }
    return Outcome{true, item.id};
  }

  MenuMode& mode_;
  HMENU bar_;
};

// Requires the lock. Tells the backend the mode as it is now.
void noteMode(HWND window, HMENU bar) {
  UiEvent event;
  event.change = UiChange::MenuMode;
  event.window = window;
  event.menu = bar;
  noteLocked(std::move(event));
}

bool isPersonInput(UINT message) {
  switch (message) {
    case kMsgPersonClick:
    case kMsgPersonChoose:
    case kMsgPersonMenuCommand:
    case kMsgPersonActivate:
    case kMsgPersonFocus:
    case kMsgPersonSelectAll:
    case kMsgPersonEdit:
    case kMsgPersonMenuCancel:
      return true;
    default:
      return false;
  }
}

// Requires the lock. Whether the window may still hold the menu mode.
bool holdsMode(HWND window) {
  Window* w = findWindow(window);
  return w != nullptr && !w->destroying && w->visible && w->enabled && w->menu != nullptr;
}

}  // namespace

void noteKeyTaken(ThreadQueue& queue, const MSG& msg) {
  if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) {
    queue.lone_alt = msg.wParam == VK_MENU;
  } else if (isPersonInput(msg.message)) {
    queue.lone_alt = false;
  }
}

void runMenuMode(HWND window, int title, bool open) {
  std::shared_ptr<ThreadQueue> queue = currentQueue();
  HMENU bar = nullptr;
  {
    Lock lock(model().mutex);
    Window* w = topLevelOf(findWindow(window));
    if (w == nullptr || !holdsMode(w->handle) || queue->menu_mode.window != nullptr) {
      return;
    }
    Menu* m = findMenu(w->menu);
    if (m == nullptr || title < 0 || static_cast<std::size_t>(title) >= m->items.size()) {
      return;
    }
    if (open && (m->items[static_cast<std::size_t>(title)].popup == nullptr ||
                 (m->items[static_cast<std::size_t>(title)].state & MFS_GRAYED) != 0)) {
      return;  // a greyed popup does not open
    }
    window = w->handle;
    bar = w->menu;
    queue->menu_mode.window = window;
    queue->menu_mode.path.assign(1, title);
    queue->lone_alt = false;
    if (open) {
      ModeKeys(queue->menu_mode, bar).key(VK_DOWN);
      UiEvent opened;
      opened.change = UiChange::MenuOpened;
      opened.window = window;
      opened.menu = bar;
      opened.index = title;
      noteLocked(std::move(opened));
    }
    noteMode(window, bar);
  }
  UINT chosen = 0;
  bool dispatch_last = false;  // the message that ended the mode still counts
  MSG msg{};
  for (;;) {
    const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    Lock lock(model().mutex);
    if (!got) {
      break;
    }
    if (!holdsMode(window) || isPersonInput(msg.message)) {
      // The window has gone or turned away, or the person has turned
      // elsewhere: the mode ends and the input counts.
      dispatch_last = true;
      break;
    }
    const bool key_down = msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN;
    const bool key_up = msg.message == WM_KEYUP || msg.message == WM_SYSKEYUP;
    if (key_down && msg.wParam != VK_MENU) {
      const std::vector<int> before = queue->menu_mode.path;
      const Outcome outcome = ModeKeys(queue->menu_mode, bar).key(static_cast<UINT>(msg.wParam));
      if (outcome.leave) {
        chosen = outcome.command;
        break;
      }
      if (queue->menu_mode.path != before) {
        noteMode(window, bar);
      }
      continue;
    }
    if (key_up && msg.wParam == VK_MENU && queue->lone_alt) {
      queue->lone_alt = false;
      break;  // a lone Alt again leaves the mode
    }
    if (key_down || key_up || msg.message == WM_CHAR || msg.message == WM_SYSCHAR) {
      continue;
    }
    lock.unlock();
    DispatchMessageA(&msg);
  }
  {
    Lock lock(model().mutex);
    queue->menu_mode = MenuMode{};
    noteMode(window, bar);
    if (msg.message == WM_QUIT) {
      // The quit message stays for the thread's own loop.
      queue->quit_pending = true;
      queue->quit_code = static_cast<int>(msg.wParam);
      wakeQueue(*queue);
    }
  }
  if (dispatch_last) {
    DispatchMessageA(&msg);
  }
  if (chosen != 0) {
    personMenuCommand(window, chosen);
  }
}

}  // namespace velnor::ui::detail
