// Scene texts over an in-memory file system that holds a material library with image textures, the images
// (one whole, one cut short) and a small mesh: the scene may name any of them, in any element.
// Anything may fail with Brivel::Exception, nothing may crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include "Brivel/Exception.h"
#include "Brivel/ImageReader.h"
#include "Context.h"
#include "StandaloneSettings.h"
#include "parsers/ScnParserXml.h"
#include "../tests/support/MemoryFiles.h"

namespace {

/// A 4 x 4 RGB PNG encoded in memory.
std::string smallPng() {
    std::vector<unsigned char> bytes;
    OIIO::Filesystem::IOVecOutput memory(bytes);
    auto out = OIIO::ImageOutput::create("png");
    const OIIO::ImageSpec spec(4, 4, 3, OIIO::TypeDesc::UINT8);
    std::vector<unsigned char> pixels(48);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned char>(i * 5);
    out->set_ioproxy(&memory);
    out->open("t.png", spec);
    out->write_image(OIIO::TypeDesc::UINT8, pixels.data());
    out->close();
    return std::string(bytes.begin(), bytes.end());
}

const char* LIBRARY = R"(<mtlLib>
<mapDefinition name='tex'><map class='texture'><image>t.png</image></map></mapDefinition>
<mapDefinition name='cut'><map class='texture'><image>cut.png</image></map></mapDefinition>
<materialDefinition name='textured'><material class='native'><diffuse><map class='reference'>tex</map></diffuse></material></materialDefinition>
</mtlLib>)";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Brivel;
    using namespace Brivel::Halvet;
    static const std::string png = [] {
        // Headers may claim any size: keep within the fuzzer's memory.
        Io::setImageMemoryLimits({std::uint64_t(16) << 20, std::uint64_t(64) << 20});
        return smallPng();
    }();
    auto logger = makeSharedPtr<halvet_test::MemoryLogger>();
    Context ctx;
    ctx.core = Core::createInstance(makeSharedPtr<StandaloneSettings>(), logger, "Fuzz");
    auto vfs = makeSharedPtr<halvet_test::MemoryVfs>();
    vfs->files["fuzz.scn"].assign(reinterpret_cast<const char*>(data), size);
    vfs->files["lib.xml"] = LIBRARY;
    vfs->files["t.png"] = png;
    vfs->files["cut.png"] = png.substr(0, png.size() / 2);
    vfs->files["plane.obj"] = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nf 1/1 2/2 3/3\n";
    try {
        ScnParserXml reader(Io::Path(String("fuzz.scn")), logger, vfs);
        reader.parse(&ctx);
    } catch (const Exception&) {}
    return 0;
}
