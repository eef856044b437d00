// The board dialogs meet frames that are not the node's answer: a peer on the
// bus plays node 20 and, before each answer of its board, puts every kind of
// stray frame on the bus (the other transfer's answer with DE AD BE EF,
// another node, a PDO, another object, a flood). The dialogs show and write
// the board's own values, and a failure stays a Warning.
#include "gui_tool/board/calibration_dlg.h"
#include "gui_tool/board/eeprom_values_dlg.h"
#include "tests/gui_tool/board/board_fixture.h"
#include "tests/support/sdo_peer.h"

namespace board_test {
namespace {

constexpr std::uint8_t kPeerNode = 20;
constexpr std::uint16_t kOneVoltConstants = 0x2B03;
// The 1 V range's box and its four constants' fields.
constexpr int kOneVoltBox = 1043;
constexpr int kOneVoltFields[4] = {1058, 1064, 1070, 1076};
constexpr const char kReadSuccess[] =
    "All values selected have been successfully read from the DAXO";

class StrayAnswersTest : public BoardDialogTest {
 protected:
  void SetUp() override {
    BoardDialogTest::SetUp();
    if (HasFatalFailure()) {
      return;
    }
    std::string error;
    peer_ = velnor_test::SdoPeer::start(0, kPeerNode, error);
    ASSERT_TRUE(peer_) << error;
    selected_ = kPeerNode;
    strayBefore([](const vcan::Frame&) { return true; });
  }
  void TearDown() override {
    peer_.reset();
    BoardDialogTest::TearDown();  // ends the workers before their dialogs go
    calibration_.reset();
    eeprom_.reset();
  }
  // The calibration dialog with the 1 V range chosen.
  HWND openCalibration() {
    calibration_ = std::make_unique<CCalibrationDlg>(this, CalibrationBytes{});
    const HWND w = open(*calibration_, CCalibrationDlg::IDD);
    click(w, kOneVoltBox);
    return w;
  }
  // Stray frames before every request's answer; the board answers those
  // requests for which `answers` holds, the others get the strays alone.
  void strayBefore(std::function<bool(const vcan::Frame& request)> answers) {
    peer_->setScript([answers = std::move(answers)](const vcan::Frame& request) {
      return velnor_test::PeerAnswer{velnor_test::allStrayAnswers(request), answers(request)};
    });
  }
  std::int64_t peerValue(std::uint16_t index, std::uint8_t sub) {
    std::int64_t value = -1;
    peer_->withNode([&](daxo::DaxoNode& n) { value = n.value(index, sub).value_or(-1); });
    return value;
  }

  std::unique_ptr<velnor_test::SdoPeer> peer_;
  std::unique_ptr<CCalibrationDlg> calibration_;
  std::unique_ptr<CEepromValuesDlg> eeprom_;
};

TEST_F(StrayAnswersTest, CalibrationRead_ShowsTheBoardsConstants) {
  peer_->withNode([](daxo::DaxoNode& n) {
    for (std::uint8_t sub = 1; sub <= 4; ++sub) {
      n.setValue(kOneVoltConstants, sub, 1000 + sub);
    }
  });
  const HWND w = openCalibration();
  click(w, 1038);
  expectBox(kReadSuccess, "Success");
  waitWorkers();
  for (int n = 0; n < 4; ++n) {
    EXPECT_EQ(text(w, kOneVoltFields[n]), std::to_string(1001 + n)) << n;
  }
}

// The board never answers one constant: only the strays (a download
// response 60h among them) come. That read fails, and the run says so.
TEST_F(StrayAnswersTest, CalibrationRead_AConstantAnsweredOnlyByStraysIsAWarning) {
  strayBefore([](const vcan::Frame& request) { return request.data[3] != 2; });
  const HWND w = openCalibration();
  click(w, 1038);
  expectBox("Not all values could be read\nThese fields have been left blank", "Warning");
  waitWorkers();
  for (int n = 0; n < 4; ++n) {
    EXPECT_EQ(text(w, kOneVoltFields[n]),
              n == 1 ? "" : std::to_string(peerValue(kOneVoltConstants, n + 1)))
        << n;
  }
}

// The board refuses one constant: its abort, not a stray before it, is the
// answer, so the run reports that not all were written.
TEST_F(StrayAnswersTest, CalibrationWrite_AnAbortAfterStraysIsAWarning) {
  peer_->withNode([](daxo::DaxoNode& n) {
    n.addAbort({kOneVoltConstants, 2, daxo::kAbortGeneral});
  });
  const HWND w = openCalibration();
  for (int n = 0; n < 4; ++n) {
    setText(w, kOneVoltFields[n], std::to_string(500 + n));
  }
  click(w, 1039);
  expectBox(kCalibrationWriteQuestion, "!!!VERY STRONG WARNING!!!", IDYES);
  expectBox(kCalibrationWriteWarning, "Warning");
  waitWorkers();
  for (int n : {0, 2, 3}) {
    EXPECT_EQ(peerValue(kOneVoltConstants, n + 1), 500 + n) << n;
  }
}

TEST_F(StrayAnswersTest, EepromRead_ShowsTheBoardsValues) {
  peer_->withNode([](daxo::DaxoNode& n) {
    n.setValue(0x1801, 5, 1000);
    n.setValue(0x2200, 0, 77);
  });
  eeprom_ = std::make_unique<CEepromValuesDlg>(this);
  const HWND w = open(*eeprom_, CEepromValuesDlg::IDD);
  click(w, 1122);
  expectBox("All  values have been successfully read from the DAXO", "Success");
  waitWorkers();
  EXPECT_EQ(text(w, 1331), "1000");  // TPDO2 event timer, 16 bits
  EXPECT_EQ(text(w, 1337), "77");    // debounce timer, 8 bits
}

}  // namespace
}  // namespace board_test
