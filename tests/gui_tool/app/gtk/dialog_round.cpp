/*
 * Builds the request strings that a test sends to trellan's automation socket to script port 0's
 * window: the quick setup as one ordered list, and each dialog as a Stop pairing the request that
 * opens it with the requests that close it. The caller sends a Stop's open request, waits for the
 * caption to be drawn, then sends its close requests in order. Each request names its target
 * window by quoted caption followed by a control id or command number.
 */
#include "tests/gui_tool/app/gtk/dialog_round.h"

#include "tests/gui_tool/app/trellan_session.h"

namespace trellan_gtk_round {

namespace {

using trellan_test::quoted;

std::string in(const std::string& window, const std::string& rest) {
  return quoted(window) + " " + rest;
}

// Closes the dialog by a click on the control with id `button` inside the dialog itself, not in
// the port window.
Stop closedBy(const std::string& open, const std::string& caption, const std::string& button) {
  return {open, caption, {"click " + in(caption, button)}};
}

// Closes the dialog through a close request on its window, for dialogs closed by the window's own
// close button.
Stop closedByItsWindow(const std::string& open, const std::string& caption) {
  return {open, caption, {"close " + quoted(caption)}};
}

std::string command(int id) {
  return "command " + in(kPort0, std::to_string(id));
}

}  // namespace

// The order matters: the chooser must be open (1032, then waitfile) before "reply file" can answer
// it, and the path must be set before logging is switched on (1033) and the dialog closed with OK
// (1).
std::vector<std::string> quickSetup(const std::string& log_path) {
  return {
      "choosetext " + in(kPort0, "1010 \"CANopen\""),
      command(40033),
      "click " + in(kSave, "1032"),
      "waitfile 30000",
      "reply file 0 ok " + quoted(log_path),
      "click " + in(kSave, "1033"),
      "click " + in(kSave, "1"),
  };
}

std::vector<Stop> everyDialog() {
  return {
      closedBy(command(40030), "SDO Client", "8"),
      closedBy(command(40046), "Write PDO", "8"),
      closedBy(command(40036), "Set Time Interval for SYNC", "2"),
      closedBy(command(40033), kSave, "2"),
      closedBy(command(40045), "About Trellan+", "1"),
      closedBy("key " + in(kPort0, "0 p ctrl+alt+shift"), kPassword, "2"),
      closedByItsWindow(command(40008), "DAXO Configuration"),
      closedByItsWindow(command(40041), "Delta Values"),
      closedByItsWindow(command(40042), "Window Upper and Lower Limit Values"),
      closedByItsWindow(command(40044), "Values held in EEPROM"),
  };
}

// The key chord on port 0's window opens the password dialog; the password goes into control 1326
// before the click on 1 submits it.
Stop unlock(const std::string& password) {
  return {"key " + in(kPort0, "0 p ctrl+alt+shift"),
          kPassword,
          {"settext " + in(kPassword, "1326 " + quoted(password)), "click " + in(kPassword, "1")}};
}

Stop calibration() {
  return closedByItsWindow(command(40040), kCalibration);
}

}  // namespace trellan_gtk_round
