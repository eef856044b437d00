// End-to-end: keys and prompt lines at the terminal. The rest of a prompt's
// line never becomes key commands, escape sequences are keys without a
// command, and prompt lines can be edited.
#include <chrono>
#include <thread>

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

TEST_F(KestruneInput, ThePromptsOfACommandTakeOneLineAndItsRestIsDropped) {
  PtySession& s = startAndCheck();
  struct Prompt {
    std::string prompt;
    std::string line;
  };
  const struct {
    const char* key;
    std::vector<Prompt> answers;
    std::vector<std::string> shown;  // in this order, after the last answer
    std::vector<std::uint32_t> sent;
  } cases[] = {
      {"M",
       {{"MultiSend (1..25): ", "2 5"}},
       {"MultiSend set to 2 (every message is sent 2 times)\n"},
       {}},
      // A refused number's line does not answer the repeated prompt.
      {"M",
       {{"MultiSend (1..25): ", "30 5"}, {"MultiSend (1..25): ", "1"}},
       {"MultiSend set to 1 (every message is sent 1 times)\n"},
       {}},
      {"N", {{"Node number (0..255): ", "16 5"}}, {"NodeID set to 16\n"}, {}},
      {"R", {{"Bitrate (10..1000): ", "125 5"}}, {"Bitrate = 125000 Bit/s\n...done\n"}, {}},
      {"0", {{"Select (0..4): ", "2 5"}}, {"NMT Enter_Preoperational_State...\n\n"}, {0x000}},
      {"0", {{"Select (0..4): ", "7 5"}}, {"###Invalid input\n"}, {}},
      {"2",
       {{"Select (0..8): ", "0"},
        {"OD-index  (0..ffff): ", "1000"},
        {"OD-subindex (0..ff): ", "0 5"}},
       {"COB=SDOserver (580), NodeID=16, ", ")\n\n"},
       {0x610}},
      // The numbers of one line answer the prompts of one command in turn.
      {"2",
       {{"Select (0..8): ", "0 1000 0 5"}},
       {"COB=SDOserver (580), NodeID=16, ", ")\n\n"},
       {0x610}},
      {"2",
       {{"Select (0..8): ", "0"}, {"OD-index  (0..ffff): ", "10000 5"}},
       {"###Invalid input\n"},
       {}},
  };
  std::vector<std::uint32_t> sent;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.answers.back().line);
    s.type(c.key);
    for (const Prompt& p : c.answers)
      answer(p.prompt, p.line);
    for (const std::string& text : c.shown)
      s.expect(text);
    sent.insert(sent.end(), c.sent.begin(), c.sent.end());
    // Had the 5 stayed, it would answer this prompt at once, and the keys
    // typed for it would be a SYNC and a PDO2 request.
    s.type("N");
    answer("Node number (0..255): ", "16");
    s.expect("NodeID set to 16\n");
  }
  // Typed ahead: the second M's line comes after the first one's Enter.
  s.type("M 2 5\rM 1\r");
  s.expect("MultiSend set to 2 (every message is sent 2 times)\n");
  s.expect("MultiSend set to 1 (every message is sent 1 times)\n");
  s.type("3");  // node guarding marks the end
  sent.push_back(0x710);
  EXPECT_EQ(toolIdsUntil(0x710), sent);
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

// A slow remote terminal can split a sequence. The pause between the pieces
// is the input under test, not a wait for the tool: whether the tool sees the
// rest within its wait for it or only later, no piece may act as keys.
TEST_F(KestruneInput, EscapeSequencesSplitInTransitSendNothing) {
  PtySession& s = startAndCheck();
  const struct {
    const char* first;
    const char* rest;
  } splits[] = {
      {"\x1b", "[1;5A"},                    // Ctrl+Up
      {"\x1b[1;", "5A"}, {"\x1b[", "15~"},  // F5
      {"\x1b", "OP"},                       // F1
      {"\x1bO", "P"},
  };
  for (const auto pause : {std::chrono::milliseconds(100), std::chrono::milliseconds(1000)}) {
    for (const auto& split : splits) {
      s.type(split.first);
      std::this_thread::sleep_for(pause);
      s.type(split.rest);
    }
  }
  // Inside a prompt line, the late rest of a left arrow is dropped as well.
  s.type("N");
  s.expect("Node number (0..255): ");
  s.type("2\x1b");
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  s.type("[D0\r");
  EXPECT_EQ(s.expect("NodeID set to 20\n"), "20\nNodeID set to 20\n");
  s.type("3");  // node guarding marks the end
  EXPECT_EQ(toolIdsUntil(0x714), (std::vector<std::uint32_t>{0x714}));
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
