/*
 * Defines the shared globals with their starting values: bus KVCANserver:0 at 125000, node 16, one
 * send per message, logging off.
 */
#include "console_tool/console_state.h"

std::string busName = "KVCANserver:0";
std::string busParameters = "125000";
ICANserver* server = nullptr;
CCanCallBack* sink = nullptr;
std::uint8_t nodeId = 16;
int multiSend = 1;
bool showOutgoing = false;
velnor::Mutex logLock;
bool loggingOn = false;
FILE* logFile = nullptr;
std::atomic<std::int32_t> rxCount{0};
const ServiceSet* currentServiceSet = &serviceSets[0];
