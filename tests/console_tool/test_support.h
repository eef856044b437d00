// Helpers shared by the console tool's unit tests: a time stamp from a UTC
// calendar time, and a fake server that records what the tool sends.
#pragma once

#include "tests/support/fake_server.h"
#include "tests/support/file_time.h"

using velnor_test::FakeServer;
using velnor_test::fileTimeUtc;
using velnor_test::SentFrame;
