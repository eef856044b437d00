// The console front end: command line, the one-key command dispatcher with
// its texts, the number prompt, the menu and the banner. Console thread only.
#pragma once

#include <string>

#include "console_tool/service_catalogue.h"

// The bit rate in kbit/s last entered with 'R' (10 to 1000).
extern int bitrate;
// The name typed after 'l' (at most 255 characters).
extern std::string logFileName;
// A node scan runs: the key loop sends one scan request per pass.
extern bool scanActive;

// Longest bus name and parameter string taken from the command line, and the
// longest log-file name.
constexpr std::size_t kMaxBusName = 127;
constexpr std::size_t kMaxParameters = 127;
constexpr std::size_t kMaxLogFileName = 255;

// The bus name (first argument, else "KVCANserver:0") and the parameter
// string (each further argument followed by one blank, else "125000").
// False, with the refusal and the usage printed, when the bus name has no
// ':' or either text is too long (nothing is cut), and for --help and -h.
bool parseArguments(int argc, const char* const* argv, std::string& name, std::string& parameters);

// The command line's form, its default and what it needs, on standard output.
void printUsage();

// Carries out the command of one key.
void handleKey(char c);

// Prompts "name (lowest..highest): " until a number in range or a non-number
// is typed; a number out of range drops the rest of its line. 1 = stored in
// target (the rest of the line stays pending), 0 = not a number (target
// unchanged, the line dropped).
int askInteger(const char* name, int lowest, int highest, int& target);

void printMenu(const ServiceSet& set);
void printBanner();
