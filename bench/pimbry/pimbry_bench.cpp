// Throughput of Pimbry's receive path: a peer writes frames on one virtual
// bus, the server's receive thread delivers them to one sink. Reports frames
// delivered per second and frames lost (counters), flat out and at a fixed
// 20,000 frames/s for 10 s (beyond what a 1 Mbit/s bus can carry).
#include "bench/common/server_throughput.h"

int main(int argc, char** argv) {
  const server_throughput::Server pimbry{"Pimbry", "pimbry", PIMBRY_LIBRARY_PATH, u"KVCANserver+",
                                         "KVCANserver+:0"};
  return server_throughput::run(pimbry, argc, argv);
}
