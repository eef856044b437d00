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
#include "platform/ui/gtk/gtk_probes.h"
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
  GuiDialog<RecordingDlg> dlg(gui);
  const HWND hwnd = dlg.hwnd();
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
  GuiDialog<RecordingDlg> dlg(gui);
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
  GuiDialog<RecordingDlg> dlg(gui);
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
    dlg = std::make_unique<GuiDialog<RadioDlg>>(gui);
    hwnd = dlg->hwnd();
    ASSERT_TRUE(ua::waitIdle(10000));
  }
  GuiThread gui;
  std::unique_ptr<GuiDialog<RadioDlg>> dlg;  // its window destroyed before the GUI thread ends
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

// A message list as the port window has it: lines added at the end, the
// oldest going once 100 are kept, the newest selected.
constexpr int kListTemplate = 260;
constexpr int kMessages = 70;
constexpr int kKeep = 100;

class ListDlg : public CDialogImpl<ListDlg> {
 public:
  enum { IDD = kListTemplate };
  BEGIN_MSG_MAP(ListDlg)
  END_MSG_MAP()

  static void registerTemplate() {
    DialogTemplate t;
    t.caption = "Messages";
    t.style |= WS_VISIBLE;
    t.cx = 200;
    t.cy = 100;
    t.controls = {makeControl(ControlClass::ListBox, kMessages, "", 5, 5, 190, 90,
                              LBS_NOTIFY | WS_VSCROLL | WS_HSCROLL | WS_BORDER)};
    registerDialogTemplate(kListTemplate, t);
  }
};

class GtkListBox : public ::testing::Test {
 protected:
  void SetUp() override {
    ListDlg::registerTemplate();
    dlg = std::make_unique<GuiDialog<ListDlg>>(gui);
    hwnd = dlg->hwnd();
    list = GetDlgItem(hwnd, kMessages);
    ASSERT_TRUE(ua::waitIdle(10000));
    ASSERT_TRUE(pumpFor([&](const gtk::ShownList& shown) { return shown.page_width > 0; }));
  }

  // Runs GTK's loop on the GUI thread until the list shows what `done`
  // wants; false when it still does not after a long while.
  bool pumpFor(std::function<bool(const gtk::ShownList&)> done) {
    bool met = false;
    gui.onGui([&] {
      // Wakes the loop now and then, so the deadline is seen.
      const guint tick = g_timeout_add(
          10, [](gpointer) { return G_SOURCE_CONTINUE; }, nullptr);
      const gint64 deadline = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
      for (;;) {
        std::optional<gtk::ShownList> shown = gtk::shownList(list);
        met = shown && done(*shown);
        if (met || g_get_monotonic_time() > deadline) {
          break;
        }
        g_main_context_iteration(nullptr, TRUE);
      }
      g_source_remove(tick);
    });
    return met;
  }

  void add(const std::string& line) {
    SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line.c_str()));
    if (SendMessageA(list, LB_GETCOUNT, 0, 0) > kKeep) {
      SendMessageA(list, LB_DELETESTRING, 0, 0);
    }
    SendMessageA(list, LB_SETCURSEL, static_cast<WPARAM>(SendMessageA(list, LB_GETCOUNT, 0, 0) - 1),
                 0);
  }

  // The model's lines and selection, and the selected line in view.
  bool showsTheModel(const gtk::ShownList& shown) {
    const std::optional<ua::ControlInfo> model = ua::controlInfo(list);
    return model && shown.items == model->items && shown.selection == model->selection &&
           (model->selection < 0 ||
            (shown.first_visible <= model->selection && model->selection <= shown.last_visible));
  }

  GuiThread gui;
  std::unique_ptr<GuiDialog<ListDlg>> dlg;  // its window destroyed before the GUI thread ends
  HWND hwnd = nullptr;
  HWND list = nullptr;
};

// Changes that reach the view together: rows that came and went between
// two frames, inserts and deletes in the middle, a reset among them.
TEST_F(GtkListBox, ShowsExactlyTheModelsLinesAfterABurst) {
  struct Burst {
    const char* what;
    std::function<void()> act;
  };
  auto insert = [&](int at, const std::string& text) {
    SendMessageA(list, LB_INSERTSTRING, static_cast<WPARAM>(at),
                 reinterpret_cast<LPARAM>(text.c_str()));
  };
  auto erase = [&](int at) { SendMessageA(list, LB_DELETESTRING, static_cast<WPARAM>(at), 0); };
  const std::vector<Burst> bursts = {
      {"a flood of lines, the oldest going",
       [&] {
         for (int i = 0; i < 5000; ++i) {
           add("Node 01, line " + std::to_string(i));
         }
       }},
      {"lines put in and taken out in the middle",
       [&] {
         for (int i = 0; i < 40; ++i) {
           insert(i * 2, "inserted " + std::to_string(i));
           erase(99 - i);
           erase(i * 3 % 60);
         }
         SendMessageA(list, LB_SETCURSEL, 10, 0);
       }},
      {"the same text twice, one of them deleted",
       [&] {
         insert(0, "twin");
         insert(5, "twin");
         erase(0);
         SendMessageA(list, LB_SETCURSEL, 4, 0);
       }},
      {"a reset among new lines",
       [&] {
         add("before the reset");
         SendMessageA(list, LB_RESETCONTENT, 0, 0);
         for (int i = 0; i < 150; ++i) {
           add("after the reset " + std::to_string(i));
         }
       }},
      {"a line deleted before it was shown, the selection with it",
       [&] {
         add("gone at once");
         erase(static_cast<int>(SendMessageA(list, LB_GETCOUNT, 0, 0)) - 1);
       }},
      {"everything gone", [&] { SendMessageA(list, LB_RESETCONTENT, 0, 0); }},
  };
  for (const Burst& burst : bursts) {
    gui.onGui(burst.act);  // all of it before GTK's loop runs again
    EXPECT_TRUE(pumpFor([&](const gtk::ShownList& shown) { return showsTheModel(shown); }))
        << burst.what;
  }
}

// A line that comes while the list is quiet is shown by itself, without
// more traffic after it.
TEST_F(GtkListBox, TheNewestLineIsShownWithoutMoreTraffic) {
  for (int i = 0; i < 3; ++i) {
    gui.onGui([&] {
      for (int n = 0; n <= i * 150; ++n) {
        add("quiet line " + std::to_string(i) + "." + std::to_string(n));
      }
    });
    EXPECT_TRUE(pumpFor([&](const gtk::ShownList& shown) { return showsTheModel(shown); })) << i;
  }
}

// A list that scrolls sideways is as wide as its longest line, and narrow
// again once that line has gone.
TEST_F(GtkListBox, ScrollsSidewaysAsFarAsTheLongestLine) {
  const std::string wide(300, 'W');
  gui.onGui([&] {
    add("short");
    add(wide);
    add("short again");
  });
  ASSERT_TRUE(pumpFor([&](const gtk::ShownList& shown) {
    return showsTheModel(shown) && shown.scroll_width > shown.page_width;
  }));
  // The whole line fits: no less room than a W has in the list's font.
  double page = 0, width = 0;
  pumpFor([&](const gtk::ShownList& shown) {
    page = shown.page_width;
    width = shown.scroll_width;
    return true;
  });
  EXPECT_GE(width, wide.size() * 5.0) << page;
  gui.onGui([&] {
    SendMessageA(list, LB_DELETESTRING, 1, 0);
    add("one more");
  });
  EXPECT_TRUE(pumpFor([&](const gtk::ShownList& shown) {
    return showsTheModel(shown) && shown.scroll_width <= shown.page_width;
  }));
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
