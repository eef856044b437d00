// The nodes seen on the bus. Changed and walked only on the thread that
// delivers the port's events (and by the window before the bus opens), so
// no lock.
#include "gui_tool/port/canopen_port.h"

bool CCanopenPort::addNode(int node) {
  // Inserting into a map keeps every iterator, the cursor included, valid.
  const bool added = m_nodes.try_emplace(node, CNodeRecord(node)).second;
  if (!added)
    return false;
  if (IPortView* view = m_view)
    view->refreshNodeList();
  return true;
}

bool CCanopenPort::firstNode(CNodeRecord* out) {
  if (m_nodes.empty())
    return false;
  m_cursor = m_nodes.begin();
  if (out != nullptr)
    out->copyNodeId(m_cursor->second);
  return true;
}

bool CCanopenPort::nextNode(CNodeRecord* out) {
  if (m_nodes.empty() || m_cursor == m_nodes.end())
    return false;
  ++m_cursor;
  if (m_cursor == m_nodes.end())
    return false;
  if (out != nullptr)
    out->copyNodeId(m_cursor->second);
  return true;
}

int CCanopenPort::countNodes() {
  return static_cast<int>(m_nodes.size());
}
