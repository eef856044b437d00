/*
 * Turns one request line into its reply. executeCommand splits the line with splitWords, then run
 * picks the kCommands entry whose name and word-count range match and calls its handler. The
 * handler parses its own arguments, calls the automation backend and formats the result with the
 * *Line helpers, ending with "ok\n" or "err <reason>\n". Commands that wait go through
 * waitUnlessGone, which caps the wait at context.max_wait and splits it into pieces so client_gone
 * can end it early. quote writes the same escapes that splitWords reads back, so a quoted text in
 * a reply parses as the same string.
 */
#include "platform/ui/automation/automation_protocol.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "platform/ui/automation/automation.h"
#include "platform/ui/backend.h"

namespace velnor::ui::automation {
namespace {

// Prints the pointer's bits as lowercase hex with a 0x prefix, so a null handle prints as "0x0".
// parseWindow reads this form back as a handle.
std::string hex(const void* handle) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llx",
                static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(handle)));
  return text;
}

// Accepts only a whole word; an empty word or trailing junk gives nullopt.
std::optional<long long> parseNumber(const std::string& word) {
  if (word.empty()) {
    return std::nullopt;
  }
  char* end = nullptr;
  // Base 0 lets the word be decimal, 0x-prefixed hex or 0-prefixed octal: "0x1f" and "31" both
  // give 31, while "12a" stops at 'a' and is rejected below.
  const long long value = std::strtoll(word.c_str(), &end, 0);
  if (end == nullptr || *end != '\0') {
    return std::nullopt;
  }
  return value;
}

// Maps a Win32 dialog button id to its protocol name. Any other value, including 0 for "no
// button", prints as "0".
const char* buttonName(int button) {
  switch (button) {
    case IDOK:
      return "ok";
    case IDCANCEL:
      return "cancel";
    case IDABORT:
      return "abort";
    case IDRETRY:
      return "retry";
    case IDIGNORE:
      return "ignore";
    case IDYES:
      return "yes";
    case IDNO:
      return "no";
    default:
      return "0";
  }
}

// The names are listed in the order of IDOK through IDNO, whose Win32 values are 1 to 7, so index
// i maps to id i+1. For example, "yes" at index 5 gives 6. Any other word is taken as a raw
// number.
std::optional<int> parseButton(const std::string& word) {
  static const char* names[] = {"ok", "cancel", "abort", "retry", "ignore", "yes", "no"};
  for (int i = 0; i < 7; ++i) {
    if (word == names[i]) {
      return i + 1;
    }
  }
  if (auto n = parseNumber(word)) {
    return static_cast<int>(*n);
  }
  return std::nullopt;
}

// Turns a key word into a virtual-key code: letters and digits, the named keys, f1 to f12, or
// 0xNN.
std::optional<UINT> parseKey(const std::string& word) {
  // Checked before the names, so a lone "f" is the letter F, not a function key. Letter key codes
  // equal the uppercase ASCII code, so "a" gives 65, the same as "A".
  if (word.size() == 1) {
    const char c = word[0];
    if (c >= 'a' && c <= 'z') {
      return static_cast<UINT>(c - 'a' + 'A');
    }
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      return static_cast<UINT>(c);
    }
  }
  static const std::pair<const char*, UINT> names[] = {
      {"enter", VK_RETURN}, {"tab", VK_TAB},       {"esc", VK_ESCAPE}, {"back", VK_BACK},
      {"space", VK_SPACE},  {"delete", VK_DELETE}, {"left", VK_LEFT},  {"right", VK_RIGHT},
      {"up", VK_UP},        {"down", VK_DOWN}};
  for (const auto& [name, vk] : names) {
    if (word == name) {
      return vk;
    }
  }
  // "f5" gives VK_F1 + 4. Numbers outside 1 to 12 fall through to the later checks and end in
  // nullopt.
  if (word.size() >= 2 && word[0] == 'f') {
    if (auto n = parseNumber(word.substr(1)); n && *n >= 1 && *n <= 12) {
      return static_cast<UINT>(VK_F1 + *n - 1);
    }
  }
  // A raw code must be written in hex and lie in 1..255, so "0x41" gives 65, while "65" and
  // "0x100" are rejected.
  if (word.rfind("0x", 0) == 0) {
    if (auto n = parseNumber(word); n && *n > 0 && *n < 256) {
      return static_cast<UINT>(*n);
    }
  }
  return std::nullopt;
}

