// The ready line a test waits for instead of polling for the automation
// socket.
#pragma once

namespace velnor::ui::automation {

// The first time it is called, when $VELNOR_UI_READY_FD names an open file
// descriptor, writes "ready\n" to it and closes it; any thread.
void signalWindowReady();

}  // namespace velnor::ui::automation
