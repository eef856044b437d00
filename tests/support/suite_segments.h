// Bus segments of the test suite. Every test names its segments under
// "velnor-suite-<process tag>-", and the process holds a lock on an owner
// file of that tag in /dev/shm for as long as it lives. A test that ctest
// killed leaves its 25 MB segments behind; the next test process removes
// them: those whose owner is gone and that no process still has open or
// mapped (a program the killed test started may still run on them).
// Segments of other runs, live or not under this scheme, are never touched.
#pragma once

#include <string>

namespace velnor_test {

// "velnor-suite-<process tag>-<kind>-<count>-": a prefix no other test uses.
// The first call in a process takes the owner lock and removes what dead
// test processes left behind.
std::string suiteSegmentPrefix(const std::string& kind);

// Removes the stale segments of the suite now; how many went.
int removeStaleSuiteSegments();

}  // namespace velnor_test
