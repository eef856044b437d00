// The GTK backend on a private Xvfb display: a template laid out at its
// rectangles (with a screenshot kept in the build tree), a worker's message
// box answered by a real click, and the sample program driven by real X
// input (XTest through xdotool) with the notifications the headless backend
// gives for the same automation calls.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
// GLib's TRUE and FALSE give way to the platform layer's (the same values).
#undef TRUE
#undef FALSE

#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#include "platform/ui/backend.h"
#include "platform/ui/gtk/gtk_backend.h"
#include "tests/platform/ui/gtk/xvfb_display.h"
#include "tests/platform/ui/gui_fixture.h"
#include "tests/platform/ui/sample_program.h"

namespace velnor::ui::test {
namespace {

namespace ua = velnor::ui::automation;

class XvfbEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(display_.start(&error)) << error;
    setenv("VELNOR_UI", "gtk", 1);
    // The accessibility bridge would start a session bus and its registry
    // for every process; nothing here talks to them.
    setenv("NO_AT_BRIDGE", "1", 1);
  }

 private:
  XvfbDisplay display_;
};

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new XvfbEnvironment);

// Runs GTK's loop on the GUI thread until `done` holds.
template <typename Done>
void pumpUntil(GuiThread& gui, Done done) {
  gui.onGui([&] {
    while (!done()) {
      g_main_context_iteration(nullptr, TRUE);
    }
  });
}

TEST(Gtk, TemplateIsLaidOutAtItsRectanglesThroughTheFontsBaseUnits) {
  GuiThread gui;
  RecordingDlg dlg;
  HWND hwnd = nullptr;
  gui.onGui([&] { hwnd = dlg.Create(nullptr); });
  ASSERT_EQ(backendKind(), BackendKind::Gtk);
  ASSERT_TRUE(ua::waitIdle(10000));
  std::vector<ua::ControlInfo> controls = ua::controls(hwnd);
  pumpUntil(gui, [&] {
    for (const ua::ControlInfo& c : controls) {
      auto p = gtk::placementOf(c.hwnd);
      if (!p || !p->mapped || p->allocated.right <= p->allocated.left) {
        return false;
      }
    }
    return true;
  });
  POINT base{};
  gui.onGui([&] { base = *gtk::baseUnitsOf(hwnd); });
  EXPECT_GE(base.x, 5);
  EXPECT_LE(base.x, 9);
  EXPECT_GE(base.y, 11);
  EXPECT_LE(base.y, 18);
  for (const ua::ControlInfo& c : controls) {
    std::optional<gtk::Placement> p;
    gui.onGui([&] { p = gtk::placementOf(c.hwnd); });
    ASSERT_TRUE(p) << c.id;
    const RECT want = p->wanted;
    const RECT got = p->allocated;
    EXPECT_NEAR(got.left, want.left, 2) << "control " << c.id;
    EXPECT_NEAR(got.top, want.top, 2) << "control " << c.id;
    EXPECT_NEAR(got.right, want.right, 2) << "control " << c.id;
    if (c.kind != "combobox") {  // a combo's template height is its dropped list's
      EXPECT_NEAR(got.bottom, want.bottom, 2) << "control " << c.id;
    }
    EXPECT_EQ(p->mapped, c.visible) << c.id;
  }
  bool saved = false;
  const std::string shot = std::string(VELNOR_TEST_ARTEFACTS) + "/gtk_controls_dialog.png";
  gui.onGui([&] {
    while (g_main_context_pending(nullptr)) {
      g_main_context_iteration(nullptr, FALSE);
    }
    saved = gtk::saveScreenshot(hwnd, shot);
  });
  EXPECT_TRUE(saved) << shot;
}

// The GUI thread's timed waits run GTK's loop and still end on time.
TEST(Gtk, TimedWaitsOnTheGuiThreadEnd) {
  GuiThread gui;
  RecordingDlg dlg;
  gui.onGui([&] { dlg.Create(nullptr); });
  ASSERT_EQ(backendKind(), BackendKind::Gtk);
  HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  DWORD without_handles = 0, with_handle = 0;
  gui.onGui([&] {
    without_handles = velnorWaitServingMessages(0, nullptr, 20);
    with_handle = velnorWaitServingMessages(1, &never, 20);
  });
  CloseHandle(never);
  EXPECT_EQ(without_handles, WAIT_TIMEOUT);
  EXPECT_EQ(with_handle, WAIT_TIMEOUT);
}

