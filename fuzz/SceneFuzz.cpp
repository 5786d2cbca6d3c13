// Scene texts into a fresh core instance: anything may fail with Brivel::Exception, nothing may crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Brivel/Exception.h"
#include "Context.h"
#include "StandaloneSettings.h"
#include "parsers/ScnParserXml.h"
#include "../tests/support/MemoryFiles.h"

using namespace Brivel;
using namespace Brivel::Halvet;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto logger = makeSharedPtr<halvet_test::MemoryLogger>();
    Context ctx;
    ctx.core = Core::createInstance(makeSharedPtr<StandaloneSettings>(), logger, "Fuzz");
    // The scene is the only file: every file it names is missing.
    auto vfs = makeSharedPtr<halvet_test::MemoryVfs>();
    vfs->files["fuzz.scn"].assign(reinterpret_cast<const char*>(data), size);
    try {
        ScnParserXml reader(Io::Path(String("fuzz.scn")), logger, vfs);
        reader.parse(&ctx);
    } catch (const Exception&) {}
    return 0;
}
