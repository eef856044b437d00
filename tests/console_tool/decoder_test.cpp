// The received-frame decoder's console texts and log lines, from tables of
// frames and expected text (TZ=UTC).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_tool/frame_decoder.h"
#include "tests/console_tool/test_support.h"

namespace {

// Every frame built by frame() carries this instant, 14.12.2026 09:05:03.045 UTC, so with TZ=UTC
// its console header ends in kHeaderTime and its log line starts with "9:5:3.45 14.12.2026".
const FILETIME kAt090503045 = fileTimeUtc(2026, 12, 14, 9, 5, 3, 45);
// What formatTimeStamp gives for kAt090503045 in UTC, as the first TimeCase below also checks;
// header() appends it to every expected first line.
const std::string kHeaderTime = " at 09:05:03:045\n";

// Builds a received frame at the fixed instant. A len left at -1 takes the number of bytes given,
// while an explicit len may differ from it, so len 12 with 8 bytes gives a frame whose length
// field exceeds 8.
ReceivedMessage frame(int id, std::vector<std::uint8_t> bytes, bool rtr = false, int len = -1) {
  // Value-initialized, so data bytes past those given stay zero, as does every field not set
  // below.
  ReceivedMessage m{};
  m.timestamp = kAt090503045;
  m.cobID = id;
  m.rtr = rtr ? 1 : 0;
  // Cast to one byte, so a len of 12 stays 12 while values above 255 would wrap.
  m.len = static_cast<std::uint8_t>(len >= 0 ? len : static_cast<int>(bytes.size()));
  // Bytes beyond the eighth are never copied, whatever the vector's size.
  for (std::size_t i = 0; i < bytes.size() && i < 8; ++i)
    m.data[i] = bytes[i];
  return m;
}

// One row of the decode table: what names the instantiated test, so it must be a valid and unique
// test name; expected is the whole text formatMessage must return.
struct DecodeCase {
  const char* what;
  ReceivedMessage message;
  std::string expected;
};

// Expected first line of a decoded frame, numbered 7 to match the number the test passes to
// formatMessage. fc is the function-code column as printed, right-aligned in three characters.
// Example: header("SYNC", " 80", 0) gives "=> Recvd msg# 7: COB=SYNC ( 80), NodeID=0,  at
// 09:05:03:045\n", with two spaces before "at" because kHeaderTime starts with one.
std::string header(const char* name, const char* fc, int node, bool rtr = false) {
  return std::string("=> Recvd msg# 7: ") + (rtr ? "RTR " : "") + "COB=" + name + " (" + fc +
         "), NodeID=" + std::to_string(node) + ", " + kHeaderTime;
}

// Lets googletest name a failing case by its what field instead of dumping the struct's raw bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) {
  *os << c.what;
}

class DecodeTable : public testing::TestWithParam<DecodeCase> {};

// Compares the full text, including line breaks and trailing spaces, so any change in the
// decoder's spacing fails the matching row.
TEST_P(DecodeTable, FormatMessage_GivesExactText) {
  EXPECT_EQ(formatMessage(GetParam().message, 7), GetParam().expected);
}

