// vcantool: watch a virtual CAN bus, send a frame on it, show its
// participants, and inject faults into participants of running processes.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/vcan/vcan.h"
#include "tools/vcan/frame_syntax.h"
#include "tools/vcan/label_text.h"

namespace {

// Exit status 2 marks a command line that could not be understood, kept apart from 1, which marks
// an understood operation that failed.
constexpr int kExitUsage = 2;
constexpr int kExitFailure = 1;

// Printed on stdout for -h or --help and on stderr after every usage error.
const char kUsage[] =
    "usage: vcantool watch BUS [--count N] [--ack]\n"
    "       vcantool send BUS ID#DATA          e.g. 123#11223344, 123#R, 12345678#00\n"
    "       vcantool status BUS\n"
    "       vcantool remove BUS                remove a segment nobody can use or is on\n"
    "       vcantool fault BUS KIND [ARGS] [--slot S | --pid P]\n"
    "fault kinds (default target: every participant of the bus):\n"
    "       passive | busoff | active          force the controller state\n"
    "       overrun                            set the overrun flag\n"
    "       error-frames [COUNT]               put COUNT (1) error frames into the queues\n"
    "       tx-full COUNT                      next COUNT writes: transmit queue full\n"
    "       read-fail STATUS COUNT             next COUNT reads fail with STATUS\n"
    "       wait-fail STATUS COUNT             next COUNT transmit waits fail with STATUS\n"
    "       state-fail STATUS COUNT            next COUNT state calls fail with STATUS\n"
    "       write-wait-timeout COUNT           next COUNT transmit waits time out\n"
    "       pending COUNT                      NI-CAN pending transmit count COUNT..1\n"
    "       open-fail STATUS COUNT             next COUNT opens of the bus fail\n"
    "       clear                              clear every pending fault\n"
    "BUS is decimal. COUNT may be 'forever'. STATUS is decimal (-13) or hex (0xBFF62008).\n"
    "The bus segment prefix is $VELNOR_VCAN_PREFIX (default velnor-vcan-UID-).\n";

// Set only by onSignal; volatile sig_atomic_t lets the watch loop see the store between reads.
volatile sig_atomic_t g_stop = 0;

void onSignal(int) {
  g_stop = 1;
}

// Prints an optional reason and then the full usage text to stderr, and returns the usage status
// so callers can write `return usage(...)`; with an empty `why` only the usage text appears.
int usage(const std::string& why) {
  if (!why.empty()) {
    std::fprintf(stderr, "vcantool: %s\n", why.c_str());
  }
  std::fputs(kUsage, stderr);
  return kExitUsage;
}

// Opens the bus; a query (`create` false) never creates its segment and
// sets `missing` when there is none.
std::shared_ptr<vcan::Bus> openBus(int number, bool create, bool* missing) {
  std::string error;
  auto bus =
      create ? vcan::Bus::open(number, &error) : vcan::Bus::openExisting(number, &error, missing);
  // A missing segment is not reported here: the caller prints its own message, and for status a
  // missing segment is not an error at all.
  if (!bus && !(missing && *missing)) {
    std::fprintf(stderr, "vcantool: %s\n", error.c_str());
  }
  return bus;
}

// "forever" maps to vcan::kForever and typed numbers stop one below it, so a typed count can never
// be taken for the forever marker: "3" gives 3, "forever" gives kForever.
std::optional<std::uint32_t> parseCount(const std::string& text) {
  if (text == "forever") {
    return vcan::kForever;
  }
  auto value = vcantool::parseNumber(text, 0, vcan::kForever - 1);
  if (!value) {
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(*value);
}

int watch(vcan::Bus& bus, const std::vector<std::string>& options) {
  // -1 means no limit: the decrement below only touches positive counts, so -1 never reaches 0;
  // with --count 3 the loop prints three frames and stops.
  long long count = -1;
  bool ack = false;
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (options[i] == "--ack") {
      ack = true;
    } else if (options[i] == "--count" && i + 1 < options.size()) {
      auto value = vcantool::parseNumber(options[++i], 1, 1LL << 40);
      if (!value) {
        return usage("--count needs a positive number");
      }
      count = *value;
    } else {
      return usage("unknown watch option '" + options[i] + "'");
    }
  }
  vcan::AttachOptions attach;
  attach.on_bus = true;
  // The port is listen-only unless --ack is given.
  attach.listen_only = !ack;
  attach.label = "vcantool watch";
  std::string error;
  auto port = bus.attach(attach, &error);
  if (!port) {
    std::fprintf(stderr, "vcantool: %s\n", error.c_str());
    return kExitFailure;
  }
  // Handlers are installed only for watch; they set g_stop, which the loop tests before each read,
  // so an interrupt ends the loop and the command returns 0.
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  std::printf("watching bus %d (slot %d)\n", bus.number(), port->slot());
  std::fflush(stdout);
  while (!g_stop && count != 0) {
    vcan::Frame frame;
    // Short waits so that a signal ends the loop promptly.
    if (port->read(frame, 200) != vcan::ReadResult::kFrame) {
      // Timeouts and any other non-frame result just go round again, re-checking g_stop and the
      // count.
      continue;
    }
    // The flag is checked after each received frame and cleared at once, so one loss is reported
    // once, on the line before that frame.
    if (port->status().overrun) {
      port->clearOverrun();
      std::printf("overrun: frames were lost before the next line\n");
    }
    std::printf("%s\n", vcantool::formatFrame(frame).c_str());
    std::fflush(stdout);
    if (count > 0) {
      --count;
    }
  }
  return 0;
}

// The text is parsed before attaching, so a malformed frame gives the usage status without
// touching the bus; the port exists only for this one write.
int send(vcan::Bus& bus, const std::string& text) {
  auto frame = vcantool::parseFrame(text);
  if (!frame) {
    return usage("frame '" + text + "': " + frame.message());
  }
  std::string error;
  vcan::AttachOptions attach;
  attach.on_bus = true;
  attach.label = "vcantool send";
  auto port = bus.attach(attach, &error);
  if (!port) {
    std::fprintf(stderr, "vcantool: %s\n", error.c_str());
    return kExitFailure;
  }
  vcan::WriteResult result = port->write(*frame);
  if (result == vcan::WriteResult::kNoAck) {
    // As on a real bus the frame went out; nobody was there to take it.
    std::fprintf(stderr, "vcantool: warning: frame %s sent, but no participant acknowledged it\n",
                 text.c_str());
    return 0;
  }
  // Every other non-OK result is printed by name and exits 1.
  if (result != vcan::WriteResult::kOk) {
    std::fprintf(stderr, "vcantool: frame %s: %s\n", text.c_str(), vcan::toString(result));
    return kExitFailure;
  }
  return 0;
}

int status(vcan::Bus& bus) {
  std::string error;
  // Failure is judged by a non-empty error string, not by the list, because an empty list is a
  // valid answer for a bus with nobody on it.
  auto list = bus.participants(&error);
  if (!error.empty()) {
    std::fprintf(stderr, "vcantool: %s\n", error.c_str());
    return kExitFailure;
  }
  // The open-failure count is bus-wide, set by "fault BUS open-fail", not by any participant.
  std::printf("bus %d: %zu participant(s), next %u open(s) fail\n", bus.number(), list.size(),
              bus.openFaultsRemaining());
  std::printf("%-4s %-8s %-14s %4s %4s %-3s %-7s %10s %10s %8s %8s  %s\n", "slot", "pid", "state",
              "tec", "rec", "bus", "overrun", "sent", "received", "lost", "no-ack", "label");
  for (const auto& p : list) {
    // In the bus column listen-only wins: a listen-only participant shows "lst" whatever on_bus
    // says. The label is passed through escapeLabel before printing.
    std::printf("%-4d %-8d %-14s %4u %4u %-3s %-7s %10llu %10llu %8llu %8llu  %s\n", p.slot,
                static_cast<int>(p.pid), vcan::toString(p.status.state), p.status.tx_errors,
                p.status.rx_errors,
                p.status.listen_only ? "lst"
                : p.status.on_bus    ? "on"
                                     : "off",
                p.status.overrun ? "yes" : "no", static_cast<unsigned long long>(p.counters.sent),
                static_cast<unsigned long long>(p.counters.received),
                static_cast<unsigned long long>(p.counters.lost),
                static_cast<unsigned long long>(p.counters.no_ack),
                vcantool::escapeLabel(p.label).c_str());
    std::string faults;
    // Walks every FaultKind index below kCount and lists only nonzero counts, printing kForever as
    // "forever" and other values as numbers.
    for (int k = 0; k < static_cast<int>(vcan::FaultKind::kCount); ++k) {
      if (p.faults[k] != 0) {
        faults += std::string(" ") + vcan::toString(static_cast<vcan::FaultKind>(k)) + "=" +
                  (p.faults[k] == vcan::kForever ? "forever" : std::to_string(p.faults[k]));
      }
    }
    if (!faults.empty()) {
      std::printf("     pending faults:%s\n", faults.c_str());
    }
  }
  return 0;
}

int fault(vcan::Bus& bus, std::vector<std::string> args) {
  vcan::Target target = vcan::Target::all();
  // Strips each --slot or --pid pair wherever it stands, so "tx-full 3 --pid 42" and "--pid 42
  // tx-full 3" mean the same and the last pair given wins; after an erase i stays put because the
  // next token has moved into position i.
  for (std::size_t i = 0; i < args.size();) {
    if ((args[i] == "--slot" || args[i] == "--pid") && i + 1 < args.size()) {
      bool slot = args[i] == "--slot";
      // Slots run 0..kMaxParticipants-1; process ids start at 1, so pid 0 is rejected.
      auto value = vcantool::parseNumber(args[i + 1], slot ? 0 : 1,
                                         slot ? vcan::kMaxParticipants - 1 : INT32_MAX);
      if (!value) {
        return usage(args[i] + " needs a " + (slot ? "slot 0..15" : "process id"));
      }
      target = slot ? vcan::Target::slot(static_cast<int>(*value))
                    : vcan::Target::pid(static_cast<pid_t>(*value));
      args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
    } else {
      ++i;
    }
  }
  if (args.empty()) {
    return usage("fault needs a kind");
  }
  const std::string kind = args[0];
  // want(n) holds when exactly n arguments follow the kind.
  auto want = [&](std::size_t n) { return args.size() == n + 1; };
  auto bad = [&](const char* form) { return usage("fault " + kind + " takes " + form); };
  int hit = -1;
  if (kind == "passive" || kind == "busoff" || kind == "active") {
    if (!want(0)) {
      return bad("no arguments");
    }
    hit = bus.forceState(target, kind == "passive"  ? vcan::BusState::kErrorPassive
                                 : kind == "busoff" ? vcan::BusState::kBusOff
                                                    : vcan::BusState::kErrorActive);
  } else if (kind == "overrun") {
    if (!want(0)) {
      return bad("no arguments");
    }
    hit = bus.forceOverrun(target);
  } else if (kind == "clear") {
    if (!want(0)) {
      return bad("no arguments");
    }
    hit = bus.clearFaults(target);
  } else if (kind == "error-frames") {
    // COUNT is optional and defaults to 1; its upper bound is the receive ring size
    // vcan::kRxRingFrames.
    auto count = args.size() == 2 ? vcantool::parseNumber(args[1], 1, vcan::kRxRingFrames)
                                  : std::optional<long long>(1);
    if (args.size() > 2 || !count) {
      return bad(("[COUNT] with COUNT 1.." + std::to_string(vcan::kRxRingFrames)).c_str());
    }
    hit = bus.injectErrorFrames(target, static_cast<std::uint32_t>(*count));
  } else if (kind == "tx-full" || kind == "write-wait-timeout" || kind == "pending") {
    // Exactly one argument must follow, and it may be "forever".
    auto count = want(1) ? parseCount(args[1]) : std::nullopt;
    if (!count) {
      return bad("COUNT");
    }
    vcan::FaultKind fk = kind == "tx-full"              ? vcan::FaultKind::kTxQueueFull
                         : kind == "write-wait-timeout" ? vcan::FaultKind::kWriteWaitTimeout
                                                        : vcan::FaultKind::kPendingTx;
    hit = bus.inject(target, fk, *count);
  } else if (kind == "read-fail" || kind == "wait-fail" || kind == "state-fail" ||
             kind == "open-fail") {
    // Both are parsed only when exactly two arguments follow; otherwise both stay empty and the
    // form error is printed.
    auto status = want(2) ? vcantool::parseStatus(args[1]) : std::nullopt;
    auto count = want(2) ? parseCount(args[2]) : std::nullopt;
    if (!status || !count) {
      return bad("STATUS COUNT");
    }
    // open-fail is stored on the bus, not on participants, so any --slot or --pid is ignored and
    // no hit count is printed.
    if (kind == "open-fail") {
      if (!bus.failOpens(*status, *count)) {
        std::fprintf(stderr, "vcantool: bus %d is unusable\n", bus.number());
        return kExitFailure;
      }
      // COUNT is echoed as typed, so "forever" appears as such; STATUS appears signed and as
      // 32-bit hex, e.g. -13 prints as -13 (0xFFFFFFF3).
      std::printf("bus %d: next %s open(s) fail with %d (0x%08X)\n", bus.number(), args[2].c_str(),
                  *status, static_cast<unsigned>(*status));
      return 0;
    }
    vcan::FaultKind fk = kind == "read-fail"   ? vcan::FaultKind::kReadFailure
                         : kind == "wait-fail" ? vcan::FaultKind::kWaitFailure
                                               : vcan::FaultKind::kStateFailure;
    hit = bus.inject(target, fk, *count, *status);
  } else {
    return usage("unknown fault kind '" + kind + "'");
  }
  // A negative count means the bus could not be used; zero means the target matched nobody, which
  // still prints the summary line but exits 1.
  if (hit < 0) {
    std::fprintf(stderr, "vcantool: bus %d is unusable\n", bus.number());
    return kExitFailure;
  }
  std::printf("bus %d: %s: %d participant(s) hit\n", bus.number(), kind.c_str(), hit);
  if (hit == 0) {
    std::fprintf(stderr, "vcantool: no participant matched\n");
    return kExitFailure;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Drops argv[0], so args[0] is the command.
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && (args[0] == "-h" || args[0] == "--help")) {
    std::fputs(kUsage, stdout);  // asked for: not an error
    return 0;
  }
  if (args.empty()) {
    return usage("missing command");
  }
  const std::string command = args[0];
  // The command is checked before the bus number, so a misspelt command is reported as such and
  // not as a bad bus.
  if (command != "watch" && command != "send" && command != "status" && command != "fault" &&
      command != "remove") {
    return usage("unknown command '" + command + "'");
  }
  if (args.size() < 2) {
    return usage(command + " needs a bus number");
  }
  // Bus numbers are accepted from 0 to kMaxBusNumber inclusive, matching the range named in the
  // message.
  auto number = vcantool::parseNumber(args[1], 0, vcan::kMaxBusNumber);
  if (!number) {
    return usage("bus '" + args[1] + "' is not a number 0.." + std::to_string(vcan::kMaxBusNumber));
  }
  const int bus_number = static_cast<int>(*number);
  std::vector<std::string> rest(args.begin() + 2, args.end());
  // remove is handled before any open, so it never creates the segment it is meant to delete.
  if (command == "remove") {
    if (!rest.empty()) {
      return usage("remove takes only BUS");
    }
    std::string message;
    vcan::RemoveResult removed = vcan::removeUnusableBus(bus_number, &message);
    // Success goes to stdout without the prefix; every other result goes to stderr with "vcantool:
    // " in front.
    std::fprintf(removed == vcan::RemoveResult::kRemoved ? stdout : stderr, "%s%s\n",
                 removed == vcan::RemoveResult::kRemoved ? "" : "vcantool: ", message.c_str());
    return removed == vcan::RemoveResult::kRemoved ? 0 : kExitFailure;
  }
  // Only watch, send and a fault for later opens need the segment to exist.
  const bool create = command == "watch" || command == "send" ||
                      (command == "fault" && !rest.empty() && rest[0] == "open-fail");
  bool missing = false;
  auto bus = openBus(bus_number, create, &missing);
  if (missing) {
    // status on a bus with no segment is a normal answer with exit 0, but extra arguments still
    // give the usage error after that line.
    if (command == "status") {
      std::printf("bus %d: no segment (nobody is on it)\n", bus_number);
      return rest.empty() ? 0 : usage("status takes only BUS");
    }
    std::fprintf(stderr, "vcantool: bus %d: no segment (nobody is on it)\n", bus_number);
    return kExitFailure;
  }
  if (!bus) {
    return kExitFailure;
  }
  if (command == "watch") {
    return watch(*bus, rest);
  }
  if (command == "send") {
    return rest.size() == 1 ? send(*bus, rest[0]) : usage("send takes BUS ID#DATA");
  }
  if (command == "status") {
    return rest.empty() ? status(*bus) : usage("status takes only BUS");
  }
  // Only fault can reach this point, since every other command has returned above.
  return fault(*bus, rest);
}
