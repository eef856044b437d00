// CCanopenPort without COM: the frames of NMT, SYNC, sendToNode and the SDO
// client (a fake server answers inside the send), and the node list.
#include <gtest/gtest.h>

#include <optional>

#include "tests/gui_tool/port/port_fixture.h"

namespace {

using port_test::frame;
using port_test::SentFrame;

// Each test drives the port against an in-process fake server; reply_, when set, is handed to
// onMessage from inside the fake's send, so a waiting SDO call finds its answer before it starts
// to wait.
class CanopenPortTest : public testing::Test {
 protected:
  // The view is set before the fake is attached and cleared after, so every test starts with an
  // empty record of lines and refreshes.
  void SetUp() override {
    port_.m_view = &view_;
    port_test::attachFake(port_, server_);
    view_.clear();
    // The node's answer, when one is set, arrives during the send, as a
    // fast node's would.
    server_.onSend = [this](const SentFrame&) {
      // reply_ is read at each send, so a test can change it between calls; with reply_ empty, a
      // send gets no answer.
      if (reply_)
        port_.onMessage(&*reply_);
    };
  }
  // The view is detached before closeServer, so nothing the close does is drawn into the view.
  void TearDown() override {
    port_.m_view = nullptr;
    port_.closeServer();
  }
  // Data bytes of the latest frame; this needs at least one frame sent, because back() on an empty
  // vector is undefined.
  std::vector<std::uint8_t> lastSent() { return server_.sent.back().data; }

