/*
 * Checks the path from a bitmap in memory to an image file and back: iterators view the bitmap,
 * saveImage writes what they deliver, and loadImage or OpenImageIO reads the result. A small
 * premultiplied image with known values serves most of the tests. Others make saves fail, by a
 * throwing writer, a bad path or a file size limit, and check that the old file survives and no
 * temporary is left. Two tests change or depend on process state (signal handling, resource
 * limits, process ids), so they need a POSIX system and must restore what they change.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdint>
#include <filesystem>

#include <OpenImageIO/imageio.h>

#include <fstream>

#include "Brivel/Exception.h"
#include "Brivel/Image.h"
#include "support/Process.h"

using namespace Brivel;

namespace {

/// 5x3 image with distinct values in [0, 1] and alpha falling from the left; colour is premultiplied.
Bitmap sampleImage() {
    Bitmap b(5, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            float* p = b.at(x, y);
            // The alpha is set first because the colours are multiplied by it. At x = 4 it is 1 -
            // 4/8 = 0.5, so red is 4/4 * 0.5 = 0.5; no alpha is 0, so dividing it out again stays
            // possible.
            p[3] = 1.f - float(x) / 8.f;
            p[0] = float(x) / 4.f * p[3];
            p[1] = float(y) / 2.f * p[3];
            p[2] = 0.5f * p[3];
        }
    return b;
}

int channelsOf(const std::string& file) {
    auto in = OIIO::ImageInput::open(file);
    // A file that cannot be opened gives -1, which matches no expected count, so the comparison
    // fails without a null access.
    return in ? in->spec().nchannels : -1;
}

// Counts the direct entries, folders included, so a stray temporary of whatever name shows up.
std::size_t filesIn(const std::filesystem::path& dir) {
    std::size_t n = 0;
    for (auto& e : std::filesystem::directory_iterator(dir)) (void)e, ++n;
    return n;
}

} // namespace

TEST(Image, IteratorsReadTheBitmapInPlace) {
    Bitmap b = sampleImage();
    const RgbaImageIterator<false> rgba(b);
    const RgbImageIterator<false> rgb(b);
    MonoBitmap alpha{5, 3, Stack<float>(15, 0.25f)};
    // Index 1 * 5 + 2 = 7, as rows are stored one after another.
    alpha.values[7] = 0.75f; // pixel (2, 1)
    const RgbImageIterator<false> rgbAlpha(b, &alpha);
    const RgbaImageIterator<true> flipped(b);

    EXPECT_EQ(rgba.getSize(), (Pixel{5, 3}));
    EXPECT_TRUE(rgba.hasAlpha());
    EXPECT_FALSE(rgb.hasAlpha());
    EXPECT_TRUE(rgbAlpha.hasAlpha());
    float a = -1;
    EXPECT_FLOAT_EQ(rgba.get({4, 1}, a).x, 0.5f);
    EXPECT_FLOAT_EQ(a, 0.5f);
    // Green at (4, 1) is 1/2 * 0.5 = 0.25: the colour stays premultiplied even though this
    // iterator reports an alpha of 1.
    EXPECT_FLOAT_EQ(rgb.get({4, 1}, a).y, 0.25f);
    EXPECT_FLOAT_EQ(a, 1.f);
    rgbAlpha.get({2, 1}, a);
    EXPECT_FLOAT_EQ(a, 0.75f);
    // With the flip, row 0 reads the bitmap's row 2, where green is 2/2 * 1 = 1.
    EXPECT_FLOAT_EQ(flipped.get({0, 0}, a).y, 1.f); // the bottom row, at alpha 1
    b.at(4, 1)[0] = 9.f;                            // no copy was taken
    EXPECT_FLOAT_EQ(rgba.get({4, 1}, a).x, 9.f);
}

TEST(Image, EveryFormatSavesWhatItCanStoreWithoutAColourTransform) {
    halvet_test::TempDir dir;
    const Bitmap image = sampleImage();
    struct Case {
        const char* name;
        int channels;        // with an alpha iterator
        float tolerance;     // of the sample type (straight alpha doubles it at alpha 0.5)
        float meanTolerance; // JPEG's loss is large at single pixels of so small an image
    };
    const Case cases[] = {
        {"x.exr", 4, 0.f, 0.f},           {"x.png", 4, 1.01f / 255, 1.f}, {"x.jpg", 3, 0.3f, 0.08f},
        {"x.tif", 4, 0.51f / 65535, 1.f}, {"x.hdr", 3, 0.01f, 1.f},       {"x.tga", 4, 1.01f / 255, 1.f},
        {"x.bmp", 4, 1.01f / 255, 1.f},
    };
    for (const auto& c : cases) {
        const std::string file = (dir / c.name).string();
        saveImage(Io::Path(String(file)), RgbaImageIterator<false>(image), false, std::nullopt, {0, 1});
        EXPECT_EQ(channelsOf(file), c.channels) << c.name;
        const Bitmap back = loadImage(Io::Path(String(file)));
        ASSERT_EQ(back.width, 5) << c.name;
        ASSERT_EQ(back.height, 3) << c.name;
        double errorSum = 0;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                for (int ch = 0; ch < 4; ++ch) {
                    // A format without alpha reads back as opaque, so its fourth channel must be
                    // 1; its colours are still compared with the premultiplied ones.
                    const float expected = ch == 3 && c.channels == 3 ? 1.f : image.at(x, y)[ch];
                    ASSERT_NEAR(back.at(x, y)[ch], expected, c.tolerance)
                        << c.name << " " << x << "," << y << " ch " << ch;
                    errorSum += std::abs(back.at(x, y)[ch] - expected);
                }
        // 60 is 5 * 3 * 4, the number of samples compared. For JPEG this mean is the tighter
        // check; for the others the limit of 1 leaves the decision to the tolerance per sample.
        EXPECT_LE(errorSum / 60, c.meanTolerance) << c.name;
        // Without alpha every format writes three channels.
        const std::string opaque = (dir / (std::string("rgb_") + c.name)).string();
        saveImage(Io::Path(String(opaque)), RgbImageIterator<false>(image), true, std::nullopt, {0, 1});
        EXPECT_EQ(channelsOf(opaque), 3) << c.name;
    }
    // Seven formats, each saved once with alpha and once without.
    EXPECT_EQ(filesIn(dir.path), 14u); // no temporary file left behind
}

TEST(Image, SampleTypeIsTheFormatsAndSettingsReachTheWriter) {
    halvet_test::TempDir dir;
    const Bitmap image = sampleImage();
    struct Case {
        const char* name;
        ImageSaveSettings settings;
        OIIO::TypeDesc type;
        const char* compression; // as the file reports it; null: not checked
    };
    const Case cases[] = {
        {"a.png", {0, 1}, OIIO::TypeDesc::UINT8, nullptr},
        {"b.exr", {0, EXR_ZIP}, OIIO::TypeDesc::FLOAT, "zip"},
        {"c.exr", {0, EXR_PIZ}, OIIO::TypeDesc::FLOAT, "piz"},
        {"d.exr", {0, EXR_NONE}, OIIO::TypeDesc::FLOAT, "none"},
        {"e.tif", {0, TIFF_LZW}, OIIO::TypeDesc::UINT16, "lzw"},
        {"f.jpg", {90, 1}, OIIO::TypeDesc::UINT8, nullptr},
        {"g.hdr", {0, 1}, OIIO::TypeDesc::FLOAT, nullptr},
        {"h.tga", {0, 1}, OIIO::TypeDesc::UINT8, nullptr},
    };
    for (const auto& c : cases) {
        const std::string file = (dir / c.name).string();
        saveImage(Io::Path(String(file)), RgbaImageIterator<false>(image), false, std::nullopt, c.settings);
        auto in = OIIO::ImageInput::open(file);
        ASSERT_TRUE(in) << c.name;
        EXPECT_EQ(in->spec().format, c.type) << c.name;
        if (c.compression) {
            EXPECT_EQ(in->spec().get_string_attribute("compression"), c.compression) << c.name;
        }
    }
    // An explicit format wins over the extension.
    const std::string named = (dir / "really.png").string();
    saveImage(Io::Path(String(named)), RgbaImageIterator<false>(image), false, ImageFormat::Exr, {});
    // format_name() names the reader that accepted the contents, so it shows EXR data behind the
    // .png name.
    auto in = OIIO::ImageInput::open(named);
    ASSERT_TRUE(in);
    EXPECT_STREQ(in->format_name(), "openexr");
}

TEST(Image, AFailedSaveKeepsTheOldFileAndLeavesNothingBehind) {
    halvet_test::TempDir dir;
    const std::string file = (dir / "out.png").string();
    std::ofstream(file) << "old";
    const Bitmap image = sampleImage();

    // A writer that fails half-way.
    EXPECT_THROW(writeReplacing(Io::Path(String(file)),
                                [](const std::string& tmp) {
                                    // The callback gets the temporary's name, not the target's.
                                    // Its stream is closed before the throw, so a half-written
                                    // file really exists and has to be removed.
                                    std::ofstream(tmp) << "half";
                                    throw Exception("disk full");
                                }),
                 Exception);
    // Formats the writer does not know, and folders that do not exist.
    struct Case {
        std::string file;
        const char* message;
    };
    // The first two fail on the name alone. The third has a valid extension, so it fails only when
    // the file is to be written, and the missing folder must not be created.
    const Case cases[] = {
        {(dir / "out.gif").string(), "unknown image format"},
        {(dir / "out").string(), "unknown image format"},
        {(dir / "missing" / "out.png").string(), "Cannot save image '"},
    };
    for (const auto& c : cases) {
        try {
            saveImage(Io::Path(String(c.file)), RgbaImageIterator<false>(image), false, std::nullopt, {});
            // Reached only when the save did not throw.
            ADD_FAILURE() << c.file;
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.file), std::string::npos) << e.what();
        }
    }
    std::ifstream in(file);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "old");
    // Just the old out.png remains: neither the temporaries nor the refused targets exist.
    EXPECT_EQ(filesIn(dir.path), 1u);

    // A successful save replaces it.
    saveImage(Io::Path(String(file)), RgbaImageIterator<false>(image), false, std::nullopt, {});
    EXPECT_EQ(loadImage(Io::Path(String(file))).width, 5);
    EXPECT_EQ(filesIn(dir.path), 1u);
}

TEST(Image, FilesSayWhetherTheyHoldDisplayEncodedOrLinearValues) {
    halvet_test::TempDir dir;
    const Bitmap image = sampleImage();
    struct Case {
        const char* name;
        bool raw;
        const char* attribute;
        const char* label;
    };
    // The raw flag alone changes the label: false marks the values as display encoded, true as
    // linear. EXR files carry it under another attribute than the PNG and TIFF ones.
    const Case cases[] = {
        {"t.exr", false, "colorInteropID", "srgb_rec709_display"},
        {"r.exr", true, "colorInteropID", "lin_rec709_scene"},
        {"t.png", false, "oiio:ColorSpace", "sRGB"},
        {"r.png", true, "oiio:ColorSpace", "Linear"},
        {"t.tif", false, "oiio:ColorSpace", "sRGB"},
    };
    for (const auto& c : cases) {
        const std::string file = (dir / c.name).string();
        saveImage(Io::Path(String(file)), RgbImageIterator<false>(image), c.raw, std::nullopt, {0, 1});
        auto in = OIIO::ImageInput::open(file);
        ASSERT_TRUE(in) << c.name;
        EXPECT_EQ(in->spec().get_string_attribute(c.attribute), c.label) << c.name;
    }
}

TEST(Image, AFullDiskFailsTheSaveOfEveryFormat) {
    // A file size limit makes writes past it fail as a full disk does.
    halvet_test::TempDir dir;
    // Noise hardly compresses, so each format needs far more than the 2048 bytes allowed below; a
    // smooth image might fit and save without error.
    Bitmap noise(256, 256);
    std::uint32_t state = 1;
    for (float& v : noise.pixels) {
        // Unsigned arithmetic wraps modulo 2^32, and the fixed start value gives the same image on
        // every run.
        state = state * 1664525u + 1013904223u;
        // Keeps the upper 24 bits, which a float holds exactly, so the result lies in [0, 1).
        v = float(state >> 8) / float(1u << 24);
    }
    struct sigaction ignore {
    }, previous{};
    // By default SIGXFSZ ends the process. Once it is ignored, a write past the limit returns an
    // error that the save can report.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    rlimit before{};
    getrlimit(RLIMIT_FSIZE, &before);
    for (const char* name : {"out.png", "out.jpg", "out.exr", "out.tif"}) {
        SCOPED_TRACE(name);
        const std::string file = (dir / name).string();
        // Written before the limit is lowered, so that only the save runs under it.
        std::ofstream(file) << "old";
        rlimit small = before;
        // Only the soft limit changes; the hard limit stays, so the process may raise the soft one
        // again without privileges.
        small.rlim_cur = 2048;
        setrlimit(RLIMIT_FSIZE, &small);
        try {
            saveImage(Io::Path(String(file)), RgbaImageIterator<false>(noise), false, std::nullopt, {});
            ADD_FAILURE() << "the save reported success";
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find("Cannot save image '" + file + "'"), std::string::npos) << e.what();
        }
        // Runs after success and failure alike, since the exception is caught above. Left in
        // place, the limit would also hit later writes, the test's own output included.
        setrlimit(RLIMIT_FSIZE, &before);
        std::ifstream in(file);
        std::string text;
        in >> text;
        EXPECT_EQ(text, "old");
        // With the target gone, a count of 0 shows that no temporary stayed, and the next format
        // starts from an empty folder.
        std::filesystem::remove(file);
        EXPECT_EQ(filesIn(dir.path), 0u);
    }
    sigaction(SIGXFSZ, &previous, nullptr);
}

TEST(Image, ASaveRemovesTheTemporariesOfDeadRunsOnly) {
    halvet_test::TempDir dir;
    const std::string file = (dir / "out.png").string();
    // A child that has ended gives a pid that no process holds.
    const pid_t dead = fork();
    // _exit skips the exit handlers and stream flushing that the child inherited, so buffered test
    // output is not printed twice.
    if (dead == 0) _exit(0);
    ASSERT_GT(dead, 0);
    // An ended child keeps its pid until it is waited for, so without this call the pid would
    // still count as in use.
    waitpid(dead, nullptr, 0);
    // The parent is a running process other than this one, so its temporary must be taken for that
    // of a live run.
    const std::string live = std::to_string(getppid());
    // A temporary's name is the target's plus ".tmp", the writer's pid, "_" and a number. The
    // numbers 0 and 12 check that one and two digits are both recognised.
    const std::string stale[] = {file + ".tmp" + std::to_string(dead) + "_0",
                                 file + ".tmp" + std::to_string(dead) + "_12"};
    // Each name misses one condition: the pid is alive, the pid part is not a number, or the file
    // belongs to another target.
    const std::string kept[] = {file + ".tmp" + live + "_0", file + ".tmpx_1",
                                (dir / "other.png.tmp").string() + std::to_string(dead) + "_0"};
    for (const auto& f : stale) std::ofstream(f) << "left";
    for (const auto& f : kept) std::ofstream(f) << "left";
    saveImage(Io::Path(String(file)), RgbaImageIterator<false>(sampleImage()), false, std::nullopt, {});
    EXPECT_TRUE(std::filesystem::exists(file));
    for (const auto& f : stale) EXPECT_FALSE(std::filesystem::exists(f)) << f;
    for (const auto& f : kept) EXPECT_TRUE(std::filesystem::exists(f)) << f;
}