// "none" or "-" mean no modifiers. Otherwise the word is a '+'-separated set such as "ctrl+shift",
// and any unknown or empty part, as in "ctrl++", rejects the whole word. A repeated part is
// harmless because the bits are ORed.
std::optional<unsigned> parseModifiers(const std::string& word) {
  unsigned mods = 0;
  if (word == "none" || word == "-") {
    return mods;
  }
  std::stringstream parts(word);
  std::string part;
  while (std::getline(parts, part, '+')) {
    if (part == "ctrl") {
      mods |= kControl;
    } else if (part == "alt") {
      mods |= kAlt;
    } else if (part == "shift") {
      mods |= kShift;
    } else {
      return std::nullopt;
    }
  }
  return mods;
}

// A word that starts with 0x and parses is taken as a handle even if a window has that caption. If
// the number does not parse, the word falls through to the caption lookup.
HWND parseWindow(const std::string& word) {
  if (word == "active") {
    return foregroundWindow();
  }
  if (word.rfind("0x", 0) == 0) {
    if (auto n = parseNumber(word)) {
      return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(*n));
    }
  }
  return findWindow(word);
}

// Writes one control line with style and exstyle in hex, switching the stream back to decimal
// afterwards. One "item" line then follows for each entry, matching the items= count.
std::string controlLine(const ControlInfo& c) {
  std::ostringstream line;
  line << "control hwnd=" << hex(c.hwnd) << " id=" << c.id << " class=" << c.kind
       << " text=" << quote(c.text) << " enabled=" << c.enabled << " visible=" << c.visible
       << " check=" << c.check << " selection=" << c.selection << " password=" << c.password
       << " focused=" << c.focused << " items=" << c.items.size() << " style=0x" << std::hex
       << c.style << " exstyle=0x" << c.ex_style << std::dec << "\n";
  for (const std::string& item : c.items) {
    line << "item " << quote(item) << "\n";
  }
  return line.str();
}

// Unknown button ids and a missing default or answer print as "0" via buttonName.
std::string boxLine(const BoxInfo& b) {
  std::ostringstream line;
  line << "box id=" << b.id << " title=" << quote(b.title) << " text=" << quote(b.text)
       << " buttons=";
  for (std::size_t i = 0; i < b.buttons.size(); ++i) {
    line << (i ? "," : "") << buttonName(b.buttons[i]);
  }
  const char* icon = "none";
  // Only the icon bits of type are compared. An icon value not listed here prints as "none".
  switch (b.type & MB_ICONMASK) {
    case MB_ICONERROR:
      icon = "error";
      break;
    case MB_ICONQUESTION:
      icon = "question";
      break;
    case MB_ICONWARNING:
      icon = "warning";
      break;
    case MB_ICONINFORMATION:
      icon = "information";
      break;
    default:
      break;
  }
  line << " default=" << buttonName(b.default_button) << " icon=" << icon
       << " owner=" << hex(b.owner) << " open=" << b.open << " answer=" << buttonName(b.answer)
       << " thread=" << b.thread_id << "\n";
  return line.str();
}

// Writes one line per file dialog, followed by one "filter" line for each description/pattern
// pair.
std::string fileLine(const FileDialogInfo& f) {
  std::ostringstream line;
  line << "file id=" << f.id << " kind=" << (f.save ? "save" : "open")
       << " title=" << quote(f.title) << " initialdir=" << quote(f.initial_dir) << " flags=0x"
       << std::hex << f.flags << std::dec << " size=" << f.buffer_size
       << " filterindex=" << f.filter_index << " name=" << quote(f.initial_name)
       << " owner=" << hex(f.owner) << " open=" << f.open << " filters=" << f.filters.size();
  // The answer has three states: none recorded, recorded but not ok (cancel), or ok with a path
  // and filter index.
  if (!f.answer) {
    line << " answer=none";
  } else if (!f.answer->ok) {
    line << " answer=cancel";
  } else {
    line << " answer=ok path=" << quote(f.answer->path)
         << " answerfilter=" << f.answer->filter_index;
  }
  line << "\n";
  for (const auto& [description, pattern] : f.filters) {
    line << "filter " << quote(description) << " " << quote(pattern) << "\n";
  }
  return line.str();
}