// Identifiers split into function code id & 0x780 and node id & 0x7F: 0x290 gives 0x280 (PDO2-Tx)
// and node 16, and 0x085 gives 0x80 and node 5. In expedited SDO rows the byte count is 4 minus
// bits 3..2 of the command byte (0x4B gives 2, 0x4F gives 1, 0x47 gives 3), and the value in
// parentheses reads those bytes little-endian, so 01 02 03 shows as 030201. In abort rows bytes
// 4-5 form add, byte 6 is code and byte 7 is class. In segment rows bit 4 is the toggle and bit 0
// the last flag.
const DecodeCase kDecodeCases[] = {
    {"sync_on_080_is_named_SYNC", frame(0x080, {}), header("SYNC", " 80", 0) + "   DLC=0\n\n"},
    {"emergency_from_node_5", frame(0x085, {0x10, 0x81, 0x11, 0, 0, 0, 0, 0}),
     header("EMERGENCY", " 80", 5) + "   DLC=8, data(hex): 10 81 11 00 00 00 00 00 \n\n"},
    {"bootup_from_node_3", frame(0x703, {0x00}),
     header("BOOTUP", "700", 3) + "   DLC=1, data(hex): 00 \n\n"},
    {"guarding_reply_state_05", frame(0x703, {0x05}),
     header("NODEGUARD", "700", 3) + "   DLC=1, data(hex): 05 \n\n"},
    {"remote_request_on_703_is_rtr_bootup", frame(0x703, {}, true),
     header("BOOTUP", "700", 3, true) + "   DLC=0\n\n"},
    {"unknown_function_code_100", frame(0x103, {0xAA}),
     header("????", "100", 3) + "   DLC=1, data(hex): aa \n\n"},
    {"nmt_start_all", frame(0x000, {0x01, 0x00}),
     header("NMT", "  0", 0) + "   DLC=2, data(hex): 01 00 \n\n"},
    {"pdo_names_by_function_code", frame(0x290, {0x12, 0x34}),
     header("PDO2-Tx", "280", 16) + "   DLC=2, data(hex): 12 34 \n\n"},
    {"expedited_upload_response", frame(0x590, {0x43, 0x00, 0x10, 0x00, 0x92, 0x01, 0x00, 0x00}),
     header("SDOserver", "580", 16) +
         "   DLC=8, data(hex): 43 00 10 00 92 01 00 00 \n"
         "     SDO cmd-specifier: Init Upload (Expedited)\n"
         "     OD-index=1000 OD-subindex=0     #databytes 4: 92 01 00 00 (00000192)\n"
         "\n"},
    {"device_name_is_shown_as_text", frame(0x590, {0x43, 0x08, 0x10, 0x00, 0x41, 0x42, 0x43, 0x44}),
     header("SDOserver", "580", 16) +
         "   DLC=8, data(hex): 43 08 10 00 41 42 43 44 \n"
         "     SDO cmd-specifier: Init Upload (Expedited)\n"
         "     OD-index=1008 OD-subindex=0     #databytes 4: 41 42 43 44 (\"ABCD\")\n"
         "\n"},
    {"text_object_control_bytes_do_not_reach_the_terminal",
     frame(0x590, {0x4B, 0x0A, 0x10, 0x00, 0x1B, 0x5B, 0x00, 0x00}),
     header("SDOserver", "580", 16) +
         "   DLC=8, data(hex): 4b 0a 10 00 1b 5b 00 00 \n"
         "     SDO cmd-specifier: Init Upload (Expedited)\n"
         "     OD-index=100a OD-subindex=0     #databytes 2: 1b 5b (\".[\")\n"
         "\n"},
    {"one_byte_expedited_value", frame(0x590, {0x4F, 0x01, 0x10, 0x00, 0x05, 0x00, 0x00, 0x00}),
     header("SDOserver", "580", 16) + "   DLC=8, data(hex): 4f 01 10 00 05 00 00 00 \n"
                                      "     SDO cmd-specifier: Init Upload (Expedited)\n"
                                      "     OD-index=1001 OD-subindex=0     #databytes 1: 05 (05)\n"
                                      "\n"},
    {"three_byte_expedited_value", frame(0x590, {0x47, 0x00, 0x20, 0x01, 0x01, 0x02, 0x03, 0x00}),
     header("SDOserver", "580", 16) +
         "   DLC=8, data(hex): 47 00 20 01 01 02 03 00 \n"
         "     SDO cmd-specifier: Init Upload (Expedited)\n"
         "     OD-index=2000 OD-subindex=1     #databytes 3: 01 02 03 (030201)\n"
         "\n"},
    {"segmented_upload_response_with_counter",
     frame(0x590, {0x41, 0x08, 0x10, 0x00, 0x1A, 0x00, 0x00, 0x00}),
     header("SDOserver", "580", 16) +
         "   DLC=8, data(hex): 41 08 10 00 1a 00 00 00 \n"
         "     SDO cmd-specifier: Init Upload (Segmented)\n"
         "     OD-index=1008 OD-subindex=0     #databytes 4: byte-counter = 1a 00 00 00 26 "
         "(0000001a)\n"
         "\n"},
    {"upload_response_without_size_shows_no_data",
     frame(0x590, {0x40, 0x00, 0x10, 0x00, 0, 0, 0, 0}),
     header("SDOserver", "580", 16) + "   DLC=8, data(hex): 40 00 10 00 00 00 00 00 \n"
                                      "     SDO cmd-specifier: Init Upload (Segmented)\n"
                                      "     OD-index=1000 OD-subindex=0 \n"
                                      "\n"},
    {"abort_shows_class_code_and_additional_code",
     frame(0x590, {0x80, 0x00, 0x10, 0x00, 0x00, 0x00, 0x02, 0x06}),
     header("SDOserver", "580", 16) + "   DLC=8, data(hex): 80 00 10 00 00 00 02 06 \n"
                                      "     SDO cmd-specifier: Abort Transfer\n"
                                      "     OD-index=1000 OD-subindex=0 \n"
                                      "    ###err: class=6, code=2, add=0\n"
                                      "\n"},
    {"abort_additional_code_is_two_bytes",
     frame(0x610, {0x80, 0x00, 0x20, 0x03, 0x11, 0x22, 0x09, 0x06}),
     header("SDOclient", "600", 16) + "   DLC=8, data(hex): 80 00 20 03 11 22 09 06 \n"
                                      "     SDO cmd-specifier: Abort Transfer\n"
                                      "     OD-index=2000 OD-subindex=3 \n"
                                      "    ###err: class=6, code=9, add=2211\n"
                                      "\n"},
    {"download_segment_acknowledge_has_empty_line", frame(0x590, {0x30, 0, 0, 0, 0, 0, 0, 0}),
     header("SDOserver", "580", 16) + "   DLC=8, data(hex): 30 00 00 00 00 00 00 00 \n"
                                      "     SDO cmd-specifier: Segment Download  Toggle: 1\n"
                                      "\n"
                                      "\n"},
    {"initiate_download_response_has_index", frame(0x590, {0x60, 0x00, 0x62, 0x01, 0, 0, 0, 0}),
     header("SDOserver", "580", 16) + "   DLC=8, data(hex): 60 00 62 01 00 00 00 00 \n"
                                      "     SDO cmd-specifier: Init Download\n"
                                      "     OD-index=6200 OD-subindex=1 \n"
                                      "\n"},
    {"upload_segment_response_last", frame(0x590, {0x1B, 0x41, 0x42, 0, 0, 0, 0, 0}),
     header("SDOserver", "580", 16) +
         "   DLC=8, data(hex): 1b 41 42 00 00 00 00 00 \n"
         "     SDO cmd-specifier: Segment Upload (last segment)  Toggle: 1\n"
         "    #databytes 2: 41 42 \n"
         "\n"},
    {"client_expedited_download_two_bytes",
     frame(0x605, {0x2B, 0x00, 0x62, 0x01, 0x34, 0x12, 0x00, 0x00}),
     header("SDOclient", "600", 5) +
         "   DLC=8, data(hex): 2b 00 62 01 34 12 00 00 \n"
         "     SDO cmd-specifier: Init Download\n"
         "     OD-index=6200 OD-subindex=1     #databytes 2: 34 12 (1234)\n"
         "\n"},
    {"client_segmented_download_counter_signed",
     frame(0x605, {0x21, 0x00, 0x62, 0x01, 0xFF, 0xFF, 0xFF, 0xFF}),
     header("SDOclient", "600", 5) +
         "   DLC=8, data(hex): 21 00 62 01 ff ff ff ff \n"
         "     SDO cmd-specifier: Init Download\n"
         "     OD-index=6200 OD-subindex=1     #databytes 4: byte-counter = ff ff ff ff -1 "
         "(ffffffff)\n"
         "\n"},
    {"client_download_segment_last", frame(0x605, {0x0D, 0x41, 0x01, 0, 0, 0, 0, 0}),
     header("SDOclient", "600", 5) +
         "   DLC=8, data(hex): 0d 41 01 00 00 00 00 00 \n"
         "     SDO cmd-specifier: Segment Download (last segment)  Toggle: 0\n"
         "    #databytes 1: 41 \n"
         "\n"},
    {"client_upload_request", frame(0x610, {0x40, 0x00, 0x10, 0x00, 0, 0, 0, 0}),
     header("SDOclient", "600", 16) + "   DLC=8, data(hex): 40 00 10 00 00 00 00 00 \n"
                                      "     SDO cmd-specifier: Init Upload\n"
                                      "     OD-index=1000 OD-subindex=0 \n"
                                      "\n"},
    {"client_upload_segment_has_no_index", frame(0x610, {0x70, 0, 0, 0, 0, 0, 0, 0}),
     header("SDOclient", "600", 16) + "   DLC=8, data(hex): 70 00 00 00 00 00 00 00 \n"
                                      "     SDO cmd-specifier: Segment Upload\n"
                                      "\n"
                                      "\n"},
    {"reserved_specifier", frame(0x590, {0xA0, 0, 0, 0, 0, 0, 0, 0}),
     header("SDOserver", "580", 16) + "   DLC=8, data(hex): a0 00 00 00 00 00 00 00 \n"
                                      "     SDO cmd-specifier: ????\n"
                                      "\n"
                                      "\n"},
    {"client_download_of_a_text_object_stays_hexadecimal",
     frame(0x610, {0x23, 0x08, 0x10, 0x00, 0x41, 0x42, 0x43, 0x44}),
     header("SDOclient", "600", 16) +
         "   DLC=8, data(hex): 23 08 10 00 41 42 43 44 \n"
         "     SDO cmd-specifier: Init Download\n"
         "     OD-index=1008 OD-subindex=0     #databytes 4: 41 42 43 44 (44434241)\n"
         "\n"},
    {"remote_frame_on_sdo_identifier_has_no_sdo_lines", frame(0x590, {}, true),
     header("SDOserver", "580", 16, true) + "   DLC=0\n\n"},
    {"remote_frame_with_length_shows_its_bytes", frame(0x190, {0, 0}, true),
     header("PDO1-Tx", "180", 16, true) + "   DLC=2, data(hex): 00 00 \n\n"},
    {"length_above_8_never_reads_past_8_bytes", frame(0x190, {1, 2, 3, 4, 5, 6, 7, 8}, false, 12),
     header("PDO1-Tx", "180", 16) + "   DLC=12, data(hex): 01 02 03 04 05 06 07 08 \n\n"},
};

