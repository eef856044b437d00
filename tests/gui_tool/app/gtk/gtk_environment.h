// What the real program gets under GTK from the tests and the idle
// benchmark: the GTK backend on X, settings in memory (neither the user's
// desktop settings nor the settings daemon's client thread, which the file
// chooser would start), and a GTK settings file of its own that holds the
// screen still: no blinking cursor, no animations.
#pragma once

#include <string>
#include <vector>

namespace trellan_gtk_test {

// Writes the settings file under `dir` and returns the variables, NAME=value,
// that point the program at it (its configuration and cache under `dir`).
std::vector<std::string> gtkEnvironment(const std::string& dir);

}  // namespace trellan_gtk_test
