// Message boxes opened and answered many times over, through the
// automation socket and by real X input (a click on the box's button, its
// keys, a title bar's close): each box is on the screen while it is open,
// its owner greyed meanwhile, and the owner takes input again after it.
#include <algorithm>

#include "tests/gui_tool/app/gtk/gtk_fixture.h"
#include "tests/platform/ui/gtk/xvfb_display.h"

namespace trellan_gtk_test {
namespace {

using trellan_test::attribute;

enum class Open { Socket, Click };
enum class Answer { Socket, Click, Enter, Escape, TitleBar };

struct Way {
  Open open;
  Answer answer;
  const char* name;
};

class GtkBoxes : public Gtk {
 protected:
  // The owner's enabled state as the program reports it; -1 when it has no
  // such window.
  int ownerEnabled(const std::string& owner) {
    for (const std::string& line : session_->request("windows")) {
      if (attribute(line, "caption") == owner) {
        return attribute(line, "enabled") == "1" ? 1 : 0;
      }
    }
    return -1;
  }

  // The box is up and on the screen, centred on its owner, which is greyed.
  void expectShownOver(const std::string& title, const std::string& owner) {
    EXPECT_TRUE(eventually([&] { return screen_.findWindow(title).has_value(); }))
        << title << " is open but not mapped";
    EXPECT_EQ(ownerEnabled(owner), 0) << owner << " is not greyed under " << title;
    const ScreenRect box = frameOf(title);
    const ScreenRect under = frameOf(owner);
    // Centred, unless that would put it past the screen's edge.
    const ScreenRect screen = screen_.screenRect();
    auto centred = [](long from, long size, long inner, long limit) {
      return std::max(0L, std::min(from + (size - inner) / 2, limit - inner));
    };
    EXPECT_NEAR(box.x, centred(under.x, under.w, box.w, screen.w), 1) << title;
    EXPECT_NEAR(box.y, centred(under.y, under.h, box.h, screen.h), 1) << title;
  }

  // Answers the open box; a click goes to OK or No.
  void answer(const std::string& title, Answer how, const std::string& button) {
    const ScreenRect box = frameOf(title);
    switch (how) {
      case Answer::Socket:
        session_->ok("reply box 0 " + button);
        break;
      case Answer::Click:
        // OK alone in the middle; No the right of Yes and No.
        clickAt(box.x + (button == "no" ? box.w * 3 / 4 : box.w / 2), box.bottom() - 16);
        break;
      case Answer::Enter:
      case Answer::Escape:
        // Keys go where the pointer is while no window manager gives focus.
        ASSERT_TRUE(velnor::ui::test::xdotool({"mousemove", "0", "0", "mousemove", "--sync",
                                               std::to_string(box.x + box.w / 2),
                                               std::to_string(box.y + box.h / 2)}));
        keys({how == Answer::Enter ? "Return" : "Escape"});
        break;
      case Answer::TitleBar: {
        const auto window = screen_.findWindow(title);
        ASSERT_TRUE(window);
        ASSERT_TRUE(screen_.requestClose(*window));
        break;
      }
    }
  }

  bool boxOpen() { return session_->request("waitbox 0").back() == "ok"; }
};

TEST_F(GtkBoxes, Boxes_AnsweredManyWaysAreMappedWhileOpenAndFreeTheirOwner) {
  TrellanSession& t = startWithPort();
  t.ok("command " + in(kPort0, "40030"));
  waitDrawn("SDO Client");
  // An object the board does not have: each Read ends with an error box
  // with one OK button, owned by the SDO Client.
  t.ok("settext " + in("SDO Client", "1021 \"10005\""));
  t.ok("settext " + in("SDO Client", "1022 \"0\""));
  const std::vector<Way> ways = {
      {Open::Socket, Answer::Socket, "socket, socket"},
      {Open::Click, Answer::Click, "click, click"},
      {Open::Click, Answer::Enter, "click, Enter"},
      {Open::Socket, Answer::Escape, "socket, Esc"},
      {Open::Click, Answer::TitleBar, "click, title bar"},
  };
  for (int round = 0; round < 4; ++round) {
    for (const Way& way : ways) {
      SCOPED_TRACE(std::to_string(round) + ": " + way.name);
      // A real click on Read needs the dialog usable again after the last box.
      if (way.open == Open::Socket) {
        t.ok("click " + in("SDO Client", "1024"));
      } else {
        clickControl("SDO Client", 1024);
      }
      const auto box = t.nextBox();
      ASSERT_TRUE(box);
      ASSERT_EQ(box->first, "Error");
      expectShownOver("Error", "SDO Client");
      answer("Error", way.answer, "ok");
      ASSERT_TRUE(eventually([&] { return !boxOpen() && !screen_.findWindow("Error"); }));
      EXPECT_TRUE(eventually([&] { return ownerEnabled("SDO Client") == 1; }));
    }
  }
}

// A Yes/No box has no Cancel: Esc and the title bar's close leave it up,
// on the screen, and its owner greyed, until a button answers it.
TEST_F(GtkBoxes, Boxes_QuestionStaysUpUntilAButtonAnswersIt) {
  TrellanSession& t = startWithPort();
  waitDrawn(kPort0);
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE(round);
    if (round % 2 == 0) {
      clickControl(kPort0, 8);  // the port window takes a click again
    } else {
      t.ok("click " + in(kPort0, "8"));
    }
    const auto box = t.nextBox();
    ASSERT_TRUE(box);
    ASSERT_EQ(box->first, "Confirmation");
    expectShownOver("Confirmation", kSelection);
    // X input keeps its order: the click on No comes after the ignored
    // input, so it finds the box only when that left it up.
    answer("Confirmation", round % 2 == 0 ? Answer::Escape : Answer::TitleBar, "");
    t.idle();
    EXPECT_TRUE(boxOpen());
    expectShownOver("Confirmation", kSelection);
    answer("Confirmation", Answer::Click, "no");
    ASSERT_TRUE(eventually([&] { return !boxOpen() && !screen_.findWindow("Confirmation"); }));
    EXPECT_TRUE(eventually([&] { return ownerEnabled(kSelection) == 1; }));
    EXPECT_TRUE(hasWindow(kPort0));
  }
}

}  // namespace
}  // namespace trellan_gtk_test