  CCanopenPort port_;
  // Declared after port_, so port_ is already built when the view takes its address.
  port_test::RecordingView view_{&port_};
  port_test::FakeServer server_;
  std::optional<CCanMessage> reply_;
};

// Worked frames: SYNC is 0x080 with no data. NMT goes to 0x000 as command then node, and node
// 0x105 keeps only its low byte 0x05. sendToNode adds the node to the base, so 0x200 and 5 give
// 0x205, and 12 bytes are cut to 8.
TEST_F(CanopenPortTest, SimpleFrames) {
  EXPECT_TRUE(port_.sendSync());
  EXPECT_TRUE(port_.sendNmt(NMT_RESET_COMMUNICATION, 0));
  EXPECT_TRUE(port_.sendNmt(NMT_START, 0x105));
  // Commands outside the known set are refused and send nothing, which is why only six frames are
  // listed below.
  EXPECT_FALSE(port_.sendNmt(static_cast<NmtCommand>(5), 1));
  EXPECT_FALSE(port_.sendNmt(static_cast<NmtCommand>(-1), 1));
  const unsigned char twelve[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  EXPECT_TRUE(port_.sendToNode(0x200, 5, 12, twelve));
  // A length of 0, and a null buffer with length 4, both send a frame with no data.
  EXPECT_TRUE(port_.sendToNode(0x300, 5, 0, twelve));
  EXPECT_TRUE(port_.sendToNode(0x300, 6, 4, nullptr));
  const std::string bus = "KVCANserver+:0";
  EXPECT_EQ(server_.sent, (std::vector<SentFrame>{{bus, 0x080, false, {}},
                                                  {bus, 0x000, false, {0x82, 0x00}},
                                                  {bus, 0x000, false, {0x01, 0x05}},
                                                  {bus, 0x205, false, {1, 2, 3, 4, 5, 6, 7, 8}},
                                                  {bus, 0x305, false, {}},
                                                  {bus, 0x306, false, {}}}));
  EXPECT_EQ(view_.lines().size(), server_.sent.size()) << "every frame shown as sent";
}

// Expedited download command: with the size indicated, the count of unused bytes sits in bits 2
// and 3, so lengths 1 to 4 give 0x2f, 0x2b, 0x27 and 0x23. A length of 5 gives 0x2f and 0 gives
// 0x23. Without the size the byte is 0x22. Index 0x2110 goes out as 10 21, sub-index -1 as 0xff,
// and four data bytes are sent in every case.
TEST_F(CanopenPortTest, DownloadCommandBytes) {
  struct Case {
    int len;
    bool sizeIndicated;
    int sub;
    std::vector<std::uint8_t> sent;
  };
  const Case cases[] = {
      {1, true, 0, {0x2f, 0x10, 0x21, 0x00, 0xa1, 0xa2, 0xa3, 0xa4}},
      {2, true, 1, {0x2b, 0x10, 0x21, 0x01, 0xa1, 0xa2, 0xa3, 0xa4}},
      {3, true, 2, {0x27, 0x10, 0x21, 0x02, 0xa1, 0xa2, 0xa3, 0xa4}},
      {4, true, 3, {0x23, 0x10, 0x21, 0x03, 0xa1, 0xa2, 0xa3, 0xa4}},
      {5, true, 0, {0x2f, 0x10, 0x21, 0x00, 0xa1, 0xa2, 0xa3, 0xa4}},
      {0, true, 0, {0x23, 0x10, 0x21, 0x00, 0xa1, 0xa2, 0xa3, 0xa4}},
      {1, false, -1, {0x22, 0x10, 0x21, 0xff, 0xa1, 0xa2, 0xa3, 0xa4}},
  };
  const unsigned char data[8] = {0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8};
  for (const Case& c : cases) {
    // NoWait returns once the frame is sent, which is why no reply is set here.
    EXPECT_TRUE(port_.sdoDownload(0x10, 0x2110, c.sub, data, c.len, SdoWait::NoWait,
                                  c.sizeIndicated ? SdoSize::Indicated : SdoSize::NotIndicated));
    // The request goes to 0x600 plus the node, here 0x610.
    EXPECT_EQ(server_.sent.back().id, 0x610);
    EXPECT_EQ(lastSent(), c.sent) << "len " << c.len;
  }
}

// A waited download succeeds on a 0x60 response from 0x580 plus the node (0x583 for node 3) and
// fails on a 0x80 abort.
TEST_F(CanopenPortTest, DownloadWithWait) {
  const unsigned char data[4] = {5, 0, 0, 0};
  // The node's download response counts with the four bytes up to its
  // sub-index.
  reply_ = frame(0x583, {0x60, 0x26, 0x64, 0xff}, 0, 4);
  // Sub-index -1 goes out as 0xff, so the reply's 0xff in byte 3 matches the request.
  EXPECT_TRUE(port_.sdoDownload(3, 0x6426, -1, data, 4, SdoWait::Wait, SdoSize::Indicated));
  reply_ = frame(0x583, {0x80, 0x26, 0x64, 0xff, 0, 0, 0x02, 0x06});
  EXPECT_FALSE(port_.sdoDownload(3, 0x6426, -1, data, 4, SdoWait::Wait, SdoSize::Indicated));
  // S_FALSE from the server's send makes the download fail, even though reply_ still holds a good
  // response.
  server_.result = S_FALSE;
  EXPECT_FALSE(port_.sdoDownload(3, 0x6426, -1, data, 4, SdoWait::Wait, SdoSize::Indicated))
      << "a refused request fails at once";
}

// A late reply for another sub-index or index of the object (a channel
// dialog writes sub-indices 1..64 in a row) is not this download's reply.
TEST_F(CanopenPortTest, DownloadTakesOnlyTheReplyForItsOwnObject) {
  // Delivered in this order: a success for sub-index 1, then successes for indices 0x6427 and
  // 0x6526, then an abort for 0x6426 sub-index 2. The sub-index 2 download returns false, which
  // shows that only the last frame was taken.
  server_.onSend = [this](const SentFrame&) {
    const CCanMessage replies[] = {
        frame(0x583, {0x60, 0x26, 0x64, 0x01}),
        frame(0x583, {0x60, 0x27, 0x64, 0x02}),
        frame(0x583, {0x60, 0x26, 0x65, 0x02}),
        frame(0x583, {0x80, 0x26, 0x64, 0x02, 0, 0, 0x02, 0x06}),
    };
    for (const CCanMessage& m : replies)
      port_.onMessage(&m);
  };
  const unsigned char data[4] = {5, 0, 0, 0};
  EXPECT_FALSE(port_.sdoDownload(3, 0x6426, 2, data, 4, SdoWait::Wait, SdoSize::NotIndicated))
      << "the abort for sub-index 2 is the reply";
}

// After stopTransfers, both SDO calls fail before sending, whether or not a reply would come and
// whether or not a buffer is given.
TEST_F(CanopenPortTest, StoppedTransfers_FailWithoutSending) {
  reply_ = frame(0x585, {0x60, 0x00, 0x10, 0x00});
  port_.stopTransfers();
  const std::size_t before = server_.sent.size();
  const unsigned char data[4] = {};
  int size = 0;
  unsigned char out[8];
  EXPECT_FALSE(port_.sdoDownload(5, 0x1000, 0, data, 4, SdoWait::Wait, SdoSize::Indicated));
  EXPECT_FALSE(port_.sdoUpload(5, 0x1000, 0, &size, out));
  EXPECT_FALSE(port_.sdoUpload(5, 0x1000, 0, &size, nullptr));
  EXPECT_EQ(server_.sent.size(), before);
  EXPECT_TRUE(port_.sendSync()) << "only the SDO transfers stop";
}

// The reply's command byte sets the size: 0x4b gives 2, 0x4f gives 1, 0x43 gives 4, and 0x42, with
// no size indicated, counts as 4. out receives all eight reply bytes, the command byte included.
TEST_F(CanopenPortTest, UploadRequestAndReplySizes) {
  struct Case {
    unsigned char command;
    int size;
  };
  const Case cases[] = {{0x4b, 2}, {0x4f, 1}, {0x43, 4}, {0x42, 4}};
  for (const Case& c : cases) {
    reply_ = frame(0x585, {c.command, 0x00, 0x10, 0x00, 0x91, 0x01, 0x0f, 0x00});
    int size = -1;
    unsigned char out[8] = {};
    ASSERT_TRUE(port_.sdoUpload(5, 0x1000, 0, &size, out)) << int(c.command);
    // The request in every case is 0x40, then index 1000h as 00 10, sub-index 0 and four zero
    // bytes.
    EXPECT_EQ(lastSent(), (std::vector<std::uint8_t>{0x40, 0x00, 0x10, 0x00, 0, 0, 0, 0}));
    EXPECT_EQ(server_.sent.back().id, 0x605);
    EXPECT_EQ(size, c.size) << int(c.command);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 8),
              (std::vector<std::uint8_t>{c.command, 0x00, 0x10, 0x00, 0x91, 0x01, 0x0f, 0x00}));
  }
}

