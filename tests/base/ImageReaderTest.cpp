/*
 * Decodes images from folders, a zip pack and plain byte strings, and checks the samples, the
 * sample type and the status that come back. Good files are written by the test helpers into a
 * temporary folder; hostile ones are made by patching a good file's bytes or by building a header
 * by hand. Several tests need the refusal to come before the decoder allocates, so they look at
 * the error text or at the process's peak memory and not just at the status. The memory limits
 * outlive a single call, so the test that lowers them restores them through a scope object.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <atomic>
#include <thread>
#include <vector>

#include <cstring>
#include <fstream>

#include "Brivel/ImageReader.h"
#include "support/Process.h"
#include "support/TestImages.h"

using namespace Brivel;
using namespace Brivel::Io;

namespace {

/// Sample c of pixel (x, y) as a number in [0, 1] for integer images.
float sampleAt(const DecodedImage& img, int x, int y, int c) {
    // Samples are interleaved and rows run from the top, so i counts samples, not bytes; wider
    // types multiply it by their size. In a 3 x 2 RGB image, channel 2 of pixel (1, 1) is sample
    // (1 * 3 + 1) * 3 + 2 = 14, which starts at byte 56 when the samples are floats.
    const std::size_t i =
        (std::size_t(y) * std::size_t(img.width) + std::size_t(x)) * std::size_t(img.channels) + std::size_t(c);
    switch (img.type) {
    case SampleType::U8: return float(img.bytes[i]) / 255.f;
    case SampleType::U16: {
        std::uint16_t v;
        // The buffer holds plain bytes, so the value is copied out; reading it through a cast
        // pointer would break the aliasing rules and could be misaligned.
        std::memcpy(&v, &img.bytes[i * 2], 2);
        return float(v) / 65535.f;
    }
    case SampleType::F32: {
        float v;
        std::memcpy(&v, &img.bytes[i * 4], 4);
        return v;
    }
    }
    return 0;
}

void writeBytes(const std::filesystem::path& p, const std::string& bytes) {
    std::filesystem::create_directories(p.parent_path());
    // The stream is a temporary that closes at the end of the statement, so the bytes are in the
    // file before a caller reads it back.
    std::ofstream(p, std::ios::binary) << bytes;
}

std::string readBytes(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

} // namespace

TEST(ImageReader, DecodesEveryCommonFormat) {
    struct Case {
        const char* file;
        SampleType type;
        float tolerance;
    };
    // The type is the one the reader must return, and it also picks which source samples are
    // written. JPEG is lossy and gets the widest tolerance; the 8-bit lossless formats need little
    // more than float rounding.
    const Case cases[] = {
        {"a.png", SampleType::U8, 0.002f}, {"a.jpg", SampleType::U8, 0.06f},  {"a.exr", SampleType::F32, 0.002f},
        {"a.tif", SampleType::U8, 0.002f}, {"a.hdr", SampleType::F32, 0.02f}, {"a.tga", SampleType::U8, 0.002f},
        {"a.bmp", SampleType::U8, 0.002f}, {"a.ppm", SampleType::U8, 0.002f},
    };
    halvet_test::TempDir dir;
    // 3 x 2 pixels of distinct smooth colours (smooth so that lossy formats stay close).
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            rgb.insert(rgb.end(), {std::uint8_t(100 + 20 * x), std::uint8_t(110 + 10 * y), 120});
    // The copy still holds 0 to 255 until the next loop scales it; it then serves both as the
    // source of the float files and as the expected value for all formats.
    std::vector<float> rgbFloat(rgb.begin(), rgb.end());
    for (float& v : rgbFloat) v /= 255.f;
    const DirectoryVfs vfs(Path(dir.path));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        if (c.type == SampleType::F32)
            halvet_test::writeTestImage(dir / c.file, 3, 2, 3, rgbFloat);
        else
            halvet_test::writeTestImage(dir / c.file, 3, 2, 3, rgb);
        const ImageReadResult r = readImage(vfs, Path(c.file));
        // Stops this test on failure, because the size and sample checks below would index an
        // image that was not decoded.
        ASSERT_EQ(r.status, ImageReadStatus::Ok) << r.error.toUtf8();
        EXPECT_EQ(r.image.width, 3);
        EXPECT_EQ(r.image.height, 2);
        EXPECT_EQ(r.image.channels, 3);
        EXPECT_EQ(r.image.type, c.type);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                for (int ch = 0; ch < 3; ++ch)
                    EXPECT_NEAR(sampleAt(r.image, x, y, ch), rgbFloat[std::size_t((y * 3 + x) * 3 + ch)], c.tolerance)
                        << "pixel " << x << "," << y << " channel " << ch;
    }
}

TEST(ImageReader, ReadsFromPackFilesAndByContent) {
    halvet_test::TempDir dir;
    halvet_test::writeTestImage(dir / "src/tex/grey.png", 2, 1, 1, std::vector<std::uint8_t>{10, 200});
    // Zipping from inside src makes the entry name "tex/grey.png", the path asked for below. The
    // step needs a POSIX shell and the zip program; without them the test stops here.
    ASSERT_EQ(std::system(("cd '" + (dir / "src").string() + "' && zip -q -r ../pack.zip tex").c_str()), 0);
    const PackFileVfs pack(Path(dir / "pack.zip"));
    const ImageReadResult packed = readImage(pack, Path("tex/grey.png"));
    ASSERT_EQ(packed.status, ImageReadStatus::Ok) << packed.error.toUtf8();
    EXPECT_EQ(packed.image.channels, 1);
    EXPECT_EQ(packed.image.bytes, (Stack<unsigned char>{10, 200}));

    // The content decides when the extension is missing or names another format.
    const std::string png = readBytes(dir / "src/tex/grey.png");
    for (const char* name : {"grey", "grey.tga", "grey.JPG"}) {
        SCOPED_TRACE(name);
        // The bytes are the same PNG each time and only the name changes, so identical pixels show
        // that the name is no more than a hint.
        const ImageReadResult r = decodeImage(png, name);
        ASSERT_EQ(r.status, ImageReadStatus::Ok) << r.error.toUtf8();
        EXPECT_EQ(r.image.bytes, (Stack<unsigned char>{10, 200}));
    }
}

TEST(ImageReader, RefusesMissingUndecodableAndOversizedImages) {
    halvet_test::TempDir dir;
    const DirectoryVfs vfs(Path(dir.path));
    EXPECT_EQ(readImage(vfs, Path("missing.png")).status, ImageReadStatus::Unreadable);
    writeBytes(dir / "text.png", "this is not an image");
    EXPECT_EQ(readImage(vfs, Path("text.png")).status, ImageReadStatus::Unreadable);
    // substr(0, 0) keeps nothing, so this case is a file of zero bytes.
    writeBytes(dir / "cut.png", readBytes(dir / "text.png").substr(0, 0));
    EXPECT_EQ(readImage(vfs, Path("cut.png")).status, ImageReadStatus::Unreadable);

    // Headers that claim more pixels than memory can hold are refused before any pixel is read, also
    // when the name claims another format and the content decides.
    for (const char* name : {"huge.ppm", "huge.exr"})
        for (const char* header : {"P6\n200000 200000\n255\n", "P6\n2147483647 2147483647\n65535\n"}) {
            // The first header asks for 200000 * 200000 * 3 bytes, about 112 GiB. The second asks
            // for nearly 2^62 pixels of 6 bytes, about 1.5 times 2^64, so a size computed in 64
            // bits would wrap round and could look small.
            SCOPED_TRACE(std::string(name) + ": " + header);
            const ImageReadResult r = decodeImage(std::string(header) + std::string(64, '\x7f'), name);
            EXPECT_EQ(r.status, ImageReadStatus::TooLarge);
            EXPECT_NE(r.error.toUtf8().find("too large"), std::string::npos) << r.error.toUtf8();
        }
    // A caller may set a smaller budget.
    halvet_test::writeTestImage(dir / "a.png", 64, 64, 1, halvet_test::checkerSamples(64, 64));
    // The limit counts decoded bytes and is inclusive: 64 * 64 * 1 = 4096 bytes are refused at
    // 4095 and accepted at 4096.
    EXPECT_EQ(decodeImage(readBytes(dir / "a.png"), "a.png", 64 * 64 - 1).status, ImageReadStatus::TooLarge);
    EXPECT_EQ(decodeImage(readBytes(dir / "a.png"), "a.png", 64 * 64).status, ImageReadStatus::Ok);
}

TEST(ImageReader, KeepsAlphaApartFromColour) {
    halvet_test::TempDir dir;
    const DirectoryVfs vfs(Path(dir.path));
    // An 8-bit file stores colour and alpha apart: both come back as written.
    halvet_test::writeTestImage(dir / "a.png", 1, 1, 4, std::vector<std::uint8_t>{200, 100, 50, 128});
    const ImageReadResult png = readImage(vfs, Path("a.png"));
    ASSERT_EQ(png.status, ImageReadStatus::Ok);
    EXPECT_EQ(png.image.bytes, (Stack<unsigned char>{200, 100, 50, 128}));
    // A float file stores premultiplied colour: it is divided by the alpha.
    halvet_test::writeTestImage(dir / "a.exr", 1, 1, 4, std::vector<float>{0.1f, 0.2f, 0.3f, 0.5f});
    const ImageReadResult exr = readImage(vfs, Path("a.exr"));
    ASSERT_EQ(exr.status, ImageReadStatus::Ok);
    EXPECT_TRUE(exr.image.hasAlpha());
    // 0.1 / 0.5 = 0.2 for red and 0.3 / 0.5 = 0.6 for blue, while the alpha itself stays 0.5.
    EXPECT_NEAR(sampleAt(exr.image, 0, 0, 0), 0.2f, 1e-3f);
    EXPECT_NEAR(sampleAt(exr.image, 0, 0, 2), 0.6f, 1e-3f);
    EXPECT_NEAR(sampleAt(exr.image, 0, 0, 3), 0.5f, 1e-3f);
    // Grey with alpha keeps two channels; 16-bit samples stay 16-bit.
    halvet_test::writeTestImage(dir / "ga.png", 1, 1, 2, std::vector<std::uint16_t>{65535, 0});
    const ImageReadResult ga = readImage(vfs, Path("ga.png"));
    ASSERT_EQ(ga.status, ImageReadStatus::Ok);
    EXPECT_EQ(ga.image.channels, 2);
    EXPECT_EQ(ga.image.type, SampleType::U16);
    // The grey survives at full value although the alpha is 0; multiplying by the alpha on the way
    // would have lost it for good.
    EXPECT_FLOAT_EQ(sampleAt(ga.image, 0, 0, 0), 1.f);
    EXPECT_FLOAT_EQ(sampleAt(ga.image, 0, 0, 1), 0.f);
}

namespace {
// The bitwise CRC-32 that PNG chunks carry: it starts with all bits set and is inverted at the
// end.
std::uint32_t crc32Of(const std::string& bytes) {
    std::uint32_t crc = 0xffffffffu;
    for (const char ch : bytes) {
        // The cast matters where char is signed: a byte of 0x80 or more would otherwise be
        // sign-extended and disturb the upper 24 bits.
        crc ^= std::uint8_t(ch);
        // 0u - (crc & 1u) is all ones when the low bit is set and zero when it is not, so the
        // polynomial is mixed in without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::string bigEndian32(std::uint32_t v) {
    return {char(v >> 24), char((v >> 16) & 0xff), char((v >> 8) & 0xff), char(v & 0xff)};
}

std::string pngChunk(const std::string& type, const std::string& data) {
    // The length covers the data alone, while the checksum covers type and data. Both must be
    // right, or a decoder may reject the chunk before it looks at the claimed size.
    return bigEndian32(std::uint32_t(data.size())) + type + data + bigEndian32(crc32Of(type + data));
}

/// A tiny PNG whose header claims width x height RGBA pixels.
std::string claimingPng(std::uint32_t width, std::uint32_t height) {
    // The explicit length keeps the zero bytes, at which a plain literal would end.
    const std::string ihdr = bigEndian32(width) + bigEndian32(height) + std::string("\x08\x06\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) +
           pngChunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) + pngChunk("IEND", "");
}

// Sets the image memory limits for one scope. The member initialiser runs before the constructor's
// body, so the old limits are read before they are replaced, and the destructor puts them back
// even when an ASSERT leaves the test early.
struct LimitsScope {
    ImageMemoryLimits saved = imageMemoryLimits();
    explicit LimitsScope(const ImageMemoryLimits& limits) { setImageMemoryLimits(limits); }
    ~LimitsScope() { setImageMemoryLimits(saved); }
};
} // namespace

TEST(ImageReader, ClaimedSizesAreCheckedAgainstTheLimitsBeforeDecoding) {
    // Tiny files that each claim several GiB, decoded at once: a PNG header, and a PPM one whose decoder
    // reads nothing before the pixels.
    const std::string png = claimingPng(34000, 34000);
    const std::string ppm = "P6\n40000 40000\n255\n" + std::string(64, '\x7f');
    // ru_maxrss is a high-water mark that does not fall when memory is freed, so the difference
    // taken at the end shows how far the decodes pushed the peak up.
    const std::uint64_t before = [] {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return std::uint64_t(u.ru_maxrss);
    }();
    // Sized before the threads start and not resized afterwards: each thread writes just its own
    // element, so no lock is needed. The index is captured by value because the loop goes on
    // changing it.
    std::vector<ImageReadResult> results(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < results.size(); ++i)
        threads.emplace_back(
            [&, i] { results[i] = i % 2 ? decodeImage(ppm, "big.ppm") : decodeImage(png, "big.png"); });
    for (auto& t : threads) t.join();
    for (const auto& r : results) {
        EXPECT_EQ(r.status, ImageReadStatus::TooLarge);
        EXPECT_NE(r.error.toUtf8().find("too large to load (more than"), std::string::npos) << r.error.toUtf8();
    }
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // 200 << 10 KiB is 200 MiB, far below what even one of the claimed images would take.
    EXPECT_LT(std::uint64_t(u.ru_maxrss) - before, std::uint64_t(200) << 10); // KiB
}

TEST(ImageReader, ParallelDecodesShareOneBudget) {
    halvet_test::TempDir dir;
    // One decoded image takes 512 * 512 = 262144 bytes, a quarter of the 1 MiB budget set below.
    // The 1100 x 1100 one takes 1210000 bytes, more than the 1048576 allowed for an image.
    halvet_test::writeTestImage(dir / "a.png", 512, 512, 1, halvet_test::checkerSamples(512, 512));
    const std::string small = readBytes(dir / "a.png");
    halvet_test::writeTestImage(dir / "b.png", 1100, 1100, 1, std::vector<std::uint8_t>(1100 * 1100, 7));
    const LimitsScope scope({std::uint64_t(1) << 20, std::uint64_t(1) << 20});
    // Above the per-image limit.
    const ImageReadResult big = decodeImage(readBytes(dir / "b.png"), "b.png");
    EXPECT_EQ(big.status, ImageReadStatus::TooLarge);
    EXPECT_NE(big.error.toUtf8().find("(more than 1 MiB)"), std::string::npos) << big.error.toUtf8();
    // Each fits alone; four at a time fit the budget, so the others wait their turn.
    std::atomic<int> decoded{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 4; ++i)
                if (decodeImage(small, "a.png").status == ImageReadStatus::Ok) ++decoded;
        });
    for (auto& t : threads) t.join();
    // 8 threads times 4 decodes: a decode refused for lack of budget, and not made to wait, would
    // lower the count.
    EXPECT_EQ(decoded.load(), 32);
}

TEST(ImageReader, AnExrHeaderClaimingMoreThanTheFileIsRefusedBeforeDecoding) {
    halvet_test::TempDir dir;
    halvet_test::writeTestImage(dir / "a.exr", 4, 4, 3, std::vector<float>(48, 0.5f));
    const std::string good = readBytes(dir / "a.exr");
    EXPECT_TRUE(exrHeaders(good).has_value());
    EXPECT_EQ(decodeImage(good, "a.exr").status, ImageReadStatus::Ok);
    // The first attribute's size, after the magic number, the version and the name and type words.
    std::string claiming = good;
    // The first attribute begins at byte 8. The inner find stops at the end of its name, the outer
    // one at the end of its type word, and the four bytes after that are the size.
    const std::size_t type = claiming.find('\0', claiming.find('\0', 8) + 1);
    claiming.replace(type + 1, 4, std::string("\xff\xff\xff\x7f", 4));
    EXPECT_FALSE(exrHeaders(claiming).has_value());
    const ImageReadResult r = decodeImage(claiming, "a.exr");
    EXPECT_EQ(r.status, ImageReadStatus::Unreadable);
    EXPECT_EQ(r.error.toUtf8(), "the image's header claims more bytes than the file holds");
    // The cut falls inside the header, which counts as claiming more than is there.
    EXPECT_FALSE(exrHeaders(good.substr(0, 40)).has_value());
    // Data that is not EXR also gives a value, so has_value() means "nothing to refuse" and not
    // "this is an EXR file".
    EXPECT_TRUE(exrHeaders("not an image at all").has_value());
}

TEST(ImageReader, APngChunkClaimingMoreThanTheFileBeforeTheImageIsRefusedBeforeDecoding) {
    // The decoder allocates what a chunk before the image data claims (here 1.6 GiB) before it reads it.
    halvet_test::TempDir dir;
    halvet_test::writeTestImage(dir / "a.png", 3, 2, 3, std::vector<float>(18, 0.5f));
    const std::string good = readBytes(dir / "a.png");
    // Holds a length, the chunk type and the first bytes of the data, with no checksum, since the
    // length promises far more than follows.
    const std::string claiming = std::string("\x67\xb7\x00\x5b", 4) + "tEXtSoftware";
    // The signature takes 8 bytes and the IHDR chunk 4 + 4 + 13 + 4 = 25; the empty IEND chunk at
    // the end takes 4 + 4 + 4 = 12. The asserts below check both offsets by finding the chunk
    // types there.
    const std::size_t afterHeader = 8 + 25, beforeEnd = good.size() - 12;
    ASSERT_EQ(good.substr(afterHeader - 21, 4), "IHDR");
    ASSERT_EQ(good.substr(beforeEnd + 4, 4), "IEND");
    const std::string headerText = "the image's header claims more bytes than the file holds";
    struct Case {
        const char* what;
        std::string bytes;
        bool refused;
    };
    const Case cases[] = {
        {"the file as written", good, false},
        {"a claiming chunk before the image", good.substr(0, afterHeader) + claiming + good.substr(afterHeader), true},
        {"a claiming chunk after the image", good.substr(0, beforeEnd) + claiming + good.substr(beforeEnd), false},
    };
    for (const Case& c : cases) {
        const ImageReadResult r = decodeImage(c.bytes, "a.png");
        // Status and text are compared together, so an image that fails to decode for another
        // reason does not count as refused by the header check.
        EXPECT_EQ(r.status == ImageReadStatus::Unreadable && r.error.toUtf8() == headerText, c.refused) << c.what;
    }
    EXPECT_EQ(decodeImage(good, "a.png").status, ImageReadStatus::Ok);
}

TEST(ImageReader, AnExrHeaderClaimingAHugeImageIsRefusedBeforeTheDecoderOpensIt) {
    // A small file whose data window claims more than the limit: the decoder would allocate for that size
    // as it opens the file.
    halvet_test::TempDir dir;
    halvet_test::writeTestImage(dir / "a.exr", 4, 4, 3, std::vector<float>(48, 0.5f));
    const std::string good = readBytes(dir / "a.exr");
    // The window's maxima are inclusive and start from 0 here, so an xMax of 999999 means a width
    // of 1000000.
    auto withWindow = [&](std::int32_t xMax, std::int32_t yMax) {
        return halvet_test::withExrDataWindow(good, xMax, yMax);
    };
    const auto parts = exrHeaders(good);
    ASSERT_TRUE(parts && parts->size() == 1);
    EXPECT_EQ((*parts)[0].width, 4);
    EXPECT_EQ((*parts)[0].height, 4);
    EXPECT_EQ((*parts)[0].channels, 3);

    struct Case {
        std::int32_t xMax, yMax;
        const char* error;
    };
    // The last case needs more than 32 bits for the size: 2147483647 + 1 does not fit a signed
    // int.
    const Case cases[] = {
        {999999, 999999, "1000000 x 1000000 pixels with 3 channels is too large to load (more than 64 MiB)"},
        // One pixel wide but a billion lines tall: the decoder's tables per line are counted.
        {0, 999999999, "1 x 1000000000 pixels"},
        {2147483647, 2147483647, "2147483648 x 2147483648 pixels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const ImageReadResult r = decodeImage(withWindow(c.xMax, c.yMax), "a.exr", 64 << 20);
        EXPECT_EQ(r.status, ImageReadStatus::TooLarge);
        EXPECT_NE(r.error.toUtf8().find(c.error), std::string::npos) << r.error.toUtf8();
    }
    // Within the limit the decoder has its say.
    EXPECT_NE(decodeImage(withWindow(15, 15), "a.exr", 64 << 20).status, ImageReadStatus::TooLarge);
}
