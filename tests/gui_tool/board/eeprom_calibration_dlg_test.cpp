// The EEPROM values and calibration constants dialogs against the simulated
// board, and the calibration file through the File menu.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "gui_tool/board/calibration_dlg.h"
#include "gui_tool/board/eeprom_values_dlg.h"
#include "tests/gui_tool/board/board_fixture.h"

namespace board_test {
namespace {

// Each test opens a fresh EEPROM values dialog. write() answers the question Yes and expects a
// result box, shown as a success when its text starts with 'A' and as a warning otherwise. Passing
// nullptr waits for no result box.
class EepromTest : public BoardDialogTest {
 protected:
  void SetUp() override {
    BoardDialogTest::SetUp();
    dlg_ = std::make_unique<CEepromValuesDlg>(this);
    w_ = open(*dlg_, CEepromValuesDlg::IDD);
  }
  void TearDown() override {
    BoardDialogTest::TearDown();
    dlg_.reset();
  }
  void readAll() {
    click(w_, 1122);
    expectBox("All  values have been successfully read from the DAXO", "Success");
    waitWorkers();
    requests();
  }
  void write(const char* result = "All values have successfully been written to the DAXO") {
    click(w_, 1123);
    expectBox("This will replace the values of all changed fields\nDo you wish to continue?",
              "Question", IDYES);
    if (result != nullptr) {
      expectBox(result, result[0] == 'A' ? "Success" : "Warning");
    }
    waitWorkers();
  }
  std::unique_ptr<CEepromValuesDlg> dlg_;
  HWND w_ = nullptr;
};

// A read sends one request per row, 22 in all, including the read-only row 1379. Rows the test did
// not set show the board's defaults.
TEST_F(EepromTest, Read_ShowsAll22RowsIncludingTheReadOnlyOne) {
  board([](daxo::DaxoNode& n) {
    n.setValue(0x1801, 5, 1000);
    n.setValue(0x2120, 0, 1);
  });
  click(w_, 1122);
  expectBox("All  values have been successfully read from the DAXO", "Success");
  waitWorkers();
  EXPECT_EQ(requests().size(), 22u);
  EXPECT_EQ(text(w_, 1331), "1000");  // TPDO2 event timer, 16 bits
  EXPECT_EQ(text(w_, 1328), "1");     // TPDO2 transmission type
  EXPECT_EQ(text(w_, 1337), "10");    // debounce timer
  EXPECT_EQ(text(w_, 1379), "4");     // number of DAC channels, read-only
  EXPECT_EQ(text(w_, 1339), "255");
  EXPECT_EQ(check(w_, 1333), BST_CHECKED);
  EXPECT_EQ(check(w_, 1335), BST_CHECKED);  // 6005h defaults to 1
  EXPECT_EQ(check(w_, 1346), BST_UNCHECKED);
}

// Changed rows go out in table order, each at its own width. The 8-bit debounce row sends 300 &
// 0xFF = 44, and the board stores 44.
TEST_F(EepromTest, Write_SendsChangedRowsByWidthAndNeverTheReadOnlyRow) {
  readAll();
  setText(w_, 1337, "300");   // 8 bits: its low byte goes out
  setText(w_, 1345, "1500");  // heartbeat, 16 bits
  click(w_, 1346);            // check box row 10
  write();
  EXPECT_EQ(requests(),
            (std::vector<Request>{
                {0x22, 0x1017, 0, 1500}, {0x22, 0x2200, 0, 300 & 0xFF}, {0x22, 0x2300, 0, 1}}));
  board([](daxo::DaxoNode& n) {
    EXPECT_EQ(n.value(0x2200, 0), 44);
    EXPECT_EQ(n.value(0x1017, 0), 1500);
  });
  // The cache holds 300, so a second Write sends nothing and shows nothing.
  click(w_, 1123);
  expectBox("This will replace the values of all changed fields\nDo you wish to continue?",
            "Question", IDYES);
  waitWorkers();
  EXPECT_TRUE(requests().empty());
  // Once the GUI is idle, waitForOpenBox(0) finds no box, which shows the unchanged Write was
  // silent.
  EXPECT_TRUE(ui::waitIdle(10000));
  EXPECT_FALSE(ui::waitForOpenBox(0));
  setText(w_, 1337, "7");
  // With the debounce write refused, the warning says only the failed rows are retried. Refresh
  // from cache then blanks that row, because its cache holds no value.
  board([](daxo::DaxoNode& n) { n.addAbort({0x2200, 0, daxo::kAbortGeneral}); });
  write(
      "Not all values could be written\nYou may try again (only those unsuccessful will be "
      "attempted) or you may click\n'Refresh Fields from Cache' to highlight the unsuccessful "
      "channels (they will be blank)");
  click(w_, 1127);  // Refresh Fields from Cache: the failed row shows empty
  EXPECT_EQ(text(w_, 1337), "");
}

// Before any read, every check-box row counts as changed, so all five are sent. Empty text rows
// are not.
TEST_F(EepromTest, Write_RightAfterOpeningSendsEveryCheckBoxRow) {
  write();
  const auto sent = requests();
  ASSERT_EQ(sent.size(), 5u);
  for (const Request& r : sent) {
    EXPECT_EQ(r.command, 0x22);
  }
}

// A Write sends what the window showed when it was confirmed, also when the
// window closes while the run is under way: its controls are gone, not 0.
TEST_F(EepromTest, Write_ClosedDuringTheRun_SendsWhatTheWindowShowed) {
  readAll();  // 6005h holds 1: its box shows checked
  setText(w_, 1327, "254");
  // A 300 ms delay per transfer keeps the write running long enough for the window to be destroyed
  // during it.
  board([](daxo::DaxoNode& n) { n.setDelay(daxo::Millis(300)); });
  click(w_, 1123);
  const auto question = ui::waitForOpenBox(30000);
  ASSERT_TRUE(question);
  ASSERT_TRUE(ui::answerBox(question->id, IDYES));
  ASSERT_TRUE(waitUntil([&] { return text(w_, 1123) == "Cancel"; }));
  // The worker still sends the values taken at confirmation. Only row 1327 (0x1800 sub-index 2)
  // differs from the cache, and 6005h keeps its 1.
  onGui([&] { dlg_->DestroyWindow(); });
  expectBox("All values have successfully been written to the DAXO", "Success");
  waitWorkers();
  EXPECT_EQ(requests(), std::vector<Request>{(Request{0x22, 0x1800, 2, 254})});
  board([](daxo::DaxoNode& n) { EXPECT_EQ(n.value(0x6005, 0), 1); });
}

// Save stores everything with one request to 0x1010 sub-index 1. An empty node field stops all
// three buttons with the same box, and 128 is rejected as invalid.
TEST_F(EepromTest, SaveAndNodeField) {
  click(w_, 1124);
  expectBox(
      "This will save ALL parameters currently set in the DAXO to the EEPROM\n(including deltas, "
      "window limits and ADC configuration)\nDo you wish to continue?",
      "Question", IDYES);
  expectBox("Configuration saved successfully", "Success");
  EXPECT_EQ(requests(), std::vector<Request>{(Request{0x23, 0x1010, 1, 0x65766173})});
  setText(w_, 1020, "");
  for (int button : {1122, 1123, 1124}) {
    click(w_, button);
    expectBox("A node ID must be entered", "Empty Node ID");
  }
  setText(w_, 1020, "128");
  click(w_, 1122);
  expectBox("A valid node ID must be given", "Invalid Node ID");
}

// makeDialog destroys any open window on the GUI thread, then builds a new dialog with the given
// guard and erase bytes. With {} the dialog sends guard 0xA5 and erase byte 0x5A, which the
// simulated board accepts.
class CalibrationTest : public BoardDialogTest {
 protected:
  void SetUp() override {
    BoardDialogTest::SetUp();
    makeDialog({});
  }
  void TearDown() override {
    BoardDialogTest::TearDown();
    dlg_.reset();
  }
  void makeDialog(CalibrationBytes bytes) {
    if (dlg_) {
      onGui([&] { dlg_->DestroyWindow(); });
    }
    dlg_ = std::make_unique<CCalibrationDlg>(this, bytes);
    w_ = open(*dlg_, CCalibrationDlg::IDD);
  }
  std::unique_ptr<CCalibrationDlg> dlg_;
  HWND w_ = nullptr;
};

// Ticking ranges 1040 to 1044 does not tick All (1054), but ticking the sixth (1045) does. All
// toggles every range, and field 1052 (25 mV #1) is enabled only while its range is ticked.
TEST_F(CalibrationTest, RangeBoxesAndAll) {
  EXPECT_FALSE(enabled(w_, 1052));
  for (int box : {1040, 1041, 1042, 1043, 1044}) {
    click(w_, box);
  }
  EXPECT_EQ(check(w_, 1054), BST_UNCHECKED);
  click(w_, 1045);
  EXPECT_EQ(check(w_, 1054), BST_CHECKED);
  EXPECT_TRUE(enabled(w_, 1078));
  click(w_, 1054);
  EXPECT_EQ(check(w_, 1040), BST_UNCHECKED);
  EXPECT_FALSE(enabled(w_, 1052));
  click(w_, 1054);
  EXPECT_EQ(check(w_, 1045), BST_CHECKED);
}

// Four constants are read per range, with ranges in the order 0x2B02, 0x2B01, 0x2B00, 0x2B03,
// 0x2B05, 0x2B04 and sub-indexes 1 to 4, giving 6 × 4 = 24 requests. For example, request 5 is
// 0x2B01 sub-index 5 % 4 + 1 = 2.
TEST_F(CalibrationTest, ReadWriteAndErase_ChangeTheBoardsConstants) {
  click(w_, 1054);
  click(w_, 1038);
  expectBox("All values selected have been successfully read from the DAXO", "Success");
  waitWorkers();
  EXPECT_EQ(text(w_, 1057), "8392231");  // 100 mV #1
  EXPECT_EQ(text(w_, 1052), "8388608");  // 25 mV #1
  const auto reads = requests();
  ASSERT_EQ(reads.size(), 24u);
  const std::uint16_t order[] = {0x2B02, 0x2B01, 0x2B00, 0x2B03, 0x2B05, 0x2B04};
  for (int i = 0; i < 24; ++i) {
    EXPECT_EQ(reads[i], (Request{0x40, order[i / 4], static_cast<std::uint8_t>(i % 4 + 1), 0}));
  }

  // With only 1 V selected, each constant goes out right after its own guard write, so two
  // accepted fields give four requests. -1 is sent as 0xFFFFFFFF and "12abc" as 12. The empty and
  // too-wide fields are not sent, hence the warning.
  click(w_, 1054);  // none
  click(w_, 1043);  // 1 V only
  setText(w_, 1058, "-1");
  setText(w_, 1064, "12abc");
  setText(w_, 1070, "");
  setText(w_, 1076, "99999999999");  // beyond 32 bits: not sent
  click(w_, 1039);
  expectBox(
      "This will replace the calibration constants for the selected ranges.\nThis should only be "
      "done by an expert.\nThis operation CANNOT be reversed.\nAre you sure you want to do this?",
      "!!!VERY STRONG WARNING!!!", IDYES);
  expectBox(
      "Not all values could be written\nThese fields should be read back and compared with what "
      "was entered",
      "Warning");
  waitWorkers();
  EXPECT_EQ(requests(), (std::vector<Request>{{0x22, 0x2D00, 0, 0xA5},
                                              {0x22, 0x2B03, 1, 0xFFFFFFFF},
                                              {0x22, 0x2D00, 0, 0xA5},
                                              {0x22, 0x2B03, 2, 12}}));
  board([](daxo::DaxoNode& n) {
    EXPECT_EQ(n.value(0x2B03, 1), -1);
    EXPECT_EQ(n.value(0x2B03, 2), 12);
  });

  // Erase sends the guard, then one erase byte to 0x2C03 for the selected 1 V range. The board
  // then holds -1 in that range's constants.
  click(w_, 1053);
  expectBox(
      "This will erase the calibration constants for the selected ranges.\nThis should only be "
      "done by an expert.\nThis operation CANNOT be reversed.\nAre you sure you want to do this?",
      "!!!VERY STRONG WARNING!!!", IDYES);
  expectBox("All values selected have successfully been erased from the DAXO", "Success");
  waitWorkers();
  EXPECT_EQ(requests(), (std::vector<Request>{{0x22, 0x2D00, 0, 0xA5}, {0x22, 0x2C03, 0, 0x5A}}));
  board([](daxo::DaxoNode& n) { EXPECT_EQ(n.value(0x2B03, 3), -1); });

  click(w_, 1053);
  expectBox(
      "This will erase the calibration constants for the selected ranges.\nThis should only be "
      "done by an expert.\nThis operation CANNOT be reversed.\nAre you sure you want to do this?",
      "!!!VERY STRONG WARNING!!!", IDNO);
  expectBox("Operation cancelled at user request", "Cancelled");
}

// Bytes {0x11, 0x22} replace the guard and erase values. The board refuses guard 0x11, so only the
// guard is sent and 25 mV keeps 8388608.
TEST_F(CalibrationTest, GuardAndEraseBytes_ComeFromTheSettings) {
  makeDialog({0x11, 0x22});
  click(w_, 1040);
  click(w_, 1053);
  expectBox(
      "This will erase the calibration constants for the selected ranges.\nThis should only be "
      "done by an expert.\nThis operation CANNOT be reversed.\nAre you sure you want to do this?",
      "!!!VERY STRONG WARNING!!!", IDYES);
  expectBox(
      "Not all selected values could be erased\nThese fields should be read back and compared to "
      "find those that were unsuccessful",
      "Warning");
  waitWorkers();
  // The board wants other bytes: it refuses the guard, so no erase follows.
  EXPECT_EQ(requests(), std::vector<Request>{(Request{0x22, 0x2D00, 0, 0x11})});
  board([](daxo::DaxoNode& n) { EXPECT_EQ(n.value(0x2B00, 1), 8388608); });
}

// The constant write is irreversible: it never goes out without its guard.
TEST_F(CalibrationTest, Write_SendsNoConstantWhoseGuardFailed) {
  makeDialog({0x11, 0x22});  // the board refuses this guard
  click(w_, 1040);           // 25 mV
  setText(w_, 1052, "5");
  click(w_, 1039);
  expectBox(kCalibrationWriteQuestion, "!!!VERY STRONG WARNING!!!", IDYES);
  expectBox(kCalibrationWriteWarning, "Warning");
  waitWorkers();
  EXPECT_EQ(requests(), std::vector<Request>{(Request{0x22, 0x2D00, 0, 0x11})});
}

// Closing the window during a Write leaves the fields not yet reached
// unsent, and the result says so.
TEST_F(CalibrationTest, Write_ClosedDuringTheRun_ReportsNotAllWritten) {
  click(w_, 1043);  // 1 V
  for (int id : {1058, 1064, 1070, 1076}) {
    setText(w_, id, "7");
  }
  board([](daxo::DaxoNode& n) { n.setDelay(daxo::Millis(300)); });
  click(w_, 1039);
  const auto question = ui::waitForOpenBox(30000);
  ASSERT_TRUE(question);
  ASSERT_TRUE(ui::answerBox(question->id, IDYES));
  std::vector<Request> sent;
  // Collects requests until the first arrives, so the window is destroyed while the run is under
  // way.
  ASSERT_TRUE(waitUntil([&] {
    const auto more = requests();
    sent.insert(sent.end(), more.begin(), more.end());
    return !sent.empty();
  }));
  onGui([&] { dlg_->DestroyWindow(); });
  expectBox(kCalibrationWriteWarning, "Warning");
  waitWorkers();
  const auto more = requests();
  sent.insert(sent.end(), more.begin(), more.end());
  // Four fields with a guard each make eight requests for a full run, so fewer than eight shows
  // the run stopped early.
  EXPECT_LT(sent.size(), 8u);
}

// Fills ids 1056 to 1078 with id * 7 and saves through menu 40054. It checks the save dialog's
// settings and the CRLF file text, then clears the grid and loads the file back through 40055.
TEST_F(CalibrationTest, FileSavedAndOpened_GivesBackTheTexts) {
  const std::string dir = testing::TempDir() + "board-cal-" + std::to_string(getpid());
  ASSERT_EQ(system(("mkdir -p " + dir).c_str()), 0);
  const std::string path = dir + "/constants.dcc";
  for (int id = 1056; id <= 1078; ++id) {
    onGui([&] { SetDlgItemTextA(w_, id, std::to_string(id * 7).c_str()); });
  }
  // Surrounding spaces are trimmed and the value is cut to 8 characters, so the file and the
  // reload both hold 12345678.
  onGui([&] { SetDlgItemTextA(w_, 1052, " 1234567890123 "); });

  ui::answerNextFileDialog({true, path, 0});
  ASSERT_TRUE(ui::clickMenu(w_, 40054));
  ASSERT_TRUE(ui::waitIdle(10000));
  const auto dialogs = ui::fileDialogs();
  ASSERT_FALSE(dialogs.empty());
  EXPECT_TRUE(dialogs.back().save);
  EXPECT_EQ(dialogs.back().title, "Select file");
  EXPECT_EQ(dialogs.back().initial_dir, std::getenv("HOME"));
  EXPECT_EQ(dialogs.back().flags, OFN_HIDEREADONLY);

  std::ifstream in(path, std::ios::binary);
  std::stringstream saved;
  saved << in.rdbuf();
  EXPECT_EQ(saved.str().substr(0, 42), "Gain Register,25mV,55mV,100mV,1V,2.5V,5V\r\n");
  // Row #1 lists 25 mV (1052), then ids 1056 to 1060 in header order: 1056 * 7 = 7392, up to 1060
  // * 7 = 7420.
  EXPECT_NE(saved.str().find("#1,12345678,7392,7399,7406,7413,7420\r\n"), std::string::npos);

  for (int id = 1052; id <= 1078; ++id) {
    onGui([&] { SetDlgItemTextA(w_, id, ""); });
  }
  ui::answerNextFileDialog({true, path, 0});
  ASSERT_TRUE(ui::clickMenu(w_, 40055));
  ASSERT_TRUE(ui::waitIdle(10000));
  EXPECT_EQ(text(w_, 1052), "12345678");
  for (int id = 1056; id <= 1078; ++id) {
    EXPECT_EQ(text(w_, id), std::to_string(id * 7)) << id;
  }

  // A .csv in another column order goes into the ranges its header names.
  const std::string csv = dir + "/other.csv";
  // Lines before the header are skipped, and each column goes to the range its name gives; "Range
  // 0" fills 100 mV. Rows step six ids apart, so 1 V #2 is 1058 + 6 = 1064 and gets 6. Ranges not
  // named keep their text.
  std::ofstream(csv) << "exported by hand\nGain Register,5V,Range 0,1V\n--\n#1,1,2,3\n#2,4,5,6\n";
  ui::answerNextFileDialog({true, csv, 2});
  ASSERT_TRUE(ui::clickMenu(w_, 40055));
  ASSERT_TRUE(ui::waitIdle(10000));
  EXPECT_EQ(text(w_, 1060), "1");  // 5 V #1
  EXPECT_EQ(text(w_, 1057), "2");  // 100 mV #1
  EXPECT_EQ(text(w_, 1058), "3");  // 1 V #1
  EXPECT_EQ(text(w_, 1064), "6");
  EXPECT_EQ(text(w_, 1052), "12345678");  // 25 mV untouched

  // A path in a folder that does not exist cannot be opened for writing and gets the error box.
  ui::answerNextFileDialog({true, dir + "/missing/x.dcc", 0});
  ASSERT_TRUE(ui::clickMenu(w_, 40054));
  expectBox("Could not open file for writing", "Error");
  ASSERT_EQ(system(("rm -rf " + dir).c_str()), 0);
}

// Anything but a plain file is refused at once with a box, also a pipe that
// nobody writes or reads (opened as the C library opens, it would hold the
// GUI thread until someone did), and the grid keeps its texts.
TEST_F(CalibrationTest, FileThatIsNoPlainFile_IsRefusedWithoutWaiting) {
  const std::string dir = testing::TempDir() + "board-cal-odd-" + std::to_string(getpid());
  ASSERT_EQ(system(("mkdir -p " + dir).c_str()), 0);
  const std::string pipe = dir + "/pipe.dcc";
  // A FIFO with no writer or reader is the case where a plain blocking open would wait.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  constexpr UINT kOpen = 40055, kSave = 40054;
  const char* const kRead = "Could not open file for reading";
  const char* const kWrite = "Could not open file for writing";
  struct Case {
    const char* what;
    std::string path;
    UINT menu;
    const char* box;
  };
  const Case cases[] = {
      {"a pipe opened", pipe, kOpen, kRead},
      {"a pipe saved onto", pipe, kSave, kWrite},
      {"a device opened", "/dev/zero", kOpen, kRead},
      {"a device saved onto", "/dev/null", kSave, kWrite},
      {"a folder opened", dir, kOpen, kRead},
  };
  // Field 1052 holds "kept", so each case can show the grid was left alone.
  onGui([&] { SetDlgItemTextA(w_, 1052, "kept"); });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui::answerNextFileDialog({true, c.path, 0});
    ASSERT_TRUE(ui::clickMenu(w_, c.menu));
    const ui::BoxInfo box = expectBox(c.box, "Error");
    if (box.id == 0) {
      // Held in the open: the other end of the pipe lets it go, so the
      // failure is reported instead of hanging the run.
      const int other = ::open(pipe.c_str(), (c.menu == kOpen ? O_WRONLY : O_RDONLY) | O_NONBLOCK);
      ui::waitIdle(10000);
      ::close(other);
    }
    EXPECT_EQ(text(w_, 1052), "kept");
  }
  ASSERT_EQ(system(("rm -rf " + dir).c_str()), 0);
}

// A chosen path of 260 characters does not fit the dialog's name buffer: the
// user is told, and nothing is read or written.
TEST_F(CalibrationTest, FileNameTooLong_IsToldNotTakenForACancel) {
  const std::string dir = testing::TempDir() + "board-cal-long-" + std::to_string(getpid());
  ASSERT_EQ(system(("mkdir -p " + dir).c_str()), 0);
  std::string path = dir + "/";
  // Pads the name so the whole path is exactly 260 characters: the folder and slash, then 'c's,
  // then the four characters of ".dcc".
  path += std::string(260 - path.size() - 4, 'c') + ".dcc";
  onGui([&] { SetDlgItemTextA(w_, 1052, "kept"); });
  for (const UINT menu : {40055u, 40054u}) {
    SCOPED_TRACE(menu);
    ui::answerNextFileDialog({true, path, 0});
    ASSERT_TRUE(ui::clickMenu(w_, menu));
    expectBox("The file name chosen is too long: a file name may hold at most 259 characters",
              "Error");
  }
  EXPECT_EQ(text(w_, 1052), "kept");
  // The refused save created no file.
  EXPECT_NE(access(path.c_str(), F_OK), 0);
  ASSERT_EQ(system(("rm -rf " + dir).c_str()), 0);
}

}  // namespace
}  // namespace board_test
