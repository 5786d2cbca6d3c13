// Image file bytes through the decoder and the texture's level chain: anything may be refused, nothing may crash.
// The first byte picks the name the bytes are decoded under, so every decoder's own path is reached.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Brivel/ImageReader.h"
#include "HalvetCore/TextureSampler.h"
#include "core/ImageTexture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Brivel;
    using namespace Brivel::Halvet;
    if (size == 0) return 0;
    static const char* const NAMES[] = {"a.png", "a.jpg", "a.exr", "a.tif", "a.hdr", "a.tga", "a.bmp", "a.ppm", "a"};
    const char* name = NAMES[data[0] % (sizeof(NAMES) / sizeof(NAMES[0]))];
    // Headers may claim any size: small images only, so that the fuzzer explores the decoders instead of
    // filling buffers.
    Io::ImageReadResult r =
        Io::decodeImage(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1), name, 1u << 20);
    if (r.status != Io::ImageReadStatus::Ok) return 0;
    const auto texture = makeSharedPtr<ImageTexture>(std::move(r.image));
    const TextureSampler sampler(texture, {});
    sampler.lookup({0.3f, 0.7f}, {0.5f, 0.5f});
    return 0;
}
