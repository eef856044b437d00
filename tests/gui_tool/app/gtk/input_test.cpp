// A person's mouse and keyboard on Trellan under GTK, as real X input
// (XTest through xdotool): the interface selection, the SDO Client, the
// port window's menu, the password dialog and closing a port window.
#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "tests/gui_tool/app/gtk/gtk_fixture.h"

namespace trellan_gtk_test {
namespace {

// Whether the place of a check mark before a menu's first item is all one
// colour.
bool markColumnIsBlank(const XScreen::Picture& menu) {
  const int x0 = 4, x1 = 24, y0 = 4, y1 = 20;
  if (menu.w < x1 || menu.h < y1) {
    return false;
  }
  auto pixel = [&](int x, int y) {
    const unsigned char* p = &menu.rgb[(static_cast<std::size_t>(y) * menu.w + x) * 3];
    return (p[0] << 16) | (p[1] << 8) | p[2];
  };
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      if (pixel(x, y) != pixel(x0, y0)) {
        return false;
      }
    }
  }
  return true;
}

TEST_F(Gtk, Input_ChooseACardAndOpenAPortWithTheMouse) {
  TrellanSession& t = startGtk();
  const auto controls = waitDrawn(kSelection);
  // The combo's button is at its right end; the list drops over the combo
  // and holds the two cards, the second in its lower half.
  const auto combo = std::find_if(controls.begin(), controls.end(),
                                  [](const DrawnControl& c) { return c.id == 1004; });
  ASSERT_NE(combo, controls.end());
  const ScreenRect cards = combo->rect;
  const auto before = screen_.popupRects().size();
  clickAt(cards.right() - 8, cards.y + cards.h / 2);
  // GTK may map the list before it has moved it to its place: take its
  // rectangle once it lies on the screen.
  std::vector<ScreenRect> popups;
  ASSERT_TRUE(eventually([&] {
    popups = screen_.popupRects();
    return popups.size() > before && popups.back().x >= 0 && popups.back().y >= 0;
  }));
  const ScreenRect list = popups.back();
  ScreenRect shot = frameOf(kSelection);
  shot.h = std::max(shot.bottom(), list.bottom()) - shot.y;
  keepPicture(shot, "trellan_card_list");
  clickAt(list.x + list.w / 2, list.y + list.h * 3 / 4);
  EXPECT_EQ(waitRead(t, kSelection, 1004, "text", "NICAN+"), "ok");
  EXPECT_EQ(waitRead(t, kSelection, 1005, "text", "can0"), "ok");
  clickControl(kSelection, 1006);
  EXPECT_EQ(t.request("waitwindow " + quoted("CAN Port Interface can0") + " 30000").back(), "ok");
  EXPECT_FALSE(t.control(kSelection, 1005).items.empty());
  EXPECT_NE(t.control(kSelection, 1005).items.front(), "can0");
}

TEST_F(Gtk, Input_SdoClientReadsWhatIsTypedWhenReadIsClicked) {
  TrellanSession& t = startWithPort();
  t.ok("command " + in(kPort0, "40030"));
  waitDrawn("SDO Client");
  EXPECT_EQ(t.control("SDO Client", 1020).text, "16");
  for (const auto& [id, text] : {std::pair{1021, "1000"}, std::pair{1022, "0"}}) {
    clickControl("SDO Client", id);
    typeText(text);
    EXPECT_EQ(waitRead(t, "SDO Client", id, "text", text), "ok") << id;
  }
  clickControl("SDO Client", 1024);
  std::int64_t device_type = 0;
  board_->withNode(16, [&](daxo::DaxoNode& n) { device_type = n.value(0x1000, 0).value_or(-1); });
  for (int i = 0; i < 4; ++i) {
    char byte[3];
    std::snprintf(byte, sizeof byte, "%02x", int((device_type >> (8 * i)) & 0xFF));
    EXPECT_EQ(waitRead(t, "SDO Client", 1026 + i, "text", byte), "ok") << i;
  }
  EXPECT_EQ(t.control("SDO Client", 1032).check, 1);
  // The dialog on the screen shows the reply, too.
  keepPictureOf("SDO Client", "trellan_sdo_client_read");
  // An object the board does not have: an error box, answered by a click
  // on its only button.
  clickControl("SDO Client", 1021);  // GTK selects the whole field
  keys({"End"});
  typeText("5");  // 10005h
  EXPECT_EQ(waitRead(t, "SDO Client", 1021, "text", "10005"), "ok");
  markScreen();
  clickControl("SDO Client", 1024);
  const auto box = t.nextBox();
  ASSERT_TRUE(box);
  EXPECT_EQ(*box,
            std::make_pair(std::string("Error"), std::string("Read of SDO 0x10005, 0 failed")));
  const ScreenRect error = frameOf("Error");
  keepPicture(error, "trellan_sdo_error_box");
  clickAt(error.x + error.w / 2, error.bottom() - 16);
  EXPECT_TRUE(eventually([&] { return !screen_.findWindow("Error"); }));
  EXPECT_EQ(t.request("waitbox 0").back(), "err timeout");  // answered, none open
}

