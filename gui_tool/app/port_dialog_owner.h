// What the port window's small dialogs (password, log file, SDO client,
// SYNC interval, Write PDO, About) need of the port window that made them:
// its port, the node chosen in its node list, the expert lock, the log file
// and the timed-SYNC period. CPortDlg implements it; GUI thread only.
#pragma once

#include <string>

class CCanopenPort;

class IPortDialogOwner {
 public:
  virtual CCanopenPort& port() = 0;
  // The node chosen in the node list, -1 when none.
  virtual int selectedNodeId() = 0;
  virtual void enableExpertMode() = 0;

  virtual const std::string& logFileName() const = 0;
  virtual bool logging() const = 0;
  // Switches logging on to the named file, or off. False when the file
  // could not be opened or is the one already open.
  virtual bool setLogFile(bool enable, const std::string& name) = 0;

  virtual int syncInterval() const = 0;
  // Stores the period (negative as 0, above trellan::kMaxSyncIntervalS as that) and
  // returns what it stored.
  virtual int setSyncInterval(int seconds) = 0;
  virtual void restartTimedSync() = 0;

 protected:
  ~IPortDialogOwner() = default;
};
