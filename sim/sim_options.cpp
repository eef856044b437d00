/*
 * parseSimOptions splits each argument into a name and a value, taking the value either from
 * "--name=value" or from the next argument. applyOption checks that value and records it in
 * SimOptions, and checkComplete then asks for what a run needs. The first failure stops parsing
 * with its message. Repeated scalar options keep the last value, while --node and --abort
 * accumulate. All numbers pass through readNumber.
 */
#include "sim/sim_options.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "canopen/identifiers.h"

namespace daxo {

namespace {

// Reads a whole number in the given base (0x prefix allowed in base 16, and
// in base 10 as well); false unless the text is a number in min..max.
bool readNumber(const std::string& text, int base, long min, long max, long& value) {
  // strtol would accept a sign or leading space itself, so "-1" or "+5" are refused here first.
  if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ') {
    return false;
  }
  std::string digits = text;
  // A "0x" prefix switches to base 16 even for decimal options, so "--bus 0x10" gives 16. A bare
  // "0x" is not stripped and fails at the 'x'.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits = digits.substr(2);
    base = 16;
  }
  if (digits.empty()) {
    return false;
  }
  // errno is cleared so that only this call's ERANGE counts. The end check refuses trailing text
  // such as "12ms".
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(digits.c_str(), &end, base);
  if (errno != 0 || *end != '\0' || v < min || v > max) {
    return false;
  }
  value = v;
  return true;
}

// "2100:3" gives index 0x2100 and sub 3. Without a colon the sub stays empty, and "2100:" fails on
// its empty sub text.
bool parseAbort(const std::string& text, AbortRule& rule) {
  const auto colon = text.find(':');
  long index = 0;
  if (!readNumber(text.substr(0, colon), 16, 0, 0xFFFF, index)) {
    return false;
  }
  rule.index = static_cast<std::uint16_t>(index);
  rule.sub.reset();
  if (colon != std::string::npos) {
    long sub = 0;
    if (!readNumber(text.substr(colon + 1), 16, 0, 0xFF, sub)) {
      return false;
    }
    rule.sub = static_cast<std::uint8_t>(sub);
  }
  return true;
}

}  // namespace

std::string simUsage() {
  return "usage: daxo-sim --bus N --node ID [--node ID ...] [options]\n"
         "Runs simulated DAXO boards (CANopen nodes) on virtual CAN bus N.\n"
         "  --bus N            virtual bus number, 0..255\n"
         "  --node ID          node id, 1..127; repeat for more boards\n"
         "  --store FILE       keep what \"save\" stores in FILE across restarts\n"
         "  --version TEXT     software version (100Ah), 1 to 4 characters (default " +
         NodeOptions{}.version +
         ")\n"
         "  --silent           the boards send nothing at all\n"
         "  --abort INDEX[:SUB]\n"
         "                     every SDO access to the object (hex digits) is aborted\n"
         "  --delay-ms N       answer every request N ms late (0..60000)\n"
         "  --help             show this text\n"
         "Stops on SIGINT or SIGTERM.\n";
}

namespace {

// Names listed here consume a value, and all others must come without one.
bool takesValue(const std::string& name) {
  return name == "--bus" || name == "--node" || name == "--store" || name == "--version" ||
         name == "--abort" || name == "--delay-ms";
}

// Applies one option to `out`; `arg` is the argument as given, for the
// message of an unknown one.
velnor::Result<void> applyOption(const std::string& arg, const std::string& name,
                                 const std::string& value, SimOptions& out) {
  long number = 0;
  // "--help" is valid alone, since checkComplete skips every other check for it.
  if (name == "--help" || name == "-h") {
    out.help = true;
  } else if (name == "--silent") {
    out.silent = true;
  } else if (name == "--bus") {
    if (!readNumber(value, 10, 0, 255, number)) {
      return velnor::fail("bad bus number \"" + value + "\" (0..255)");
    }
    out.bus = static_cast<int>(number);
  } else if (name == "--node") {
    if (!readNumber(value, 10, 1, velnor::canopen::kMaxNodeId, number)) {
      return velnor::fail("bad node id \"" + value + "\" (1..127)");
    }
    const auto id = static_cast<std::uint8_t>(number);
    // A repeated node id fails instead of adding a second board with the same id.
    if (std::find(out.nodes.begin(), out.nodes.end(), id) != out.nodes.end()) {
      return velnor::fail("node " + value + " is given twice");
    }
    out.nodes.push_back(id);
  } else if (name == "--store") {
    if (value.empty()) {
      return velnor::fail("option --store needs a file name");
    }
    out.storePath = value;
  } else if (name == "--version") {
    // Whether the text is valid is decided by DaxoNode::validVersion.
    if (!DaxoNode::validVersion(value)) {
      return velnor::fail("bad version \"" + value + "\" (1 to 4 printable characters)");
    }
    out.version = value;
  } else if (name == "--abort") {
    AbortRule rule;
    if (!parseAbort(value, rule)) {
      return velnor::fail("bad object \"" + value + "\" (INDEX or INDEX:SUB, hexadecimal)");
    }
    out.aborts.push_back(rule);
  } else if (name == "--delay-ms") {
    if (!readNumber(value, 10, 0, 60000, number)) {
      return velnor::fail("bad delay \"" + value + "\" (0..60000 ms)");
    }
    out.delayMs = static_cast<int>(number);
  } else {
    // The argument as given is quoted, so "--foo=1" is reported whole.
    return velnor::fail("unknown argument \"" + arg + "\"");
  }
  return {};
}

// What a run needs besides its options one by one; --help needs nothing.
velnor::Result<void> checkComplete(const SimOptions& options) {
  if (options.help) {
    return {};
  }
  // The default of -1 marks that no --bus was given.
  if (options.bus < 0) {
    return velnor::fail("--bus is required");
  }
  if (options.nodes.empty()) {
    return velnor::fail("at least one --node is required");
  }
  if (options.nodes.size() > 15) {
    return velnor::fail("at most 15 nodes share one bus here");
  }
  return {};
}

}  // namespace

velnor::Result<SimOptions> parseSimOptions(const std::vector<std::string>& args) {
  SimOptions out;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    std::string name = arg;
    std::string value;
    bool hasValue = false;
    // Only arguments starting with "--" are split at '=', so "-h=1" stays whole and is unknown.
    // The value may be empty: "--store=" then fails as needing a file name.
    if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      hasValue = true;
    }
    // The next argument is taken even if it looks like an option, so "--store --silent" stores the
    // path "--silent".
    if (takesValue(name) && !hasValue) {
      if (i + 1 >= args.size()) {
        return velnor::fail("option " + name + " needs a value");
      }
      value = args[++i];
    } else if (!takesValue(name) && hasValue) {
      return velnor::fail("option " + name + " takes no value");
    }
    if (auto applied = applyOption(arg, name, value, out); !applied) {
      return applied.failure();
    }
  }
  // Completeness is checked after every argument, so options may come in any order.
  if (auto complete = checkComplete(out); !complete) {
    return complete.failure();
  }
  return out;
}

}  // namespace daxo
