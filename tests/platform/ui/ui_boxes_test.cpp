// Message boxes and file dialogs: what they record, how the automation
// answers them, and the nested loop that keeps other windows working.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "tests/platform/ui/gui_fixture.h"

namespace velnor::ui::test {
namespace {

namespace ua = velnor::ui::automation;

// Each test gets cleared automation records, a fresh GUI thread, and two recording dialogs created
// on that thread. The dialog owns the question box, and the second dialog is used to show that
// other windows keep working while the box is up.
class BoxesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Records are cleared before any window exists, so counts such as the three boxes in
    // ScriptedAndStandingAnswers include only this test's boxes.
    ua::clearRecords();
    gui_ = std::make_unique<GuiThread>();
    dlg_ = std::make_unique<RecordingDlg>();
    other_ = std::make_unique<RecordingDlg>();
    // Button 40 asks a question owned by the dialog; its answer lands in answer_.
    dlg_->on_command = [this](WORD id, WORD) {
      if (id == 40) {
        answer_ = MessageBoxA(dlg_->m_hWnd,
                              "Are you sure you wish to exit?\nThis will close any open ports",
                              "Confirmation", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
      }
    };
    // onGui returns only after the lambda has run, which is why OkBoxFromGuiThreadWithoutOwner can
    // read its result right after the call.
    gui_->onGui([&] {
      hwnd_ = dlg_->Create(nullptr);
      other_hwnd_ = other_->Create(nullptr);
    });
  }
  // Only gui_ is reset here; the dialog members are destroyed later, with the fixture.
  void TearDown() override { gui_.reset(); }
  std::unique_ptr<GuiThread> gui_;
  std::unique_ptr<RecordingDlg> dlg_;
  std::unique_ptr<RecordingDlg> other_;
  HWND hwnd_ = nullptr;
  HWND other_hwnd_ = nullptr;
  // This is atomic because the GUI thread writes it and the test thread reads it.
  std::atomic<int> answer_{0};
};

TEST_F(BoxesTest, QuestionBoxIsRecordedAndOtherWindowsWorkWhileItIsUp) {
  // The click only starts the command, so the box comes up after it returns; waitForOpenBox polls
  // for up to 5000 ms.
  ASSERT_TRUE(ua::click(hwnd_, 40));
  auto box = ua::waitForOpenBox(5000);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->title, "Confirmation");
  EXPECT_EQ(box->text, "Are you sure you wish to exit?\nThis will close any open ports");
  EXPECT_EQ(box->buttons, (std::vector<int>{IDYES, IDNO}));
  // MB_DEFBUTTON2 selects the second button of {IDYES, IDNO}, which is IDNO.
  EXPECT_EQ(box->default_button, IDNO);
  EXPECT_EQ(box->type & MB_ICONMASK, MB_ICONQUESTION);
  EXPECT_EQ(box->owner, hwnd_);
  // Reaching idle while the box is still open shows that the nested loop is pumping; it also lets
  // the owner's disabled state settle before the next click.
  ASSERT_TRUE(ua::waitIdle(5000));
  // The owner is disabled while its box is up; another window still works.
  EXPECT_EQ(ua::click(hwnd_, 40).message(), "window disabled");
  ASSERT_TRUE(ua::type(other_hwnd_, 10, "still"));
  ASSERT_TRUE(ua::waitIdle(5000));
  EXPECT_EQ(ua::control(other_hwnd_, 10)->text, "still");
  // IDOK is not among the box's buttons, so it is refused and the box stays open for the next
  // answer.
  EXPECT_EQ(ua::answerBox(box->id, IDOK).message(), "the box has no such button");
  ASSERT_TRUE(ua::answerBox(box->id, IDYES));
  ASSERT_TRUE(ua::waitIdle(5000));
  // answer_ is written only after MessageBoxA returns inside the handler, which waitIdle waits
  // for.
  EXPECT_EQ(answer_.load(), IDYES);
  EXPECT_TRUE(ua::controlInfo(hwnd_)->enabled);
  // The record outlives the box: after closing it shows open as false and holds the answer given.
  EXPECT_FALSE(ua::boxes().back().open);
  EXPECT_EQ(ua::boxes().back().answer, IDYES);
}

TEST_F(BoxesTest, ScriptedAndStandingAnswers) {
  // A scripted answer serves one box only. The standing answer then serves every box until it is
  // reset with nullopt, giving 1 + 2 = 3 recorded boxes.
  ua::answerNextBox(IDNO);
  ASSERT_TRUE(ua::click(hwnd_, 40));
  ASSERT_TRUE(ua::waitIdle(5000));
  EXPECT_EQ(answer_.load(), IDNO);
  ua::setStandingBoxAnswer(IDYES);
  for (int i = 0; i < 2; ++i) {
    answer_ = 0;
    ASSERT_TRUE(ua::click(hwnd_, 40));
    ASSERT_TRUE(ua::waitIdle(5000));
    EXPECT_EQ(answer_.load(), IDYES);
  }
  EXPECT_EQ(ua::boxes().size(), 3u);
  ua::setStandingBoxAnswer(std::nullopt);
  ua::clearRecords();
  EXPECT_TRUE(ua::boxes().empty());
}

