// Frame buffer dump files through the resume reader: anything may be refused, nothing may crash.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "HalvetCore/Core.h"
#include "HalvetCore/FrameBuffer.h"
#include "StandaloneSettings.h"
#include "../tests/support/MemoryFiles.h"

// Writes each input to a file, because loadHistory takes a path, and loads it into an 8 by 6 frame
// buffer. The core and the file name, which holds the process id, are shared by all inputs of a
// process.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Brivel;
    using namespace Brivel::Halvet;
    static const SharedPtr<IRenderingCore> core =
        Core::createInstance(makeSharedPtr<StandaloneSettings>(), makeSharedPtr<halvet_test::MemoryLogger>(), "Fuzz");
    static const std::string file = "/tmp/halvet-historyfuzz-" + std::to_string(::getpid()) + ".dump";
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before loadHistory opens the file.
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    IFrameBuffer& frameBuffer = *core->getFrameBuffer();
    frameBuffer.setResolution({8, 6}, {0, 0}, {8, 6});
    (void)frameBuffer.loadHistory(Io::Path(String(file)));
    return 0;
}
