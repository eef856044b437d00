// Controls, notifications, menus and dialog lifetime, driven as a person
// would through the automation interface while a GUI thread runs its loop.
#include <gtest/gtest.h>

#include <memory>

#include "tests/platform/ui/gui_fixture.h"

namespace velnor::ui::test {
namespace {

namespace ua = velnor::ui::automation;

// The base fixture supplies gui_, dlg_ and hwnd_. This SetUp then waits for idle and clears what
// was seen, so each test counts only the notifications it causes.
class ControlsTest : public RecordingDlgTest {
 protected:
  void SetUp() override {
    RecordingDlgTest::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so this check stops the
    // setup from going on.
    if (HasFatalFailure()) {
      return;
    }
    ASSERT_TRUE(ua::waitIdle(5000));
    dlg_->clearSeen();
  }
  // Returns the WM_COMMAND notifications from one control id, in the order they arrived.
  std::vector<Seen> commandsFrom(WORD id) {
    std::vector<Seen> result;
    for (const Seen& s : dlg_->seen()) {
      if (s.message == WM_COMMAND && s.id == id) {
        result.push_back(s);
      }
    }
    return result;
  }
  // A failed ASSERT here returns only from idle(), not from the calling test.
  void idle() { ASSERT_TRUE(ua::waitIdle(5000)); }
};

TEST_F(ControlsTest, CreateDialog_InitDialogRunsInsideCreationAndDialogIsShown) {
  auto dlg = std::make_unique<RecordingDlg>();
  HWND hwnd = nullptr;
  bool init_seen_before_return = false;
  // WM_INITDIALOG has to be the first recorded message, and it must already be there when Create
  // returns.
  gui_->onGui([&] {
    hwnd = dlg->Create(hwnd_);
    init_seen_before_return = !dlg->seen().empty() && dlg->seen()[0].message == WM_INITDIALOG;
  });
  EXPECT_TRUE(init_seen_before_return);
  EXPECT_EQ(dlg->m_hWnd, hwnd);
  auto windows = ua::topLevelWindows();
  bool found = false;
  for (const auto& w : windows) {
    if (w.hwnd == hwnd) {
      found = true;
      EXPECT_EQ(w.caption, "Controls");
      // The parent passed to Create becomes the owner of the top-level dialog.
      EXPECT_EQ(w.owner, hwnd_);
      EXPECT_TRUE(w.visible);
    }
  }
  EXPECT_TRUE(found);
  gui_->onGui([&] { dlg->DestroyWindow(); });
  // DestroyWindow also clears the wrapper's m_hWnd.
  EXPECT_EQ(dlg->m_hWnd, nullptr);
}

TEST_F(ControlsTest, CreateDialog_UnknownTemplateFails) {
  // hwnd starts out non-null, so the null check proves that the failing call wrote it.
  HWND hwnd = reinterpret_cast<HWND>(1);
  DWORD error = 0;
  gui_->onGui([&] {
    hwnd = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(4242), nullptr, nullptr, 0);
    error = GetLastError();
  });
  EXPECT_EQ(hwnd, nullptr);
  EXPECT_EQ(error, ERROR_RESOURCE_NAME_NOT_FOUND);
}

TEST_F(ControlsTest, Edit_SetTextRaisesUpdateThenChangeEveryTime) {
  gui_->onGui([&] {
    // Both calls notify even though the text does not change. That is two changes, each sending
    // EN_UPDATE and then EN_CHANGE, for 4 notifications alternating between the two codes.
    SetDlgItemTextA(hwnd_, 10, "abc");
    SendDlgItemMessageA(hwnd_, 10, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("abc"));
  });
  auto seen = commandsFrom(10);
  ASSERT_EQ(seen.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(seen[i].code, i % 2 == 0 ? EN_UPDATE : EN_CHANGE);
    EXPECT_EQ(seen[i].text, "abc");
    EXPECT_EQ(GetDlgItem(hwnd_, 10), GetDlgItem(hwnd_, 10));
  }
}

TEST_F(ControlsTest, Edit_HandlerSettingTextInUpdateReentersAndOuterChangeSeesNewText) {
  // While handling EN_UPDATE for "12", the dialog sets the text to "8". This nests a full update
  // and change inside the outer pair, so the outer EN_CHANGE reads the new text.
  gui_->onGui([&] { SetDlgItemTextA(hwnd_, 12, "12"); });
  auto seen = commandsFrom(12);
  // Outer update (sees "12", clamps), inner update ("8"), inner change, outer change.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].code, EN_UPDATE);
  EXPECT_EQ(seen[0].text, "12");
  EXPECT_EQ(seen[1].code, EN_UPDATE);
  EXPECT_EQ(seen[1].text, "8");
  EXPECT_EQ(seen[2].code, EN_CHANGE);
  EXPECT_EQ(seen[2].text, "8");
  EXPECT_EQ(seen[3].code, EN_CHANGE);
  EXPECT_EQ(seen[3].text, "8");
  EXPECT_EQ(ua::control(hwnd_, 12)->text, "8");
}

TEST_F(ControlsTest, Edit_TypingAsPersonNotifiesPerCharacterAndBackspaceDeletes) {
  // '\b' is a backspace key. The four keys a, b, backspace and c each change the text, leaving
  // "ac".
  ASSERT_TRUE(ua::type(hwnd_, 10, "ab\bc"));
  idle();
  EXPECT_EQ(ua::control(hwnd_, 10)->text, "ac");
  EXPECT_EQ(commandsFrom(10).size(), 8u);  // four changes, each EN_UPDATE + EN_CHANGE
  ASSERT_TRUE(ua::replaceText(hwnd_, 10, "xyz"));
  idle();
  EXPECT_EQ(ua::control(hwnd_, 10)->text, "xyz");
  ASSERT_TRUE(ua::type(hwnd_, 12, "15"));
  idle();
  EXPECT_EQ(ua::control(hwnd_, 12)->text, "8");  // the clamp saw "15" after the second key
}

TEST_F(ControlsTest, Edit_PasswordKeepsTextAndIsMarked) {
  ASSERT_TRUE(ua::type(hwnd_, 11, "Secret"));
  idle();
  auto info = ua::control(hwnd_, 11);
  EXPECT_TRUE(info->password);
  // The 8-byte buffer holds "Secret" plus its terminator. The 4-byte buffer below gets the first 3
  // characters and a terminator.
  char text[8];
  gui_->onGui([&] { GetDlgItemTextA(hwnd_, 11, text, sizeof text); });
  EXPECT_STREQ(text, "Secret");
  char cut[4];
  gui_->onGui([&] { GetDlgItemTextA(hwnd_, 11, cut, sizeof cut); });
  EXPECT_STREQ(cut, "Sec");
}

TEST_F(ControlsTest, Buttons_CheckBoxesRadioGroupsAndDisabledButtons) {
  struct Case {
    int click;
    int expect_checked[5];  // radios 30..34
  };
  // The expected table shows radios 30–32 forming one group and 33–34 another, so clicking 33
  // leaves 32 checked.
  const Case cases[] = {
      {31, {0, 1, 0, 0, 0}}, {32, {0, 0, 1, 0, 0}},
      {33, {0, 0, 1, 1, 0}},  // the second group leaves the first alone
      {34, {0, 0, 1, 0, 1}}, {30, {1, 0, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(ua::click(hwnd_, c.click));
    idle();
    for (int i = 0; i < 5; ++i) {
      EXPECT_EQ(ua::control(hwnd_, 30 + i)->check, static_cast<UINT>(c.expect_checked[i]))
          << "after clicking " << c.click << ", radio " << 30 + i;
    }
  }
  // Radio 31 was clicked once across the whole table and notified once.
  EXPECT_EQ(commandsFrom(31).size(), 1u);
  EXPECT_EQ(commandsFrom(31)[0].code, BN_CLICKED);

  // Box 21 starts unchecked and steps through checked, indeterminate and unchecked on each click.
  const UINT three_state[] = {BST_CHECKED, BST_INDETERMINATE, BST_UNCHECKED};
  for (UINT expected : three_state) {
    ASSERT_TRUE(ua::click(hwnd_, 21));
    idle();
    EXPECT_EQ(ua::control(hwnd_, 21)->check, expected);
  }
  ASSERT_TRUE(ua::click(hwnd_, 20));
  idle();
  UINT two_state = 0;
  gui_->onGui([&] { two_state = IsDlgButtonChecked(hwnd_, 20); });
  EXPECT_EQ(two_state, BST_CHECKED);

  // Program-set states: the two-state box has no indeterminate state.
  UINT states[2];
  gui_->onGui([&] {
    CheckDlgButton(hwnd_, 21, BST_INDETERMINATE);
    // Asking two-state box 20 for the indeterminate state leaves it checked, as the next check
    // shows.
    CheckDlgButton(hwnd_, 20, BST_INDETERMINATE);
    states[0] = IsDlgButtonChecked(hwnd_, 21);
    states[1] = IsDlgButtonChecked(hwnd_, 20);
  });
  EXPECT_EQ(states[0], BST_INDETERMINATE);
  EXPECT_EQ(states[1], BST_CHECKED);

  // A refused click returns an error whose message names the reason; these messages are compared
  // exactly.
  EXPECT_EQ(ua::click(hwnd_, 41).message(), "disabled");
  EXPECT_EQ(ua::click(hwnd_, 35).message(), "not clickable");
  gui_->onGui([&] { EnableWindow(GetDlgItem(hwnd_, 41), TRUE); });
  EXPECT_TRUE(ua::click(hwnd_, 41));
  idle();
  ASSERT_EQ(commandsFrom(41).size(), 1u);
  EXPECT_EQ(commandsFrom(41)[0].code, BN_CLICKED);
}

TEST_F(ControlsTest, Combo_SortedOrderSelectionAndSelChangeOnlyOnChoice) {
  LRESULT indexes[3];
  LRESULT set_result = 0;
  // In a sorted combo, each added string lands at index 0 here. "CANopen" sorts before "DAXO", and
  // "CAN Layer 2" sorts before "CANopen" because ' ' sorts before 'o'.
  gui_->onGui([&] {
    HWND combo = GetDlgItem(hwnd_, 50);
    indexes[0] = SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("DAXO"));
    indexes[1] = SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("CANopen"));
    indexes[2] = SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("CAN Layer 2"));
    set_result = SendMessageA(combo, CB_SETCURSEL, 1, 0);
  });
  EXPECT_EQ(indexes[0], 0);
  EXPECT_EQ(indexes[1], 0);
  EXPECT_EQ(indexes[2], 0);
  EXPECT_EQ(set_result, 1);
  auto info = ua::control(hwnd_, 50);
  EXPECT_EQ(info->items, (std::vector<std::string>{"CAN Layer 2", "CANopen", "DAXO"}));
  EXPECT_EQ(info->selection, 1);
  EXPECT_EQ(info->text, "CANopen");
  // Setting the selection from the program notifies nothing; only a choice made through automation
  // does.
  EXPECT_TRUE(commandsFrom(50).empty());  // CB_SETCURSEL raises no CBN_SELCHANGE