std::string menuLine(const MenuEntry& e) {
  const char* kind = e.kind == MenuEntry::Kind::Command     ? "command"
                     : e.kind == MenuEntry::Kind::Separator ? "separator"
                                                            : "popup";
  std::ostringstream line;
  line << "menuentry kind=" << kind << " path=" << quote(e.path) << " text=" << quote(e.text)
       << " command=" << e.command << " checked=" << e.checked << " grayed=" << e.grayed << "\n";
  return line.str();
}

// The value of one field of a control as `waitread` compares it.
std::optional<std::string> fieldOf(const ControlInfo& c, const std::string& field) {
  // Numbers and flags become decimal strings, so waitread compares a check state as "1" and items
  // as their count, for example "3".
  if (field == "text") {
    return c.text;
  }
  if (field == "check") {
    return std::to_string(c.check);
  }
  if (field == "selection") {
    return std::to_string(c.selection);
  }
  if (field == "enabled") {
    return std::to_string(c.enabled);
  }
  if (field == "visible") {
    return std::to_string(c.visible);
  }
  if (field == "items") {
    return std::to_string(c.items.size());
  }
  return std::nullopt;
}

// Turns a backend Result into the reply's closing line, carrying its message after "err".
std::string done(const Result<void>& result) {
  return result.ok() ? "ok\n" : "err " + result.message() + "\n";
}

std::string err(const std::string& why) {
  return "err " + why + "\n";
}

// Reads a file answer starting at word `at`: either "cancel" as the last word, or "ok PATH
// [FILTER]" with nothing after it.
std::optional<FileChoice> parseFileChoice(const std::vector<std::string>& w, std::size_t at) {
  // Cancel is a FileChoice built with no values.
  if (at < w.size() && w[at] == "cancel" && at + 1 == w.size()) {
    return FileChoice{};
  }
  // Example with at=2 and the words answer file ok "/a" 2: there are 5 words, 3<5 so a path is
  // present, and 2+3>=5 so no word follows the filter. The result is a path of /a with filter
  // index 2.
  if (at + 1 < w.size() && w[at] == "ok" && at + 3 >= w.size()) {
    FileChoice choice{true, w[at + 1], 0};
    if (at + 2 < w.size()) {
      auto index = parseNumber(w[at + 2]);
      if (!index || *index < 0) {
        return std::nullopt;
      }
      choice.filter_index = static_cast<DWORD>(*index);
    }
    return choice;
  }
  return std::nullopt;
}

using Words = std::vector<std::string>;

// Indexes without a bounds check. The word-count range in kCommands guarantees each handler's
// words exist.
HWND windowAt(const Words& w, std::size_t i) {
  return parseWindow(w[i]);
}

std::optional<long long> numberAt(const Words& w, std::size_t i) {
  return parseNumber(w[i]);
}

// A time-out in milliseconds: a number of at least 0.
std::optional<long long> timeAt(const Words& w, std::size_t i) {
  // A negative or unparsable time is rejected, while 0 is allowed and gives a single immediate
  // attempt.
  auto ms = numberAt(w, i);
  if (!ms || *ms < 0) {
    return std::nullopt;
  }
  return ms;
}

// How long one piece of a wait lasts at most: between pieces the wait looks
// whether its client has hung up, so a wait nobody reads ends within this.
constexpr std::chrono::milliseconds kHangUpCheck{250};

