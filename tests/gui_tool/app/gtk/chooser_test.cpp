// The file chooser of "Save data to file setup" on a 1024x768 screen: its
// whole frame, buttons included, lies on the screen from its first map, at
// no more than most of it (built with and without a window manager).
#include "tests/gui_tool/app/gtk/gtk_fixture.h"

namespace trellan_gtk_test {
namespace {

TEST_F(Gtk, Chooser_SelectLogFileFitsTheScreen) {
  TrellanSession& t = startWithPort();
  waitDrawn(kPort0);
  t.ok("command " + in(kPort0, "40033"));
  waitDrawn("Save data to file setup");
  markScreen();
  t.ok("click " + in("Save data to file setup", "1032"));
  ASSERT_EQ(t.request("waitfile 30000").back(), "ok");
  const ScreenRect screen = screen_.screenRect();
  // Every place the chooser's frame is seen at, from its first map until
  // it has held still a while: each on the screen, at one size.
  std::vector<ScreenRect> seen;
  int still = 0;
  ASSERT_TRUE(eventually([&] {
    const auto window = screen_.findWindow("Select log file");
    const std::optional<ScreenRect> now = window ? screen_.outerRectOf(*window) : std::nullopt;
    if (!now) {
      return false;
    }
    const bool same = !seen.empty() && now->x == seen.back().x && now->y == seen.back().y &&
                      now->w == seen.back().w && now->h == seen.back().h;
    still = same ? still + 1 : 0;
    if (!same) {
      seen.push_back(*now);
    }
    return still >= 25;
  }));
  for (const ScreenRect& r : seen) {
    EXPECT_TRUE(screen.contains(r)) << "the chooser at " << r.x << "," << r.y << " " << r.w << "x"
                                    << r.h << " leaves the screen";
    EXPECT_EQ(r.w, seen.front().w);
    EXPECT_EQ(r.h, seen.front().h);
  }
  const ScreenRect chooser = seen.back();
  EXPECT_LE(chooser.w, screen.w * 9 / 10);
  EXPECT_LE(chooser.h, screen.h * 9 / 10);
  keepPicture(screen, std::string("trellan_select_log_file") + kPictureSuffix);
  EXPECT_EQ(t.request("reply file 0 cancel").back(), "ok");
  EXPECT_TRUE(eventually([&] { return !screen_.findWindow("Select log file"); }));
}

}  // namespace
}  // namespace trellan_gtk_test