// An abort reply makes the upload return false before size or out is written.
TEST_F(CanopenPortTest, UploadAbortLeavesSizeAndOutUntouched) {
  reply_ = frame(0x585, {0x80, 0x00, 0x10, 0x00, 0, 0, 0x02, 0x06});
  int size = 77;
  unsigned char out[8] = {0xee, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee, 0xee};
  EXPECT_FALSE(port_.sdoUpload(5, 0x1000, 0, &size, out));
  EXPECT_EQ(size, 77);
  EXPECT_EQ(out[0], 0xee);
  EXPECT_EQ(out[7], 0xee);
}

// Without an out buffer, the upload only sends and returns true with no reply. Node 0 goes to
// 0x600, and size is left untouched.
TEST_F(CanopenPortTest, UploadWithoutBufferOnlySends) {
  reply_.reset();
  int size = 77;
  EXPECT_TRUE(port_.sdoUpload(0, 0x1000, 0, &size, nullptr));
  EXPECT_EQ(size, 77);
  EXPECT_EQ(server_.sent.back().id, 0x600);
  server_.result = S_FALSE;
  EXPECT_FALSE(port_.sdoUpload(1, 0x1000, 0, &size, nullptr));
}

// Each frame misses in exactly one point: node 6 (0x586), DLC 7, index 1001h, or sub-index 1. So
// the upload waits out its time-out and fails.
TEST_F(CanopenPortTest, UploadIgnoresOtherRepliesAndTimesOut) {
  // Another node, length 7, another index, another sub-index: none counts.
  server_.onSend = [this](const SentFrame&) {
    const CCanMessage others[] = {
        frame(0x586, {0x43, 0x00, 0x10, 0x00, 1, 0, 0, 0}),
        frame(0x585, {0x43, 0x00, 0x10, 0x00, 1, 0, 0}),
        frame(0x585, {0x43, 0x01, 0x10, 0x00, 1, 0, 0, 0}),
        frame(0x585, {0x43, 0x00, 0x10, 0x01, 1, 0, 0, 0}),
    };
    for (const CCanMessage& m : others)
      port_.onMessage(&m);
  };
  int size = 0;
  unsigned char out[8];
  EXPECT_FALSE(port_.sdoUpload(5, 0x1000, 0, &size, out));
  // A zero-time wait on m_replyEvent returns WAIT_TIMEOUT, so no reply was put in the slot.
  EXPECT_EQ(WaitForSingleObject(port_.m_replyEvent, 0), static_cast<DWORD>(WAIT_TIMEOUT))
      << "the slot stays armed after a time-out";
}