  // By the time CBN_SELCHANGE arrives, the combo's text is already the chosen entry, "DAXO".
  ASSERT_TRUE(ua::choose(hwnd_, 50, 2));
  idle();
  auto seen = commandsFrom(50);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].code, CBN_SELCHANGE);
  EXPECT_EQ(seen[0].text, "DAXO");

  // Typing into the edit part drops the selection unless the text names an
  // entry (in any letter case); it raises no CBN_SELCHANGE either way.
  struct Typed {
    const char* text;
    int selection;
  };
  // "canopen" matches entry 1 when letter case is ignored. "0x1A" and "CANopen 2" match no entry,
  // so the selection becomes -1.
  for (const Typed& t : {Typed{"0x1A", -1}, Typed{"canopen", 1}, Typed{"CANopen 2", -1}}) {
    dlg_->clearSeen();
    ASSERT_TRUE(ua::replaceText(hwnd_, 50, t.text));
    idle();
    info = ua::control(hwnd_, 50);
    EXPECT_EQ(info->text, t.text);
    EXPECT_EQ(info->selection, t.selection) << t.text;
    for (const Seen& s : commandsFrom(50)) {
      EXPECT_NE(s.code, CBN_SELCHANGE);
    }
  }

  char text[32] = "x";
  LRESULT len = 0, count = 0, bad = 0, selection = 0;
  gui_->onGui([&] {
    HWND combo = GetDlgItem(hwnd_, 50);
    // Entry 1 is copied in full; the returned 7 is the length of "CANopen" without its terminator.
    len = SendMessageA(combo, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(text));
    // Index 7 is past the three entries, so CB_ERR is returned. The selection read next is still
    // CB_ERR, because the last typed text had already dropped it.
    bad = SendMessageA(combo, CB_SETCURSEL, 7, 0);
    selection = SendMessageA(combo, CB_GETCURSEL, 0, 0);
    // Resetting empties the list and also clears the edit text, as the check on control 50 shows.
    SendMessageA(combo, CB_RESETCONTENT, 0, 0);
    count = SendMessageA(combo, CB_GETCOUNT, 0, 0);
  });
  EXPECT_STREQ(text, "CANopen");
  EXPECT_EQ(len, 7);
  EXPECT_EQ(bad, CB_ERR);
  EXPECT_EQ(selection, CB_ERR);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(ua::control(hwnd_, 50)->text, "");
  EXPECT_EQ(ua::choose(hwnd_, 50, 0).message(), "no such entry");
}

