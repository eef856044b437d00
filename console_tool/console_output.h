// The console text of received frames, written to standard output by a
// writer thread of its own: the sink (on the server's receive thread) hands
// each frame's text over and returns; the writer puts out everything handed
// over since its last write in one write (see BatchedWriter). So a flood of
// frames costs about one wake and one write per millisecond, while a frame
// that comes alone is written at once.
#pragma once

#include <cstddef>

// Hands text over for standard output. Waits only while a large backlog
// (a terminal that does not read) is pending.
void consoleOutput(const char* text, std::size_t size);

// The tool is about to send a frame: the next text handed over, its answer
// as a rule, is written at once.
void expectConsoleAnswer();

// Writes everything handed over so far before it returns, from the calling
// thread: for other console output that must follow the frames before it,
// and at exit.
void flushConsoleOutput();
