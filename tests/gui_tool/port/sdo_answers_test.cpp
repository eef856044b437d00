// Which frame an SDO transaction takes as its answer, through the real
// server, with a peer on the virtual bus playing node 16: frames that are not
// the node's answer for the request's object (another command class, another
// node, a PDO, another index or sub-index, too short, a flood of them) go on
// the bus first and are passed over; the answer after them is the one taken.
#include <gtest/gtest.h>

#include "tests/gui_tool/port/port_fixture.h"
#include "tests/gui_tool/port/server_env.h"
#include "tests/support/sdo_peer.h"

namespace {

using velnor_test::dataFrame;
using Frames = std::vector<vcan::Frame>;

constexpr int kNode = 16;
constexpr std::uint32_t kAnswerId = 0x580 + kNode;

class SdoAnswers : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(port_test::registerServer(PIMBRY_PATH));
    std::string error;
    peer_ = velnor_test::SdoPeer::start(0, kNode, error);
    ASSERT_TRUE(peer_) << error;
    port_.m_view = &view_;
    ASSERT_EQ(port_.openServer(CANLIB_SERVER), OPEN_SUCCESS);
    ASSERT_TRUE(port_.initialiseBus("0", "125000").ok());
  }
  void TearDown() override {
    port_.m_view = nullptr;
    port_.closeServer();
    peer_.reset();
  }
  // The peer answers every request with these frames alone.
  void answerWith(Frames frames) {
    peer_->setScript([frames = std::move(frames)](const vcan::Frame&) {
      return velnor_test::PeerAnswer{frames, false};
    });
  }

  std::unique_ptr<velnor_test::SdoPeer> peer_;
  CCanopenPort port_;
  port_test::RecordingView view_{&port_};
};

Frames operator+(Frames frames, const vcan::Frame& last) {
  frames.push_back(last);
  return frames;
}

// The requests of these tests, for 2000h:1, as the peer sees them.
const vcan::Frame kRead = dataFrame(0x610, {0x40, 0x00, 0x20, 0x01, 0, 0, 0, 0});
const vcan::Frame kWrite = dataFrame(0x610, {0x23, 0x00, 0x20, 0x01, 0x11, 0x22, 0x33, 0x44});

TEST_F(SdoAnswers, AReadTakesOnlyTheNodesUploadAnswerForItsObject) {
  const vcan::Frame right = dataFrame(kAnswerId, {0x43, 0x00, 0x20, 0x01, 0x11, 0x22, 0x33, 0x44});
  for (const velnor_test::StrayAnswers& row : velnor_test::strayAnswers(kRead)) {
    SCOPED_TRACE(row.what);
    answerWith(row.frames + right);
    int size = 0;
    unsigned char out[8] = {};
    ASSERT_TRUE(port_.sdoUpload(kNode, 0x2000, 1, &size, out));
    EXPECT_EQ(size, 4);
    EXPECT_EQ(std::vector<unsigned char>(out, out + 8),
              (std::vector<unsigned char>{0x43, 0x00, 0x20, 0x01, 0x11, 0x22, 0x33, 0x44}));
  }
}

// The node's own answers that are no value: each fails the read, after the
// frames that are not answers at all, and leaves size and out as they were.
TEST_F(SdoAnswers, AReadFailsOnTheNodesAbortOrSegmentedAnswer) {
  const struct {
    const char* what;
    vcan::Frame answer;
  } cases[] = {
      {"abort", dataFrame(kAnswerId, {0x80, 0x00, 0x20, 0x01, 0x00, 0x00, 0x02, 0x06})},
      // A segmented transfer's start: bytes 4 to 7 are the size, not a value.
      {"segmented", dataFrame(kAnswerId, {0x41, 0x00, 0x20, 0x01, 0x40, 0x00, 0x00, 0x00})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    answerWith(velnor_test::allStrayAnswers(kRead) + c.answer);
    int size = 77;
    unsigned char out[8] = {0xee, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee};
    EXPECT_FALSE(port_.sdoUpload(kNode, 0x2000, 1, &size, out));
    EXPECT_EQ(size, 77);
    EXPECT_EQ(out[4], 0xee);
    EXPECT_EQ(port_.capturedReply().m_data[0], c.answer.data[0]) << "ended on the answer";
  }
}

// A write is confirmed only by the node's download response for its object:
// every frame before the node's abort is passed over, so the write fails.
TEST_F(SdoAnswers, AWriteTakesOnlyTheNodesDownloadAnswerForItsObject) {
  const vcan::Frame abort = dataFrame(kAnswerId, {0x80, 0x00, 0x20, 0x01, 0, 0, 0x02, 0x06});
  const unsigned char data[4] = {0x11, 0x22, 0x33, 0x44};
  for (const velnor_test::StrayAnswers& row : velnor_test::strayAnswers(kWrite)) {
    SCOPED_TRACE(row.what);
    answerWith(row.frames + abort);
    EXPECT_FALSE(port_.sdoDownload(kNode, 0x2000, 1, data, 4, SdoWait::Wait, SdoSize::Indicated));
    EXPECT_EQ(port_.capturedReply().m_data[0], 0x80) << "ended on the node's abort";
  }
}

// The download response after the frames that are not answers confirms the
// write, of whatever length holds the object's address.
TEST_F(SdoAnswers, AWriteIsConfirmedByTheDownloadResponseThatFollows) {
  const unsigned char data[4] = {0x11, 0x22, 0x33, 0x44};
  for (const vcan::Frame& right : {dataFrame(kAnswerId, {0x60, 0x00, 0x20, 0x01, 0, 0, 0, 0}),
                                   dataFrame(kAnswerId, {0x60, 0x00, 0x20, 0x01})}) {
    SCOPED_TRACE(int(right.dlc));
    answerWith(velnor_test::allStrayAnswers(kWrite) + right);
    EXPECT_TRUE(port_.sdoDownload(kNode, 0x2000, 1, data, 4, SdoWait::Wait, SdoSize::Indicated));
  }
}

}  // namespace
