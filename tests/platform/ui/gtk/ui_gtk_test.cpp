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
#include <memory>
#include <thread>

#include "platform/ui/backend.h"
#include "platform/ui/gtk/gtk_backend.h"
#include "tests/platform/ui/gui_fixture.h"
#include "tests/platform/ui/sample_program.h"
#include "tests/platform/ui/gtk/xvfb_display.h"

namespace velnor::ui::test {
namespace {

namespace ua = velnor::ui::automation;

class XvfbEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(display_.start(&error)) << error;
    setenv("VELNOR_UI", "gtk", 1);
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
  return xdotool({"mousemove", "--sync", std::to_string(s.x), std::to_string(s.y), "click", "1"});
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
