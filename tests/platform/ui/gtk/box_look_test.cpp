// Message boxes under GTK as a person sees them: the icon the box asks
// for, its default button marked and holding the focus, a dialog to the
// window manager, and what Esc and Enter do, with a picture of each kind
// kept; and where the backend puts a new top-level window.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
// GLib's TRUE and FALSE give way to the platform layer's (the same values).
#undef TRUE
#undef FALSE

#include <chrono>
#include <string>
#include <thread>

#include "platform/ui/gtk/gtk_backend.h"
#include "platform/ui/gtk/gtk_probes.h"
#include "platform/ui/gtk/placement.h"
#include "tests/platform/ui/gtk/xvfb_display.h"
#include "tests/platform/ui/gui_fixture.h"

namespace velnor::ui::test {
namespace {

namespace ua = velnor::ui::automation;

struct BoxKind {
  UINT type;
  const char* icon;
  int default_button;
  int after_escape;  // the answer Esc gives; 0: the box stays up
  const char* picture;
};

TEST(Gtk, MessageBoxShowsItsIconAndDefaultAndTakesEscAndEnter) {
  GuiThread gui;
  GuiDialog<RecordingDlg> dlg(gui);
  const std::vector<BoxKind> kinds = {
      {MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2, "dialog-question", IDNO, 0, "gtk_box_question"},
      {MB_OKCANCEL | MB_ICONWARNING, "dialog-warning", IDOK, IDCANCEL, "gtk_box_warning"},
      {MB_OK | MB_ICONERROR, "dialog-error", IDOK, IDOK, "gtk_box_error"},
      {MB_OK | MB_ICONINFORMATION, "dialog-information", IDOK, IDOK, "gtk_box_information"},
      {MB_YESNO, "", IDYES, 0, nullptr},
  };
  for (const BoxKind& kind : kinds) {
    SCOPED_TRACE(kind.icon);
    ua::clearRecords();
    int answer = 0;
    std::thread worker([&] {
      answer =
          MessageBoxA(nullptr, "Are you sure you wish to close port 0?", "Confirmation", kind.type);
    });
    auto box = ua::waitForOpenBox(10000);
    ASSERT_TRUE(box);
    std::optional<gtk::BoxLook> look;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    gui.onGui([&] {
      while (std::chrono::steady_clock::now() < deadline) {
        look = gtk::boxLookOf(box->id);
        if (look && look->frame.right > look->frame.left && look->focused_button != 0) {
          break;
        }
        g_main_context_iteration(nullptr, FALSE);
      }
    });
    ASSERT_TRUE(look);
    EXPECT_EQ(look->icon, kind.icon);
    EXPECT_EQ(look->default_button, kind.default_button);
    EXPECT_EQ(look->focused_button, kind.default_button);
    EXPECT_TRUE(look->dialog_type);
    const RECT f = look->frame;
    if (kind.picture != nullptr) {
      bool saved = false;
      const std::string path = std::string(VELNOR_TEST_ARTEFACTS) + "/" + kind.picture + ".png";
      gui.onGui([&] {
        for (int i = 0; i < 50 && g_main_context_pending(nullptr); ++i) {
          g_main_context_iteration(nullptr, FALSE);
        }
        GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), f.left, f.top,
                                                     f.right - f.left, f.bottom - f.top);
        saved = shot != nullptr && gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr);
        if (shot != nullptr) {
          g_object_unref(shot);
        }
      });
      EXPECT_TRUE(saved) << path;
    }
    // Real keys, where the pointer is (no window manager gives focus): Esc
    // first, then Enter, which presses the default when Esc left it up.
    ASSERT_TRUE(xdotool(
        {"mousemove", "0", "0", "mousemove", "--sync", std::to_string((f.left + f.right) / 2),
         std::to_string((f.top + f.bottom) / 2), "key", "--delay", "40", "Escape", "Return"}));
    bool ended = false;
    gui.onGui([&] {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!(ended = !ua::boxes().back().open) && std::chrono::steady_clock::now() < until) {
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    if (!ended) {
      ADD_FAILURE() << "the box is still open after Esc and Enter";
      ua::answerBox(box->id, kind.default_button);
    }
    worker.join();
    EXPECT_EQ(answer, kind.after_escape != 0 ? kind.after_escape : kind.default_button);
  }
}

struct PlaceCase {
  const char* name;
  gtk::PlaceRequest request;
  POINT expected;
};

TEST(Gtk, PlaceTopLevel_TemplateOffsetCentredOnScreenAndOffTakenCorners) {
  const RECT screen{0, 0, 1024, 768};
  const RECT owner{100, 50, 600, 450};  // 500 x 400
  const POINT client{105, 80};
  auto req = [&](bool with_owner, bool centred, POINT offset, gtk::Extent size,
                 std::vector<POINT> taken = {}) {
    gtk::PlaceRequest r;
    r.screen = screen;
    if (with_owner) {
      r.owner_frame = owner;
      r.owner_client = client;
    }
    r.centred = centred;
    r.offset = offset;
    r.size = size;
    r.taken = std::move(taken);
    return r;
  };
  const std::vector<PlaceCase> cases = {
      {"offset from the owner's client area", req(true, false, {24, 26}, {300, 200}), {129, 106}},
      {"offset on the screen without owner", req(false, false, {12, 13}, {300, 200}), {12, 13}},
      {"centred on the owner", req(true, true, {}, {300, 200}), {200, 150}},
      {"centred on the screen without owner", req(false, true, {}, {300, 200}), {362, 284}},
      {"wider than the owner, kept on the screen", req(true, true, {}, {1005, 349}), {0, 75}},
      {"larger than the screen: the corner on it", req(false, true, {}, {1100, 800}), {0, 0}},
      {"past the right edge", req(true, false, {900, 0}, {300, 200}), {724, 80}},
      {"a taken corner moves down and right",
       req(true, true, {}, {300, 200}, {{200, 150}}),
       {220, 170}},
      {"two taken corners", req(true, true, {}, {300, 200}, {{200, 150}, {220, 170}}), {240, 190}},
      {"at the edge: up and left instead",
       req(false, false, {724, 568}, {300, 200}, {{724, 568}}),
       {704, 548}},
  };
  for (const PlaceCase& c : cases) {
    const POINT at = gtk::placeTopLevel(c.request);
    EXPECT_EQ(at.x, c.expected.x) << c.name;
    EXPECT_EQ(at.y, c.expected.y) << c.name;
  }
}

// A file chooser asks for more than a small screen has: it gets at most
// 90 % of the work area each way, and what it asks for when that is less.
TEST(Gtk, FitToArea_AtMostMostOfTheWorkArea) {
  struct Case {
    const char* name;
    gtk::Extent wanted;
    RECT area;
    gtk::Extent expected;
  };
  const Case cases[] = {
      {"larger than a 1024x768 screen", {1096, 822}, {0, 0, 1024, 768}, {921, 691}},
      {"a work area below a panel", {1300, 1000}, {0, 30, 1280, 1024}, {1152, 894}},
      {"small enough", {600, 400}, {0, 0, 1024, 768}, {600, 400}},
      {"too wide only", {1000, 400}, {0, 0, 1024, 768}, {921, 400}},
  };
  for (const Case& c : cases) {
    const gtk::Extent got = gtk::fitToArea(c.wanted, c.area, 90);
    EXPECT_EQ(got.cx, c.expected.cx) << c.name;
    EXPECT_EQ(got.cy, c.expected.cy) << c.name;
  }
}

}  // namespace
}  // namespace velnor::ui::test