TEST(Gtk, WorkerMessageBoxIsAGtkDialogAnsweredByAClick) {
  GuiThread gui;
  RecordingDlg dlg;
  gui.onGui([&] { dlg.Create(nullptr); });
  ua::clearRecords();
  int answer = 0;
  std::thread worker(
      [&] { answer = MessageBoxA(nullptr, "Range not set", "Error", MB_OKCANCEL | MB_ICONERROR); });
  auto box = ua::waitForOpenBox(10000);
  ASSERT_TRUE(box);
  std::optional<RECT> button;
  pumpUntil(gui, [&] { return (button = gtk::boxButtonRect(box->id, IDCANCEL)).has_value(); });
  ASSERT_TRUE(clickAt(button->left, button->top, button->right, button->bottom));
  worker.join();
  EXPECT_EQ(answer, IDCANCEL);
  EXPECT_FALSE(ua::boxes().back().open);
}

// Two plain radios (the program decides their state) and two auto radios.
// Every click is written to the line: "clicked <id> <count>".
constexpr int kRadioTemplate = 250;
constexpr int kRadioMenu = 350;
constexpr int kPlainA = 80, kPlainB = 81, kAutoC = 82, kAutoD = 83, kClickLine = 90;
constexpr UINT kMenuPlain = 600;

class RadioDlg : public CDialogImpl<RadioDlg> {
 public:
  enum { IDD = kRadioTemplate };
  BEGIN_MSG_MAP(RadioDlg)
  MESSAGE_HANDLER(WM_COMMAND, onCommand)
  END_MSG_MAP()

  static void registerTemplate() {
    using C = ControlClass;
    DialogTemplate t;
    t.caption = "Radios";
    t.style |= WS_VISIBLE;
    t.menu_id = kRadioMenu;
    MenuTemplate menu;
    menu.items = {menuPopup("&Radios", {menuCommand("&Plain", kMenuPlain)})};
    registerMenuTemplate(kRadioMenu, menu);
    t.controls = {
        makeControl(C::Button, kPlainA, "Plain A", 5, 5, 60, 10, BS_RADIOBUTTON | WS_GROUP),
        makeControl(C::Button, kPlainB, "Plain B", 5, 18, 60, 10, BS_RADIOBUTTON),
        makeControl(C::Button, kAutoC, "Auto C", 80, 5, 60, 10, BS_AUTORADIOBUTTON | WS_GROUP),
        makeControl(C::Button, kAutoD, "Auto D", 80, 18, 60, 10, BS_AUTORADIOBUTTON),
        makeControl(C::Static, kClickLine, "", 5, 35, 120, 8, WS_GROUP)};
    registerDialogTemplate(kRadioTemplate, t);
  }
  LRESULT onCommand(UINT, WPARAM wparam, LPARAM, BOOL&) {
    if (HIWORD(wparam) == BN_CLICKED) {
      ++clicks_;
      const std::string line =
          "clicked " + std::to_string(LOWORD(wparam)) + " " + std::to_string(clicks_);
      SetDlgItemTextA(m_hWnd, kClickLine, line.c_str());
    }
    return 0;
  }

 private:
  int clicks_ = 0;  // GUI thread only
};

// The radio dialog up on a GUI thread of its own.
class GtkRadioDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    RadioDlg::registerTemplate();
    gui.onGui([&] { hwnd = dlg.Create(nullptr); });
    ASSERT_TRUE(ua::waitIdle(10000));
  }
  GuiThread gui;
  RadioDlg dlg;
  HWND hwnd = nullptr;
};

