// Throughput of Pimbry's receive path (CANlib stand-in): see
// bench/common/server_throughput.h for what runs and what it reports.
#include "bench/common/server_throughput.h"

int main(int argc, char** argv) {
  const server_throughput::Server pimbry{"Pimbry", "pimbry", PIMBRY_LIBRARY_PATH, u"KVCANserver+",
                                         "KVCANserver+:0"};
  return server_throughput::run(pimbry, argc, argv);
}
