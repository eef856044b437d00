// What the platform's default handling does with keys that no program
// handles: the menu bar's keyboard mode (F10 or a lone Alt, arrows, Enter,
// Esc, letters) and a message box's own button navigation.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "tests/platform/ui/gui_fixture.h"

namespace velnor::ui::test {
namespace {

namespace ua = velnor::ui::automation;

// Resource ids under which registerKeysTemplates stores the dialog and its menu; KeysDlg's IDD
// names the first and the dialog template's menu_id names the second.
constexpr int kKeysTemplate = 220;
constexpr int kKeysMenu = 320;
// Command ids of the menu items; a chosen item reaches KeysDlg::onCommand as one of these, and the
// cases compare the recorded list against them.
constexpr UINT kOpen = 601, kChecked = 602, kGrey = 603, kCut = 604, kAbout = 605;
// Control id of the "Go" button; a click on it is recorded as a command with this id, as
// AClickEndsTheModeAndCounts expects.
constexpr int kButton = 40;

void registerKeysTemplates() {
  // A function-local static initialised by a lambda, so registration runs once per process even
  // though SetUp calls this for every test, and the language makes that first run thread-safe.
  static const bool done = [] {
    registerTestTemplates();
    MenuTemplate menu;
    // Titles are File (0), Edit (1) and Help (2); File holds Open (0), a separator (1) and More
    // (2), and More holds Checked (0) and Grey (1). The cases' paths use these indices, so {0, 2,
    // 1} is File>More>Grey.
    menu.items = {
        menuPopup("&File", {menuCommand("&Open", kOpen), menuSeparator(),
                            menuPopup("&More", {menuCommand("&Checked", kChecked, MFS_CHECKED),
                                                menuCommand("&Grey", kGrey, MFS_GRAYED)})}),
        menuPopup("&Edit", {menuCommand("Cu&t", kCut)}),
        menuPopup("&Help", {menuCommand("&About", kAbout)})};
    // Greys the Edit title, so the cases can show that arrows still select it but it never opens,
    // and that Alt+E opens nothing.
    menu.items[1].state = MFS_GRAYED;
    registerMenuTemplate(kKeysMenu, menu);
    DialogTemplate t;
    t.caption = "Keys";
    t.style |= WS_VISIBLE;
    t.menu_id = kKeysMenu;
    t.controls = {makeControl(ControlClass::Edit, 10, "", 5, 5, 60, 12, WS_TABSTOP),
                  makeControl(ControlClass::Button, kButton, "Go", 5, 20, 40, 14)};
    registerDialogTemplate(kKeysTemplate, t);
    return true;
  }();
  (void)done;
}

// Records the commands it gets.
class KeysDlg : public CDialogImpl<KeysDlg> {
 public:
  // Ties CDialogImpl to the template registered above, so registerKeysTemplates must run before
  // Create.
  enum { IDD = kKeysTemplate };
  // Only WM_COMMAND is handled here, so every key reaches the platform's default handling, which
  // is what these tests check.
  BEGIN_MSG_MAP(KeysDlg)
  MESSAGE_HANDLER(WM_COMMAND, onCommand)
  END_MSG_MAP()

  std::vector<WORD> commands() {
    std::lock_guard lock(mutex_);
    return commands_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    commands_.clear();
  }
  // The low word of wparam is the command or control id and the notification code in the high word
  // is dropped, so a button click is recorded simply as kButton.
  LRESULT onCommand(UINT, WPARAM wparam, LPARAM, BOOL&) {
    std::lock_guard lock(mutex_);
    commands_.push_back(LOWORD(wparam));
    return 0;
  }

