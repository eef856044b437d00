// Receive throughput of a CAN server through COM: a peer writes frames on one
// virtual bus, the server's receive thread delivers them to one sink. Reports
// frames delivered per second and frames lost (counters), flat out and at
// fixed rates from 20,000 frames/s (beyond what a 1 Mbit/s bus can carry).
#pragma once

namespace server_throughput {

// The server under test.
struct Server {
  const char* name;     // in the benchmark names: BM_<name>FlatOut, BM_<name>FixedRate
  const char* tag;      // in this process's bus prefix and registry file name
  const char* library;  // path of the server library, registered at start
  const char16_t* prog_id;
  const char* bus;  // the bus name createBUS opens, on virtual bus 0
};

// Registers both benchmarks for `server` and runs them as BENCHMARK_MAIN would.
int run(const Server& server, int argc, char** argv);

}  // namespace server_throughput
