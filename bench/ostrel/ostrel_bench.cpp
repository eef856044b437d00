// Throughput of Ostrel's receive path (NI-CAN stand-in): see
// bench/common/server_throughput.h for what runs and what it reports.
#include "bench/common/server_throughput.h"

int main(int argc, char** argv) {
  const server_throughput::Server ostrel{"Ostrel", "ostrel", OSTREL_LIBRARY_PATH, u"NICANserver+",
                                         "NICANserver+:can0"};
  return server_throughput::run(ostrel, argc, argv);
}