 private:
  std::mutex mutex_;
  std::vector<WORD> commands_;  // guarded by mutex_
};

// One key of a sequence: a press, or Alt going down or up alone.
struct Key {
  UINT vk;
  unsigned modifiers = 0;
  // Press sends a whole key with its modifiers; Down and Up send a single transition, which lets a
  // sequence hold Alt across other keys, as the hot-key case does.
  enum { Press, Down, Up } half = Press;
};
const Key kF10{VK_F10};
// Alt going down and then up with nothing between is a lone Alt; the hot-key case puts another key
// between the two halves.
const Key kAltDown{VK_MENU, ua::kAlt, Key::Down};
const Key kAltUp{VK_MENU, ua::kAlt, Key::Up};
const Key kLeft{VK_LEFT}, kRight{VK_RIGHT}, kUp{VK_UP}, kDown{VK_DOWN};
const Key kEnter{VK_RETURN}, kEsc{VK_ESCAPE};
// The character is used directly as the virtual key, and for letters those codes are the uppercase
// characters, so callers pass 'F' rather than 'f'.
Key letter(char c, unsigned modifiers = 0) {
  return Key{static_cast<UINT>(c), modifiers};
}

class MenuKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    registerKeysTemplates();
    gui_ = std::make_unique<GuiThread>();
    // hwnd_ is used right after this call, so onGui has to finish the lambda on the GUI thread
    // before it returns.
    gui_->onGui([&] { hwnd_ = dlg_.Create(nullptr); });
    // Enter is the program's accelerator, as in the tool: the menu's keys
    // come before it.
    gui_->setAcceleratorTarget(hwnd_, LoadAcceleratorsA(nullptr, MAKEINTRESOURCEA(kAccelTemplate)));
    // No case starts until waitIdle succeeds, so the first keys cannot race the dialog's creation.
    ASSERT_TRUE(ua::waitIdle(10000));
  }
  void TearDown() override {
    gui_->onGui([&] { dlg_.DestroyWindow(); });
    gui_.reset();
  }
  // Sends every key in order and waits for idle only once at the end, so the checks see the state
  // after the whole sequence; a failed ASSERT returns only from this helper.
  void press(const std::vector<Key>& keys) {
    for (const Key& k : keys) {
      const Result<void> sent =
          k.half == Key::Press
              ? ua::pressKey(hwnd_, 0, k.vk, k.modifiers)
              : ua::keyTransition(hwnd_, 0, k.vk, k.modifiers, k.half == Key::Down);
      ASSERT_TRUE(sent) << sent.message();
    }
    ASSERT_TRUE(ua::waitIdle(10000));
  }
  // Leaves the mode a case left behind and forgets the commands.
  void reset() {
    // menuMode yields a path while the menu mode is on and nothing once it is left.
    if (ua::menuMode(hwnd_)) {
      ASSERT_TRUE(ua::cancelMenu(hwnd_));
    }
    ASSERT_TRUE(ua::waitIdle(10000));
    // Checks that the mode really ended, so one case's leftover state cannot leak into the next.
    ASSERT_FALSE(ua::menuMode(hwnd_));
    // Clearing after the wait also drops any commands that came while the mode was ending.
    dlg_.clear();
  }

  std::unique_ptr<GuiThread> gui_;
  KeysDlg dlg_;
  HWND hwnd_ = nullptr;
};

TEST_F(MenuKeys, KeySequencesChooseTheirCommandAndLeaveTheModeAsTheyShould) {
  using Path = std::optional<std::vector<int>>;
  const Path off;
  struct Case {
    const char* what;
    std::vector<Key> keys;
    std::vector<WORD> commands;  // what the window got
    Path mode;                   // the mode afterwards (none: left)
  };
  // Trace of "Up wraps": F10 selects File {0}; Down opens it at Open {0, 0}; Up skips the
  // separator and wraps to More {0, 2}; Right opens More's popup at Checked {0, 2, 0}.
  const Case cases[] = {
      {"F10 selects the first title", {kF10}, {}, Path{{0}}},
      {"a lone Alt does the same", {kAltDown, kAltUp}, {}, Path{{0}}},
      {"F10, Down, Enter chooses the first item", {kF10, kDown, kEnter}, {kOpen}, off},
      {"Enter opens and then chooses", {kF10, kEnter, kEnter}, {kOpen}, off},
      {"lone Alt, Down, Enter", {kAltDown, kAltUp, kDown, kEnter}, {kOpen}, off},
      {"Left wraps to the last title", {kF10, kLeft, kDown, kEnter}, {kAbout}, off},
      {"Right wraps back to the first", {kF10, kRight, kRight, kRight}, {}, Path{{0}}},
      {"a greyed title is selected but stays shut", {kF10, kRight, kDown}, {}, Path{{1}}},
      {"Down skips the separator; Right opens a popup's popup",
       {kF10, kDown, kDown, kRight, kEnter},
       {kChecked},
       off},
      {"Up wraps to the last item", {kF10, kDown, kUp, kRight}, {}, Path{{0, 2, 0}}},
      {"a greyed item cannot be chosen",
       {kF10, kDown, kDown, kRight, kDown, kEnter},
       {},
       Path{{0, 2, 1}}},
      {"Left closes a popup's popup", {kF10, kDown, kDown, kRight, kLeft}, {}, Path{{0, 2}}},
      {"Left in the first popup opens the last title's", {kF10, kDown, kLeft}, {}, Path{{2, 0}}},
      {"Esc closes the popup, then leaves", {kF10, kDown, kEsc}, {}, Path{{0}}},
      {"Esc twice leaves", {kF10, kDown, kEsc, kEsc}, {}, off},
      {"F10 again leaves", {kF10, kF10}, {}, off},
      {"a lone Alt again leaves", {kF10, kAltDown, kAltUp}, {}, off},
      {"Alt and a title's letter open it; an item's letter chooses",
       {letter('F', ua::kAlt), letter('M'), letter('C')},
       {kChecked},
       off},
      {"Alt and a greyed title's letter open nothing", {letter('E', ua::kAlt)}, {}, off},
      {"the greyed item's letter chooses nothing",
       {kF10, kDown, letter('M'), letter('G')},
       {},
       Path{{0, 2, 1}}},
      {"Alt held for the hot key is no lone Alt",
       {kAltDown, letter('P', ua::kAlt | ua::kControl | ua::kShift), kAltUp},
       {kCmdHotkey},
       off},
      {"outside the mode Enter is the accelerator's", {kEnter}, {kCmdEnter}, off},
  };
  // All cases share one dialog and run in order, so reset at the top of each loop is what keeps
  // them independent.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    press(c.keys);
    EXPECT_EQ(dlg_.commands(), c.commands);
    EXPECT_EQ(ua::menuMode(hwnd_), c.mode);
  }
}

