// trellan: the GUI diagnostic and board tool. Without arguments it opens
// the interface-selection window; --set-password stores the expert
// password; --help describes both.
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "gui_tool/app/set_password.h"
#include "gui_tool/app/settings.h"
#include "gui_tool/app/win_main.h"
#include "gui_tool/resources/resources.h"
#include "platform/ui/winuser.h"

namespace {

// Writes the usage text to `out`: stdout for --help, stderr after an unknown argument.
void printUsage(std::FILE* out) {
  std::fputs(
      "Usage: trellan [--help | --set-password]\n"
      "\n"
      "The CAN bus diagnostic and DAXO board tool. Without arguments it opens the\n"
      "\"Interface selection\" window: choose a CAN card type and a port, then\n"
      "\"Open Port...\" opens a port window at 125 kbit/s.\n"
      "\n"
      "  --set-password  store a new expert password: asked twice without echo on a\n"
      "                  terminal, read as one line from standard input otherwise.\n"
      "                  Only its first 49 characters count.\n"
      "  --help          show this text.\n"
      "\n"
      "Environment:\n"
      "  VELNOR_UI                 user interface: gtk or headless (default gtk when\n"
      "                            DISPLAY or WAYLAND_DISPLAY is set; with neither,\n"
      "                            trellan does not start)\n"
      "  VELNOR_UI_AUTOMATION      socket path of the automation interface (tests)\n"
      "  VELNOR_TRELLAN_SETTINGS   settings file (default\n"
      "                            $XDG_CONFIG_HOME/velnor/trellan.conf)\n"
      "  VELNOR_REGISTRY           the COM registry file with the CAN servers\n"
      "  VELNOR_VCAN_PREFIX        name prefix of the virtual CAN buses\n",
      out);
}

}  // namespace

int main(int argc, char** argv) {
  // Only a lone argument is recognised; "trellan --help extra" reaches the unknown-argument
  // branch, which names argv[1], here "--help".
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    printUsage(stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--set-password") == 0) {
    // Gets standard input, stderr and the same path the GUI loads from; its return becomes the
    // exit status.
    return trellan::runSetPassword(STDIN_FILENO, stderr, trellan::settingsPath());
  }
  if (argc != 1) {
    std::fprintf(stderr, "trellan: unknown argument \"%s\"\n\n", argv[1]);
    printUsage(stderr);
    // Exit status 2 marks a usage error.
    return 2;
  }
  // Loaded before any window exists, so the dialogs find the settings through programSettings(); a
  // missing or bad file still gives a load, whose problem WinMain reports.
  trellan::setProgramSettings(trellan::loadSettings(trellan::settingsPath()));
  // WinMain needs the resources registered before it runs.
  trellan::registerTrellanResources();
  return WinMain(nullptr, nullptr, nullptr, SW_SHOW);
}