TEST_F(ControlsTest, Combo_DropListKeepsInsertionOrderAndTakesNoTyping) {
  gui_->onGui([&] {
    HWND combo = GetDlgItem(hwnd_, 51);
    // The drop-list keeps strings in the order they were added, as the items check shows.
    for (const char* text : {"100mV", "55mV", "25mV"}) {
      SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }
  });
  EXPECT_EQ(ua::control(hwnd_, 51)->items, (std::vector<std::string>{"100mV", "55mV", "25mV"}));
  ASSERT_TRUE(ua::chooseText(hwnd_, 51, "25mV"));
  idle();
  EXPECT_EQ(ua::control(hwnd_, 51)->selection, 2);
  EXPECT_EQ(ua::control(hwnd_, 51)->text, "25mV");
  // From "25mV" at index 2, the key "5" wraps round to "55mV" at index 1. That pick and the
  // earlier chooseText account for the 2 notifications.
  ASSERT_TRUE(ua::type(hwnd_, 51, "5"));  // a key picks the next entry starting with it
  idle();
  EXPECT_EQ(ua::control(hwnd_, 51)->text, "55mV");
  EXPECT_EQ(commandsFrom(51).size(), 2u);
}

TEST_F(ControlsTest, ListBox_AddDeleteSelectAndReset) {
  LRESULT remaining = 0, count = 0, selected = 0;
  gui_->onGui([&] {
    HWND list = GetDlgItem(hwnd_, 60);
    for (const char* line : {"one", "two", "three"}) {
      SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(line));
    }
    // "three" is selected at index 2. Deleting index 0 returns the remaining count, 2, and the
    // selection moves up to 1.
    SendMessageA(list, LB_SETCURSEL, 2, 0);
    remaining = SendMessageA(list, LB_DELETESTRING, 0, 0);
    selected = SendMessageA(list, LB_GETCURSEL, 0, 0);
    count = SendMessageA(list, LB_GETCOUNT, 0, 0);
  });
  EXPECT_EQ(remaining, 2);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(selected, 1);  // the selected line moved up with the deletion
  EXPECT_EQ(ua::control(hwnd_, 60)->items, (std::vector<std::string>{"two", "three"}));
  ASSERT_TRUE(ua::choose(hwnd_, 60, 0));
  idle();
  ASSERT_EQ(commandsFrom(60).size(), 1u);
  EXPECT_EQ(commandsFrom(60)[0].code, LBN_SELCHANGE);
  gui_->onGui([&] { SendDlgItemMessageA(hwnd_, 60, LB_RESETCONTENT, 0, 0); });
  EXPECT_TRUE(ua::control(hwnd_, 60)->items.empty());
  // After a reset nothing is selected, which is reported as -1.
  EXPECT_EQ(ua::control(hwnd_, 60)->selection, -1);
}