// A person's click elsewhere ends the mode, and the click counts; keys then
// reach the window again.
TEST_F(MenuKeys, AClickEndsTheModeAndCounts) {
  // F10 selects File, and Down opens it with Open highlighted, which gives the path {0, 0}.
  press({kF10, kDown});
  ASSERT_EQ(ua::menuMode(hwnd_), (std::vector<int>{0, 0}));
  ASSERT_TRUE(ua::click(hwnd_, kButton));
  ASSERT_TRUE(ua::waitIdle(10000));
  EXPECT_FALSE(ua::menuMode(hwnd_));
  EXPECT_EQ(dlg_.commands(), std::vector<WORD>{kButton});
  // With the mode gone, Enter goes to the accelerator again instead of the menu.
  press({kEnter});
  EXPECT_EQ(dlg_.commands(), (std::vector<WORD>{kButton, kCmdEnter}));
}

// A message box's own navigation: Tab, Shift+Tab and the arrows move the
// focus between its buttons, Enter and Space press the focused one, Esc
// answers Cancel (or OK, the only button) and does nothing in a Yes/No box.
TEST(BoxKeys, MoveTheFocusBetweenTheButtonsAndPressIt) {
  // A focused_after_first_key of 0 skips the focus check, which the cases use when their first key
  // already closes the box.
  struct Case {
    const char* what;
    UINT type;
    std::vector<Key> keys;
    int answer;
    int focused_after_first_key;
  };
  const Key tab{VK_TAB}, back_tab{VK_TAB, ua::kShift}, space{VK_SPACE};
  // Trace of "OK/Cancel": focus starts on OK, the default; Down moves it to Cancel, which is
  // checked; Up moves it back; Enter answers IDOK.
  const Case cases[] = {
      {"Yes/No: Tab, Enter answers No", MB_YESNO, {tab, kEnter}, IDNO, IDNO},
      {"Yes/No: Tab wraps", MB_YESNO, {tab, tab, kEnter}, IDYES, IDNO},
      {"Yes/No, No default: Shift+Tab goes back to Yes",
       MB_YESNO | MB_DEFBUTTON2,
       {back_tab, kEnter},
       IDYES,
       IDYES},
      {"Yes/No: Right, Space", MB_YESNO, {kRight, space}, IDNO, IDNO},
      {"Yes/No: Esc does nothing", MB_YESNO, {kEsc, kEnter}, IDYES, IDYES},
      {"Yes/No/Cancel: Left wraps to Cancel", MB_YESNOCANCEL, {kLeft, kEnter}, IDCANCEL, IDCANCEL},
      {"Yes/No/Cancel: Esc", MB_YESNOCANCEL, {kEsc}, IDCANCEL, 0},
      {"OK alone: Esc", MB_OK, {kEsc}, IDOK, 0},
      {"OK/Cancel: Down, Up, Enter", MB_OKCANCEL, {kDown, kUp, kEnter}, IDOK, IDCANCEL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Records are cleared so that waitForOpenBox and boxes().back() refer to this case's box
    // rather than an earlier one.
    ua::clearRecords();
    int answer = 0;
    // MessageBoxA blocks the worker until the box is answered, which leaves the test thread free
    // to send the keys.
    std::thread worker([&] { answer = MessageBoxA(nullptr, "Sure?", "Confirmation", c.type); });
    const std::optional<ua::BoxInfo> box = ua::waitForOpenBox(10000);
    ASSERT_TRUE(box);
    // Focus starts on the default button, so every key sequence starts from a known place.
    EXPECT_EQ(box->focused_button, box->default_button);
    for (std::size_t i = 0; i < c.keys.size(); ++i) {
      EXPECT_TRUE(ua::pressBoxKey(box->id, c.keys[i].vk, c.keys[i].modifiers));
      if (i == 0 && c.focused_after_first_key != 0) {
        EXPECT_EQ(ua::boxes().back().focused_button, c.focused_after_first_key);
      }
    }
    // The join makes the worker's write to answer visible before it is read.
    worker.join();
    EXPECT_EQ(answer, c.answer);
    // The box has closed by now, so sending it another key must fail.
    EXPECT_FALSE(ua::pressBoxKey(box->id, VK_RETURN, 0)) << "a closed box takes no key";
  }
}

}  // namespace
}  // namespace velnor::ui::test
