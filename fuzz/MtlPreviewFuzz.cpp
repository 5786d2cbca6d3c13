// Material preview request streams (headers, bodies, NULs, end of input) through the request reader, request
// after request as the preview loop reads them; anything may fail with Brivel::Exception, nothing may crash.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "Brivel/Exception.h"
#include "MtlPreview.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    try {
        while (in.good()) Brivel::Halvet::readMtlPreviewRequest(in);
    } catch (const Brivel::Exception&) {}
    return 0;
}