// Waits `requested_ms` (cut to the context's cap) for `attempt` to succeed:
// `attempt(ms)` waits up to ms and returns what it found (a value that tests
// false when nothing). The whole wait is made of short attempts, each
// checking the condition afresh, so the outcome is that of one long wait
// unless the client hangs up first.
template <typename Attempt>
auto waitUnlessGone(const RequestContext& context, long long requested_ms, Attempt attempt) {
  using std::chrono::milliseconds;
  // Trace of a 1000 ms request under the default 10-minute cap: total is 1000, and the attempts
  // get 250, 250, 250 and 250 ms before the last one ends the loop.
  const milliseconds total = std::min(milliseconds(requested_ms), context.max_wait);
  const auto deadline = std::chrono::steady_clock::now() + total;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    // When the deadline has already passed, left is negative and is clamped to 0, so the final
    // attempt only looks without waiting.
    const milliseconds piece = std::clamp(left, milliseconds(0), kHangUpCheck);
    auto found = attempt(static_cast<DWORD>(piece.count()));
    // left <= piece means this piece used up the rest of the wait. An empty client_gone, as in a
    // request made with no connection, is never called.
    if (found || left <= piece || (context.client_gone && context.client_gone())) {
      return found;
    }
  }
}

// One line a record, then "ok".
template <typename Records, typename Line>
std::string listReply(const Records& records, Line line) {
  std::string reply;
  for (const auto& record : records) {
    reply += line(record);
  }
  return reply + "ok\n";
}

// The records of the window named by word 1.
template <typename Records, typename Line>
std::string windowListReply(const Words& w, Records records, Line line) {
  // Rejects a dead or unknown window before asking for its records, so an empty list always means
  // a live window with none.
  HWND win = windowAt(w, 1);
  if (!IsWindow(win)) {
    return err("no such window");
  }
  return listReply(records(win), line);
}

// An action on item `id` (word 2) of the window named by word 1.
template <typename Act>
std::string onItem(const Words& w, Act act) {
  // The window itself is not checked here; the action's Result reports that error.
  auto id = numberAt(w, 2);
  if (!id) {
    return err("bad id");
  }
  return done(act(windowAt(w, 1), *id));
}

std::string ping(const Words&, const RequestContext&) {
  return "ok\n";
}

std::string listWindows(const Words&, const RequestContext&) {
  std::string reply;
  // Each top-level window gives one line, with flags printed as 0 or 1 by std::to_string.
  for (const WindowInfo& info : topLevelWindows()) {
    reply += "window hwnd=" + hex(info.hwnd) + " caption=" + quote(info.caption) +
             " owner=" + hex(info.owner) + " visible=" + std::to_string(info.visible) +
             " enabled=" + std::to_string(info.enabled) + " active=" + std::to_string(info.active) +
             "\n";
  }
  return reply + "ok\n";
}

std::string listControls(const Words& w, const RequestContext&) {
  return windowListReply(
      w, [](HWND win) { return controls(win); }, controlLine);
}

std::string readControl(const Words& w, const RequestContext&) {
  auto id = numberAt(w, 2);
  if (!id) {
    return err("bad id");
  }
  // The id is narrowed to int as the control lookup takes it.
  auto info = control(windowAt(w, 1), static_cast<int>(*id));
  return info ? controlLine(*info) + "ok\n" : err("no such control");
}

std::string readMenuItem(const Words& w, const RequestContext&) {
  auto command = numberAt(w, 2);
  if (!command) {
    return err("bad command");
  }
  auto item = menuItem(windowAt(w, 1), static_cast<UINT>(*command));
  if (!item) {
    return err("no such menu command");
  }
  return "menuitem command=" + std::to_string(item->command) + " text=" + quote(item->text) +
         " checked=" + std::to_string(item->checked) + " grayed=" + std::to_string(item->grayed) +
         "\nok\n";
}

std::string readGeometry(const Words& w, const RequestContext&) {
  auto id = numberAt(w, 2);
  HWND win = windowAt(w, 1);
  if (!id || !IsWindow(win)) {
    return err("no such window");
  }
  // Id 0 means the window itself; otherwise the child with that dialog id. A missing child or an
  // undrawn target gives "not drawn".
  HWND target = *id == 0 ? win : GetDlgItem(win, static_cast<int>(*id));
  std::optional<RECT> r = target != nullptr ? screenRect(target) : std::nullopt;
  if (!r) {
    return err("not drawn");
  }
  return "geometry x=" + std::to_string(r->left) + " y=" + std::to_string(r->top) +
         " w=" + std::to_string(r->right - r->left) + " h=" + std::to_string(r->bottom - r->top) +
         "\nok\n";
}

