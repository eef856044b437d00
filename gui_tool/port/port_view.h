// What a port needs of its view, the port window: it takes lines and
// rebuilds its node list. The port calls both from any thread (the receive
// thread, senders, the GUI thread); neither may wait for the GUI thread.
#pragma once

#include "gui_tool/port/port_types.h"

class IPortView {
 public:
  // Takes one line (no line end) of the given kind. The text is valid only
  // during the call: a view that shows it later keeps a copy.
  virtual void appendLine(const char* text, LineKind kind) = 0;
  // Rebuilds the node list from the port (firstNode, nextNode, countNodes)
  // on the calling thread and hands the finished texts on.
  virtual void refreshNodeList() = 0;
  // The node id the user has chosen or typed, or -1; GUI thread only.
  virtual int selectedNodeId() = 0;

 protected:
  ~IPortView() = default;
};
