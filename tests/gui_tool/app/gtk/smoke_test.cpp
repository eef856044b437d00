// Trellan starts under GTK: the interface-selection window and a port window
// appear with their controls placed, pictures of both are kept, and the
// automation socket drives the program as it does the headless one.
#include <algorithm>
#include <set>

#include "tests/gui_tool/app/gtk/gtk_fixture.h"

namespace trellan_gtk_test {
namespace {

std::set<int> idsOf(const std::vector<DrawnControl>& controls) {
  std::set<int> ids;
  for (const DrawnControl& c : controls) {
    ids.insert(c.id);
  }
  return ids;
}

TEST_F(Gtk, Smoke_SelectionAndPortWindowsAreDrawnAndAutomationWorks) {
  markScreen();
  TrellanSession& t = startGtk();
  const auto selection = waitDrawn(kSelection);
  // The port label, list and Open Port... are disabled until a card is
  // chosen, but drawn all the same.
  for (int id : {1004, 1005, 1006, 1007, 8}) {
    EXPECT_EQ(idsOf(selection).count(id), 1u) << id;
  }
  keepPictureOf(kSelection, "trellan_interface_selection");
  EXPECT_EQ(t.control(kSelection, 1004).items, (std::vector<std::string>{"Pimbry+", "NICAN+"}));

  markScreen();
  openSelectedPort(kPort0);
  const auto port = waitDrawn(kPort0);
  for (int id : {1008, 1010, 1012, 1356, 8}) {
    EXPECT_EQ(idsOf(port).count(id), 1u) << id;
  }
  // The message list fills most of the window.
  const ScreenRect client = clientOf(kPort0);
  const auto list =
      std::find_if(port.begin(), port.end(), [](const DrawnControl& c) { return c.id == 1008; });
  ASSERT_NE(list, port.end());
  EXPECT_GE(list->rect.w * 10, client.w * 9);
  EXPECT_GE(list->rect.h * 2, client.h);
  EXPECT_EQ(t.control(kPort0, 1008).items,
            (std::vector<std::string>{
                "Initializing CAN-interface KVCANserver+:0 - bitrate = 125000 Bit/s",
                "CAN-interface KVCANserver+:0 - bitrate = 125000 Bit/s initialised"}));
  t.ok("command " + in(kPort0, "40003"));  // Scan
  EXPECT_TRUE(eventually([&] { return t.control(kPort0, 1356).text == "2"; }));
  keepPictureOf(kPort0, "trellan_port_window");

  t.ok("click " + in(kPort0, "8"));
  const auto box = t.nextBox();
  ASSERT_TRUE(box);
  EXPECT_EQ(box->second, "Are you sure you wish to close port 0?");
  t.answer("yes");
  EXPECT_TRUE(waitGone(kPort0));
  t.ok("close " + quoted(kSelection));
  ASSERT_TRUE(t.nextBox());
  const std::string last = t.request("reply box 0 yes").back();
  EXPECT_TRUE(last == "ok" || last == "err connection closed") << last;
  EXPECT_EQ(t.waitExit(), 0) << t.errorOutput();
}

}  // namespace
}  // namespace trellan_gtk_test