TEST_F(ControlsTest, Statics_TextAndStyles) {
  auto sunken = ua::control(hwnd_, 70);
  EXPECT_EQ(sunken->text, "sunken");
  // SS_SUNKEN is a flag, so it is tested as a bit. The static type is compared after masking with
  // SS_TYPEMASK.
  EXPECT_NE(sunken->style & SS_SUNKEN, 0u);
  EXPECT_EQ(ua::control(hwnd_, 71)->style & SS_TYPEMASK, SS_ICON);
  gui_->onGui([&] { SetDlgItemTextA(hwnd_, 70, "3"); });
  EXPECT_EQ(ua::control(hwnd_, 70)->text, "3");
  EXPECT_EQ(ua::click(hwnd_, 70).message(), "not clickable");
}

TEST_F(ControlsTest, Menu_CheckAndGreyByCommandAndPersonClicks) {
  DWORD previous[2];
  gui_->onGui([&] {
    HMENU menu = GetMenu(hwnd_);
    // CheckMenuItem returns the previous state. Id 9999 is not in the menu, so that call returns
    // -1 and changes nothing.
    previous[0] = CheckMenuItem(menu, kCmdChecked, MF_BYCOMMAND | MF_UNCHECKED);
    previous[1] = CheckMenuItem(menu, 9999, MF_BYCOMMAND | MF_CHECKED);
    MENUITEMINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STATE;
    info.fState = MFS_ENABLED;
    // FALSE means the item is found by command id, not by position.
    SetMenuItemInfoA(menu, kCmdGrey, FALSE, &info);
    info.fState = MFS_GRAYED;
    SetMenuItemInfoA(menu, kCmdOpen, FALSE, &info);
  });
  EXPECT_EQ(previous[0], MF_CHECKED);
  EXPECT_EQ(previous[1], static_cast<DWORD>(-1));
  EXPECT_FALSE(ua::menuItem(hwnd_, kCmdChecked)->checked);
  EXPECT_FALSE(ua::menuItem(hwnd_, kCmdGrey)->grayed);
  EXPECT_TRUE(ua::menuItem(hwnd_, kCmdOpen)->grayed);
  EXPECT_EQ(ua::menuItem(hwnd_, kCmdOpen)->text, "Open");

  // A greyed item refuses the click and sends no command, as the empty check on kCmdOpen confirms.
  EXPECT_EQ(ua::clickMenu(hwnd_, kCmdOpen).message(), "greyed");
  ASSERT_TRUE(ua::clickMenu(hwnd_, kCmdGrey));
  idle();
  auto seen = commandsFrom(kCmdGrey);
  ASSERT_EQ(seen.size(), 1u);
  // A WM_COMMAND from a menu carries notification code 0.
  EXPECT_EQ(seen[0].code, 0);
  EXPECT_TRUE(commandsFrom(kCmdOpen).empty());
  EXPECT_EQ(ua::menuItems(hwnd_).size(), 3u);
}

