// Runs the sample program with the automation socket and drives it from
// this process through the line protocol, as a test of a real program would.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/ui/sample_program.h"

namespace velnor::ui::test {
namespace {

TEST(UiSample, DrivenThroughTheSocketFromAnotherProcess) {
  SampleProgram sample;
  ASSERT_TRUE(sample.start(UI_SAMPLE_PATH, "headless"));
  EXPECT_TRUE(has(sample.ok("waitwindow Sample 5000"), "window hwnd=0x"));
  sample.ok("idle 5000");
  const std::string window = sample.ok("windows");
  EXPECT_TRUE(has(window, "caption=\"Sample\"")) << window;
  EXPECT_TRUE(has(window, "visible=1"));

  // An empty name: the error box, answered by a script given beforehand.
  sample.ok("answer box ok");
  sample.ok("click \"Sample\" 1002");
  sample.ok("idle 5000");
  auto boxes = sample.request("boxes");
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_TRUE(has(boxes[0], "title=\"Error\" text=\"A name must be given\" buttons=ok"));
  EXPECT_TRUE(has(boxes[0], "open=0 answer=ok thread="));

  // Typing, with Enter consumed by the accelerator; then the box while it is up.
  sample.ok("type Sample 1001 \"Ann\\n\"");
  sample.ok("click Sample 1002");
  EXPECT_EQ(sample.request("waitbox 100 Nothing").back(), "err timeout");
  const std::string box = sample.ok("waitbox 5000 Greeting");
  EXPECT_TRUE(has(box, "title=\"Greeting\" text=\"Hello, Ann\" buttons=ok")) << box;
  EXPECT_TRUE(has(box, "icon=information"));
  EXPECT_EQ(sample.request("reply box 0 yes").back(), "err the box has no such button");
  sample.ok("reply box 0 ok");
  EXPECT_TRUE(has(sample.ok("waitread Sample 1003 text \"Greeted Ann\" 5000"), "class=static"));

  // Styles are read back: the sunken line, the sorted drop-down list.
  const std::string line = sample.ok("read Sample 1003");
  EXPECT_TRUE(has(line, "style=0x50001000")) << line;

  // A person's choice in the sorted list.
  auto list = sample.request("read Sample 1004");
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[1], "item \"alpha\"");
  EXPECT_EQ(list[3], "item \"gamma\"");
  sample.ok("choosetext Sample 1004 beta");
  sample.ok("waitread Sample 1003 text \"Chose beta\" 5000");

  // The menu: every entry with its path; commands chosen by path or text.
  const std::vector<std::string> menus = sample.request("menus Sample");
  const std::vector<std::string> expected = {
      "menuentry kind=popup path=\"&File\" text=\"&File\" command=0 checked=0 grayed=0",
      "menuentry kind=command path=\"&File>&Greet\" text=\"&Greet\" command=500 checked=0 "
      "grayed=0",
      "menuentry kind=separator path=\"&File>-\" text=\"-\" command=0 checked=0 grayed=0",
      "menuentry kind=popup path=\"&File>&Options\" text=\"&Options\" command=0 checked=0 "
      "grayed=0",
      "menuentry kind=command path=\"&File>&Options>&Loud\" text=\"&Loud\" command=501 "
      "checked=0 grayed=0",
      "menuentry kind=command path=\"&File>&Options>Grey\" text=\"Grey\" command=502 checked=0 "
      "grayed=1",
      "menuentry kind=popup path=\"&Help\" text=\"&Help\" command=0 checked=0 grayed=0",
      "menuentry kind=command path=\"&Help>&About...\" text=\"&About...\" command=503 "
      "checked=0 grayed=0",
      "ok"};
  EXPECT_EQ(menus, expected);
  sample.ok("commandtext Sample File>Options>Loud");
  sample.ok("idle 5000");
  EXPECT_TRUE(has(sample.ok("menu Sample 501"), "checked=1"));
  EXPECT_EQ(sample.request("commandtext Sample Grey").back(), "err greyed");
  EXPECT_EQ(sample.request("commandtext Sample Nothing").back(), "err no such menu command");
  sample.ok("commandtext Sample About...");
  EXPECT_TRUE(has(sample.ok("waitbox 5000 About"), "text=\"Sample 1.0 \xC2\xB5V\""));
  sample.ok("reply box 0 ok");
  sample.ok("idle 5000");

  // The hot key with exactly its modifiers.
  sample.ok("key Sample 1001 p ctrl+alt+shift");
  sample.ok("waitread Sample 1003 text \"Command 40043\" 5000");

  EXPECT_EQ(sample.request("click Sample 4711").back(), "err no such control");
  EXPECT_EQ(sample.request("frobnicate").back(), "err unknown command");
  EXPECT_EQ(sample.request("waitread Sample 1003 colour red 10").back(), "err bad field");

  // Closing asks; No keeps the program; Alt+F4 asks too, and Yes ends it
  // with exit code 0.
  sample.ok("close Sample");
  EXPECT_TRUE(has(sample.ok("waitbox 5000"), "buttons=yes,no"));
  sample.ok("reply box 0 no");
  sample.ok("idle 5000");
  EXPECT_TRUE(has(sample.ok("windows"), "caption=\"Sample\""));
  sample.ok("key Sample 0 f4 alt");
  sample.ok("waitbox 5000 Confirmation");
  // The program may end before this reply reaches us.
  const std::string last = sample.request("reply box 0 yes").back();
  EXPECT_TRUE(last == "ok" || last == "err connection closed") << last;
  EXPECT_EQ(sample.wait(), 0);
}

}  // namespace
}  // namespace velnor::ui::test
