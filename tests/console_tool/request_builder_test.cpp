// The request builder: the frame of every catalogue row from typed values,
// the SDO toggle rules, the interactive prompts of executeService, and the
// node scan.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_tool/console_input.h"
#include "console_tool/console_state.h"
#include "console_tool/request_builder.h"
#include "tests/console_tool/expected_text.h"
#include "tests/console_tool/test_support.h"

namespace {

// One row of the catalogue table. Up to four values are copied into the array that buildRequest
// reads, and the expected id is compared as nodePart | functionCode.
struct BuildCase {
  const char* what;
  const Service* service;
  int option;
  std::vector<std::uint64_t> values;
  std::uint8_t node;
  int id;  // nodePart | functionCode
  bool remote;
  std::vector<std::uint8_t> data;
};

void PrintTo(const BuildCase& c, std::ostream* os) {
  *os << c.what;
}

class BuildTable : public testing::TestWithParam<BuildCase> {};

TEST_P(BuildTable, BuildRequest_GivesTheFrame) {
  const BuildCase& c = GetParam();
  // Every row starts with the SDO toggle at 0, so the segment rows show their command byte without
  // toggle bits.
  std::uint8_t toggle = 0;
  std::uint64_t values[4] = {};
  for (std::size_t i = 0; i < c.values.size(); ++i)
    values[i] = c.values[i];
  // Only the row's option is built. The frame's data is compared for exactly its length.
  const auto frame = buildRequest(*c.service, c.service->options[c.option], values, c.node, toggle);
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(static_cast<int>(frame->nodePart | frame->functionCode), c.id);
  EXPECT_EQ(frame->remote != 0, c.remote);
  EXPECT_EQ(std::vector<std::uint8_t>(frame->data, frame->data + frame->length), c.data);
}

using B = std::vector<std::uint8_t>;
const BuildCase kBuildCases[] = {
    {"nmt_start_node_5", &serviceNmt, 0, {}, 5, 0x000, false, {0x01, 0x05}},
    {"nmt_start_all_nodes", &serviceNmt, 0, {}, 0, 0x000, false, {0x01, 0x00}},
    {"nmt_stop", &serviceNmt, 1, {}, 16, 0x000, false, {0x02, 0x10}},
    {"nmt_preoperational", &serviceNmt, 2, {}, 16, 0x000, false, {0x80, 0x10}},
    {"nmt_reset_node", &serviceNmt, 3, {}, 16, 0x000, false, {0x81, 0x10}},
    {"nmt_reset_communication", &serviceNmt, 4, {}, 16, 0x000, false, {0x82, 0x10}},
    {"sync_ignores_the_node", &serviceSync, 0, {}, 16, 0x080, false, {}},
    {"nodeguard_remote", &serviceNodeguard, 0, {}, 16, 0x710, true, {}},
    {"emergency_parameters",
     &serviceEmergency,
     0,
     {0x8110, 0x11, 0x44332211, 0x55},
     3,
     0x080,
     false,
     {0x10, 0x81, 0x11, 0x11, 0x22, 0x33, 0x44, 0x55}},
    {"sdo_upload_request_1000",
     &serviceSdoClient,
     0,
     {0x1000, 0},
     16,
     0x610,
     false,
     {0x40, 0x00, 0x10, 0x00, 0, 0, 0, 0}},
    {"sdo_upload_segment_toggle_0",
     &serviceSdoClient,
     1,
     {0},
     16,
     0x610,
     false,
     {0x60, 0, 0, 0, 0, 0, 0, 0}},
    {"sdo_upload_segment_toggle_1",
     &serviceSdoClient,
     1,
     {1},
     16,
     0x610,
     false,
     {0x70, 0x01, 0, 0, 0, 0, 0, 0}},
    {"sdo_expedited_1_byte",
     &serviceSdoClient,
     2,
     {0x6200, 1, 0xAB},
     5,
     0x605,
     false,
     {0x2F, 0x00, 0x62, 0x01, 0xAB, 0, 0, 0}},
    {"sdo_expedited_2_bytes",
     &serviceSdoClient,
     3,
     {0x6200, 1, 0x1234},
     5,
     0x605,
     false,
     {0x2B, 0x00, 0x62, 0x01, 0x34, 0x12, 0, 0}},
    {"sdo_expedited_4_bytes",
     &serviceSdoClient,
     4,
     {0x6200, 1, 0x12345678},
     5,
     0x605,
     false,
     {0x23, 0x00, 0x62, 0x01, 0x78, 0x56, 0x34, 0x12}},
    {"sdo_initiate_segmented_counter",
     &serviceSdoClient,
     5,
     {0x1008, 0, 0x1A},
     5,
     0x605,
     false,
     {0x21, 0x08, 0x10, 0x00, 0x1A, 0, 0, 0}},
    {"sdo_segment_1_byte",
     &serviceSdoClient,
     6,
     {0x41, 0},
     5,
     0x605,
     false,
     {0x0C, 0x41, 0x00, 0, 0, 0, 0, 0}},
    {"sdo_segment_2_bytes_last",
     &serviceSdoClient,
     7,
     {0x4241, 1},
     5,
     0x605,
     false,
     {0x0B, 0x41, 0x42, 0x01, 0, 0, 0, 0}},
    {"sdo_segment_4_bytes",
     &serviceSdoClient,
     8,
     {0x44434241, 0},
     5,
     0x605,
     false,
     {0x06, 0x41, 0x42, 0x43, 0x44, 0x00, 0, 0}},
    {"od_status_register",
     &serviceVariousOd,
     0,
     {},
     16,
     0x610,
     false,
     {0x40, 0x02, 0x10, 0x00, 0, 0, 0, 0}},
    {"od_adc_reset",
     &serviceVariousOd,
     1,
     {},
     16,
     0x610,
     false,
     {0x2F, 0x10, 0x21, 0x00, 0x00, 0, 0, 0}},
    {"od_debounce_timer",
     &serviceVariousOd,
     2,
     {0x7F},
     16,
     0x610,
     false,
     {0x2F, 0x00, 0x22, 0x00, 0x7F, 0, 0, 0}},
    {"od_save_all",
     &serviceVariousOd,
     3,
     {},
     16,
     0x610,
     false,
     {0x23, 0x10, 0x10, 0x01, 's', 'a', 'v', 'e'}},
    {"od_save_communication",
     &serviceVariousOd,
     4,
     {},
     16,
     0x610,
     false,
     {0x23, 0x10, 0x10, 0x02, 's', 'a', 'v', 'e'}},
    {"od_save_application",
     &serviceVariousOd,
     5,
     {},
     16,
     0x610,
     false,
     {0x23, 0x10, 0x10, 0x03, 's', 'a', 'v', 'e'}},
    {"od_restore_defaults",
     &serviceVariousOd,
     6,
     {},
     16,
     0x610,
     false,
     {0x23, 0x11, 0x10, 0x01, 'l', 'o', 'a', 'd'}},
    {"tpdo1_remote", &servicePdo1Tx, 0, {}, 16, 0x190, true, {}},
    {"tpdo2_remote", &servicePdo2Tx, 0, {}, 16, 0x290, true, {}},
    {"tpdo3_remote", &servicePdo3Tx, 0, {}, 16, 0x390, true, {}},
    {"tpdo4_remote", &servicePdo4Tx, 0, {}, 16, 0x490, true, {}},
    {"tpdo5_remote", &servicePdo5Tx, 0, {}, 16, 0x310, true, {}},
    {"tpdo6_remote", &servicePdo6Tx, 0, {}, 16, 0x410, true, {}},
    {"tpdo7_remote", &servicePdo7Tx, 0, {}, 16, 0x510, true, {}},
    {"rpdo1_1_byte", &servicePdo1Rx, 0, {0x11}, 16, 0x210, false, {0x11}},
    {"rpdo1_3_bytes", &servicePdo1Rx, 2, {0x332211}, 16, 0x210, false, {0x11, 0x22, 0x33}},
    {"rpdo1_7_bytes",
     &servicePdo1Rx,
     6,
     {0x44332211, 0x776655},
     16,
     0x210,
     false,
     {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}},
    {"rpdo2_8_bytes",
     &servicePdo2Rx,
     7,
     {0x44332211, 0x88776655},
     16,
     0x310,
     false,
     {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}},
    {"rpdo3_two_words",
     &servicePdo3Rx,
     1,
     {0x2211, 0x4433},
     16,
     0x410,
     false,
     {0x11, 0x22, 0x33, 0x44}},
    {"rpdo4_one_word", &servicePdo4Rx, 0, {0x2211}, 16, 0x510, false, {0x11, 0x22}},
    {"node_above_127_reaches_into_function_code",
     &serviceSdoClient,
     0,
     {0x1000, 0},
     255,
     0x6FF,
     false,
     {0x40, 0x00, 0x10, 0x00, 0, 0, 0, 0}},
};

INSTANTIATE_TEST_SUITE_P(Catalogue, BuildTable, testing::ValuesIn(kBuildCases),
                         [](const auto& test_info) { return std::string(test_info.param.what); });

TEST(BuildRequest, ValueOutsideItsRangeBuildsNothingAndKeepsTheToggle) {
  // A failed build must leave this toggle value untouched.
  std::uint8_t toggle = 0x10;
  // Each of these values is out of range for its option: index 0x10000 is above ffff, toggle 2 is
  // neither 0 nor 1, and 0x100000000 does not fit 32 bits.
  const std::uint64_t index_too_big[4] = {0x10000, 0};
  EXPECT_FALSE(
      buildRequest(serviceSdoClient, serviceSdoClient.options[0], index_too_big, 16, toggle));
  const std::uint64_t toggle_2[4] = {2};
  EXPECT_FALSE(buildRequest(serviceSdoClient, serviceSdoClient.options[1], toggle_2, 16, toggle));
  const std::uint64_t over_32_bits[4] = {0x100000000ull, 0};
  EXPECT_FALSE(
      buildRequest(serviceSdoClient, serviceSdoClient.options[8], over_32_bits, 16, toggle));
  EXPECT_EQ(toggle, 0x10);
}

TEST(BuildRequest, DownloadSegmentsToggleAndInitiateResets) {
  std::uint8_t toggle = 0;
  // Builds a 1-byte download segment and returns its command byte, sharing the toggle across
  // calls.
  auto segment = [&](std::uint64_t last) {
    const std::uint64_t v[4] = {0x41, last};
    return buildRequest(serviceSdoClient, serviceSdoClient.options[6], v, 5, toggle)->data[0];
  };
  // Trace: 0x0C, then 0x1C with the toggle bit 0x10, then 0x0D with the toggle back to 0 and 1 for
  // the last segment, then 0x1C again. Each download segment flips the toggle.
  EXPECT_EQ(segment(0), 0x0C);
  EXPECT_EQ(segment(0), 0x1C);
  EXPECT_EQ(segment(1), 0x0D);
  EXPECT_EQ(segment(0), 0x1C);
  const std::uint64_t init[4] = {0x1008, 0, 3};
  buildRequest(serviceSdoClient, serviceSdoClient.options[5], init, 5, toggle);
  EXPECT_EQ(segment(0), 0x0C);
  EXPECT_EQ(segment(0), 0x1C);
  buildRequest(serviceVariousOd, serviceVariousOd.options[0], init, 5, toggle);  // upload
  EXPECT_EQ(segment(0), 0x0C);
  const std::uint64_t upload_segment[4] = {1};
  buildRequest(serviceSdoClient, serviceSdoClient.options[1], upload_segment, 5, toggle);
  // The toggle was 0x10 after the segment in the line above, and the upload segment did not clear
  // it.
  EXPECT_EQ(segment(0), 0x1C) << "an upload segment leaves the toggle alone";
}

TEST(Catalogue, EveryOptionFitsOneFrameAndSdoOptionsHaveACommandByte) {
  const Service* all[] = {&serviceNmt,    &serviceSync,      &serviceEmergency, &serviceNodeguard,
                          &serviceBootup, &serviceSdoServer, &serviceSdoClient, &serviceVariousOd,
                          &servicePdo1Tx, &servicePdo2Tx,    &servicePdo3Tx,    &servicePdo4Tx,
                          &servicePdo5Tx, &servicePdo6Tx,    &servicePdo7Tx,    &servicePdo1Rx,
                          &servicePdo2Rx, &servicePdo3Rx,    &servicePdo4Rx};
  for (const Service* s : all) {
    for (int o = 0; o < s->optionCount; ++o) {
      const ServiceOption& opt = s->options[o];
      // A negative dlc adds no bytes. The parameter sizes are added to it, and the total must fit
      // the eight data bytes of one frame.
      int bytes = opt.dlc < 0 ? 0 : opt.dlc;
      for (int p = 0; p < opt.paramCount; ++p)
        bytes += opt.params[p].size;
      EXPECT_LE(bytes, 8) << s->name << " " << opt.name;
      // Options of services at 0x600 need at least the command byte before their parameters.
      if (s->cobBase == 0x600) {
        EXPECT_GE(opt.dlc, 1) << opt.name;
      }
    }
  }
  // The blanks in the parameter names line up the prompts, as in "\tOD-index  (0..ffff): ".
  EXPECT_STREQ(serviceSdoClient.options[5].params[0].name, "OD-index  ");
  EXPECT_STREQ(serviceSdoClient.options[5].params[1].name, "OD-subindex ");
  EXPECT_STREQ(serviceSdoClient.options[4].params[2].name, "OD-data    ");
  EXPECT_STREQ(serviceSdoClient.options[3].params[2].name, "OD-data  ");
}

// executeService with typed input and a fake server behind sendFrame.
class ExecuteService : public testing::Test {
 protected:
  void SetUp() override {
    server = &fake_;
    busName = "KVCANserver+:0";
    multiSend = 1;
    showOutgoing = false;
    sdoToggle = 0;
    scanNodeId = 0;
  }
  void TearDown() override {
    server = nullptr;
    setLineInput(nullptr);
    multiSend = 1;
  }
  // Runs service `index` of set 0 with `typed` as the keyboard; returns
  // the result and leaves the printed text in output_.
  ServiceOutcome run(int index, const std::string& typed, std::uint8_t node = 16) {
    input_ = std::make_unique<StringLineInput>(typed);
    setLineInput(input_.get());
    testing::internal::CaptureStdout();
    const ServiceOutcome r = executeService(node, index, serviceSets[0]);
    output_ = testing::internal::GetCapturedStdout();
    return r;
  }
  FakeServer fake_;
  std::unique_ptr<StringLineInput> input_;
  std::string output_;
};

TEST_F(ExecuteService, SdoReadPromptsAndSendsOnce) {
  // The option and parameters are read as hex, so "1000" is index 0x1000. Only the final newline
  // stays pending.
  EXPECT_EQ(run(2, "0\n1000\n0\n"), ServiceOutcome::Sent);
  EXPECT_EQ(output_, std::string(kestrune_text::kSdoOptionsNode16) +
                         "read : SDO Upload Request...\n"
                         "\tOD-index  (0..ffff): \tOD-subindex (0..ff): \n");
  ASSERT_EQ(fake_.sent.size(), 1u);
  EXPECT_EQ(fake_.sent[0],
            (SentFrame{"KVCANserver+:0", 0x610, false, B{0x40, 0, 0x10, 0, 0, 0, 0, 0}}));
  // The newline after the last value is left for the next reader.
  EXPECT_EQ(input_->rest(), "\n") << "the rest of the last line stays pending";
}

TEST_F(ExecuteService, SingleOptionServiceNeedsNoPrompt) {
  // SYNC has one option, so no option is asked and no input is read.
  EXPECT_EQ(run(1, ""), ServiceOutcome::Sent);
  EXPECT_EQ(output_, "==> Selected Service: SYNC (0x80), NodeID=16 (0x10)\nsend SYNC...\n\n");
  ASSERT_EQ(fake_.sent.size(), 1u);
  EXPECT_EQ(fake_.sent[0], (SentFrame{"KVCANserver+:0", 0x080, false, B{}}));
}

TEST_F(ExecuteService, MultiSendRepeatsTheSameSegmentAndTogglesOnce) {
  multiSend = 3;
  // Option and parameters can be given on one line. Each call sends MultiSend copies of one frame,
  // and the toggle flips once per call, not per copy: three 0x0C frames, then three 0x1C frames.
  EXPECT_EQ(run(2, "6 41 0\n"), ServiceOutcome::Sent);
  EXPECT_EQ(run(2, "6 42 0\n"), ServiceOutcome::Sent);
  ASSERT_EQ(fake_.sent.size(), 6u);
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(fake_.sent[i].data[0], 0x0C);
  for (int i = 3; i < 6; ++i)
    EXPECT_EQ(fake_.sent[i].data[0], 0x1C);
}

TEST_F(ExecuteService, MultiSendZeroSendsNothingButSucceeds) {
  multiSend = 0;
  // With MultiSend 0 the frame is built but sent zero times, and the outcome is still Sent.
  EXPECT_EQ(run(1, ""), ServiceOutcome::Sent);
  EXPECT_TRUE(fake_.sent.empty());
}

TEST_F(ExecuteService, InvalidInputSendsNothingAndKeepsTheToggle) {
  sdoToggle = 0x10;
  const struct {
    const char* typed;
    const char* pending;  // what is left of the keyboard input afterwards
  } cases[] = {
      {"9\n", "\n"},               // option out of range: no second prompt
      {"q\nm", "m"},               // not a number: the line is discarded
      {"0\n10000\n0\n", "\n0\n"},  // index above ffff
      {"0\nzz 5\nm", "m"},         // parameter not a number
      {"-1\n", "\n"},
  };
  for (const auto& c : cases) {
    // Each bad entry stops before anything is sent. The pending text shows how much of the
    // keyboard input was consumed.
    EXPECT_EQ(run(2, c.typed), ServiceOutcome::InvalidInput) << c.typed;
    EXPECT_EQ(input_->rest(), c.pending) << c.typed;
  }
  EXPECT_TRUE(fake_.sent.empty());
  EXPECT_EQ(sdoToggle, 0x10);
}

TEST_F(ExecuteService, ServiceWithoutOptionIsInvalid) {
  // A set whose only service is serviceSdoServer, selected with index 0.
  const ServiceSet set = {"test", 1, {&serviceSdoServer}};
  input_ = std::make_unique<StringLineInput>("");
  setLineInput(input_.get());
  testing::internal::CaptureStdout();
  // Stdout is captured only to keep the prompts out of the test log.
  EXPECT_EQ(executeService(16, 0, set), ServiceOutcome::InvalidInput);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(fake_.sent.empty());
}

TEST_F(ExecuteService, HexInputTakesPrefixAndCase) {
  // A 0x prefix and mixed-case digits are accepted: AbCd is stored low byte first as CD AB.
  EXPECT_EQ(run(2, "3 0x6200 1 AbCd\n", 5), ServiceOutcome::Sent);
  ASSERT_EQ(fake_.sent.size(), 1u);
  EXPECT_EQ(fake_.sent[0].data, (B{0x2B, 0x00, 0x62, 0x01, 0xCD, 0xAB, 0, 0}));
}

TEST(ScanNextNode, AddressesNodes0To127ThenEnds) {
  FakeServer fake;
  server = &fake;
  busName = "KVCANserver+:0";
  multiSend = 5;  // the scan sends once whatever MultiSend says
  scanNodeId = 0;
  sdoToggle = 0x10;
  int calls = 0;
  // scanNextNode returns 1 while more nodes remain. The loop counts those calls, and the call that
  // ends the scan is added after it, giving 128 calls with one frame each.
  while (scanNextNode() == 1)
    ++calls;
  ++calls;
  EXPECT_EQ(calls, 128);
  ASSERT_EQ(fake.sent.size(), 128u);
  for (int n = 0; n < 128; ++n) {
    // Each node n gets the SDO read of index 1000 at id 0x600 + n, sent once even with MultiSend
    // 5.
    EXPECT_EQ(fake.sent[n], (SentFrame{"KVCANserver+:0", 0x600 + n, false,
                                       B{0x40, 0x00, 0x10, 0x00, 0, 0, 0, 0}}));
  }
  EXPECT_EQ(scanNodeId, 0) << "a new scan starts at node 0";
  // The scan's upload requests leave the toggle at 0x10.
  EXPECT_EQ(sdoToggle, 0x10);
  server = nullptr;
  multiSend = 1;
}

}  // namespace