std::string listMenus(const Words& w, const RequestContext&) {
  return windowListReply(
      w, [](HWND win) { return menuEntries(win); }, menuLine);
}

std::string clickCommandText(const Words& w, const RequestContext&) {
  // Word 2 is passed as-is, so the backend decides whether it is a menu path or a unique item
  // text.
  return done(clickMenuText(windowAt(w, 1), w[2]));
}

std::string waitWindow(const Words& w, const RequestContext& context) {
  auto ms = timeAt(w, 2);
  if (!ms) {
    return err("bad time");
  }
  HWND found =
      waitUnlessGone(context, *ms, [&](DWORD piece) { return waitForWindow(w[1], piece); });
  return found != nullptr ? "window hwnd=" + hex(found) + "\nok\n" : err("timeout");
}

std::string waitRead(const Words& w, const RequestContext& context) {
  auto id = numberAt(w, 2);
  // Words are: waitread, window, id, field, value, time.
  auto ms = numberAt(w, 5);
  if (!id || !ms || *ms < 0) {
    return err("bad number");
  }
  // Tries the field name on an empty control to validate it up front, so fieldOf inside the
  // predicate below always has a value to dereference.
  if (!fieldOf(ControlInfo{}, w[3])) {
    return err("bad field");
  }
  HWND win = windowAt(w, 1);
  if (!IsWindow(win)) {
    return err("no such window");
  }
  const std::string& field = w[3];
  const std::string& value = w[4];
  auto info = waitUnlessGone(context, *ms, [&](DWORD piece) {
    return waitForControl(
        win, static_cast<int>(*id),
        [&](const ControlInfo& c) { return *fieldOf(c, field) == value; }, piece);
  });
  return info ? controlLine(*info) + "ok\n" : err("timeout");
}

// waitbox MS: any box; waitbox MS TEXT: a box whose text holds TEXT.
std::string waitBox(const Words& w, const RequestContext& context) {
  auto ms = timeAt(w, 1);
  if (!ms) {
    return err("bad time");
  }
  auto box = waitUnlessGone(context, *ms, [&](DWORD piece) {
    // With a third word, word 2 is passed as the text to match; otherwise the oldest open box of
    // any kind is taken.
    return w.size() == 3 ? waitForOpenBox(piece, w[2]) : waitForOpenBox(piece);
  });
  return box ? boxLine(*box) + "ok\n" : err("timeout");
}

std::string waitFile(const Words& w, const RequestContext& context) {
  auto ms = timeAt(w, 1);
  if (!ms) {
    return err("bad time");
  }
  auto file =
      waitUnlessGone(context, *ms, [](DWORD piece) { return waitForOpenFileDialog(piece); });
  return file ? fileLine(*file) + "ok\n" : err("timeout");
}

std::string waitUntilIdle(const Words& w, const RequestContext& context) {
  auto ms = timeAt(w, 1);
  if (!ms) {
    return err("bad time");
  }
  // waitIdle's result counts as found when it tests true, ending the wait early.
  return waitUnlessGone(context, *ms, [](DWORD piece) { return waitIdle(piece); }) ? "ok\n"
                                                                                   : err("timeout");
}

std::string clickControl(const Words& w, const RequestContext&) {
  return onItem(w, [](HWND win, long long id) { return click(win, static_cast<int>(id)); });
}

std::string clickCommand(const Words& w, const RequestContext&) {
  return onItem(w, [](HWND win, long long id) { return clickMenu(win, static_cast<UINT>(id)); });
}

std::string typeText(const Words& w, const RequestContext&) {
  return onItem(w, [&w](HWND win, long long id) { return type(win, static_cast<int>(id), w[3]); });
}

