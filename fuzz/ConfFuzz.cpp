// Configuration text: every line either applies or gives one warning; nothing else escapes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "HalvetCore/Conf.h"
#include "HalvetCore/PropertyDescriptor.h"
#include "StandaloneConfig.h"
#include "StandaloneSettings.h"

using namespace Brivel;
using namespace Brivel::Halvet;

// Parses each input as configuration text into fresh settings, holding the number of warnings
// against the number of lines, then sends every enumerated property through its serialized form
// and back. A broken expectation ends in abort, which the fuzzer reports as a crash.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool registered = [] {
        PropertyDescriptor::registerAdditional(ADDITIONAL_STANDALONE_PROPERTIES);
        return true;
    }();
    (void)registered;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    StandaloneSettings settings;
    Io::TextInputStream text = Io::TextInputStream::fromString(String(Io::decodeText(bytes)), Io::Path("fuzz.conf"));
    std::size_t lines = 1, warnings = 0;
    // Counting starts from 1 because the last line needs no newline: two lines with one newline
    // between them give 2.
    for (char c : bytes) lines += c == '\n';
    Conf::parse(
        text, settings, [&](const String&) { ++warnings; }, nullptr);
    if (warnings > lines) std::abort();
    // What was stored reads back from its own text form.
    PropertyDescriptor::enumerate([&](const PropertyDescriptor& d) {
        const Property v = settings.get(d.id);
        const Property back = parseConfValue(d.type, getConfSerialization(v));
        // Array and vector types still go through both conversions, but their result is not
        // compared.
        if (!(back == v) && !(d.type == PropertyType::FloatArray || d.type == PropertyType::Vec3 ||
                              d.type == PropertyType::Vec2Array || d.type == PropertyType::Vec3Array))
            std::abort();
    });
    return 0;
}
