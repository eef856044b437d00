/*
 * Starts one Xvfb display for the whole test process. When built with VELNOR_TEST_WINDOW_MANAGER
 * it also starts a window manager there, and if that program is missing every Gtk test is skipped.
 * The Gtk fixture drives the program through session requests and checks what lands on that
 * screen. Geometry replies become screen rectangles. waitDrawn polls until the window and each
 * visible control have a positive size, and the layout and template checks then compare those
 * rectangles with each other and with the dialog template. keepPicture relies on an earlier
 * markScreen: it waits for the screen to differ from the mark and the captured area to hold still.
 */
#include "tests/gui_tool/app/gtk/gtk_fixture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <unistd.h>

#include "platform/ui/templates.h"
#include "tests/gui_tool/app/gtk/gtk_environment.h"
#include "tests/platform/ui/gtk/xvfb_display.h"

namespace trellan_gtk_test {
namespace {

using trellan_test::attribute;

// Why the tests of this process are skipped: the window manager they run
// under is not installed. Empty: they run.
std::string g_skip_reason;

// One private X server for the whole test process; the window-manager
// tests' process runs openbox on it too.
class XvfbEnvironment : public testing::Environment {
 public:
  // Setup fails outright if the display cannot start; the 1024x768 depth-24 size is what layout
  // tests assert.
  void SetUp() override {
    std::string error;
    // The smallest common desktop's screen: every window must fit it.
    ASSERT_TRUE(display_.start(&error, "1024x768x24")) << error;
#ifdef VELNOR_TEST_WINDOW_MANAGER
    // Named by process id, so test processes running side by side get separate directories.
    config_ =
        std::filesystem::temp_directory_path() / ("velnor-openbox-" + std::to_string(getpid()));
    std::filesystem::create_directories(config_);
    bool missing = false;
    if (!display_.startWindowManager(config_.string(), &error, &missing)) {
      // Only a missing window manager is tolerated; then every Gtk test skips with this error
      // instead of failing.
      ASSERT_TRUE(missing) << error;
      g_skip_reason = error;
    }
#endif
  }
  void TearDown() override {
    // Empty unless the window-manager build created the directory.
    if (!config_.empty()) {
      std::filesystem::remove_all(config_);
    }
  }

