// The window-limit and delta dialogs against the simulated board: read all
// channels, write only changed fields, set all, store, the exceed counter,
// the flag reader, and cancelling or closing during a read.
#include "gui_tool/board/channel_values_dlg.h"

#include "tests/gui_tool/board/board_fixture.h"

namespace board_test {
namespace {

// Maps a channel from 0 to 63 to its upper-limit edit control. Upper and lower fields interleave
// in pairs, so channel 3 gives 1194 + 6 = 1200 and its lower field is 1201.
constexpr int upperField(int ch) {
  return 1194 + 2 * ch;
}
// The lower field is always one id above the upper field of the same channel. Channel 63 gives
// 1195 + 126 = 1321, the last of the 128 limit fields.
constexpr int lowerField(int ch) {
  return 1195 + 2 * ch;
}

// Opens the window-limit dialog on a board where channel n (sub-index n + 1) holds 1000 * n as its
// upper limit and -1000 * n as its lower limit. A full read therefore shows 63000 for channel 63's
// upper limit and -5000 for channel 5's lower limit.
class WindowLimitsTest : public BoardDialogTest {
 protected:
  void SetUp() override {
    BoardDialogTest::SetUp();
    // The board is filled before the dialog opens, so the flag reader started on open already
    // finds 0x2140 set.
    board([](daxo::DaxoNode& n) {
      for (int ch = 0; ch < 64; ++ch) {
        n.setValue(0x6424, static_cast<std::uint8_t>(ch + 1), 1000 * ch);
        n.setValue(0x6425, static_cast<std::uint8_t>(ch + 1), -1000 * ch);
      }
      n.setValue(0x2140, 0, 1);
    });
    dlg_ = std::make_unique<CWindowLimitsDlg>(this);
    w_ = open(*dlg_, CWindowLimitsDlg::IDD);
    waitWorkers();  // the flag reader
    // Drains the flag reader's requests so each test sees only the transfers it caused.
    requests();
  }
  void TearDown() override {
    BoardDialogTest::TearDown();
    dlg_.reset();
  }
  // Runs a full read through button 1350 and waits for its success box and worker. It then drains
  // the 128 read requests, so a later write's requests can be compared on their own.
  void readAll() {
    click(w_, 1350);
    expectBox("All window values have been successfully read from the DAXO", "Success");
    waitWorkers();
    requests();
  }