std::string setText(const Words& w, const RequestContext&) {
  return onItem(
      w, [&w](HWND win, long long id) { return replaceText(win, static_cast<int>(id), w[3]); });
}

std::string chooseIndex(const Words& w, const RequestContext&) {
  auto id = numberAt(w, 2);
  auto index = numberAt(w, 3);
  if (!id || !index) {
    return err("bad number");
  }
  return done(choose(windowAt(w, 1), static_cast<int>(*id), static_cast<int>(*index)));
}

std::string chooseByText(const Words& w, const RequestContext&) {
  return onItem(
      w, [&w](HWND win, long long id) { return chooseText(win, static_cast<int>(id), w[3]); });
}

// key WINDOW ID KEY [MODIFIERS]
std::string pressKeyOn(const Words& w, const RequestContext&) {
  auto id = numberAt(w, 2);
  auto key = parseKey(w[3]);
  // Modifiers are optional and default to none. A bad modifier word, like a bad key or id, gives
  // "bad key".
  auto mods = w.size() == 5 ? parseModifiers(w[4]) : std::optional<unsigned>(0);
  if (!id || !key || !mods) {
    return err("bad key");
  }
  return done(pressKey(windowAt(w, 1), static_cast<int>(*id), *key, *mods));
}

std::string activateWindow(const Words& w, const RequestContext&) {
  return done(activate(windowAt(w, 1)));
}

std::string closeWindow(const Words& w, const RequestContext&) {
  return done(close(windowAt(w, 1)));
}

// answer box BUTTON | answer file ok PATH [FILTER] | answer file cancel: the
// next box or file dialog; standing ... (or standing box|file off): every
// one until it is taken back.
std::string answerNext(const Words& w, bool standing) {
  // A box answer must be exactly one word after "box"; "off" is only taken under standing, so
  // "answer box off" is a bad button.
  if (w[1] == "box" && w.size() == 3) {
    if (standing && w[2] == "off") {
      setStandingBoxAnswer(std::nullopt);
      return "ok\n";
    }
    auto button = parseButton(w[2]);
    if (!button) {
      return err("bad button");
    }
    standing ? setStandingBoxAnswer(*button) : answerNextBox(*button);
    return "ok\n";
  }
  if (w[1] == "file") {
    // Turning a standing file answer off needs exactly "standing file off". Any other form is
    // parsed as a file choice from word 2.
    if (standing && w.size() == 3 && w[2] == "off") {
      setStandingFileAnswer(std::nullopt);
      return "ok\n";
    }
    auto choice = parseFileChoice(w, 2);
    if (!choice) {
      return err("bad file answer");
    }
    standing ? setStandingFileAnswer(*choice) : answerNextFileDialog(*choice);
    return "ok\n";
  }
  return err("bad answer");
}

std::string answerOnce(const Words& w, const RequestContext&) {
  return answerNext(w, false);
}

std::string answerStanding(const Words& w, const RequestContext&) {
  return answerNext(w, true);
}

// reply box ID BUTTON | reply file ID ok PATH [FILTER] | reply file ID cancel:
// the open box or file dialog with that id.
std::string replyTo(const Words& w, const RequestContext&) {
  // Words are: reply, box or file, dialog id, and then the answer. The id is parsed before the
  // kind is checked.
  auto id = numberAt(w, 2);
  if (!id) {
    return err("bad id");
  }
  // A box reply needs exactly one button word; the word count for a file reply is checked by
  // parseFileChoice starting at word 3.
  if (w[1] == "box" && w.size() == 4) {
    auto button = parseButton(w[3]);
    if (!button) {
      return err("bad button");
    }
    return done(answerBox(static_cast<int>(*id), *button));
  }
  if (w[1] == "file") {
    auto choice = parseFileChoice(w, 3);
    if (!choice) {
      return err("bad file answer");
    }
    return done(answerFileDialog(static_cast<int>(*id), *choice));
  }
  return err("bad reply");
}

std::string listBoxes(const Words&, const RequestContext&) {
  return listReply(boxes(), boxLine);
}

std::string listFiles(const Words&, const RequestContext&) {
  return listReply(fileDialogs(), fileLine);
}

