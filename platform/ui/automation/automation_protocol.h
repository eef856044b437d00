// The automation commands as a line protocol, used over the Unix socket
// named by $VELNOR_UI_AUTOMATION. One request is one line of words; a word
// with blanks or special characters is written in double quotes with the
// escapes \" \\ \n \t. The reply is zero or more data lines followed by one
// line "ok" or "err <reason>". A window is given as its handle (0x...), as
// its caption in quotes, or as "active" for the window in front.
//
//   windows                          window hwnd=.. caption=".." owner=.. visible= enabled= active=
//   controls <win>                   control ... (one per control)
//   read <win> <id>                  control hwnd=.. id=.. class=.. text=".." enabled= visible=
//                                    check= selection= password= focused= items=N style=0x..
//                                    exstyle=0x.., then N lines item ".."
//   menu <win> <command>             menuitem command=.. text=".." checked= grayed=
//   menus <win>                      menuentry kind=command|separator|popup path="File>Open"
//                                    text=".." command=.. checked= grayed= (every entry)
//   commandtext <win> "<path|text>"  chooses a command by its path or its unique text
//   click <win> <id>                 command <win> <command>
//   type <win> <id> "<text>"         settext <win> <id> "<text>"
//   choose <win> <id> <index>        choosetext <win> <id> "<text>"
//   key <win> <id|0> <key> [mods]    key: a letter or digit, enter, tab, esc, back, space,
//                                    delete, f1..f12 or 0xNN; mods: ctrl+alt+shift (any subset)
//   activate <win>                   close <win> (the title bar's close: WM_SYSCOMMAND SC_CLOSE)
//                                    (key first activates the control's window)
//   answer box <button>              answer file ok "<path>" [filter-index] | answer file cancel
//   standing box <button>|off        standing file ok "<path>" | cancel | off
//   reply box <id|0> <button>        reply file <id|0> ok "<path>" | cancel
//   boxes                            box id=.. title=".." text=".." buttons=yes,no default=..
//                                    icon=.. owner=.. open= answer=.. thread=..
//   files                            file id=.. kind=open|save title=".." initialdir=".." flags=..
//                                    size=.. filterindex=.. name=".." owner=.. open= filters=N
//                                    answer=none|cancel|ok path=".." answerfilter=..,
//                                    then N lines filter ".." ".."
//   waitbox <ms> ["<title>"]         the oldest open box (with that title), or err timeout
//   waitfile <ms>                    the oldest open file dialog, or err timeout
//   waitwindow "<caption>" <ms>      window hwnd=.. once such a window is visible
//   waitread <win> <id> <field> "<value>" <ms>
//                                    the control line once the field (text, check,
//                                    selection, enabled, visible, items: the count) has
//                                    the value
//   idle <ms>                        ok once the GUI threads are idle, or err timeout
//   geometry <win> <id|0>            geometry x= y= w= h=: where a drawn control (0: the
//                                    window's client area) is on the screen, or err not drawn
//   clear    ping
//
// Buttons are ok, cancel, abort, retry, ignore, yes, no or a number.
//
// A wait (waitbox, waitfile, waitwindow, waitread, idle) waits at most
// kMaxWait, however long its time-out: a longer one is cut to it.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velnor::ui::automation {

// The longest any wait request waits. Ten minutes is far beyond what a test
// step waits for, and short enough that a wait nobody will read the reply to
// does not hold its connection for days.
constexpr std::chrono::milliseconds kMaxWait = std::chrono::minutes(10);

// How a request runs: the cap on its waits and, for a request that came over
// a connection, a check that its client has hung up, which ends a wait early
// (the reply then reaches nobody).
struct RequestContext {
  std::chrono::milliseconds max_wait = kMaxWait;
  std::function<bool()> client_gone;  // empty: the client stays
};

// Splits a request line into words; nullopt for an unterminated quote.
std::optional<std::vector<std::string>> splitWords(const std::string& line);
// Quotes a text for a reply or request.
std::string quote(const std::string& text);
// Runs one request and returns the whole reply, ending with "ok\n" or "err ...\n".
std::string executeCommand(const std::string& line);
std::string executeCommand(const std::string& line, const RequestContext& context);

}  // namespace velnor::ui::automation
