// The core's calls up to the backend choice, declared here and defined by
// the chooser (platform/ui/backend.cpp): the core names no backend, and the
// chooser alone knows which one runs.
#pragma once

namespace velnor::ui::detail {

// Chooses the backend and starts the automation server on first use; any
// thread, idempotent. Every entry point that makes a thread queue calls it.
void ensureBackend();

// A top-level window and all its controls have been created; any thread.
void topLevelWindowCreated();

}  // namespace velnor::ui::detail
