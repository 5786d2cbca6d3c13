// Output planning from command-line words and render element names: every planned file must stay in its
// output's folder; anything may be refused with Brivel::Exception, nothing may crash.
// Input: NUL-separated words; those before the first empty word are element names, the rest the arguments.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Brivel/Exception.h"
#include "HalvetCore/Core.h"
#include "HalvetCore/FrameBuffer.h"
#include "StandaloneOutputs.h"
#include "StandaloneSettings.h"
#include "../tests/support/MemoryFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace Brivel;
    using namespace Brivel::Halvet;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    Stack<String> names, args;
    bool inNames = true;
    for (std::size_t start = 0; start <= input.size();) {
        const std::size_t end = std::min(input.find('\0', start), input.size());
        const std::string_view word = input.substr(start, end - start);
        start = end + 1;
        if (word.empty() && inNames) {
            inNames = false;
            continue;
        }
        (inNames ? names : args).push_back(String(std::string(word)));
        if (names.size() > 16 || args.size() > 64) break;
    }
    // A fresh buffer per input: element names only add up within one.
    const SharedPtr<IRenderingCore> core =
        Core::createInstance(makeSharedPtr<StandaloneSettings>(), makeSharedPtr<halvet_test::MemoryLogger>(), "Fuzz");
    IFrameBuffer& frameBuffer = *core->getFrameBuffer();
    for (const String& name : names) {
        RenderElementData element;
        element.instanceName = name;
        element.className = "Fuzz";
        frameBuffer.addRenderElement(element);
    }
    try {
        for (const OutputImage& image : planOutputs(args, frameBuffer)) {
            // Every planned file lies in the folder of an output given on the command line.
            bool inAFolder = false;
            for (std::size_t i = 0; i + 1 < args.size() && !inAFolder; ++i)
                inAFolder = args[i].toLower().toUtf8().rfind("-o", 0) == 0 &&
                            image.file.parentDirectory() == Io::Path(args[i + 1]).parentDirectory();
            if (!inAFolder) std::abort();
        }
    } catch (const Exception&) {}
    return 0;
}
