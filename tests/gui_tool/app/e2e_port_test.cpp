// End-to-end: the interface selection and the port window's own commands,
// with the real trellan against the real servers and simulated boards.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "tests/gui_tool/app/e2e_fixture.h"

namespace trellan_test {
namespace {

const std::string kList = "1008";

// Addresses a request to port 0's window: the quoted caption, a space, then the rest, so
// port0("8") aims control 8 in that window.
std::string port0(const std::string& request_tail) {
  return std::string(quoted(kPort0)) + " " + request_tail;
}

// The list's lines without their time prefix ("hh:mm:ss.mmm ").
std::vector<std::string> untimed(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    // The prefix counts as present only when the line is longer than 13 characters with ':' at 2
    // and 5 and '.' at 8. For "12:00:01.250 080 0 0 " the 13 leading characters go, leaving "080 0
    // 0 ". Status lines without a prefix are kept whole.
    const bool timed = line.size() > 13 && line[2] == ':' && line[5] == ':' && line[8] == '.';
    out.push_back(timed ? line.substr(13) : line);
  }
  return out;
}

// One registration case: whether Pimbry is registered beside Ostrel, the card types expected in
// the list in order, and the port names expected for the first of them.
struct CardCase {
  bool pimbry;
  std::vector<std::string> cards;
  std::vector<std::string> ports;
};

class CardList : public TrellanE2E, public testing::WithParamInterface<CardCase> {};

// The first registered type is selected on start, so the port list (1005) shows that type's ports:
// Pimbry's "0" to "9" when it is there, NICAN+'s "can0" to "can9" otherwise.
TEST_P(CardList, HoldsTheRegisteredTypesInOrderAndTheirPorts) {
  registerServers(GetParam().pimbry, true);
  TrellanSession& t = startTrellan();
  const Control cards = t.control(kSelection, 1004);
  EXPECT_EQ(cards.items, GetParam().cards);
  EXPECT_EQ(cards.text, GetParam().cards.front());
  const Control ports = t.control(kSelection, 1005);
  EXPECT_EQ(ports.items, GetParam().ports);
  EXPECT_TRUE(ports.enabled);
  EXPECT_TRUE(t.control(kSelection, 1006).enabled);
}

INSTANTIATE_TEST_SUITE_P(
    Registered, CardList,
    testing::Values(
        CardCase{true, {"Pimbry+", "NICAN+"}, {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}},
        CardCase{false,
                 {"NICAN+"},
                 {"can0", "can1", "can2", "can3", "can4", "can5", "can6", "can7", "can8", "can9"}}),
    [](const testing::TestParamInfo<CardCase>& p) {
      // Instance names come from the pimbry flag alone, so no two cases may share its value or the
      // names would clash.
      return std::string(p.param.pimbry ? "PimbryAndNican" : "NicanOnly");
    });

// With nothing registered the card list (1004) is empty, and controls 1005, 1006 and 1007 are all
// disabled.
TEST_F(TrellanE2E, NoServerRegistered_OnlyCloseIsLeft) {
  TrellanSession& t = startTrellan();
  EXPECT_TRUE(t.control(kSelection, 1004).items.empty());
  EXPECT_FALSE(t.control(kSelection, 1005).enabled);
  EXPECT_FALSE(t.control(kSelection, 1006).enabled);
  EXPECT_FALSE(t.control(kSelection, 1007).enabled);
}

// A FIFO in the registry's place is no registry: refused without waiting on
// it, so the selection comes up with nothing to choose.
TEST_F(TrellanE2E, RegistryIsAFifo_TheSelectionShowsNoServer) {
  // The registry's directory may not exist yet inside the private environment, and mkfifo needs
  // it. mkfifo returns nonzero if a file is already there, which fails the test before trellan
  // starts.
  std::filesystem::create_directories(std::filesystem::path(registry_).parent_path());
  ASSERT_EQ(mkfifo(registry_.c_str(), 0600), 0);
  TrellanSession& t = startTrellan();
  EXPECT_TRUE(t.control(kSelection, 1004).items.empty());
  EXPECT_FALSE(t.control(kSelection, 1006).enabled);
}

TEST_F(TrellanE2E, OpenPort0_ShowsTheNewPortWindow) {
  registerServers(true, true);
  TrellanSession& t = startTrellan();
  openSelectedPort(kPort0);
  const Control format = t.control(kPort0, 1010);
  EXPECT_EQ(format.text, "CAN Layer 2");
  EXPECT_EQ(format.items, (std::vector<std::string>{"CAN Layer 2", "CANopen", "DAXO"}));
  struct Mark {
    int command;
    bool checked, grayed;
  };
  // Each row is a command id with its expected check and grey marks on open. In the bitrate group
  // 40049 to 40052, only 40050 is checked, matching the 125000 Bit/s in the status lines below.
  for (const Mark& m :
       {Mark{40049, false, false}, Mark{40050, true, false}, Mark{40051, false, false},
        Mark{40052, false, false}, Mark{40020, true, false}, Mark{40021, true, false},
        Mark{40031, false, false}, Mark{40035, false, true}, Mark{40040, false, true},
        Mark{40036, false, false}}) {
    const MenuState item = t.menu(kPort0, m.command);
    EXPECT_EQ(item.checked, m.checked) << m.command;
    EXPECT_EQ(item.grayed, m.grayed) << m.command;
  }
  const Control nodes = t.control(kPort0, 1012);
  EXPECT_TRUE(nodes.items.empty());
  EXPECT_EQ(nodes.text, "");
  // The node count (1356) starts at "0" before any scan.
  EXPECT_EQ(t.control(kPort0, 1356).text, "0");
  EXPECT_EQ(t.control(kPort0, 1008).items,
            (std::vector<std::string>{
                "Initializing CAN-interface KVCANserver+:0 - bitrate = 125000 Bit/s",
                "CAN-interface KVCANserver+:0 - bitrate = 125000 Bit/s initialised"}));
  // The port has left the port list.
  const auto ports = t.control(kSelection, 1005).items;
  // Opening port 0 removes "0" from the selection's port list, so nine of Pimbry's ten ports
  // remain.
  EXPECT_EQ(std::count(ports.begin(), ports.end(), "0"), 0);
  EXPECT_EQ(ports.size(), 9u);
}

TEST_F(TrellanE2E, ClosePort_NoKeepsItYesReturnsItToThePortList) {
  registerServers(true, false);
  TrellanSession& t = startTrellan();
  openSelectedPort(kPort0);
  // Control 8 of the port window asks before closing. Answering "no" must leave the window in the
  // caption list.
  t.ok("click " + port0("8"));
  auto box = t.nextBox();
  ASSERT_TRUE(box);
  EXPECT_EQ(*box, std::make_pair(std::string("Confirmation"),
                                 std::string("Are you sure you wish to close port 0?")));
  t.answer("no");
  auto captions = t.windowCaptions();
  EXPECT_NE(std::find(captions.begin(), captions.end(), kPort0), captions.end());
  // "Close..." in the menu asks the same; a second request while the first
  // question is open is ignored, so the port is closed once.
  t.ok("command " + port0("40029"));
  ASSERT_TRUE(t.nextBox());
  // This second request, and the close on the next line, arrive while the first question is still
  // open. The single "yes" afterwards must close the port exactly once.
  t.ok("command " + port0("40029"));
  t.ok("close " + quoted(kPort0));
  t.idle();
  t.answer("yes");
  captions = t.windowCaptions();
  EXPECT_EQ(std::find(captions.begin(), captions.end(), kPort0), captions.end());
  // A closed port returns to the port list, where "0" sorts first again.
  EXPECT_EQ(t.control(kSelection, 1005).items.front(), "0");
  // "boxes" lists boxes that have already been answered as well. Only those still marked open="1"
  // are counted, and there must be none, so no later question was queued.
  int open_boxes = 0;
  for (const std::string& line : t.ok("boxes")) {
    open_boxes += attribute(line, "open") == "1";
  }
  EXPECT_EQ(open_boxes, 0);
}

TEST_F(TrellanE2E, Scan_FillsTheNodeListWithTheBoards) {
  registerServers(true, false);
  TrellanSession& t = startTrellan();
  openSelectedPort(kPort0);
  // Drops frames already on the bus, for example from opening the port, so the scan's frames are
  // the only ones collected.
  drainSpy();
  t.ok("command " + port0("40003"));
  std::vector<std::uint32_t> requests;
  // Collection stops at 0x67F, the last request. The mask keeps ids 0x600 to 0x67F: 0x605 & 0x780
  // gives 0x600 and is kept, while 0x705 & 0x780 gives 0x700 and is skipped.
  for (const vcan::Frame& f : framesUntil(0x67F)) {
    if ((f.id & 0x780) == 0x600) {
      requests.push_back(f.id);
      EXPECT_EQ(std::vector<int>(f.data, f.data + 8),
                (std::vector<int>{0x40, 0, 0x10, 0, 0, 0, 0, 0}));
    }
  }
  // One request per id from 0x600 to 0x67F gives 128, all carrying the same eight bytes.
  ASSERT_EQ(requests.size(), 128u);
  EXPECT_EQ(requests.front(), 0x600u);
  EXPECT_EQ(requests.back(), 0x67Fu);
  // The boards' replies reach trellan on its receive thread, so the test polls until the count
  // shows both boards, nodes 5 and 16.
  ASSERT_TRUE(eventually([&] { return t.control(kPort0, 1356).text == "2"; }));
  const Control nodes = t.control(kPort0, 1012);
  // Nodes are listed in hex and ascending, 5 before 16 (0x10), and the lowest is selected.
  EXPECT_EQ(nodes.items, (std::vector<std::string>{"0x05", "0x10"}));
  EXPECT_EQ(nodes.text, "0x05");
  EXPECT_EQ(t.control(kPort0, 1356).text, "2");
}

// One node command: its command id, the node text typed into 1012, and the frame expected on the
// bus. That frame is given by its id, its remote flag, and data exactly dlc bytes long.
struct CommandCase {
  int command;
  std::string node;  // typed into the node list
  std::uint32_t id;
  bool remote;
  std::vector<int> data;
};

class NodeCommands : public TrellanE2E, public testing::WithParamInterface<CommandCase> {};

TEST_P(NodeCommands, SendTheirFrame) {
  const CommandCase& c = GetParam();
  registerServers(true, false);
  TrellanSession& t = startTrellan();
  openSelectedPort(kPort0);
  t.ok("settext " + port0("1012 " + quoted(c.node)));
  // Draining after typing the node and before the command leaves only the command's own frames for
  // nextFrameWithId to search.
  drainSpy();
  t.ok("command " + port0(std::to_string(c.command)));
  const auto frame = nextFrameWithId(c.id);
  ASSERT_TRUE(frame) << std::hex << c.id;
  EXPECT_EQ(frame->remote, c.remote);
  EXPECT_EQ(std::vector<int>(frame->data, frame->data + frame->dlc), c.data);
}

// Node text is read as hex ("0x0a") or decimal ("16"), so the second data byte is 0x0A or 0x10.
// Remote frames carry the node in their id: 0x285 is 0x280 + 5 and 0x390 is 0x380 + 0x10.
INSTANTIATE_TEST_SUITE_P(Frames, NodeCommands,
                         testing::Values(CommandCase{40010, "0x0a", 0x000, false, {0x01, 0x0A}},
                                         CommandCase{40011, "16", 0x000, false, {0x02, 0x10}},
                                         CommandCase{40013, "5", 0x000, false, {0x80, 0x05}},
                                         CommandCase{40016, "5", 0x000, false, {0x82, 0x05}},
                                         CommandCase{40007, "200", 0x000, false, {0x81, 0x00}},
                                         CommandCase{40005, "", 0x000, false, {0x01, 0x00}},
                                         CommandCase{40017, "0", 0x700, true, {}},
                                         CommandCase{40037, "5", 0x285, true, {}},
                                         CommandCase{40039, "0x10", 0x390, true, {}}),
                         [](const testing::TestParamInfo<CommandCase>& p) {
                           // An empty node text is shown as "None" in the instance name, e.g.
                           // "Command40005_NodeNone".
                           std::string node = p.param.node.empty() ? "None" : p.param.node;
                           return "Command" + std::to_string(p.param.command) + "_Node" + node;
                         });

TEST_F(TrellanE2E, NodeCommands_RefuseNodesOutsideTheirRange) {
  registerServers(true, false);
  TrellanSession& t = startTrellan();
  openSelectedPort(kPort0);
  for (int command : {40010, 40017}) {
    // Node 128 is refused by both commands with the same error box, and each box must be answered
    // before the next command.
    t.ok("settext " + port0("1012 \"128\""));
    t.ok("command " + port0(std::to_string(command)));
    const auto box = t.nextBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(*box, std::make_pair(std::string("Error"),
                                   std::string("Node ID given is invalid\nPlease select from the "
                                               "main dialog")));
    t.answer("ok");
  }
  // "Send RTR" with node 0 sends nothing and shows nothing.
  t.ok("settext " + port0("1012 \"0\""));
  t.ok("command " + port0("40037"));
  // framesUntil(0x080) stops at this SYNC. None of the frames collected up to it is remote or has
  // id 0, so the RTR with node 0 put nothing on the bus.
  t.ok("command " + port0("40004"));  // a SYNC marks the end
  const auto frames = framesUntil(0x080);
  ASSERT_FALSE(frames.empty());
  for (const vcan::Frame& f : frames) {
    EXPECT_FALSE(f.remote) << std::hex << f.id;
    EXPECT_NE(f.id, 0x000u);
  }
  int boxes = 0;
  for (const std::string& line : t.ok("boxes")) {
    boxes += line.rfind("box ", 0) == 0;
  }
  // Exactly the two error boxes from the loop, so the refused RTR opened no box.
  EXPECT_EQ(boxes, 2);
}

TEST_F(TrellanE2E, DisplayFormats_DecodeTheLinesInTheList) {
  registerServers(true, false);
  TrellanSession& t = startTrellan();
  openSelectedPort(kPort0);
  t.ok("choosetext " + port0("1010 \"CANopen\""));
  t.ok("settext " + port0("1012 \"16\""));
  // With node 16 typed in, 40030 opens the SDO Client. Index "1000" goes into 1021, 1024 reads it
  // and 8 closes the dialog.
  t.ok("command " + port0("40030"));
  t.idle();
  t.ok("settext \"SDO Client\" 1021 \"1000\"");
  t.ok("click \"SDO Client\" 1024");
  t.ok("click \"SDO Client\" 8");
  t.ok("command " + port0("40004"));
  std::vector<std::string> lines;
  auto find = [&](const std::string& start) {
    return std::find_if(lines.begin(), lines.end(),
                        [&](const std::string& l) { return l.rfind(start, 0) == 0; });
  };
  // "Node ID = 10" is node 16 written in hex.
  const std::string server = "SDO server, Node ID = 10, DLC = 8, Index = 1000, Sub-index = 00";
  ASSERT_TRUE(eventually([&] {
    lines = untimed(t.control(kPort0, 1008).items);
    return find(server) != lines.end() && find("SYNC") != lines.end();
  }));
  EXPECT_NE(find("SDO client, Node ID = 10, DLC = 8, Index = 1000, Sub-index = 00, Data (hex) = "
                 "00 00 00 00"),
            lines.end());
  const auto reply = find(server);
  // In CANopen format the reply is followed by a second line listing its data bytes.
  ASSERT_NE(reply + 1, lines.end());
  EXPECT_EQ((reply + 1)->rfind("    #databytes 4: (0x", 0), 0u) << *(reply + 1);
  // "DAXO" shows the analog-input PDOs that the started boards send on SYNC.
  t.ok("choosetext " + port0("1010 \"DAXO\""));
  // Sends the frame checked as Command40005 (0x01, 0x00) before the SYNC on the next line.
  t.ok("command " + port0("40005"));
  t.ok("command " + port0("40004"));
  ASSERT_TRUE(eventually([&] {
    lines = untimed(t.control(kPort0, 1008).items);
    return find("- Node 10, channel ") != lines.end();
  }));
  // Back in "CAN Layer 2" the raw line comes again.
  // Incoming hidden: only the SYNC itself. Lines of frames that arrived
  // before the flag changed may still be queued; they are drained before
  // the first SYNC's own line, so the list is cleared only after it.
  t.ok("choosetext " + port0("1010 \"CAN Layer 2\""));
  // 40020 hides incoming frames. The wait ends once the last line is the SYNC's own raw "080 0 0
  // ".
  t.ok("command " + port0("40020"));
  t.ok("command " + port0("40004"));
  ASSERT_TRUE(eventually([&] {
    auto items = untimed(t.control(kPort0, 1008).items);
    return !items.empty() && items.back() == "080 0 0 ";
  }));
  // 40032 clears the list. The next SYNC must then be its only line, which shows nothing queued
  // from earlier frames arrived after the clear.
  t.ok("command " + port0("40032"));
  t.ok("command " + port0("40004"));
  ASSERT_TRUE(eventually([&] { return !t.control(kPort0, 1008).items.empty(); }));
  EXPECT_EQ(untimed(t.control(kPort0, 1008).items), std::vector<std::string>{"080 0 0 "});
}

TEST_F(TrellanE2E, MessageList_Holds100LinesWithTheNewestSelected) {
  registerServers(true, false);
  TrellanSession& t = startTrellan();
  openSelectedPort(kPort0);
  // Two status lines are there; 99 SYNCs make 101 lines in all.
  for (int i = 0; i < 99; ++i) {
    t.ok("command " + port0("40004"));
  }
  t.idle();
  const Control list = t.control(kPort0, 1008);
  ASSERT_EQ(list.items.size(), 100u);
  EXPECT_EQ(list.selection, 99);
  EXPECT_EQ(list.items.front(),
            "CAN-interface KVCANserver+:0 - bitrate = 125000 Bit/s initialised");
  EXPECT_EQ(untimed({list.items.back()}).front(), "080 0 0 ");
  // Hidden outgoing lines are not shown; "Clear messages" empties the list.
  t.ok("command " + port0("40032"));
  // 40021 starts checked and this unchecks it. After the clear, the SYNC's outgoing line is not
  // added.
  t.ok("command " + port0("40021"));
  t.ok("command " + port0("40004"));
  t.idle();
  EXPECT_TRUE(t.control(kPort0, 1008).items.empty());
  EXPECT_FALSE(t.menu(kPort0, 40021).checked);
}

TEST_F(TrellanE2E, SetBitrate_MovesTheMarkAndReopensTheBus) {
  registerServers(true, false);
  TrellanSession& t = startTrellan();
  openSelectedPort(kPort0);
  // Choosing 40051 moves the check from 40050 and reopens the bus, adding a 250000 Bit/s line.
  t.ok("command " + port0("40051"));
  EXPECT_FALSE(t.menu(kPort0, 40050).checked);
  EXPECT_TRUE(t.menu(kPort0, 40051).checked);
  const auto lines = t.control(kPort0, 1008).items;
  EXPECT_EQ(lines.back(), "CAN-interface KVCANserver+:0 - bitrate = 250000 Bit/s initialised");
  // 40028 reopens the bus at the rate already chosen, so the last line and the check stay the
  // same.
  t.ok("command " + port0("40028"));
  EXPECT_EQ(t.control(kPort0, 1008).items.back(),
            "CAN-interface KVCANserver+:0 - bitrate = 250000 Bit/s initialised");
  EXPECT_TRUE(t.menu(kPort0, 40051).checked);
}

TEST_F(TrellanE2E, Exit_AsksAndEndsWithZero) {
  registerServers(true, false);
  TrellanSession& t = startTrellan();
  openSelectedPort(kPort0);
  t.ok("click " + quoted(kSelection) + " 8");
  auto box = t.nextBox();
  ASSERT_TRUE(box);
  EXPECT_EQ(*box, std::make_pair(std::string("Confirmation"),
                                 std::string("Are you sure you wish to exit?\nThis will close any "
                                             "open ports")));
  t.answer("no");
  // Answering "no" leaves both the selection and the port window open.
  EXPECT_EQ(t.windowCaptions().size(), 2u);
  t.ok("close " + quoted(kSelection));
  ASSERT_TRUE(t.nextBox());
  const std::string last = t.request("reply box 0 yes").back();
  // The program may exit before its reply reaches the socket, so either "ok" or a closed
  // connection is accepted.
  EXPECT_TRUE(last == "ok" || last == "err connection closed") << last;
  EXPECT_EQ(t.waitExit(), 0);
}

}  // namespace
}  // namespace trellan_test
