// Trellan where it cannot show a window: no display, a display that cannot
// be opened, or a backend nobody has. It says why in one line on its error
// output and ends at once, before it touches settings, registry or bus.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/ui/backend.h"
#include "tests/support/child_process.h"
#include "tests/support/private_environment.h"

namespace trellan_test {
namespace {

struct StartCase {
  const char* name;
  std::vector<std::string> env;  // besides a clean slate: no display, no VELNOR_UI
  std::vector<std::string> says;
};

class Start : public testing::TestWithParam<StartCase> {};

TEST_P(Start, EndsWithOneLineThatSaysWhy) {
  const StartCase& c = GetParam();
  velnor_test::PrivateEnvironment environment("trl-start");
  const std::string dir = environment.folder();
  velnor_test::ChildOptions options;
  options.env = {environment.registryVariable(), environment.prefixVariable(),
                 "VELNOR_TRELLAN_SETTINGS=" + dir + "/trellan.conf", "HOME=" + dir,
                 "XDG_RUNTIME_DIR=" + dir};
  options.env.insert(options.env.end(), c.env.begin(), c.env.end());
  options.drop_env = {"VELNOR_UI", "DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "GDK_BACKEND"};
  const velnor_test::ProgramRun run = velnor_test::runCaptured({TRELLAN_PATH}, options);

  EXPECT_EQ(run.code, velnor::ui::kNoDisplayExitStatus) << run.output;
  EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
  EXPECT_EQ(run.output.rfind("trellan: ", 0), 0u) << run.output;
  for (const std::string& words : c.says) {
    EXPECT_NE(run.output.find(words), std::string::npos) << words << " in: " << run.output;
  }
}

#ifdef VELNOR_UI_HAVE_GTK
constexpr const char kCannotOpen[] = "cannot open the display (WAYLAND_DISPLAY=gone)";
#else
constexpr const char kCannotOpen[] = "the GTK backend is not built";
#endif

const StartCase kStartCases[] = {
    {"NoDisplayAndNoChoice", {}, {"no display", "VELNOR_UI=headless"}},
    // A compositor's socket that is not there, as after a session ended.
    {"DisplayThatCannotBeOpened", {"WAYLAND_DISPLAY=gone"}, {kCannotOpen, "VELNOR_UI=headless"}},
    {"GtkAskedForWithoutDisplay", {"VELNOR_UI=gtk"}, {"VELNOR_UI=gtk, but"}},
    {"UnknownBackend", {"VELNOR_UI=text"}, {"unknown VELNOR_UI \"text\""}},
};

std::string caseName(const testing::TestParamInfo<StartCase>& param) {
  return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Trellan, Start, testing::ValuesIn(kStartCases), caseName);

}  // namespace
}  // namespace trellan_test