// Boot-up is 0x700 plus the node carrying the single byte 0x00. An SDO server frame for 1000h
// sub-index 0 also adds its node, abort or not: 0x5ff gives 127 and 0x590 gives 16. Each addition
// refreshes the view with the sorted list, hence three refreshes.
TEST_F(CanopenPortTest, NodeListFromBootUpAndScanReplies) {
  const CCanMessage frames[] = {
      frame(0x705, {0x00}),                                      // boot-up: adds 5
      frame(0x705, {0x00}),                                      // again: nothing
      frame(0x705, {0x05}),                                      // heartbeat: nothing
      frame(0x706, {0x00}, 1, 0),                                // remote: nothing
      frame(0x5ff, {0x80, 0x00, 0x10, 0x00, 0, 0, 0x02, 0x06}),  // abort for 1000h: adds 127
      frame(0x590, {0x43, 0x00, 0x10, 0x00}, 0, 4),              // any length: adds 16
      frame(0x591, {0x43, 0x00, 0x10, 0x01}),                    // sub-index 1: nothing
      frame(0x592, {0x43, 0x08, 0x10, 0x00}),                    // 1008h: nothing
      frame(0x185, {0x00}),                                      // PDO: nothing
  };
  for (const CCanMessage& m : frames)
    port_.onMessage(&m);
  EXPECT_EQ(view_.refreshes(), (std::vector<std::vector<int>>{{5}, {5, 127}, {5, 16, 127}}));
  EXPECT_EQ(port_.countNodes(), 3);
  EXPECT_EQ(view_.lines().size(), std::size(frames)) << "every frame is shown";
  // addNode returns false for a node that is already in the list.
  EXPECT_FALSE(port_.addNode(16));
}

TEST(NodeList, Iteration) {
  CCanopenPort port;
  CNodeRecord node(99);
  EXPECT_FALSE(port.nextNode(&node)) << "before any firstNode";
  // firstNode on an empty list fails and leaves the record as it was, with id 99.
  EXPECT_FALSE(port.firstNode(&node));
  EXPECT_EQ(node.m_nodeId, 99);
  // With no view attached, addNode only adds and triggers no refresh.
  EXPECT_TRUE(port.addNode(0x7f));  // no view: no refresh
  EXPECT_TRUE(port.addNode(0x05));
  // Nodes added after the cursor has reached the end do not move it back.
  EXPECT_FALSE(port.nextNode(&node)) << "cursor still at the end";
  EXPECT_TRUE(port.addNode(0x10));
  std::vector<int> ids;
  // Iteration runs in ascending node id, not in order of addition.
  for (bool more = port.firstNode(&node); more; more = port.nextNode(&node))
    ids.push_back(node.m_nodeId);
  EXPECT_EQ(ids, (std::vector<int>{0x05, 0x10, 0x7f}));
  EXPECT_EQ(port.countNodes(), 3);
  EXPECT_FALSE(port.nextNode(&node)) << "past the end stays there";
}

// Only formats 0 to 2 have names; any other value gives a null pointer.
TEST(DisplayFormats, Names) {
  EXPECT_STREQ(CCanopenPort::displayFormatName(0), "CAN Layer 2");
  EXPECT_STREQ(CCanopenPort::displayFormatName(1), "CANopen");
  EXPECT_STREQ(CCanopenPort::displayFormatName(2), "DAXO");
  EXPECT_EQ(CCanopenPort::displayFormatName(3), nullptr);
  EXPECT_EQ(CCanopenPort::displayFormatName(-1), nullptr);
}

}  // namespace