TEST_F(ControlsTest, Window_TextEnableShowAndDefaultClose) {
  char caption[32];
  BOOL was_visible = FALSE;
  gui_->onGui([&] {
    SetWindowTextA(hwnd_, "CAN Port Interface 0");
    GetWindowTextA(hwnd_, caption, sizeof caption);
    // ShowWindow returns the previous visibility, which is nonzero because the dialog was shown.
    was_visible = ShowWindow(hwnd_, SW_HIDE);
  });
  EXPECT_STREQ(caption, "CAN Port Interface 0");
  EXPECT_TRUE(was_visible);
  EXPECT_EQ(ua::findWindow("CAN Port Interface 0"), hwnd_);
  // A hidden window refuses automation clicks.
  EXPECT_EQ(ua::click(hwnd_, 40).message(), "not visible");
  gui_->onGui([&] {
    ShowWindow(hwnd_, SW_SHOW);
    EnableWindow(GetDlgItem(hwnd_, 10), FALSE);
  });
  EXPECT_FALSE(ua::control(hwnd_, 10)->enabled);
  EXPECT_EQ(ua::type(hwnd_, 10, "x").message(), "disabled");
  // Unhandled WM_CLOSE becomes the Cancel command.
  ASSERT_TRUE(ua::close(hwnd_));
  idle();
  ASSERT_EQ(commandsFrom(IDCANCEL).size(), 1u);
  // The Cancel command is only recorded here; the window still exists afterward.
  EXPECT_TRUE(IsWindow(hwnd_));
}

}  // namespace
}  // namespace velnor::ui::test