TEST_F(Gtk, Input_PortMenuOpensAndChoosesWithTheMouse) {
  TrellanSession& t = startWithPort();
  waitDrawn(kPort0);
  const std::size_t lines = t.control(kPort0, 1008).items.size();
  // "Interface" is the menu bar's first popup; "Initialise" its first item.
  const ScreenRect frame = frameOf(kPort0);
  const ScreenRect client = clientOf(kPort0);
  const auto before = screen_.popupRects().size();
  markScreen();
  clickAt(frame.x + 20, (frame.y + client.y) / 2);
  std::vector<ScreenRect> popups;
  ASSERT_TRUE(eventually([&] {
    popups = screen_.popupRects();
    return popups.size() > before && popups.back().x >= 0 && popups.back().y >= 0;
  }));
  ScreenRect shot = frame;
  for (const ScreenRect& p : popups) {
    shot.w = std::max(shot.right(), p.right()) - shot.x;
    shot.h = std::max(shot.bottom(), p.bottom()) - shot.y;
  }
  keepPicture(shot, "trellan_port_window_menu");
  // "Initialise" is unchecked: nothing is drawn before its text.
  EXPECT_TRUE(markColumnIsBlank(screen_.capture(popups.back())));
  clickAt(popups.back().x + 30, popups.back().y + 15);
  EXPECT_EQ(waitRead(t, kPort0, 1008, "items", std::to_string(lines + 2)), "ok");
  EXPECT_EQ(t.control(kPort0, 1008).items.back(),
            "CAN-interface KVCANserver+:0 - bitrate = 125000 Bit/s initialised");
  // The keyboard in an open menu: Right goes on to Data, whose first two
  // items carry their check marks; Esc closes it again.
  ASSERT_TRUE(eventually([&] { return screen_.popupRects().size() == before; }));
  clickAt(frame.x + 20, (frame.y + client.y) / 2);
  ASSERT_TRUE(eventually([&] { return screen_.popupRects().size() > before; }));
  markScreen();
  keys({"Right"});
  ASSERT_TRUE(eventually([&] {
    popups = screen_.popupRects();
    return popups.size() > before && popups.back().x > frame.x + 30;
  }));
  ScreenRect data = frame;
  data.h = std::max(data.bottom(), popups.back().bottom()) - data.y;
  keepPicture(data, "trellan_port_window_data_menu");
  EXPECT_FALSE(markColumnIsBlank(screen_.capture(popups.back())));  // "Show incoming messages"
  keys({"Escape", "Escape"});
  EXPECT_TRUE(eventually([&] { return screen_.popupRects().size() == before; }));
}

TEST_F(Gtk, Input_PasswordTypedAndClickedReleasesCalibration_EnterDoesNothing) {
  const std::string password = "typed by hand";
  setPassword(password);
  TrellanSession& t = startWithPort();
  waitDrawn(kPort0);
  EXPECT_TRUE(t.menu(kPort0, 40040).grayed);
  clickControl(kPort0, 1008);
  keys({"ctrl+alt+shift+p"});
  waitDrawn("Enter password...");
  clickControl("Enter password...", 1326);
  typeText(password);
  EXPECT_EQ(waitRead(t, "Enter password...", 1326, "text", password), "ok");
  // Enter is consumed in every window of the program: it neither closes
  // the dialog nor reaches the field.
  // A key typed after it shows that Enter has been handled (X input keeps
  // its order); Backspace takes it away again.
  keys({"Return", "x"});
  EXPECT_EQ(waitRead(t, "Enter password...", 1326, "text", password + "x"), "ok");
  EXPECT_TRUE(hasWindow("Enter password..."));
  keys({"BackSpace"});
  EXPECT_EQ(waitRead(t, "Enter password...", 1326, "text", password), "ok");
  EXPECT_TRUE(t.menu(kPort0, 40040).grayed);
  clickControl("Enter password...", 1);
  EXPECT_TRUE(waitGone("Enter password..."));
  EXPECT_FALSE(t.menu(kPort0, 40040).grayed);
}

TEST_F(Gtk, Input_ClosingAPortByAltF4AndByTheTitleBarAsksAndTakesAClick) {
  TrellanSession& t = startWithPort();
  waitDrawn(kPort0);
  clickControl(kPort0, 1008);
  keys({"alt+F4"});
  auto box = t.nextBox();
  ASSERT_TRUE(box);
  EXPECT_EQ(box->second, "Are you sure you wish to close port 0?");
  ScreenRect question = frameOf("Confirmation");
  clickAt(question.x + question.w * 3 / 4, question.bottom() - 16);  // No
  ASSERT_TRUE(eventually([&] { return !screen_.findWindow("Confirmation"); }));
  EXPECT_TRUE(hasWindow(kPort0));
  // What a window manager sends for its title bar's close button.
  const auto window = screen_.findWindow(kPort0);
  ASSERT_TRUE(window);
  ASSERT_TRUE(screen_.requestClose(*window));
  box = t.nextBox();
  ASSERT_TRUE(box);
  EXPECT_EQ(box->first, "Confirmation");
  question = frameOf("Confirmation");
  clickAt(question.x + question.w / 4, question.bottom() - 16);  // Yes
  EXPECT_TRUE(waitGone(kPort0));
  EXPECT_EQ(t.control(kSelection, 1005).items.front(), "0");
}

}  // namespace
}  // namespace trellan_gtk_test
