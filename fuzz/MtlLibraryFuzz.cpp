// Material library texts into fresh libraries: anything may fail with Brivel::Exception, nothing may crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Brivel/Exception.h"
#include "Brivel/Vfs.h"
#include "parsers/MtlParserXml.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Brivel;
    using namespace Brivel::Halvet;
    NodeNaming naming;
    ResourceLibrary<ColorOrMap> maps;
    ResourceLibrary<StandaloneMaterial> materials;
    auto vfs = makeSharedPtr<Io::DirectoryVfs>(Io::Path("/nonexistent-fuzz-root"));
    MtlParserXml reader(Io::Path("fuzz.xml"), nullptr, naming, maps, materials, vfs);
    try {
        reader.parseLibrary(String(std::string_view(reinterpret_cast<const char*>(data), size)));
    } catch (const Exception&) {
    }
    return 0;
}