TEST_F(BoxesTest, OkBoxFromGuiThreadWithoutOwner) {
  int result = 0;
  ua::answerNextBox(IDOK);
  // With an answer queued beforehand, MessageBoxA returns at once on the GUI thread, so onGui can
  // return without anyone answering the box.
  gui_->onGui([&] { result = MessageBoxA(nullptr, "Could not set timed sync", "Error", MB_OK); });
  EXPECT_EQ(result, IDOK);
  auto boxes = ua::boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].buttons, (std::vector<int>{IDOK}));
  EXPECT_EQ(boxes[0].owner, nullptr);
}

TEST_F(BoxesTest, SaveFileDialogRecordsFieldsAndReturnsChosenPath) {
  // The buffer holds 260 bytes, but nMaxFile says 259, and the record reports the 259 that was
  // passed.
  char name[260] = "";
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  // The owner passed is the dialog's child button, yet the record shows hwnd_, the top-level
  // window containing it.
  ofn.hwndOwner = GetDlgItem(hwnd_, 40);
  // The filter is a list of description and pattern strings, each ending in a null, with an extra
  // null at the end; it is recorded as pairs.
  ofn.lpstrFilter = "Text Files (.txt)\0*.txt\0Log Files (.log)\0*.log\0";
  ofn.nFilterIndex = 1;
  ofn.lpstrFile = name;
  ofn.nMaxFile = 259;
  ofn.lpstrInitialDir = "C:\\";
  ofn.lpstrTitle = "Select log file";
  ofn.Flags = OFN_HIDEREADONLY;
  BOOL ok = FALSE;
  // GetSaveFileNameA blocks the GUI thread until the dialog is answered, so it is started from
  // another thread, leaving this thread free to answer.
  std::thread asker([&] { gui_->onGui([&] { ok = GetSaveFileNameA(&ofn); }); });
  auto dialog = ua::waitForOpenFileDialog(5000);
  ASSERT_TRUE(dialog);
  EXPECT_TRUE(dialog->save);
  EXPECT_EQ(dialog->owner, hwnd_);
  EXPECT_EQ(dialog->title, "Select log file");
  EXPECT_EQ(dialog->initial_dir, "C:\\");
  EXPECT_EQ(dialog->flags, OFN_HIDEREADONLY);
  EXPECT_EQ(dialog->buffer_size, 259u);
  using Filters = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(dialog->filters,
            (Filters{{"Text Files (.txt)", "*.txt"}, {"Log Files (.log)", "*.log"}}));
  // FileChoice holds {ok, path, filter index}; the index 2 is written back into nFilterIndex.
  ASSERT_TRUE(ua::answerFileDialog(dialog->id, ua::FileChoice{true, "/tmp/run/trace.log", 2}));
  asker.join();
  EXPECT_TRUE(ok);
  EXPECT_STREQ(name, "/tmp/run/trace.log");
  // In "/tmp/run/trace.log" the last '/' is at index 8, so the name starts at 9; the '.' is at 14,
  // so the extension starts at 15.
  EXPECT_EQ(ofn.nFileOffset, 9);
  EXPECT_EQ(ofn.nFileExtension, 15);
  EXPECT_EQ(ofn.nFilterIndex, 2u);
}

TEST_F(BoxesTest, OpenFileDialogCancelAndTooSmallBuffer) {
  struct Case {
    ua::FileChoice choice;
    BOOL result;
    DWORD error;
  };
  // The cases are: a cancel, which leaves the buffer and error at 0; 20 characters plus a
  // terminator, which overflow the 16-byte buffer; and 15 characters plus a terminator, which fill
  // it exactly.
  const Case cases[] = {
      {{false, "", 0}, FALSE, 0},
      {{true, std::string(20, 'a'), 0}, FALSE, FNERR_BUFFERTOOSMALL},
      {{true, std::string(15, 'a'), 0}, TRUE, 0},
  };
  for (const Case& c : cases) {
    char name[16] = "keep";
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFilter = "DAXO Calibration Constants Files (.dcc)\0*.dcc\0";
    ofn.lpstrFile = name;
    ofn.nMaxFile = sizeof name;
    ua::answerNextFileDialog(c.choice);
    BOOL result = TRUE;
    // error starts at 1, which no case expects, so every check proves the call wrote it.
    DWORD error = 1;
    gui_->onGui([&] {
      result = GetOpenFileNameA(&ofn);
      // The extended error is read in the same GUI-thread call, directly after the dialog returns.
      error = CommDlgExtendedError();
    });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(error, c.error);
    if (!c.choice.ok) {
      EXPECT_STREQ(name, "keep");
    }
    if (result) {
      EXPECT_EQ(std::string(name), c.choice.path);
    }
  }
  // A zero lStructSize is rejected before any dialog is recorded or answered.
  OPENFILENAMEA bad{};
  EXPECT_FALSE(GetOpenFileNameA(&bad));
  EXPECT_EQ(CommDlgExtendedError(), CDERR_STRUCTSIZE);
}

}  // namespace
}  // namespace velnor::ui::test
