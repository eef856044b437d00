// The received-frame decoder and the log writer. The format* functions are
// pure: they turn a record into the exact text that the console or the log
// file gets. The print/log functions write that text; they run on the
// server's receive thread inside FireOnChange.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "console_tool/received_message.h"

// The name of a received frame: its service's name by the kind of its
// identifier (SYNC without a node, BOOTUP with data byte 0); "????" for a
// function code that names no service.
const char* cobName(std::int32_t functionCode, std::int32_t node, std::uint8_t data0);

// " at hh:mm:ss:mmm\n" in local time.
std::string formatTimeStamp(const FILETIME& timestamp);

// The console block of one frame (header, DLC line, SDO lines, empty line);
// `number` is the message number shown in the header.
std::string formatMessage(const ReceivedMessage& message, std::int32_t number);

// One log-file line, newline included.
std::string formatLogLine(const ReceivedMessage& message);

// The same texts into a buffer of the caller's; the size written. Room for
// the longest block there is.
constexpr std::size_t kFrameTextCapacity = 512;
std::size_t formatMessage(const ReceivedMessage& message, std::int32_t number,
                          char (&out)[kFrameTextCapacity]);
std::size_t formatLogLine(const ReceivedMessage& message, char (&out)[kFrameTextCapacity]);

// Writes formatMessage(message, rxCount) to standard output in one write.
void printMessage(const ReceivedMessage& message);

// Writes the log line under logLock, nothing if logging went off meanwhile.
void logMessage(const ReceivedMessage& message);

// Writes formatTimeStamp to standard output.
void printTimeStamp(const FILETIME& timestamp);

// Under logLock: writes the log line and returns true when logging is on,
// else returns false. Lets the sink decide between log and console without
// reading loggingOn outside its lock.
bool logMessageIfLogging(const ReceivedMessage& message);
