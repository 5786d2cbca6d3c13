#include "MtlPreview.h"

#include <cctype>
#include <cstdint>
#include <iostream>
#include <limits>
#include <streambuf>
#include <string>

#include "Brivel/Exception.h"
#include "Brivel/Image.h"
#include "Brivel/Vfs.h"
#include "HalvetCore/Core.h"
#include "HalvetCore/FrameBuffer.h"
#include "HalvetCore/MtlPreviewSetup.h"
#include "ResourceLibrary.h"
#include "StandaloneMaterial.h"
#include "StandaloneSettings.h"
#include "parsers/MtlParserXml.h"
#include "parsers/ParserUtilities.h"

namespace Brivel::Halvet {

namespace {

constexpr const char* LIBRARY_HEAD = "<mtlLib><materialDefinition name=\"0\">";
constexpr const char* LIBRARY_TAIL = "</materialDefinition></mtlLib>";

// The largest image the preview renders: its RGBA float buffer must fit in memory many times over.
constexpr std::int64_t MAX_PREVIEW_PIXELS = std::int64_t(1) << 28;

/// Longest header field accepted: a longer one (a number or a file name that never ends) is a bad header.
constexpr std::size_t MAX_HEADER_FIELD = 4096;

/// Passes the characters of one header field from standard input to a stream extraction, one at a time,
/// and ends the field early once it has given MAX_HEADER_FIELD characters. The extraction itself (white
/// space skipped, a number or a word read as far as it goes) is the standard one.
class HeaderFieldBuffer final : public std::streambuf {
public:
    explicit HeaderFieldBuffer(std::streambuf& source) : mSource(source) {}
    /// Starts the next field.
    void nextField() { mTaken = 0; }
    bool tooLong() const { return mTaken > MAX_HEADER_FIELD; }

protected:
    int_type underflow() override { return tooLong() ? traits_type::eof() : mSource.sgetc(); }
    int_type uflow() override {
        if (tooLong()) return traits_type::eof();
        const int_type c = mSource.sbumpc();
        if (!traits_type::eq_int_type(c, traits_type::eof()) && (mTaken > 0 || !std::isspace(c))) ++mTaken;
        return c;
    }

private:
    std::streambuf& mSource;
    std::size_t mTaken = 0;
};

/// Reads the header of a request; false when the stream is no longer good after it.
bool readHeader(std::istream& in, MtlPreviewRequest& header) {
    HeaderFieldBuffer fields(*in.rdbuf());
    std::istream header_in(&fields);
    header_in.tie(in.tie());
    std::string word;
    bool tooLong = false;
    auto field = [&](auto& value) {
        fields.nextField();
        header_in >> value;
        tooLong = tooLong || fields.tooLong();
    };
    field(header.quality);
    field(header.resolutionX);
    field(header.resolutionY);
    field(word);
    header.filename = String(word);
    // The input's own state follows what the header reads found.
    in.clear(header_in.rdstate() & ~std::ios::badbit);
    return header_in.good() && !tooLong;
}

/// Largest material text of one request.
constexpr std::size_t MAX_BODY_BYTES = std::size_t(64) << 20;

/// Every byte up to a NUL or the end of input, decoded as UTF-8.
String readBody(std::istream& in) {
    std::string bytes;
    while (true) {
        const int c = in.get();
        if (!in.good() || c == std::char_traits<char>::eof() || c == 0) break;
        if (bytes.size() == MAX_BODY_BYTES)
            throw Exception("The material text of a preview request is longer than " +
                            String::number((long long)(MAX_BODY_BYTES >> 20)) + " MiB");
        bytes += char(c);
    }
    return String(bytes);
}

void checkResolution(const MtlPreviewRequest& header) {
    if (header.resolutionX <= 0 || header.resolutionY <= 0)
        throw Exception("Invalid preview resolution " + String::number((long long)header.resolutionX) + "x" +
                        String::number((long long)header.resolutionY) + ": both sizes must be positive");
    if (std::int64_t(header.resolutionX) * std::int64_t(header.resolutionY) > MAX_PREVIEW_PIXELS)
        throw Exception("Invalid preview resolution " + String::number((long long)header.resolutionX) + "x" +
                        String::number((long long)header.resolutionY) + ": the image is too large");
}

} // namespace

MtlPreviewRequest readMtlPreviewRequest(std::istream& in) {
    MtlPreviewRequest request;
    if (!readHeader(in, request)) throw Exception("Wrong stdin input");
    request.body = readBody(in);
    return request;
}

void doMtlPreview(const Io::Path& directory) {
    MtlPreviewSetup setup;
    SharedPtr<IRenderingCore> core;
    Stack<IMaterialSet> materials;
    {
        auto settings = makeSharedPtr<StandaloneSettings>();
        auto logger = makeSharedPtr<NullLogger>();
        core = Core::createInstance(settings, logger, "MtlPreview");
    }

    std::istream& in = std::cin;
    while (in.good()) {
        core->prepareRenderPass(true);
        const MtlPreviewRequest header = readMtlPreviewRequest(in);
        setup.quality = header.quality;
        const String& body = header.body;

        NodeNaming naming;
        ResourceLibrary<ColorOrMap> maps;
        ResourceLibrary<StandaloneMaterial> library;
        auto fileSystem = makeSharedPtr<Io::DirectoryVfs>(directory);
        {
            MtlParserXml reader(Io::Path("STDIN"), core->getLogger(), naming, maps, library, fileSystem);
            reader.parseLibrary(String(LIBRARY_HEAD) + body + String(LIBRARY_TAIL));
        }

        materials.clear();
        const StandaloneMaterial* entry = library.find("0");
        if (!entry) throw Exception("The preview request does not define the material '0'");
        materials.push_back(static_cast<const IMaterialSet&>(*entry));

        checkResolution(header);
        core->setupMtlPreview(setup, materials.data(), int(materials.size()));
        core->getFrameBuffer()->setResolution({header.resolutionX, header.resolutionY}, {0, 0},
                                              {header.resolutionX, header.resolutionY});
        core->render();
        const Bitmap image = core->getFrameBuffer()->getImage(-1, 0x13, 0);
        saveImage(Io::Path(header.filename), RgbaImageIterator<false>(image), false, std::nullopt,
                  ImageSaveSettings{0, 1});
        std::cout << '.' << std::flush;
        core->getFrameBuffer()->clear(0, 0, 1);
    }
    core.reset();
    materials.clear();
}

} // namespace Brivel::Halvet
