#include "Brivel/AddressSpace.h"

#include <malloc.h>
#include <sys/resource.h>

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>
#include <thread>

#include <tbb/info.h>

#include "Brivel/Exception.h"
#include "Brivel/Scheduler.h"

namespace Brivel {

namespace {
constexpr std::uint64_t MIB = 1024 * 1024;
constexpr std::uint64_t ARENA_RESERVATION = 64 * MIB;
constexpr std::uint64_t PER_THREAD = 8 * MIB;
} // namespace

Optional<std::uint64_t> addressSpaceLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return std::nullopt;
    return std::uint64_t(limit.rlim_cur);
}

AddressSpacePlan planAddressSpace(std::uint64_t limit, int concurrency) {
    const std::uint64_t share = limit / 8;
    const auto fit = [](std::uint64_t n, int most) {
        return int(std::clamp<std::uint64_t>(n, 1, std::uint64_t(most)));
    };
    concurrency = std::max(concurrency, 1);
    // The C library's own bound is 8 arenas per core.
    return AddressSpacePlan{fit(share / ARENA_RESERVATION, 8 * concurrency), fit(share / PER_THREAD, concurrency)};
}

void fitToAddressSpace() {
    const Optional<std::uint64_t> limit = addressSpaceLimit();
    if (!limit) return;
    const AddressSpacePlan plan = planAddressSpace(*limit, tbb::info::default_concurrency());
    mallopt(M_ARENA_MAX, plan.mallocArenas);

    // The image library's shared pool starts its threads the first time it is used, and does not survive
    // one failing to start: it is made now, with one thread that the next call stops, and its work runs on
    // the calling thread. OpenEXR gets no pool of its own.
    try {
        std::thread([] {}).join();
    } catch (const std::system_error& e) {
        throw Exception(std::string("Cannot start a thread: ") + e.what());
    }
    setenv("OPENIMAGEIO_THREADS", "1", 1);
    OIIO::attribute("threads", 1);
    OIIO::attribute("exr_threads", -1);

    Scheduler::startThreads(plan.workerThreads);
}

} // namespace Brivel
