// The line protocol's word splitting and quoting, and its commands run
// in-process against a dialog on a GUI thread.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

#include "platform/ui/automation/automation_protocol.h"
#include "tests/platform/ui/gui_fixture.h"

namespace velnor::ui::test {
namespace {

namespace ua = velnor::ui::automation;

// Whitespace separates words, double quotes group them, and a backslash escapes a quote, a
// backslash or n; a pair of quotes gives an empty word, and an empty line gives no words.
TEST(Protocol, SplitWordsAndQuoteRoundTrip) {
  struct Case {
    std::string line;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"click 0x1a 1002", {"click", "0x1a", "1002"}},
      {"  type  \"CAN Port Interface 0\"  1020 \"a b\"",
       {"type", "CAN Port Interface 0", "1020", "a b"}},
      {"type w 1 \"say \\\"hi\\\"\\n\"", {"type", "w", "1", "say \"hi\"\n"}},
      {"type w 1 \"\"", {"type", "w", "1", ""}},
      {"", {}},
  };
  for (const Case& c : cases) {
    auto words = ua::splitWords(c.line);
    ASSERT_TRUE(words) << c.line;
    EXPECT_EQ(*words, c.words) << c.line;
  }
  EXPECT_FALSE(ua::splitWords("type w 1 \"open"));
  // quote must produce a single word that splits back to exactly the original text, including
  // newlines, quotes, backslashes and tabs.
  for (const std::string text : {"plain", "two\nlines", "quote \" and \\ back", "tab\there"}) {
    auto words = ua::splitWords(ua::quote(text));
    ASSERT_TRUE(words);
    ASSERT_EQ(words->size(), 1u);
    EXPECT_EQ((*words)[0], text);
  }
}

// Each reply ends with a newline; failures read "err" and a reason, and the "click" case shows
// that a command with too few words is reported as unknown.
TEST(Protocol, BadRequestsGiveReasons) {
  struct Case {
    std::string line;
    std::string reply;
  };
  const Case cases[] = {
      {"", "err empty request\n"},
      {"click", "err unknown command\n"},
      {"click 0x5 abc", "err bad id\n"},
      {"click 0x5 3", "err no such control\n"},
      {"key 0x5 0 nokey", "err bad key\n"},
      {"key 0x5 0 p ctrl+meta", "err bad key\n"},
      {"answer box maybe", "err bad button\n"},
      {"answer file ok", "err bad file answer\n"},
      {"reply box 0 ok", "err no open box\n"},
      {"idle -1", "err bad time\n"},
      {"type w 1 \"open", "err unterminated quote\n"},
      {"ping", "ok\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ua::executeCommand(c.line), c.reply) << c.line;
  }
}

TEST(Protocol, CommandsDriveDialogInProcess) {
  GuiThread gui;
  RecordingDlg dlg;
  HWND hwnd = nullptr;
  gui.onGui([&] { hwnd = dlg.Create(nullptr); });
  // The idle call makes sure the dialog has been created before any command names it by its
  // caption, "Controls".
  ASSERT_EQ(ua::executeCommand("idle 5000"), "ok\n");
  EXPECT_EQ(ua::executeCommand("type Controls 10 \"0x1A\""), "ok\n");
  EXPECT_EQ(ua::executeCommand("click Controls 31"), "ok\n");
  EXPECT_EQ(ua::executeCommand("idle 5000"), "ok\n");
  const std::string edit = ua::executeCommand("read Controls 10");
  EXPECT_NE(edit.find("class=edit text=\"0x1A\" enabled=1"), std::string::npos) << edit;
  EXPECT_NE(ua::executeCommand("read Controls 31").find("check=1"), std::string::npos);
  EXPECT_EQ(ua::executeCommand("menu Controls 502"),
            "menuitem command=502 text=\"Grey\" checked=0 grayed=1\nok\n");
  EXPECT_EQ(ua::executeCommand("command Controls 502"), "err greyed\n");
  // Scripts the answer of the next box before it opens, so MessageBoxA on the GUI thread returns
  // IDNO without any key being pressed.
  EXPECT_EQ(ua::executeCommand("answer box no"), "ok\n");
  int answer = 0;
  gui.onGui(
      [&] { answer = MessageBoxA(hwnd, "Question?", "Question", MB_YESNO | MB_ICONQUESTION); });
  EXPECT_EQ(answer, IDNO);
  const std::string boxes = ua::executeCommand("boxes");
  EXPECT_NE(boxes.find("box id="), std::string::npos);
  EXPECT_NE(boxes.find("title=\"Question\" text=\"Question?\" buttons=yes,no default=yes "
                       "icon=question"),
            std::string::npos)
      << boxes;
  EXPECT_NE(boxes.find("open=0 answer=no"), std::string::npos);
  gui.onGui([&] { dlg.DestroyWindow(); });
  // Once the window is destroyed, its controls can no longer be found.
  EXPECT_EQ(ua::executeCommand("read Controls 10"), "err no such control\n");
}

TEST(Protocol, FilesShowTheAnswerAndBoxesTheThread) {
  GuiThread gui;
  RecordingDlg dlg;
  gui.onGui([&] { dlg.Create(nullptr); });
  ASSERT_EQ(ua::executeCommand("clear"), "ok\n");
  // Answers are used in order: the first file dialog gets ok with the path and filter 2, and the
  // second gets cancel.
  EXPECT_EQ(ua::executeCommand("answer file ok \"/tmp/a b.txt\" 2"), "ok\n");
  EXPECT_EQ(ua::executeCommand("answer file cancel"), "ok\n");
  EXPECT_EQ(ua::executeCommand("answer box ok"), "ok\n");
  DWORD gui_thread = 0;
  gui.onGui([&] {
    gui_thread = GetCurrentThreadId();
    for (int i = 0; i < 2; ++i) {
      char name[260] = "";
      OPENFILENAMEA info{};
      info.lStructSize = sizeof info;
      info.lpstrFilter = "Text\0*.txt\0";
      info.lpstrFile = name;
      info.nMaxFile = sizeof name;
      // The return value is ignored; the outcome is read back through "files".
      GetOpenFileNameA(&info);
    }
    MessageBoxA(nullptr, "x", "Box", MB_OK);
  });
  const std::string files = ua::executeCommand("files");
  EXPECT_TRUE(files.find("answer=ok path=\"/tmp/a b.txt\" answerfilter=2\n") != std::string::npos)
      << files;
  EXPECT_TRUE(files.find("answer=cancel\n") != std::string::npos) << files;
  const std::string boxes = ua::executeCommand("boxes");
  EXPECT_TRUE(boxes.find("thread=" + std::to_string(gui_thread) + "\n") != std::string::npos)
      << boxes;
}

// A wait with a time-out beyond the cap is cut to it, not refused; and it
// ends as soon as its client has gone, however long it had left.
TEST(Protocol, WaitsEndAtTheCapOrWhenTheClientHasGone) {
  GuiThread gui;
  RecordingDlg dlg;
  gui.onGui([&] { dlg.Create(nullptr); });
  ASSERT_EQ(ua::executeCommand("idle 5000"), "ok\n");
  // A 50 ms cap turns the very long time-outs into short waits, including the values on either
  // side of the 32-bit limit, 4294967295 and 4294967296.
  ua::RequestContext capped;
  capped.max_wait = std::chrono::milliseconds(50);
  ua::RequestContext gone;
  // A client that is already gone ends the wait at once.
  gone.client_gone = [] { return true; };
  for (const char* wait : {"waitbox 99999999999999", "waitbox 4294967295 \"No such box\"",
                           "waitfile 99999999999999", "waitwindow \"No such window\" 4294967296",
                           "waitread Controls 10 text \"never typed\" 99999999999999"}) {
    EXPECT_EQ(ua::executeCommand(wait, capped), "err timeout\n") << wait;
    EXPECT_EQ(ua::executeCommand(wait, gone), "err timeout\n") << wait;
  }
  // Empty text matches the unchanged edit at once, so the reply is the same as a plain read.
  EXPECT_EQ(ua::executeCommand("waitread Controls 10 text \"\" 99999999999999", capped),
            ua::executeCommand("read Controls 10"));
}

TEST(Protocol, IdleWaitsForAWorkerWithoutWindowUntilItEnds) {
  GuiThread gui;
  RecordingDlg dlg;
  HWND hwnd = nullptr;
  gui.onGui([&] { hwnd = dlg.Create(nullptr); });
  // Manual-reset events that start unsignalled: sent shows the worker has made its first call, and
  // release lets it make its second.
  HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE sent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::thread worker([&] {
    SetDlgItemTextA(hwnd, 10, "first");  // now a thread of the layer, without a window
    SetEvent(sent);
    WaitForSingleObject(release, INFINITE);
    SetDlgItemTextA(hwnd, 10, "second");
  });
  WaitForSingleObject(sent, INFINITE);
  // The worker is blocked between its two calls, so idle times out instead of returning early.
  EXPECT_EQ(ua::executeCommand("idle 100"), "err timeout\n");
  SetEvent(release);
  EXPECT_EQ(ua::executeCommand("idle 10000"), "ok\n");
  EXPECT_EQ(ua::control(hwnd, 10)->text, "second");  // idle came after the worker's last call
  worker.join();
  CloseHandle(release);
  CloseHandle(sent);
}

TEST(Protocol, KeyActivatesItsWindowFirst) {
  GuiThread gui;
  RecordingDlg first, second;
  HWND a = nullptr, b = nullptr;
  gui.onGui([&] {
    a = first.Create(nullptr);
    b = second.Create(nullptr);  // in front now
  });
  // The dialog created second is in front, so the key below has to bring the first one forward.
  ASSERT_EQ(ua::foregroundWindow(), b);
  ASSERT_TRUE(ua::pressKey(a, 10, 'A', 0));
  ASSERT_TRUE(ua::waitIdle(5000));
  EXPECT_EQ(ua::foregroundWindow(), a);
  // No Shift was given, so the edit receives a lowercase "a".
  EXPECT_EQ(ua::control(a, 10)->text, "a");
}

}  // namespace
}  // namespace velnor::ui::test
