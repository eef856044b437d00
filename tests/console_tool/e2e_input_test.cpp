// End-to-end: keys and prompt lines at the terminal. The rest of a prompt's
// line never becomes key commands, escape sequences are keys without a
// command, and prompt lines can be edited.
#include "tests/console_tool/e2e_fixture.h"

namespace {

using namespace kestrune_e2e;

class KestruneInput : public KestruneE2E {
 protected:
  // The frames the tool sent until one with identifier `last`: the board's
  // own frames (its replies, PDOs, boot-up and guarding answers) left out.
  std::vector<std::uint32_t> toolIdsUntil(std::uint32_t last) {
    std::vector<std::uint32_t> ids;
    vcan::Frame f;
    while (spy_->read(f, 10000) == vcan::ReadResult::kFrame) {
      const std::uint32_t fc = f.id & 0x780;
      const bool board = !f.remote && (fc == 0x580 || fc == 0x700 || (fc >= 0x180 && fc <= 0x480));
      if (board)
        continue;
      ids.push_back(f.id);
      if (f.id == last)
        break;
    }
    return ids;
  }
};

TEST_F(KestruneInput, TheRestOfAPromptLineNeverBecomesKeys) {
  PtySession& s = startAndCheck();
  // What follows the number on each line would be a PDO1 remote request,
  // SYNC, node guarding and quit as keys. It waits for the next line read
  // instead, which the next prompt then takes without waiting.
  s.type("2");
  answer("Select (0..8): ", "0");
  answer("OD-index  (0..ffff): ", "1000");
  answer("OD-subindex (0..ff): ", "0 5");
  // The board's reply is shown whole before the next prompt starts.
  s.expect("COB=SDOserver (580), NodeID=16, ");
  s.expect("\n\n");
  s.type("M");
  s.expect("MultiSend (1..25): MultiSend set to 5 (every message is sent 5 times)\n");
  s.type("M");
  answer("MultiSend (1..25): ", "1 1");
  s.expect("MultiSend set to 1 (every message is sent 1 times)\n");
  s.type("M");
  s.expect("MultiSend (1..25): MultiSend set to 1 (every message is sent 1 times)\n");
  s.type("N");
  answer("Node number (0..255): ", "16 3");
  s.expect("NodeID set to 16\n");
  s.type("M");
  s.expect("MultiSend (1..25): MultiSend set to 3 (every message is sent 3 times)\n");
  s.type("M");
  answer("MultiSend (1..25): ", "1 q");
  s.expect("MultiSend set to 1 (every message is sent 1 times)\n");
  s.type("N");
  s.expect("Node number (0..255): NodeID unchanged\n");
  s.type("3");  // node guarding marks the end
  EXPECT_EQ(toolIdsUntil(0x710), (std::vector<std::uint32_t>{0x610, 0x710}));
  quitWithZero();
}

TEST_F(KestruneInput, EscapeSequencesAreKeysWithoutACommand) {
  PtySession& s = startAndCheck();
  // A lone Escape, Delete, PgUp, F5, Insert, the left arrow, F1 and Alt+q.
  s.type("\x1b\x1b[3~\x1b[5~\x1b[15~\x1b[2~\x1b[D\x1bOP\x1bq");
  s.type("3");
  s.expect("send NODEGUARD...\n\n");
  EXPECT_EQ(toolIdsUntil(0x710), (std::vector<std::uint32_t>{0x710}));
  // The board's answer is shown whole before the prompt starts.
  s.expect("COB=NODEGUARD (700), NodeID=16, ");
  s.expect("\n\n");
  // Inside a prompt line a sequence is dropped whole.
  s.type("N");
  answer("Node number (0..255): ", "2\x1b[D0\x1b[A");
  EXPECT_EQ(s.expect("NodeID set to 20\n"), "20\nNodeID set to 20\n");
  s.type("m");
  const std::string rest = s.expect("MultiSend=1)\n");
  EXPECT_EQ(s.output().find("Debug mode"), std::string::npos) << s.output();
  EXPECT_NE(rest.find("(NodeID=20, #Received messages: "), std::string::npos) << rest;
  quitWithZero();
}

TEST_F(KestruneInput, PromptLinesAreEditedWithBackspaceAndCtrlU) {
  PtySession& s = startAndCheck();
  const struct {
    const char* typed;
    const char* echo;  // what the terminal shows, up to the answer
    int node;
  } cases[] = {
      {"12\x7f"
       "3\r",
       "12\b \b3\nNodeID set to 13\n", 13},
      {"99\x15"
       "42\r",
       "99\b \b\b \b42\nNodeID set to 42\n", 42},
      {"\x7f"
       "7\x08"
       "8\r",
       "7\b \b8\nNodeID set to 8\n", 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    s.type("N");
    s.expect("Node number (0..255): ");
    s.type(c.typed);
    EXPECT_EQ(s.expect("NodeID set to " + std::to_string(c.node) + "\n"), c.echo);
  }
  quitWithZero();
}

}  // namespace
