// Trellan on a Wayland desktop: started with a compositor's WAYLAND_DISPLAY
// as its only display and no VELNOR_UI, it draws its windows there, and a
// dialog, a file chooser and a message box each tell the compositor which
// window owns them, so the compositor can keep them with it.
#include <sys/types.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/gui_tool/app/e2e_fixture.h"
#include "tests/gui_tool/app/gtk/gtk_environment.h"
#include "tests/platform/ui/gtk/weston_display.h"

namespace trellan_test {
namespace {

constexpr const char kSaveSetup[] = "Save data to file setup";

// Whether the scene graph shows a top-level window of the process with
// this title, as weston-debug prints it:
//   View 0 (role xdg_toplevel, PID 632, ..., top-level window 'Interface selection' of trellan, ...
bool shows(const std::string& scene, pid_t pid, const std::string& title) {
  std::istringstream lines(scene);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("role xdg_toplevel, PID " + std::to_string(pid) + ",") != std::string::npos &&
        line.find("top-level window '" + title + "'") != std::string::npos) {
      return true;
    }
  }
  return false;
}

// The object number after `marker` in a protocol line ("xdg_toplevel@14").
std::string objectAfter(const std::string& line, std::size_t marker) {
  std::string id;
  for (std::size_t i = marker; i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]));
       ++i) {
    id += line[i];
  }
  return id;
}

// Each top-level window's title and the title of the window it named as
// its parent, from the client's protocol log (WAYLAND_DEBUG=client):
//   -> xdg_toplevel@25.set_parent(xdg_toplevel@19)
//   -> xdg_toplevel@25.set_title("SDO Client")
// A window that named none is missing.
std::map<std::string, std::string> parentsOf(const std::string& log) {
  const std::string toplevel = "xdg_toplevel@";
  std::map<std::string, std::string> title_of;   // object -> title
  std::map<std::string, std::string> parent_of;  // object -> parent object
  std::map<std::string, std::string> parents;    // title -> parent title
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t at = line.find("-> " + toplevel);
    if (at == std::string::npos) {
      continue;
    }
    const std::string self = objectAfter(line, at + 3 + toplevel.size());
    const std::size_t call = at + 3 + toplevel.size() + self.size();
    if (line.compare(call, 12, ".set_parent(") == 0) {
      const std::size_t parent = line.find(toplevel, call);
      parent_of[self] =
          parent == std::string::npos ? "" : objectAfter(line, parent + toplevel.size());
    } else if (line.compare(call, 12, ".set_title(\"") == 0) {
      const std::size_t start = call + 12;
      title_of[self] = line.substr(start, line.rfind("\")") - start);
    } else {
      continue;
    }
    if (title_of.count(self) != 0 && !parent_of[self].empty() &&
        title_of.count(parent_of[self]) != 0) {
      parents[title_of[self]] = title_of[parent_of[self]];
    }
  }
  return parents;
}

class Wayland : public TrellanE2E {
 protected:
  // After a failure, shows what the program and the compositor said,
  // without the program's protocol log.
  void TearDown() override {
    if (HasFailure() && session_) {
      std::istringstream lines(session_->errorOutput());
      std::string said;
      for (std::string line; std::getline(lines, line);) {
        if (line.rfind("[", 0) != 0) {
          said += line + "\n";
        }
      }
      std::fprintf(stderr, "trellan's error output:\n%s\nweston's log:\n%s\n", said.c_str(),
                   weston_.log().c_str());
    }
    TrellanE2E::TearDown();
  }

  // The caption of the window with this handle, from the program's list.
  std::string captionOf(const std::string& hwnd) {
    for (const std::string& line : session_->request("windows")) {
      if (attribute(line, "hwnd") == hwnd) {
        return attribute(line, "caption");
      }
    }
    return "no window " + hwnd;
  }

  bool eventuallyShown(const std::string& title) {
    const bool shown =
        eventually([&] { return shows(weston_.sceneGraph(), session_->pid(), title); });
    EXPECT_TRUE(shown) << title << " is not on the compositor's screen:\n" << weston_.sceneGraph();
    return shown;
  }

  velnor::ui::test::WestonDisplay weston_;
};

TEST_F(Wayland, WithOnlyAWaylandDisplayTrellanDrawsThereAndItsWindowsKeepTheirOwners) {
  std::string error;
  ASSERT_TRUE(weston_.start(dir_ + "/runtime", &error)) << error;
  registerServers(true, false);
  // The program's GTK settings, but neither backend named: no VELNOR_UI,
  // no GDK_BACKEND, no X display.
  std::vector<std::string> env = weston_.clientEnvironment();
  for (const std::string& e : trellan_gtk_test::gtkEnvironment(dir_)) {
    if (e.rfind("VELNOR_UI=", 0) != 0 && e.rfind("GDK_BACKEND=", 0) != 0) {
      env.push_back(e);
    }
  }
  env.push_back("WAYLAND_DEBUG=client");
  TrellanSession& t = startTrellan(env, {"VELNOR_UI", "DISPLAY", "GDK_BACKEND"});
  ASSERT_TRUE(eventuallyShown(kSelection));

  openSelectedPort(kPort0);
  ASSERT_TRUE(eventuallyShown(kPort0));
  std::map<std::string, std::string> owners;  // title -> its owner's caption
  t.ok("command " + quoted(kPort0) + " 40033");
  ASSERT_TRUE(eventuallyShown(kSaveSetup));
  for (const std::string& line : t.request("windows")) {
    if (attribute(line, "caption") == kSaveSetup) {
      owners[kSaveSetup] = captionOf(attribute(line, "owner"));
    }
  }
  t.ok("click " + quoted(kSaveSetup) + " 1032");
  const auto chooser = t.request("waitfile 30000");
  ASSERT_EQ(chooser.back(), "ok");
  const std::string chooser_title = attribute(chooser[0], "title");
  owners[chooser_title] = captionOf(attribute(chooser[0], "owner"));
  EXPECT_TRUE(eventuallyShown(chooser_title));
  t.ok("reply file 0 cancel");
  t.ok("close " + quoted(kSaveSetup));

  t.ok("click " + quoted(kPort0) + " 8");
  const auto box = t.request("waitbox 30000");
  ASSERT_EQ(box.back(), "ok");
  const std::string box_title = attribute(box[0], "title");
  owners[box_title] = captionOf(attribute(box[0], "owner"));
  EXPECT_TRUE(eventuallyShown(box_title));
  t.answer("yes");

  EXPECT_EQ(owners[kSaveSetup], kPort0);
  const std::map<std::string, std::string> parents = parentsOf(t.errorOutput());
  for (const auto& [title, owner] : owners) {
    const auto parent = parents.find(title);
    EXPECT_TRUE(parent != parents.end() && parent->second == owner)
        << title << " is not kept with its owner " << owner;
  }
  // Windows without an owner stand alone.
  EXPECT_EQ(parents.count(kSelection), 0u);
  EXPECT_EQ(parents.count(kPort0), 0u);

  t.ok("close " + quoted(kSelection));
  ASSERT_TRUE(t.nextBox());
  const std::string last = t.request("reply box 0 yes").back();
  EXPECT_TRUE(last == "ok" || last == "err connection closed") << last;
  EXPECT_EQ(t.waitExit(), 0);
}

}  // namespace
}  // namespace trellan_test
