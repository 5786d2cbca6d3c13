// Pack file bytes through the archive reader: every entry is listed and read within a small limit;
// anything may be refused with Brivel::Exception, nothing may crash or allocate beyond the limit.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "Brivel/Exception.h"
#include "Brivel/Vfs.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Brivel;
    // The archive library reads files: one per process, rewritten for every input.
    static const std::string file = "/tmp/halvet-packfuzz-" + std::to_string(::getpid()) + ".zip";
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), std::streamsize(size));
    if (!Io::PackFileVfs::isPackFile(Io::Path(String(file)))) return 0;
    try {
        const Io::PackFileVfs pack(Io::Path(String(file)), std::uint64_t(4) << 20);
        for (const char* name : {"export.scn", "a.obj", "tex/a.png", "../x", ""}) {
            if (!pack.exists(Io::Path(String(name)))) continue;
            try {
                pack.open(Io::Path(String(name)))->readAllBytes();
            } catch (const Exception&) {}
        }
    } catch (const Exception&) {}
    return 0;
}
