// Every thread that enters a port (senders, SDO callers, the servers'
// receive threads in the sink) is in the multithreaded apartment.
#pragma once

// Joins the multithreaded apartment once per thread; cheap after the first
// call. False when the thread is in a single-threaded apartment already.
bool enterPortThread();
