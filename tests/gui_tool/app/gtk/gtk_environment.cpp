/*
 * Writes a GTK 3 settings file with cursor blinking and animations off under `dir`, and returns
 * the variables that put the program's configuration and cache under `dir`.
 */
#include "tests/gui_tool/app/gtk/gtk_environment.h"

#include <filesystem>
#include <fstream>

namespace trellan_gtk_test {

std::vector<std::string> gtkEnvironment(const std::string& dir) {
  const std::string config = dir + "/config/gtk-3.0";
  // This also creates dir/config, so settings.ini can be written; without an error_code argument
  // it throws on failure.
  std::filesystem::create_directories(config);
  std::ofstream(config + "/settings.ini")
      << "[Settings]\ngtk-cursor-blink = false\ngtk-enable-animations = false\n";
  return {"VELNOR_UI=gtk",
          "GDK_BACKEND=x11",
          "NO_AT_BRIDGE=1",
          "GSETTINGS_BACKEND=memory",
          "XDG_CONFIG_HOME=" + dir + "/config",
          "XDG_CACHE_HOME=" + dir + "/cache"};
}

}  // namespace trellan_gtk_test