TEST_F(GtkRadioDialog, RadiosShowExactlyTheModelsCheckState) {
  auto handle = [&](int id) { return GetDlgItem(hwnd, id); };
  pumpUntil(gui, [&] {
    for (int id : {kPlainA, kPlainB, kAutoC, kAutoD}) {
      if (!gtk::screenRectOf(handle(id))) {
        return false;
      }
    }
    return true;
  });
  auto clickRadio = [&](int id, int count) {
    const RECT r = *gtk::screenRectOf(handle(id));
    ASSERT_TRUE(clickAt(r.left, r.top, r.left + 20, r.bottom));  // the round mark
    const std::string want = "clicked " + std::to_string(id) + " " + std::to_string(count);
    ASSERT_TRUE(ua::waitForControl(
        hwnd, kClickLine, [&](const ua::ControlInfo& c) { return c.text == want; }, 10000))
        << want;
  };
  auto shown = [&] {
    std::vector<UINT> states;
    gui.onGui([&] {
      for (int id : {kPlainA, kPlainB, kAutoC, kAutoD}) {
        states.push_back(gtk::shownCheck(handle(id)).value_or(99));
      }
    });
    return states;
  };
  auto model = [&] {
    std::vector<UINT> states;
    for (int id : {kPlainA, kPlainB, kAutoC, kAutoD}) {
      states.push_back(ua::control(hwnd, id)->check);
    }
    return states;
  };
  const UINT u = BST_UNCHECKED, k = BST_CHECKED;
  struct Step {
    const char* what;
    std::function<void()> act;
    std::vector<UINT> want;  // A, B, C, D
  };
  int clicks = 0;
  const std::vector<Step> steps = {
      {"a plain radio clicked while the program leaves it",
       [&] { clickRadio(kPlainA, ++clicks); },
       {u, u, u, u}},
      {"both plain radios checked by the program",
       [&] {
         gui.onGui([&] {
           CheckDlgButton(hwnd, kPlainA, BST_CHECKED);
           CheckDlgButton(hwnd, kPlainB, BST_CHECKED);
         });
       },
       {k, k, u, u}},
      {"a checked plain radio clicked", [&] { clickRadio(kPlainA, ++clicks); }, {k, k, u, u}},
      {"an auto radio clicked", [&] { clickRadio(kAutoD, ++clicks); }, {k, k, u, k}},
      {"the other auto radio clicked", [&] { clickRadio(kAutoC, ++clicks); }, {k, k, k, u}},
      {"a plain radio cleared by the program",
       [&] { gui.onGui([&] { CheckDlgButton(hwnd, kPlainB, BST_UNCHECKED); }); },
       {k, u, k, u}},
  };
  for (const Step& step : steps) {
    step.act();
    ASSERT_TRUE(ua::waitIdle(10000));
    EXPECT_EQ(model(), step.want) << step.what;
    EXPECT_EQ(shown(), step.want) << step.what;
  }
}

// Alt and the popup's '&' letter open it through the model, as a person's
// key reaches an accelerator; the popup's own letter chooses a command.
TEST_F(GtkRadioDialog, AltAndAMnemonicOpenTheMenuBarsPopup) {
  HWND line = GetDlgItem(hwnd, kClickLine);
  pumpUntil(gui, [&] { return gtk::screenRectOf(line).has_value(); });
  const RECT r = *gtk::screenRectOf(line);
  ASSERT_TRUE(clickAt(r.left, r.top, r.right, r.bottom));  // the pointer, and so the keys, here
  ASSERT_TRUE(xdotool({"key", "alt+r"}));
  bool shown = false;
  const DWORD start = GetTickCount();
  while (!shown && GetTickCount() - start < 10000) {
    ua::waitIdle(10000);
    gui.onGui([&] { shown = gtk::menuPopupShown(hwnd, 0); });
  }
  ASSERT_TRUE(shown);
  ASSERT_TRUE(xdotool({"key", "p"}));
  EXPECT_TRUE(ua::waitForControl(
      hwnd, kClickLine,
      [](const ua::ControlInfo& c) {
        return c.text == "clicked " + std::to_string(kMenuPlain) + " 1";
      },
      10000));
}

// A greyed popup stays shut: its letter after Alt opens nothing, so the
// popup's own letter that follows runs nothing either (a click on a radio
// after the keys shows they were all handled: an open popup would have taken
// it). Enabled again, the same keys run the command.
TEST_F(GtkRadioDialog, AltAndTheLetterOfAGreyedPopupOpenNothing) {
  HWND radio = GetDlgItem(hwnd, kPlainA);
  pumpUntil(gui, [&] { return gtk::screenRectOf(radio).has_value(); });
  const RECT r = *gtk::screenRectOf(radio);
  auto lineIs = [&](const std::string& want) {
    return ua::waitForControl(
        hwnd, kClickLine, [&](const ua::ControlInfo& c) { return c.text == want; }, 10000);
  };
  ASSERT_TRUE(clickAt(r.left, r.top, r.left + 20, r.bottom));  // the keys go here
  ASSERT_TRUE(lineIs("clicked " + std::to_string(kPlainA) + " 1"));

  gui.onGui([&] { EnableMenuItem(GetMenu(hwnd), 0, MF_BYPOSITION | MF_GRAYED); });
  ASSERT_TRUE(ua::waitIdle(10000));
  ASSERT_TRUE(xdotool({"key", "--delay", "50", "alt+r", "p"}));
  ASSERT_TRUE(clickAt(r.left, r.top, r.left + 20, r.bottom));
  EXPECT_TRUE(lineIs("clicked " + std::to_string(kPlainA) + " 2"));
  bool shown = true;
  gui.onGui([&] { shown = gtk::menuPopupShown(hwnd, 0); });
  EXPECT_FALSE(shown);

  gui.onGui([&] { EnableMenuItem(GetMenu(hwnd), 0, MF_BYPOSITION | MF_ENABLED); });
  ASSERT_TRUE(ua::waitIdle(10000));
  ASSERT_TRUE(xdotool({"key", "alt+r"}));
  const DWORD start = GetTickCount();
  while (!shown && GetTickCount() - start < 10000) {
    ua::waitIdle(10000);
    gui.onGui([&] { shown = gtk::menuPopupShown(hwnd, 0); });
  }
  ASSERT_TRUE(shown);
  ASSERT_TRUE(xdotool({"key", "p"}));
  EXPECT_TRUE(lineIs("clicked " + std::to_string(kMenuPlain) + " 3"));
}

