#pragma once

namespace tavo::core {

// Hands the free pages of every heap arena back to the system. The allocator keeps what a released device's
// threads freed in their arenas, counted in the process's resident size although nothing uses it, and returns
// it only from the top of each arena by itself. Called after large releases (a removed device); runs at most
// once a second, since it walks every arena.
void releaseFreeHeapMemory();

}  // namespace tavo::core
