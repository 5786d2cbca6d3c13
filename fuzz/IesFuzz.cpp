// IES photometric texts: anything may fail with Brivel::Exception, nothing may crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Brivel/Exception.h"
#include "Brivel/Ies.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Brivel;
    auto stream = Io::TextInputStream::fromString(String(std::string_view(reinterpret_cast<const char*>(data), size)));
    try {
        const auto light = IesParser().parseIesLight(stream);
        light->intensity(45.f, 200.f);
    } catch (const Exception&) {}
    return 0;
}
