// Where the registry file lives, and safe reads and changes of it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/com/registry.h"
#include "platform/com/registry_tree.h"

namespace velnor::registry {

// $VELNOR_REGISTRY, else $XDG_DATA_HOME/velnor/registry (an absolute
// XDG_DATA_HOME only), else $HOME/.local/share/velnor/registry. Resolved on
// each call so that a process may point it elsewhere before use.
std::string filePath();

// The current content; a missing file is an empty registry. Cached by the
// file's identity and times, so repeated reads of an unchanged file cost a
// stat. ERROR_BADDB for a file that does not parse or is too large; then
// lastReadError() (registry.h) says why. Inside a transaction on this thread,
// the transaction's content.
LONG readTree(std::shared_ptr<const Key>* tree);

// Applies `change` to the current content and writes the result, all under
// an exclusive lock on "<file>.lock": the file is re-read under the lock,
// the new content goes to a temporary file in the same directory, is synced
// and renamed over the old one. `change` returns ERROR_SUCCESS and sets
// *changed when there is something to write; any other result leaves the
// file as it was and is returned. Inside a transaction on this thread, the
// change is made to the transaction's content only.
LONG updateTree(const std::function<LONG(Key& root, bool* changed)>& change);

// Several changes as one: the lock on "<file>.lock" is taken and the content
// read when the transaction begins; until it ends, readTree and updateTree
// (and so every Reg* call) on this thread work on that content in memory, so
// other processes and threads wait and never see a part of it. commit()
// writes the result once, if anything changed; a transaction that ends
// without commit() leaves the file as it was. A transaction begun while
// another is open on the same thread joins it: the outer one decides.
class Transaction {
 public:
  Transaction();
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  // ERROR_SUCCESS when the lock is held and the content was read (or the
  // transaction joined an open one); otherwise the failure, and the
  // transaction does nothing.
  LONG status() const { return status_; }
  // Writes the content and releases the lock; the failure to write, if any.
  LONG commit();

  struct State;

 private:
  LONG status_ = ERROR_SUCCESS;
  std::unique_ptr<State> state_;  // null when joined or failed
};

}  // namespace velnor::registry
