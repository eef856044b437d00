// The file chooser of "Save data to file setup" on a 1024x768 screen: its
// whole frame, buttons included, lies on the screen, centred on the dialog
// that asked for it (built with and without a window manager).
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
  std::optional<ScreenRect> chooser;
  // The chooser maps at the size it keeps in its settings and is then
  // fitted: the frame counts once it is on the screen and holds still.
  const bool settled = eventually([&] {
    const auto window = screen_.findWindow("Select log file");
    const std::optional<ScreenRect> now = window ? screen_.outerRectOf(*window) : std::nullopt;
    const bool still = now && chooser && now->x == chooser->x && now->y == chooser->y &&
                       now->w == chooser->w && now->h == chooser->h;
    chooser = now;
    return still && screen.contains(*now);
  });
  ASSERT_TRUE(chooser);
  EXPECT_TRUE(settled);
  EXPECT_TRUE(screen.contains(*chooser))
      << "the chooser at " << chooser->x << "," << chooser->y << " " << chooser->w << "x"
      << chooser->h << " leaves the screen";
  EXPECT_LE(chooser->w, screen.w * 9 / 10 + 16);  // the frame's border may come on top
  EXPECT_LE(chooser->h, screen.h * 9 / 10 + 40);
  keepPicture(screen, std::string("trellan_select_log_file") + kPictureSuffix);
  EXPECT_EQ(t.request("reply file 0 cancel").back(), "ok");
  EXPECT_TRUE(eventually([&] { return !screen_.findWindow("Select log file"); }));
}

}  // namespace
}  // namespace trellan_gtk_test
