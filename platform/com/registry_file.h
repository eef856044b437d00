// Where the registry file lives, and safe reads and changes of it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/com/registry_tree.h"

namespace velnor::registry {

// $VELNOR_REGISTRY, else $XDG_DATA_HOME/velnor/registry (an absolute
// XDG_DATA_HOME only), else $HOME/.local/share/velnor/registry. Resolved on
// each call so that a process may point it elsewhere before use.
std::string filePath();

// The current content; a missing file is an empty registry. Cached by the
// file's identity and times, so repeated reads of an unchanged file cost a
// stat. ERROR_BADDB for a file that does not parse.
LONG readTree(std::shared_ptr<const Key>* tree);

// Applies `change` to the current content and writes the result, all under
// an exclusive lock on "<file>.lock": the file is re-read under the lock,
// the new content goes to a temporary file in the same directory, is synced
// and renamed over the old one. `change` returns ERROR_SUCCESS and sets
// *changed when there is something to write; any other result leaves the
// file as it was and is returned.
LONG updateTree(const std::function<LONG(Key& root, bool* changed)>& change);

}  // namespace velnor::registry
