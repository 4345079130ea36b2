// COM for the shell objects, initialised once on the GUI thread.
#pragma once

namespace qm::win32 {

// Initialises COM (single-threaded apartment) for the calling thread on its first call. A
// thread that already initialised COM in another mode keeps it.
void EnsureComInitialized();

}  // namespace qm::win32
