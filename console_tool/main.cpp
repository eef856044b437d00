// Kestrune, the console CANopen master: opens one bus through the CAN server
// that the bus name names and obeys one-key commands.
//   kestrune [ProgID:channel [bus parameters...]]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "console_tool/console_input.h"
#include "console_tool/console_state.h"
#include "console_tool/front_end.h"
#include "console_tool/request_builder.h"
#include "console_tool/server_connection.h"
#include "platform/win32/console.h"
#include "platform/win32/win32.h"

int main(int argc, char** argv) {
  // Line-buffered like a console even on a pipe, so that lines show as they come.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  velnorConsoleInit();

  std::string name;
  if (!parseArguments(argc, argv, name, busParameters))
    return -1;
  openServer(name);
  busName = name;
  handleKey('i');
  handleKey('m');

  for (;;) {
    if (const int signo = velnorConsoleStopSignal()) {
      // Leave through the exit handlers: the server is released, the
      // terminal restored and the log file flushed.
      std::exit(128 + signo);
    }
    int key = 0;
    if (_kbhit())
      key = _getch();
    if (key > 0) {
      handleKey(static_cast<char>(key));
      // A command's prompts may take several numbers from one line; what is
      // left of the line when the command is done goes, so that it never
      // answers the next command's prompt while the keys typed for that
      // prompt act as commands.
      discardPendingInput();
    } else {
      Sleep(20);
    }
    if (scanActive) {
      scanActive = scanNextNode() != 0;
      if (!scanActive) {
        std::printf("End of CANopen-node scan\n");
        std::fflush(stdout);
      }
    }
  }
}
