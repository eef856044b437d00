/*
 * Runs the console tool's command line and key commands. parseArguments checks the bus name and
 * joins the bus parameters before anything opens. handleKey then dispatches one key at a time on
 * the console thread. It prompts for numbers through askInteger and readLine, opens and closes the
 * log under logLock, rebuilds the server for a new bitrate, and sends any other key's service
 * through executeService. Every key ends with stdout flushed.
 */
#include "console_tool/front_end.h"

#include <cstdio>
#include <cstdlib>

#include "console_tool/console_input.h"
#include "console_tool/console_output.h"
#include "console_tool/console_state.h"
#include "console_tool/log_output.h"
#include "console_tool/request_builder.h"
#include "console_tool/server_connection.h"
#include "platform/posix/user_file.h"

// In kbit/s. changeBitrate multiplies it by 1000 for the server, so the default 125 matches the
// default parameters "125000".
int bitrate = 125;
std::string logFileName;
bool scanActive = false;

namespace {

const char kVersion[] = "2.5";

const char* const kMenuLines[] = {
    "===> MENU <===\n",
    "--------------\n",
    "(type 'q<ret>' to abort input)\n",
    "D (toggle 'show-outgoing-messages')\n",
    "l (save data to a log file)\n",
    "S (Stop saving data to the log file)\n",
    "i (initialize the PC CAN-controller)\n",
    "m (show this menu)\n",
    "M (set 'MultiSend' for subsequent messages)\n",
    "N (change node number used in subsequent messages)\n",
    "l (set log file and start logging data)\n",
    "S (stop logging date)\n",
    "q (quit this application)\n",
    "R (set CAN-bus bitrate)\n",
    "s (scan network for connected nodes)\n",
};

void openLogFile() {
  // logLock is held only for this check and again for the hand-over, not while the name is typed.
  // That way the receive thread's log writes are not held up by the prompt.
  bool open = false;
  {
    velnor::MutexLock lock(logLock);
    open = logFile != nullptr;
  }
  if (open) {
    std::printf(" The log file is open! Close first\n");
    return;
  }
  std::printf("Input a log file name->");
  std::fflush(stdout);
  const std::string name = readLine().value_or(std::string());
  // An over-long name leaves logFileName and the log state untouched.
  if (name.size() > kMaxLogFileName) {
    std::printf("The log file name is longer than %zu characters; logging stays off\n",
                kMaxLogFileName);
    return;
  }
  logFileName = name;
  // Created or emptied as with fopen's "w"; a FIFO, device or kernel file is
  // refused instead of holding the key loop in the open or in writes.
  const auto opened =
      velnor::posix::openUserFile(logFileName, velnor::posix::UserFileMode::kReplace);
  if (!opened) {
    std::printf("Could not open the file %s\n", logFileName.c_str());
    return;
  }
  // File, flag and log output are set together under the lock, so logMessageIfLogging sees either
  // none or all of them.
  velnor::MutexLock lock(logLock);
  logFile = opened.value();
  loggingOn = true;
  startLogOutput(logFile);
}

void closeLogFile() {
  velnor::MutexLock lock(logLock);
  if (logFile == nullptr)
    return;
  // Log output stops before the file is closed, and all of it happens under logLock, which the
  // sink takes before writing a log line.
  stopLogOutput();
  std::fclose(logFile);
  logFile = nullptr;
  loggingOn = false;
}

void changeBitrate() {
  if (!askInteger("Bitrate", 10, 1000, bitrate)) {
    std::printf("Bitrate unchanged\n");
    return;
  }
  // A bus keeps its first parameters as long as its server object lives, so
  // the new rate needs a new server; the servers read the rate in bit/s.
  closeServer();
  openServer(busName);
  busParameters = std::to_string(bitrate * 1000);
  initialiseBus(busName, busParameters);
}

// The service index of a key, or -1.
int serviceIndex(char c) {
  // Keys 0-9 give 0-9 and a-z give 10-35. printMenu labels services in hex, so key a is the
  // service listed as a.
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'z')
    return c - 'a' + 10;
  return -1;
}

}  // namespace

void printUsage() {
  std::printf(
      "usage: kestrune [ProgID:channel [bus parameters...]]\n"
      "  ProgID:channel   the bus: the ProgID of a CAN server, a ':' and its channel,\n"
      "                   e.g. KVCANserver+:0 (CANlib channel 0) or NICANserver+:can0\n"
      "                   (NI-CAN object can0); default KVCANserver:0\n"
      "  bus parameters   handed to the server, each followed by a blank (default\n"
      "                   125000): KVCANserver+ takes the bit rate in bit/s, then\n"
      "                   optionally tseg1 tseg2 sjw noSamp syncmode; NICANserver+\n"
      "                   the baud rate, then optionally the read-queue length\n"
      "The server must be registered first (regsvr with libpimbry.so or libostrel.so).\n");
}