// Where the middle of a control of the sample is on the screen.
struct Spot {
  long x, y;
};
Spot spotOf(SampleProgram& sample, int id) {
  const std::string line = sample.ok("geometry Sample " + std::to_string(id));
  long x = 0, y = 0, w = 0, h = 0;
  std::sscanf(line.c_str(), "geometry x=%ld y=%ld w=%ld h=%ld", &x, &y, &w, &h);
  return Spot{x + w / 2, y + h / 2};
}

bool clickSpot(const Spot& s) {
  return clickPoint(s.x, s.y);
}

TEST(Gtk, SampleProgramDrivenByRealXInput) {
  SampleProgram sample;
  ASSERT_TRUE(sample.start(UI_SAMPLE_PATH, "gtk"));
  sample.ok("waitwindow Sample 10000");
  sample.ok("idle 10000");
  // Wait until GTK has placed the controls.
  for (int id : {1001, 1002, 1004}) {
    std::vector<std::string> reply;
    while ((reply = sample.request("geometry Sample " + std::to_string(id))).back() != "ok") {
      sample.ok("idle 10000");
      std::this_thread::yield();
    }
  }
  // Typing into the edit: one EN_UPDATE/EN_CHANGE pair per key, as headless.
  ASSERT_TRUE(clickSpot(spotOf(sample, 1001)));
  ASSERT_TRUE(xdotool({"type", "--delay", "20", "Ann"}));
  sample.ok("waitread Sample 1001 text Ann 10000");
  // The Greet button.
  ASSERT_TRUE(clickSpot(spotOf(sample, 1002)));
  EXPECT_TRUE(has(sample.ok("waitbox 10000 Greeting"), "text=\"Hello, Ann\""));
  sample.ok("reply box 0 ok");
  sample.ok("waitread Sample 1003 text \"Greeted Ann\" 10000");
  sample.ok("idle 10000");
  // A combo entry chosen with the mouse and the keyboard: CBN_SELCHANGE.
  ASSERT_TRUE(clickSpot(spotOf(sample, 1004)));
  ASSERT_TRUE(xdotool({"key", "--delay", "50", "Down", "Return"}));
  // The list opens on its first entry; Down moves to the second.
  sample.ok("waitread Sample 1003 text \"Chose beta\" 10000");
  // The hot key with exactly its modifiers.
  ASSERT_TRUE(clickSpot(spotOf(sample, 1001)));
  ASSERT_TRUE(xdotool({"key", "ctrl+alt+shift+p"}));
  sample.ok("waitread Sample 1003 text \"Command 40043\" 10000");
  // Enter in the edit goes to the accelerator, not into the field.
  ASSERT_TRUE(xdotool({"key", "Return"}));
  sample.ok("waitread Sample 1003 text \"Command 40047\" 10000");
  EXPECT_TRUE(has(sample.ok("read Sample 1001"), "text=\"Ann\""));
  // A menu item: File opens with a click, Greet is chosen with the keyboard.
  const std::string client = sample.ok("geometry Sample 0");
  long x = 0, y = 0;
  std::sscanf(client.c_str(), "geometry x=%ld y=%ld", &x, &y);
  ASSERT_TRUE(clickSpot(Spot{x + 15, y - 10}));
  ASSERT_TRUE(xdotool({"key", "--delay", "50", "Down", "Return"}));
  EXPECT_TRUE(has(sample.ok("waitbox 10000 Greeting"), "text=\"Hello, Ann\""));
  sample.ok("reply box 0 ok");
  sample.ok("idle 10000");
  // Alt+F4 asks, as the title bar's close does; Yes ends the program.
  ASSERT_TRUE(clickSpot(spotOf(sample, 1001)));
  ASSERT_TRUE(xdotool({"key", "alt+F4"}));
  sample.ok("waitbox 10000 Confirmation");
  const std::string last = sample.request("reply box 0 yes").back();
  EXPECT_TRUE(last == "ok" || last == "err connection closed") << last;
  EXPECT_EQ(sample.wait(), 0);
}

}  // namespace
}  // namespace velnor::ui::test