// The name generator returns what, so each row runs under its own name; googletest rejects the
// instantiation if two rows share a name or a name holds characters other than letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Frames, DecodeTable, testing::ValuesIn(kDecodeCases),
                         [](const auto& test_info) { return std::string(test_info.param.what); });

// A time, and the exact text formatTimeStamp must return for it in UTC.
struct TimeCase {
  FILETIME time;
  const char* expected;
};

// Each field is zero-padded to two digits and the milliseconds to three, with a colon before them:
// 7 ms shows as 007, and both midnight and 23:59:59.999 keep their full widths.
TEST(FormatTimeStamp, PadsFieldsAndUsesColonBeforeMilliseconds) {
  const TimeCase cases[] = {
      {fileTimeUtc(2026, 12, 14, 9, 5, 3, 45), " at 09:05:03:045\n"},
      {fileTimeUtc(2026, 1, 1, 0, 0, 0, 0), " at 00:00:00:000\n"},
      {fileTimeUtc(2026, 1, 1, 23, 59, 59, 999), " at 23:59:59:999\n"},
      {fileTimeUtc(2026, 1, 1, 10, 10, 10, 7), " at 10:10:10:007\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(formatTimeStamp(c.time), c.expected);
}

TEST(LocalTime, TimeStampAndLogLineShowTheZonesTime) {
  // 23:30:15.5 UTC is already the next day one hour east.
  setenv("TZ", "CET-1", 1);
  // CET-1 is a POSIX zone one hour east of UTC with no daylight-saving rule; tzset makes
  // local-time conversion pick up the new TZ before the formatting calls.
  tzset();
  ReceivedMessage m = frame(0x181, {0x2A});
  // 23:30:15.005 UTC, because the last argument is milliseconds; the stamp therefore shows :005
  // and the log line shows .5.
  m.timestamp = fileTimeUtc(2026, 12, 14, 23, 30, 15, 5);
  const std::string stamp = formatTimeStamp(m.timestamp);
  // Both texts are built while CET is in force. The stamp reads 00:30:15:005, and the log line
  // reads 0:30:15.5 on 15.12.2026, where identifier 0x181 gives node 1, length 1 and byte 2a.
  const std::string line = formatLogLine(m);
  // UTC is restored before the checks, so the rest of this file's expectations, all written for
  // UTC, hold whatever these two results turn out to be.
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(stamp, " at 00:30:15:005\n");
  EXPECT_EQ(line, "0:30:15.5 15.12.2026 181 1 1 2a\n");
}

// Log lines write every number without leading zeros. Identifier, node, length and data are in
// hex, so 0x590 gives node "10" and length 12 gives "c", yet only 8 bytes follow. The time fields
// drop their padding, so 45 ms becomes ".45".
TEST(FormatLogLine, WritesFieldsWithoutLeadingZeros) {
  const struct {
    ReceivedMessage message;
    const char* expected;
  } cases[] = {
      {frame(0x590, {0x43, 0x00, 0x10, 0x00, 0x92, 0x01, 0x00, 0x00}),
       "9:5:3.45 14.12.2026 590 10 8 43 0 10 0 92 1 0 0\n"},
      {frame(0x080, {}), "9:5:3.45 14.12.2026 80 0 0\n"},
      // The remote flag is not written.
      {frame(0x703, {}, true), "9:5:3.45 14.12.2026 703 3 0\n"},
      {frame(0x190, {1, 2, 3, 4, 5, 6, 7, 8}, false, 12),
       "9:5:3.45 14.12.2026 190 10 c 1 2 3 4 5 6 7 8\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(formatLogLine(c.message), c.expected);
}

// The arguments are a function code, a node and a byte that decides between names. At 0x080, node
// 0 is SYNC and any other node is EMERGENCY. At 0x700, a byte of 0x00 gives BOOTUP and 0x7F gives
// NODEGUARD, matching the decode rows where 703h with 00 is BOOTUP and with 05 is NODEGUARD.
TEST(CobName, TieBreaksTakeTheFollowingRow) {
  EXPECT_STREQ(cobName(0x080, 0, 0xFF), "SYNC");
  EXPECT_STREQ(cobName(0x080, 1, 0x00), "EMERGENCY");
  EXPECT_STREQ(cobName(0x700, 9, 0x00), "BOOTUP");
  EXPECT_STREQ(cobName(0x700, 9, 0x7F), "NODEGUARD");
  for (int fc : {0x100, 0x680, 0x780})
    EXPECT_STREQ(cobName(fc, 1, 0), "????") << fc;
}

}  // namespace
