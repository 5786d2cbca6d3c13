#pragma once
#include <cstdint>

#include "Brivel/Common.h"

namespace Brivel {

/// The soft limit on this process's address space (RLIMIT_AS) in bytes; empty when there is none.
Optional<std::uint64_t> addressSpaceLimit();

/// What a process spends of a limited address space on its threads.
struct AddressSpacePlan {
    int mallocArenas;  ///< the C library's per-thread malloc arenas; each reserves 64 MiB
    int workerThreads; ///< the task scheduler's worker threads
};

/// The plan for `limit` bytes on a machine that runs `concurrency` threads at once: the arenas' reservations
/// take at most an eighth of the limit, the worker threads (8 MiB each, stack included) another eighth.
AddressSpacePlan planAddressSpace(std::uint64_t limit, int concurrency);

/// Under an address-space limit, bounds what the libraries reserve per thread (malloc arenas, the image
/// library's thread pools, the scheduler's workers) and starts the workers while there is room, so that no
/// thread has to start later, when the scene may have taken the room. Without a limit it changes nothing.
/// Call at the start of the process, before any other thread starts. Throws when a thread cannot start.
void fitToAddressSpace();

} // namespace Brivel
