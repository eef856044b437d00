// Console keys and line input over termios, in place of the Windows console
// calls _kbhit and _getch and of line-buffered standard input.
//
// On a terminal, keys act at once: the terminal is put into a raw mode (no
// line editing, no echo, Enter delivers 0Dh as the Windows console does;
// Ctrl+C still raises SIGINT). Line input echoes what is typed and takes
// backspace and Ctrl+U, up to Enter. When standard input is no terminal (a
// pipe or file), bytes are delivered as they come, without echo.
//
// The terminal is put back as it was found on every exit: at exit(), and on
// SIGINT, SIGTERM, SIGHUP and SIGQUIT at once from the signal handler. Such
// a signal is then reported through velnorConsoleStopSignal() so that the
// program can leave through its exit handlers; a second one ends the process
// at once. Ctrl+Z (SIGTSTP) gives the terminal back while stopped.
//
// All input functions belong to one thread, the console thread.
#pragma once

// Installs the exit and signal handlers and, on a terminal, enters raw mode.
// Called once at program start; the other functions call it when needed.
void velnorConsoleInit();

// Puts the terminal back as it was found. Safe to call more than once.
void velnorConsoleRestore();

// The stop signal received (SIGINT, SIGTERM, SIGHUP, SIGQUIT), or 0.
int velnorConsoleStopSignal();

// Non-zero when a key byte waits; never blocks. 0 at end of input.
int _kbhit();

// The next key byte (0 to 255) without echo, waiting for it. A whole escape
// sequence (cursor, function and editing keys, Alt with a key, Escape) is
// one key, given as 0 like a key without a character; its bytes may come up
// to half a second apart, and the rest of a cursor or function key's
// sequence that comes later still gives 0 as well, never keys of its own.
// -1 at end of input or when a stop signal arrived.
int _getch();

// Line input, as scanf and fgets see a line-buffered standard input apart
// from the keys: the next byte of the pending line, reading a new line
// (echoed and editable on a terminal, escape sequences dropped) when nothing
// is pending. What a reader leaves of a line stays for the next line read;
// the key functions never see it. -1 at end of input or when a stop signal
// arrived. Peek leaves the byte pending.
int velnorConsolePeekLineChar();
int velnorConsoleGetLineChar();

// Drops what is left of the current line, its newline included. Never waits
// for input.
void velnorConsoleDiscardLine();
