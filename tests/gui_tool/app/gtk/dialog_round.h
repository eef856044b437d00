// What a script does with port 0's window under GTK: the quick setup (a
// format, a log file, logging on, all at a script's pace) and a round of
// every port and board dialog, each opened from the port window and closed,
// Calibration Constants behind the password among them. Only the requests:
// the focus test drives them with its checks, the idle benchmark to bring
// the program to where an idle window once kept busy.
#pragma once

#include <string>
#include <vector>

namespace trellan_gtk_round {

constexpr const char kPort0[] = "CAN Port Interface 0";
constexpr const char kSave[] = "Save data to file setup";
constexpr const char kPassword[] = "Enter password...";
constexpr const char kCalibration[] = "Calibration Constants";

// The requests of the quick setup, "Save data to file setup" closed with OK
// at the end, its log going to `log_path`.
std::vector<std::string> quickSetup(const std::string& log_path);

// A dialog opened from port 0's window (activated first) and closed again.
struct Stop {
  std::string open;
  std::string caption;
  std::vector<std::string> close;
};

// Every dialog that needs no password, each closed as a person would
// (Cancel, OK or the window's close button).
std::vector<Stop> everyDialog();

// The password dialog answered with `password`, which unlocks Calibration.
Stop unlock(const std::string& password);
// Calibration Constants, once unlocked.
Stop calibration();

}  // namespace trellan_gtk_round