 private:
  velnor::ui::test::XvfbDisplay display_;
  std::filesystem::path config_;
};

// Larger than any screen: captures are cut to the screen.
constexpr ScreenRect kWholeScreen{0, 0, 1 << 16, 1 << 16};

// Registered during static initialisation, so gtest runs SetUp before the first test and TearDown
// after the last; gtest owns the object and the pointer is never read.
const auto* const g_environment = testing::AddGlobalTestEnvironment(new XvfbEnvironment);

// Accepts only a two-line reply whose second line is "ok" and whose first gives all four numbers,
// e.g. {"geometry x=10 y=20 w=300 h=200", "ok"} gives {10, 20, 300, 200}; an error reply gives
// nullopt.
std::optional<ScreenRect> parseGeometry(const std::vector<std::string>& reply) {
  ScreenRect r;
  if (reply.size() != 2 || reply[1] != "ok" ||
      std::sscanf(reply[0].c_str(), "geometry x=%ld y=%ld w=%ld h=%ld", &r.x, &r.y, &r.w, &r.h) !=
          4) {
    return std::nullopt;
  }
  return r;
}

// Failure text such as: control 1004 "can0" (combobox) at 12,40 120x21.
std::string describe(const DrawnControl& c) {
  return "control " + std::to_string(c.id) + " \"" + c.text + "\" (" + c.kind + ") at " +
         std::to_string(c.rect.x) + "," + std::to_string(c.rect.y) + " " +
         std::to_string(c.rect.w) + "x" + std::to_string(c.rect.h);
}

}  // namespace

std::string in(const std::string& window, const std::string& rest) {
  return quoted(window) + " " + rest;
}

std::string waitRead(TrellanSession& t, const std::string& caption, int id,
                     const std::string& field, const std::string& value) {
  return t
      .request("waitread " + in(caption, std::to_string(id)) + " " + field + " " + quoted(value) +
               " 30000")
      .back();
}

// The skip comes before the base setup so a skipped test starts nothing. An ASSERT inside the base
// SetUp only returns from it, hence the HasFatalFailure check before the screen is opened.
void Gtk::SetUp() {
  if (!g_skip_reason.empty()) {
    GTEST_SKIP() << g_skip_reason;
  }
  TrellanE2E::SetUp();
  if (HasFatalFailure()) {
    return;
  }
  ASSERT_TRUE(screen_.open()) << "no X display";
}

void Gtk::TearDown() {
  if (HasFailure() && session_) {
    const std::string output = session_->errorOutput();
    // Prints only the last 20000 characters: 25000 characters of output print from offset 5000.
    // The size test keeps the unsigned subtraction from wrapping on shorter output.
    std::fprintf(stderr, "trellan's error output:\n%s\n",
                 output.substr(output.size() > 20000 ? output.size() - 20000 : 0).c_str());
  }
  TrellanE2E::TearDown();
}

TrellanSession& Gtk::startGtk() {
  registerServers(true, true);
  // Pictures that hold still, settings in memory.
  return startTrellan(gtkEnvironment(dir_));
}

TrellanSession& Gtk::startWithPort() {
  TrellanSession& t = startGtk();
  // The selection window must be up before a port can be opened from it.
  waitDrawn(kSelection);
  openSelectedPort(kPort0);
  t.ok("settext " + in(kPort0, "1012 \"16\""));
  return t;
}

std::vector<DrawnControl> Gtk::waitDrawn(const std::string& caption) {
  TrellanSession& t = *session_;
  // The program itself waits up to 30000 ms. This is only an EXPECT, so a missing window still
  // reaches the poll below, which then fails too.
  const auto found = t.request("waitwindow " + quoted(caption) + " 30000");
  EXPECT_EQ(found.back(), "ok") << caption << " does not appear";
  std::vector<DrawnControl> drawn;
  // Each attempt starts over. The X window must exist, the client geometry must parse, and every
  // visible control must report a positive size; otherwise the attempt returns false and
  // eventually tries again.
  const bool placed = eventually([&] {
    drawn.clear();
    if (!screen_.findWindow(caption) || !parseGeometry(t.request("geometry " + in(caption, "0")))) {
      return false;
    }
    std::size_t index = 0;
    for (const std::string& line : t.request("controls " + quoted(caption))) {
      // Hidden controls are skipped but still advance index, so index stays the control's position
      // in the template: visible, hidden, visible gives 0 and 2. Lines that are not controls
      // advance nothing.
      if (line.rfind("control ", 0) != 0 || attribute(line, "visible") != "1") {
        index += line.rfind("control ", 0) == 0;
        continue;
      }
      DrawnControl c;
      c.index = index++;
      c.hwnd = attribute(line, "hwnd");
      c.id = std::atoi(attribute(line, "id").c_str());
      c.kind = attribute(line, "class");
      c.text = attribute(line, "text");
      // The style is parsed as hex; isGroupBox reads its low four bits.
      c.style = std::strtoul(attribute(line, "style").c_str(), nullptr, 16);
      const auto rect = parseGeometry(t.request("geometry " + c.hwnd + " 0"));
      // A control with zero width or height is not laid out yet, so the whole attempt is retried.
      if (!rect || rect->w <= 0 || rect->h <= 0) {
        return false;
      }
      c.rect = *rect;
      drawn.push_back(c);
    }
    return true;
  });
  EXPECT_TRUE(placed) << caption << ": not every control was placed";
  // After a timeout this may hold only the controls of the last, incomplete attempt.
  return drawn;
}

ScreenRect Gtk::clientOf(const std::string& caption) {
  const auto r = parseGeometry(session_->request("geometry " + in(caption, "0")));
  EXPECT_TRUE(r) << caption << " is not drawn";
  // After a failed check this returns an all-zero rectangle, so callers can go on and report
  // further failures.
  return r.value_or(ScreenRect{});
}

ScreenRect Gtk::frameOf(const std::string& caption) {
  std::optional<ScreenRect> r;
  // Polled because the X window can appear later than the program reports the window.
  const bool mapped = eventually([&] {
    const auto window = screen_.findWindow(caption);
    r = window ? screen_.rectOf(*window) : std::nullopt;
    return r.has_value();
  });
  EXPECT_TRUE(mapped) << caption << " has no X window";
  return r.value_or(ScreenRect{});
}

void Gtk::expectTidyLayout(const std::string& caption, const std::vector<DrawnControl>& controls) {
  const ScreenRect client = clientOf(caption);
  const ScreenRect frame = frameOf(caption);
  EXPECT_TRUE(screen_.screenRect().contains(frame))
      << caption << " is not on the screen: " << frame.x << "," << frame.y << " " << frame.w << "x"
      << frame.h;
  // Each pair is checked once (j > i). An overlap passes only when one control is a group box that
  // wholly contains the other.
  for (std::size_t i = 0; i < controls.size(); ++i) {
    const DrawnControl& a = controls[i];
    EXPECT_TRUE(client.contains(a.rect)) << caption << ": " << describe(a) << " leaves the window";
    for (std::size_t j = i + 1; j < controls.size(); ++j) {
      const DrawnControl& b = controls[j];
      if (!a.rect.overlaps(b.rect)) {
        continue;
      }
      const bool nested = (a.isGroupBox() && a.rect.contains(b.rect)) ||
                          (b.isGroupBox() && b.rect.contains(a.rect));
      EXPECT_TRUE(nested) << caption << ": " << describe(a) << " overlaps " << describe(b);
    }
  }
}

void Gtk::expectTemplateSizes(const std::string& caption, int template_id,
                              const std::vector<DrawnControl>& controls) {
  const auto dialog = velnor::ui::findDialogTemplate(MAKEINTRESOURCEA(template_id));
  ASSERT_TRUE(dialog) << template_id;
  const ScreenRect client = clientOf(caption);
  // The base units from the control placed farthest from the corner, where
  // the rounding matters least.
  long far_x = 0, far_y = 0, base_x = 0, base_y = 0;
  for (const DrawnControl& c : controls) {
    // Visible controls map to template entries by index, so an index past the template's end would
    // read out of range.
    ASSERT_LT(c.index, dialog->controls.size()) << caption;
    const auto& want = dialog->controls[c.index];
    if (want.x > far_x) {
      far_x = want.x;
      // Inverts px = dlu * base / 4 with rounding. A control 150 px right of the client edge at x
      // = 100 dlu gives (600 + 50) / 100 = 6. Only the largest x is used because there the
      // rounding error is smallest.
      base_x = ((c.rect.x - client.x) * 4 + want.x / 2) / want.x;
    }
    if (want.y > far_y) {
      far_y = want.y;
      // The same for y with 8 per base unit: 130 px at y = 80 dlu gives (1040 + 40) / 80 = 13.
      base_y = ((c.rect.y - client.y) * 8 + want.y / 2) / want.y;
    }
  }
  // Stays 0 when no control had a positive template offset on that axis.
  ASSERT_GT(base_x, 0) << caption;
  ASSERT_GT(base_y, 0) << caption;
  // Rounds half up: px(100) at base 6 is (600 + 2) / 4 = 150.
  auto px = [&](long dlu) { return (dlu * base_x + 2) / 4; };
  auto py = [&](long dlu) { return (dlu * base_y + 4) / 8; };
  EXPECT_NEAR(client.w, px(dialog->cx), 2) << caption << ": the window's width";
  EXPECT_NEAR(client.h, py(dialog->cy), 2) << caption << ": the window's height";
  for (const DrawnControl& c : controls) {
    const auto& want = dialog->controls[c.index];
    EXPECT_NEAR(c.rect.x - client.x, px(want.x), 1) << caption << ": " << describe(c);
    EXPECT_NEAR(c.rect.y - client.y, py(want.y), 1) << caption << ": " << describe(c);
    // Widths are compared as the difference of two rounded edges, matching how both edges are
    // placed. At base 6, x = 5 and cx = 50 give px(55) - px(5) = 83 - 8 = 75.
    EXPECT_NEAR(c.rect.w, px(want.x + want.cx) - px(want.x), 2)
        << caption << ": " << describe(c) << " is not as wide as its template";
    if (c.kind != "combobox") {  // the template's height is the dropped list's
      EXPECT_NEAR(c.rect.h, py(want.y + want.cy) - py(want.y), 2)
          << caption << ": " << describe(c) << " is not as high as its template";
    }
  }
}

void Gtk::markScreen() {
  // The whole screen is kept, because keepPicture compares against the whole screen.
  marked_ = screen_.capture(kWholeScreen);
}

void Gtk::keepPicture(const ScreenRect& rect, const std::string& name) {
  const std::string path = std::string(VELNOR_TEST_ARTEFACTS) + "/" + name + ".png";
  // Changed from the mark, then the same twice in a row with the program
  // idle in between: GTK has drawn everything it was going to.
  std::optional<XScreen::Picture> last;
  const bool still = eventually([&] {
    XScreen::Picture whole = screen_.capture(kWholeScreen);
    // Until anything on the screen differs from the mark, the window may still show the old
    // pixels, so no attempt counts.
    if (whole.rgb == marked_.rgb) {
      return false;
    }
    XScreen::Picture now = screen_.capture(rect);
    // Two equal non-empty captures in a row are needed. The first attempt only fills last, and an
    // empty capture never counts as still.
    const bool same = last && now.rgb == last->rgb && !now.rgb.empty();
    last = std::move(now);
    return same;
  });
  EXPECT_TRUE(still) << name << ": the screen is not drawn or keeps changing";
  // Without the still state, last holds the latest capture and is still saved if present.
  ASSERT_TRUE(last && XScreen::savePng(*last, path)) << path;
}

void Gtk::clickControl(const std::string& caption, int id) {
  const auto r = parseGeometry(session_->request("geometry " + in(caption, std::to_string(id))));
  ASSERT_TRUE(r) << caption << " " << id << " is not drawn";
  ASSERT_TRUE(velnor::ui::test::clickAt(r->x, r->y, r->right(), r->bottom()));
}

// Both corners are the same point, so the click lands exactly at (x, y).
void Gtk::clickAt(long x, long y) {
  ASSERT_TRUE(velnor::ui::test::clickAt(x, y, x, y));
}

void Gtk::keys(const std::vector<std::string>& names) {
  // 40 ms between keys gives the program time to handle each one.
  std::vector<std::string> words = {"key", "--delay", "40"};
  words.insert(words.end(), names.begin(), names.end());
  ASSERT_TRUE(velnor::ui::test::xdotool(words));
}

void Gtk::typeText(const std::string& text) {
  ASSERT_TRUE(velnor::ui::test::xdotool({"type", "--delay", "30", text}));
}

bool Gtk::hasWindow(const std::string& caption) {
  // Asks the program for its windows, not the X server.
  const auto captions = session_->windowCaptions();
  return std::find(captions.begin(), captions.end(), caption) != captions.end();
}

bool Gtk::waitGone(const std::string& caption) {
  // Polls hasWindow until the program no longer reports the caption.
  return eventually([&] { return !hasWindow(caption); });
}

}  // namespace trellan_gtk_test
