// Splitting a render into image regions, as a render farm does, and merging the tiles with oiiotool.
#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/Process.h"

using halvet_test::runProcess;
using halvet_test::TempDir;

namespace {

// Returns an empty vector when the file cannot be opened or read. The size checks in the test turn
// that into a failure, as they expect 40 * 30 * 4 = 4800 values.
std::vector<float> readPixels(const std::filesystem::path& file, int& channels) {
    auto in = OIIO::ImageInput::open(file.string());
    if (!in) return {};
    const OIIO::ImageSpec& spec = in->spec();
    channels = spec.nchannels;
    std::vector<float> px(std::size_t(spec.width) * std::size_t(spec.height) * std::size_t(spec.nchannels));
    if (!in->read_image(0, 0, 0, spec.nchannels, OIIO::TypeDesc::FLOAT, px.data())) return {};
    return px;
}

/// The full path of a program on PATH, or empty.
std::string onPath(const std::string& name) {
    // An unset PATH falls back to /usr/bin. Empty entries are skipped, and the first folder
    // holding the name wins.
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin");
    for (std::string d; std::getline(dirs, d, ':');)
        if (!d.empty() && std::filesystem::exists(std::filesystem::path(d) / name))
            return (std::filesystem::path(d) / name).string();
    return {};
}

} // namespace

TEST(FarmProgram, TwoRegionsMergedWithOiiotoolGiveTheWholeImage) {
    TempDir dir;
    const std::string scene = (std::filesystem::path(HALVET_EXAMPLES) / "cornell" / "scene.scn").string();
    std::ofstream(dir / "farm.conf")
        << "image.width = 40\nimage.height = 30\nprogressive.passLimit = 4\npathTracing.seed = 7\n";
    // The end coordinates are exclusive: this tile covers rows 0 to 12 and the other one rows 13
    // to 29, so 13 + 17 rows make up the 30. An overlap would be added twice by the merge, and a
    // gap would stay empty.
    std::ofstream(dir / "top.conf")
        << "image.region.startX = 0\nimage.region.startY = 0\nimage.region.endX = 40\nimage.region.endY = 13\n";
    std::ofstream(dir / "bottom.conf")
        << "image.region.startX = 0\nimage.region.startY = 13\nimage.region.endX = 40\nimage.region.endY = 30\n";
    halvet_test::ProcessOptions o;
    o.workingDirectory = dir.path.string();
    // All three runs read farm.conf and so share one seed and one pass limit, which the comparison
    // of whole and merged images depends on. The tiles add just their region on top.
    const std::vector<std::vector<std::string>> runs = {
        {scene, "-silent", "-c", "farm.conf", "-oAR", "whole.exr"},
        {scene, "-silent", "-c", "farm.conf", "-c", "top.conf", "-oAR", "top.exr"},
        {scene, "-silent", "-c", "farm.conf", "-c", "bottom.conf", "-oAR", "bottom.exr"},
    };
    for (const auto& args : runs) {
        const auto r = runProcess(HALVET_PROGRAM, args, o);
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    // The merge command of the farm page, for the final image and one render element.
    const std::string oiiotool = onPath("oiiotool");
    ASSERT_FALSE(oiiotool.empty()) << "scripts/setup installs oiiotool";
    // The suffix goes before the extension: the empty one selects whole.exr, and Depth selects
    // wholeDepth.exr, the file of the render element.
    for (const std::string name : {"", "Depth"}) {
        // Adding works as a merge because each pixel is zero in the tile that does not cover it,
        // so the sum is the value of the tile that does.
        const auto merge = runProcess(
            oiiotool, {"top" + name + ".exr", "bottom" + name + ".exr", "--add", "-o", "merged" + name + ".exr"}, o);
        ASSERT_EQ(merge.exitCode, 0) << merge.err << merge.out;
        int wc = 0, mc = 0, tc = 0;
        const std::vector<float> whole = readPixels(dir / ("whole" + name + ".exr"), wc);
        const std::vector<float> merged = readPixels(dir / ("merged" + name + ".exr"), mc);
        const std::vector<float> top = readPixels(dir / ("top" + name + ".exr"), tc);
        ASSERT_EQ(whole.size(), std::size_t(40 * 30 * 4)) << name;
        ASSERT_EQ(merged.size(), whole.size()) << name;
        ASSERT_EQ(top.size(), whole.size()) << name;
        // A tile holds nothing outside its region, alpha included.
        for (std::size_t i = std::size_t(13 * 40 * 4); i < top.size(); ++i)
            ASSERT_EQ(top[i], 0.f) << name << " value " << i;
        // The same seed gives every pixel the same samples: equal up to float rounding.
        float worst = 0;
        // The 1 in the divisor makes the error absolute near zero and relative for bright values.
        // A difference of 0.0001 passes at 10, where it gives about 9e-6, but fails at 0, where it
        // gives 1e-4.
        for (std::size_t i = 0; i < whole.size(); ++i)
            worst = std::max(worst, std::fabs(whole[i] - merged[i]) / (1.f + std::fabs(whole[i])));
        EXPECT_LE(worst, 1e-5f) << name;
    }
}
