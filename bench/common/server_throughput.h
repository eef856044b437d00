// Receive throughput of a CAN server through COM: a peer writes frames on one
// virtual bus, the server's receive thread delivers them to one sink. Flat
// out (1,000,000 frames, the writer as fast as it can, on a thread of this
// process and from a process of its own) and paced at 20,000 to
// 1,000,000 frames/s for 5 s each (a 1 Mbit/s bus carries about 21,000), plus
// 500,000 frames/s for 10 s. Each run reports frames offered, refused before
// the bus, on the bus, delivered and lost, the delivered rate over the time
// until the last frame came, the receive side's CPU time per frame, and the
// server's overrun losses and recoveries.
//
// VELNOR_BENCH_RX_CPU and VELNOR_BENCH_TX_CPU pin the server's receive thread
// and the writer to one core each. Files go to $TMPDIR and are removed.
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