bool parseArguments(int argc, const char* const* argv, std::string& name, std::string& parameters) {
  name = argc > 1 ? argv[1] : "KVCANserver:0";
  if (name == "--help" || name == "-h") {
    printUsage();
    return false;
  }
  if (name.size() > kMaxBusName) {
    std::printf("The bus name is longer than %zu characters: %s\n", kMaxBusName, name.c_str());
    printUsage();
    return false;
  }
  if (name.find(':') == std::string::npos) {
    std::printf("The bus name %s has no ':' (expected ProgID:channel, e.g. KVCANserver+:0)\n",
                name.c_str());
    printUsage();
    return false;
  }
  if (argc > 2) {
    parameters.clear();
    // Each argument is followed by a blank, so arguments 250000 and 4 give "250000 4 ".
    for (int i = 2; i < argc; ++i) {
      parameters += argv[i];
      parameters += ' ';
    }
    if (parameters.size() > kMaxParameters) {
      std::printf("The bus parameters are longer than %zu characters: %s\n", kMaxParameters,
                  parameters.c_str());
      printUsage();
      return false;
    }
  } else {
    parameters = "125000";
  }
  return true;
}

// Returns 1 and sets target only for a number within lowest..highest. With no number at all, such
// as the 'q' the menu offers for abort, it drops the line and returns 0 with target unchanged. An
// out-of-range number prompts again.
int askInteger(const char* name, int lowest, int highest, int& target) {
  for (;;) {
    std::printf("%s (%d..%d): ", name, lowest, highest);
    std::fflush(stdout);
    const auto value = readDecimal();
    if (!value) {
      discardPendingInput();
      return 0;
    }
    if (*value < lowest || *value > highest) {
      discardPendingInput();  // the repeated prompt asks for a new line
      continue;
    }
    target = static_cast<int>(*value);
    return 1;
  }
}

void printBanner() {
  std::printf("\n");
  std::printf("===> Kestrune (v%s) <===\n", kVersion);
}

void printMenu(const ServiceSet& set) {
  std::printf("\n");
  for (const char* line : kMenuLines)
    std::fputs(line, stdout);
  std::printf("\n");
  for (int i = 0; i < set.serviceCount; ++i) {
    const Service& service = *set.services[i];
    std::printf("%x (%s", i, service.name);
    std::printf(service.optionCount > 1 ? "...)" : ")");
    std::printf("\n");
  }
  std::printf("\n");
  std::fflush(stdout);
}

void handleKey(char c) {
  // Bytes from 0x80 up are ignored.
  if (static_cast<signed char>(c) < 0)
    return;
  switch (c) {
    case '\r':
      std::printf("\n");
      break;
    case '?':
      printMenu(*currentServiceSet);
      break;
    case 'D':
      showOutgoing = !showOutgoing;
      std::printf("Debug mode: ");
      std::printf(showOutgoing ? "ON\n" : "OFF\n");
      break;
    case 'M':
      if (askInteger("MultiSend", 1, 25, multiSend)) {
        std::printf("MultiSend set to %d (every message is sent %d times)\n", multiSend, multiSend);
      } else {
        std::printf("MultiSend unchanged\n");
      }
      break;
    case 'N': {
      int node = 0;
      // The value goes through an int so the 0..255 check happens before the narrowing to uint8_t.
      if (askInteger("Node number", 0, 255, node)) {
        nodeId = static_cast<std::uint8_t>(node);
        std::printf("NodeID set to %d\n", nodeId);
      } else {
        std::printf("NodeID unchanged\n");
      }
      break;
    }
    case 'R':
      changeBitrate();
      break;
    case 'S':
      closeLogFile();
      break;
    case 'i': {
      // The received count restarts even when initialisation failed; a failure then ends the tool
      // with exit code -1 after stdout is flushed.
      const int r = initialiseBus(busName, busParameters);
      rxCount = 0;
      if (r != 0) {
        std::fflush(stdout);
        std::exit(-1);
      }
      break;
    }
    case 'l':
      openLogFile();
      break;
    case 'm':
      printBanner();
      printMenu(*currentServiceSet);
      std::printf("(NodeID=%d, #Received messages: %ld; MultiSend=%d)\n", nodeId,
                  static_cast<long>(rxCount.load()), multiSend);
      break;
    case 'q':
      closeServer();  // no frame comes after this
      // Frames already handed to the batched writer go out before the final stdout flush and exit.
      flushConsoleOutput();
      std::fflush(stdout);
      std::exit(0);
    case 's':
      // Only sets the scan flag, once; pressing 's' again while it is set prints nothing.
      if (!scanActive) {
        std::printf("\nStart of node scan (SDO-read Object 1000)...\n\n");
        scanActive = true;
      }
      break;
    default: {
      const int index = serviceIndex(c);
      // Keys beyond the current set's services do nothing.
      if (index >= 0 && index < currentServiceSet->serviceCount) {
        if (executeService(nodeId, index, *currentServiceSet) == ServiceOutcome::InvalidInput) {
          std::printf("###Invalid input\n");
        }
      }
      break;
    }
  }
  std::fflush(stdout);
}