  std::unique_ptr<CWindowLimitsDlg> dlg_;
  HWND w_ = nullptr;
};

// Before any read, only the flags have been fetched: their boxes are set and the limit fields stay
// blank.
TEST_F(WindowLimitsTest, Opens_ReadingTheFlags) {
  EXPECT_EQ(text(w_, 1020), "16");
  EXPECT_EQ(check(w_, 1325), BST_CHECKED);
  EXPECT_EQ(check(w_, 1125), BST_UNCHECKED);
  EXPECT_EQ(text(w_, upperField(0)), "");
}

// A read sends two requests per channel, upper then lower, with sub-index channel + 1. The 64
// channels give 128 requests, and the last one is the lower limit at sub-index 64.
TEST_F(WindowLimitsTest, Read_FillsAllChannelsInOrder) {
  click(w_, 1350);
  const auto box =
      expectBox("All window values have been successfully read from the DAXO", "Success");
  EXPECT_EQ(box.owner, nullptr);
  waitWorkers();
  EXPECT_EQ(text(w_, upperField(63)), "63000");
  EXPECT_EQ(text(w_, lowerField(5)), "-5000");
  // Once the read ends, the button goes back from its busy text to Read, and Write (1351) is
  // enabled again.
  EXPECT_EQ(text(w_, 1350), "Read");
  EXPECT_TRUE(enabled(w_, 1351));
  const auto sent = requests();
  ASSERT_EQ(sent.size(), 128u);
  EXPECT_EQ(sent[0], (Request{0x40, 0x6424, 1, 0}));
  EXPECT_EQ(sent[1], (Request{0x40, 0x6425, 1, 0}));
  EXPECT_EQ(sent[127], (Request{0x40, 0x6425, 64, 0}));
}

TEST_F(WindowLimitsTest, Read_FailedChannelIsLeftBlank) {
  // The abort hits only channel 2's lower limit (sub-index 3). The read goes on through the other
  // channels, and a warning replaces the success box.
  board([](daxo::DaxoNode& n) { n.addAbort({0x6425, 3, daxo::kAbortGeneral}); });
  click(w_, 1350);
  expectBox("Not all values could be read\nThese fields have been left blank", "Warning");
  waitWorkers();
  EXPECT_EQ(text(w_, lowerField(2)), "");
  EXPECT_EQ(text(w_, upperField(2)), "2000");
}

// Only fields that parse, lie in range and differ from the cache are written. "abc" parses as 0,
// which differs from channel 7's cached -7000, so it is sent.
TEST_F(WindowLimitsTest, Write_SendsOnlyChangedValidFields) {
  readAll();
  setText(w_, upperField(3), "4444");
  setText(w_, lowerField(7), "abc");      // reads as 0
  setText(w_, upperField(9), "6000000");  // out of range: skipped
  setText(w_, upperField(10), "10000");   // equal to the cache: skipped
  click(w_, 1351);
  expectBox("This will replace the limits for all values changed\nDo you wish to continue?",
            "Question", IDYES);
  expectBox("All window values have successfully been written to the DAXO", "Success");
  waitWorkers();
  // Requests go in channel order with sub-index channel + 1, so channel 3 goes out at sub-index 4
  // and channel 7 at sub-index 8.
  EXPECT_EQ(requests(), (std::vector<Request>{{0x23, 0x6424, 4, 4444}, {0x23, 0x6425, 8, 0}}));
  board([](daxo::DaxoNode& n) {
    EXPECT_EQ(n.value(0x6424, 4), 4444);
    EXPECT_EQ(n.value(0x6425, 8), 0);
  });

  // Nothing changed now: no transfer and no box.
  click(w_, 1351);
  expectBox("This will replace the limits for all values changed\nDo you wish to continue?",
            "Question", IDYES);
  waitWorkers();
  EXPECT_TRUE(requests().empty());

  // Answering No stops before any transfer, and only the cancelled box follows.
  click(w_, 1351);
  expectBox("This will replace the limits for all values changed\nDo you wish to continue?",
            "Question", IDNO);
  expectBox("Operation cancelled by user request", "Cancelled");
}

// Set all checks the value against ±5000000 before sending. A valid value goes out once at
// sub-index 0xFF, and the board applies it to every channel, up to channel 64. The dialog's cache
// is updated for all channels too, so channel 20 reads 1234.
TEST_F(WindowLimitsTest, SetAllSaveAndExceedCounter) {
  setText(w_, 1324, "7000000");
  click(w_, 1323);
  expectBox("Value given is invalid\nValid range is from -5000000 to 5000000", "Invalid Value");
  setText(w_, 1324, "1234");
  click(w_, 1323);
  EXPECT_EQ(requests(), std::vector<Request>{(Request{0x23, 0x6424, 0xFF, 1234})});
  board([](daxo::DaxoNode& n) { EXPECT_EQ(n.value(0x6424, 64), 1234); });
  EXPECT_EQ(dlg_->getUpper(20), 1234);

  // An abort on sub-index 0xFF of 0x6425 makes setting all lower limits fail with its own error
  // box.
  board([](daxo::DaxoNode& n) { n.addAbort({0x6425, 0xFF, daxo::kAbortGeneral}); });
  setText(w_, 1192, "-5");
  click(w_, 1193);
  expectBox("An error occurred attempting to write all lower limits to same value", "Error");

  click(w_, 1352);
  expectBox(
      "This will save ALL window limit values currently set in the DAXO to the EEPROM\nDo you wish "
      "to continue?",
      "Question", IDYES);
  expectBox("Window limit values saved successfully", "Success");

  // Button 1128 reads the exceed counter at 0x2150 into field 1322, and 1129 writes it back. Only
  // the low byte is stored, so 300 becomes 44.
  board([](daxo::DaxoNode& n) { n.setValue(0x2150, 0, 7); });
  click(w_, 1128);
  EXPECT_EQ(text(w_, 1322), "7");
  setText(w_, 1322, "300");
  click(w_, 1129);
  board([](daxo::DaxoNode& n) { EXPECT_EQ(n.value(0x2150, 0), 300 & 0xFF); });
  // Drains the counter's read and write requests so the node-field checks below start from an
  // empty list.
  requests();

  // An empty or out-of-range node id each gets its own box. With 200 in the field, Read and Set
  // all send nothing either.
  setText(w_, 1020, "");
  click(w_, 1352);
  expectBox("A node ID must be entered", "Empty Node ID");
  setText(w_, 1020, "200");
  click(w_, 1352);
  expectBox("A valid node ID must be given", "Invalid Node ID");
  click(w_, 1350);
  click(w_, 1323);
  waitWorkers();
  EXPECT_TRUE(requests().empty());
}

// The board is silent, so every transfer of a read waits its full time-out
// and the read is sure to be busy when the test acts; the window opens
// without a node, so no flag reader runs.
class SlowBoardTest : public BoardDialogTest {
 protected:
  daxo::NodeOptions boardOptions() override {
    daxo::NodeOptions options;
    options.silent = true;
    return options;
  }
  void SetUp() override {
    BoardDialogTest::SetUp();
    // Clearing the selection leaves the node field empty when a dialog opens, so each test types
    // node 16 itself before reading.
    selected_ = -1;
  }
  // Waits until the dialog's read is busy (its button reads "Cancel").
  void waitBusy(HWND w, int button) {
    ASSERT_TRUE(waitUntil([&] { return text(w, button) == "Cancel"; }));
  }
};

// A cancelled read stops at the next channel boundary. With a silent board, at most the transfer
// in progress and one more go out. Fields that were not yet read keep the text they had.
TEST_F(SlowBoardTest, CancelledRead_StopsAtTheNextChannelWithTheFieldsAsTheyWere) {
  auto dlg = std::make_unique<CDeltaValuesDlg>(this);
  const HWND w = open(*dlg, CDeltaValuesDlg::IDD);
  setText(w, 1020, "16");
  setText(w, 1056, "keep");
  requests();
  ASSERT_TRUE(ui::click(w, 1349));
  waitBusy(w, 1349);
  // The button's text changes first, then the other controls, one call each
  // on the GUI thread: wait for the state the test checks.
  EXPECT_TRUE(waitUntil([&] { return !enabled(w, 1348) && !enabled(w, 1056); }));
  EXPECT_TRUE(enabled(w, 1128));    // Save stays
  ASSERT_TRUE(ui::click(w, 1349));  // Cancel
  EXPECT_TRUE(waitUntil([&] { return text(w, 1349) == "Read" && enabled(w, 1348); }));
  waitWorkers();
  const auto sent = requests();
  EXPECT_LE(sent.size(), 2u);  // it stops after the transfer it was in
  EXPECT_EQ(text(w, 1056), "keep");
  EXPECT_TRUE(ui::boxes().empty());
  waitWorkers();
}

// Closing the window mid-read ends the worker without a result box. Opening the same dialog object
// again fills the fields from its cache and shows UNKNOWN_LIMIT as blank.
TEST_F(SlowBoardTest, ClosingDuringARead_StopsTheWorkerWithoutABox) {
  auto dlg = std::make_unique<CWindowLimitsDlg>(this);
  const HWND w = open(*dlg, CWindowLimitsDlg::IDD);
  setText(w, 1020, "16");
  ASSERT_TRUE(ui::click(w, 1350));
  waitBusy(w, 1350);
  ASSERT_TRUE(ui::close(w));
  // The read button disappears only once the window has been destroyed.
  ASSERT_TRUE(waitUntil([&] { return !ui::control(w, 1350); }));
  waitWorkers();
  EXPECT_LE(requests().size(), 2u);
  EXPECT_TRUE(ui::boxes().empty());
  // Opened again: the cache is shown.
  const HWND again = open(*dlg, CWindowLimitsDlg::IDD);
  waitWorkers();
  const int cached = dlg->getUpper(0);
  EXPECT_EQ(text(again, upperField(0)), cached == UNKNOWN_LIMIT ? "" : std::to_string(cached));
  waitWorkers();
}

TEST_F(BoardDialogTest, DeltaValues_WriteWithoutSizeAndFlagsIndeterminateOnFailure) {
  // An abort on every sub-index of 0x2130 makes the flag reader fail, so box 1124 becomes
  // indeterminate. Delta writes go out with command 0x22, not the 0x23 used for limits, and
  // negative deltas are skipped.
  board([](daxo::DaxoNode& n) { n.addAbort({0x2130, {}, daxo::kAbortGeneral}); });
  auto dlg = std::make_unique<CDeltaValuesDlg>(this);
  const HWND w = open(*dlg, CDeltaValuesDlg::IDD);
  waitWorkers();
  EXPECT_EQ(check(w, 1124), BST_INDETERMINATE);
  requests();
  // Field 1056 + 9 is channel 9, sent at sub-index 10.
  setText(w, 1056 + 9, "250");
  setText(w, 1056 + 10, "-1");  // negative: skipped
  click(w, 1348);
  expectBox("This will replace the deltas for all values changed\nDo you wish to continue?",
            "Question", IDYES);
  expectBox("All delta values have successfully been written to the DAXO", "Success");
  waitWorkers();
  EXPECT_EQ(requests(), std::vector<Request>{(Request{0x22, 0x6426, 10, 250})});
  setText(w, 1120, "42");
  // Set all for deltas sends a single request at sub-index 0xFF, just as it does for limits.
  click(w, 1121);
  EXPECT_EQ(requests(), std::vector<Request>{(Request{0x22, 0x6426, 0xFF, 42})});
  click(w, 1126);  // clear the cache
  EXPECT_EQ(text(w, 1056 + 9), "");
  waitWorkers();
}

}  // namespace
}  // namespace board_test