std::string clearRecorded(const Words&, const RequestContext&) {
  clearRecords();
  return "ok\n";
}

// A request is the command's name and its arguments; a name with a word
// count outside its range is an unknown command, as an unknown name is.
struct Command {
  // Matched exactly against word 0 of the request.
  const char* name;
  std::size_t min_words;  // the name included
  std::size_t max_words;
  // Each handler may index words up to max_words - 1 without checking.
  std::string (*handler)(const Words&, const RequestContext&);
};

// The largest size_t, so a command with this maximum has no upper word limit and its handler
// checks the count itself.
constexpr std::size_t kAnyCount = static_cast<std::size_t>(-1);

// Each name appears once, so the order of entries does not change which handler runs.
constexpr Command kCommands[] = {
    {"ping", 1, 1, ping},
    {"windows", 1, 1, listWindows},
    {"controls", 2, 2, listControls},
    {"read", 3, 3, readControl},
    {"menu", 3, 3, readMenuItem},
    {"geometry", 3, 3, readGeometry},
    {"menus", 2, 2, listMenus},
    {"commandtext", 3, 3, clickCommandText},
    {"waitwindow", 3, 3, waitWindow},
    {"waitread", 6, 6, waitRead},
    {"waitbox", 2, 3, waitBox},
    {"waitfile", 2, 2, waitFile},
    {"idle", 2, 2, waitUntilIdle},
    {"click", 3, 3, clickControl},
    {"command", 3, 3, clickCommand},
    {"type", 4, 4, typeText},
    {"settext", 4, 4, setText},
    {"choose", 4, 4, chooseIndex},
    {"choosetext", 4, 4, chooseByText},
    {"key", 4, 5, pressKeyOn},
    {"activate", 2, 2, activateWindow},
    {"close", 2, 2, closeWindow},
    {"answer", 3, kAnyCount, answerOnce},
    {"standing", 3, kAnyCount, answerStanding},
    {"reply", 4, kAnyCount, replyTo},
    {"boxes", 1, 1, listBoxes},
    {"files", 1, 1, listFiles},
    {"clear", 1, 1, clearRecorded},
};

std::string run(const Words& w, const RequestContext& context) {
  for (const Command& command : kCommands) {
    // A known name with too few or too many words falls through to "unknown command". Word 0
    // exists because executeCommand rejects empty requests.
    if (w[0] == command.name && w.size() >= command.min_words && w.size() <= command.max_words) {
      return command.handler(w, context);
    }
  }
  return err("unknown command");
}

}  // namespace

// Blanks, tabs, CR and LF separate words. A double quote opens a quoted word only at the start of
// a word; inside a bare word it is kept literally.
std::optional<std::vector<std::string>> splitWords(const std::string& line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r' || line[i] == '\n') {
      ++i;
      continue;
    }
    std::string word;
    // A quoted word may be empty ("" gives an empty word). It ends at its closing quote even with
    // no blank after it, so "a"b gives the two words a and b.
    if (line[i] == '"') {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char c = line[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        if (c == '\\' && i < line.size()) {
          c = line[i++];
          c = c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
        }
        word += c;
      }
      // A line ending inside quotes, including one ending in a lone backslash, fails the whole
      // line.
      if (!closed) {
        return std::nullopt;
      }
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' &&
             line[i] != '\n') {
        word += line[i++];
      }
    }
    words.push_back(std::move(word));
  }
  return words;
}

// Escapes exactly what splitWords decodes, so splitWords applied to quote(t) gives back the single
// word t. Other characters pass through unchanged.
std::string quote(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out + "\"";
}

std::string executeCommand(const std::string& line) {
  // A default context caps waits at kMaxWait and never checks for a hang-up.
  return executeCommand(line, RequestContext{});
}

std::string executeCommand(const std::string& line, const RequestContext& context) {
  auto words = splitWords(line);
  if (!words) {
    return err("unterminated quote");
  }
  // A line of nothing but blanks splits into no words.
  if (words->empty()) {
    return err("empty request");
  }
  return run(*words, context);
}

}  // namespace velnor::ui::automation
