// Hair rendered by the program: one row of eight upright strands at y = 4 before the camera.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "Brivel/Image.h"
#include "HalvetCore/MeshFile.h"
#include "support/Process.h"

using namespace Brivel;
using namespace Brivel::Halvet;
using halvet_test::runProcess;
using halvet_test::TempDir;

namespace {

constexpr int SIZE = 48;
constexpr int STRANDS = 8;
/// Strand i stands at x = -1.05 + 0.3 i, from z = -1.2 to 1.2.
float strandX(int i) { return -1.05f + 0.3f * float(i); }

void write(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

/// The row of strands; a second sample, when asked, moves every strand by `shift` along x.
std::string strandFile(float shift) {
    Stack<Io::Hgeo::Sample> samples(shift != 0 ? 2 : 1);
    for (std::size_t s = 0; s < samples.size(); ++s)
        for (int i = 0; i < STRANDS; ++i) {
            for (int k = 0; k < 6; ++k)
                samples[s].strandPoints.push_back(
                    StrandPoint{strandX(i) + (s == 1 ? shift : 0.f), 4.f, -1.2f + 0.48f * float(k), 0.06f});
            samples[s].strands.push_back(StrandRecord{0, 6, 0, 0.5f, 0.5f, 0});
        }
    return Io::Hgeo::write(samples);
}

struct Render {
    Bitmap image;
    bool ok = false;
};

/// Renders the row with a hair material element (a library may define maps for it) in front of a grey
/// environment, lit by a sun from behind the camera.
Render render(const std::string& material, const std::string& library = "<mtlLib/>", float shift = 0,
              const std::string& files = "") {
    TempDir dir;
    write(dir / "small.conf", "image.width = " + std::to_string(SIZE) + "\nimage.height = " + std::to_string(SIZE) +
                                  "\nprogressive.passLimit = 24\n");
    write(dir / "lib.xml", library);
    write(dir / "strands.csv", files.empty() ? "0\n" : files);
    const std::string hgeo = strandFile(shift);
    std::ofstream(dir / "row.hgeo", std::ios::binary).write(hgeo.data(), std::streamsize(hgeo.size()));
    write(dir / "scene.scn", "<scene>\n<confFile>small.conf</confFile>\n<mtlLib>lib.xml</mtlLib>\n"
                             "<camera class='perspective'><fov>45.8366</fov><origin>0 0 0</origin><target>0 1 "
                             "0</target><roll>0 0 1</roll></camera>\n"
                             "<environment>0.2 0.2 0.2</environment>\n"
                             "<sun><dirTo>0.3 -1 0.4</dirTo><colorMode>constantWhite</colorMode></sun>\n"
                             "<geometryGroup><object class='file'>row.hgeo</object><instance><transform>1 0 0 0 0 1 0 "
                             "0 0 0 1 0</transform>" +
                                 material + "</instance></geometryGroup>\n</scene>");
    halvet_test::ProcessOptions o;
    o.workingDirectory = dir.path.string();
    const auto r = runProcess(HALVET_PROGRAM, {(dir / "scene.scn").string(), "-silent", "-oR", "out.exr"}, o);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    Render out;
    if (r.exitCode != 0) return out;
    out.image = loadImage(Io::Path(String((dir / "out.exr").string())));
    out.ok = out.image.width == SIZE && out.image.height == SIZE;
    return out;
}

/// The image column through the middle of strand i.
int columnOf(int i) {
    const float half = 4.f * std::tan(0.4f);
    return int((strandX(i) / half + 1.f) * 0.5f * SIZE);
}

/// Mean colour of strand i's column between rows y0 and y1 (row 0 at the top, the tips).
Rgb strandMean(const Bitmap& b, int i, int y0 = 8, int y1 = SIZE - 8) {
    Rgb sum(0, 0, 0);
    const int x = columnOf(i);
    for (int y = y0; y < y1; ++y) {
        const float* p = b.at(x, y);
        sum += Rgb(p[0], p[1], p[2]);
    }
    return sum / float(y1 - y0);
}

Rgb rowMean(const Bitmap& b, int y0 = 8, int y1 = SIZE - 8) {
    Rgb sum(0, 0, 0);
    for (int i = 0; i < STRANDS; ++i) sum += strandMean(b, i, y0, y1);
    return sum / float(STRANDS);
}

float mean(const Rgb& c) { return (c.x + c.y + c.z) / 3.f; }

bool allFinite(const Bitmap& b) {
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            for (int c = 0; c < 3; ++c)
                if (!std::isfinite(b.at(x, y)[c])) return false;
    return true;
}

std::string hair(const std::string& children) { return "<material class='Hair'>" + children + "</material>"; }

TEST(HairRender, PigmentsDarkenAndRedden) {
    const Render light = render(hair("<melanin>0</melanin>"));
    const Render dark = render(hair("<melanin>1</melanin>"));
    const Render ginger = render(hair("<melanin>0.5</melanin><pheomelanin>1</pheomelanin>"));
    ASSERT_TRUE(light.ok && dark.ok && ginger.ok);
    for (const Render* r : {&light, &dark, &ginger}) EXPECT_TRUE(allFinite(r->image));
    const Rgb l = rowMean(light.image), d = rowMean(dark.image), g = rowMean(ginger.image);
    EXPECT_GT(mean(l), 0.05f) << "the strands are seen";
    EXPECT_LT(mean(d), 0.5f * mean(l)) << l.x << " " << d.x;
    EXPECT_GT(g.x, g.y);
    EXPECT_GT(g.y, g.z);
    // Between the strands the environment shows.
    const float* gap = light.image.at((columnOf(3) + columnOf(4)) / 2, SIZE / 2);
    EXPECT_NEAR(gap[1], 0.2f, 0.03f);
}

TEST(HairRender, StrandMapsColourRootsTipsAndStrands) {
    const std::string library =
        "<mtlLib><mapDefinition name='dye'><map class='hairStrandColor'><roots><value>1 0 0</value></roots>"
        "<tips><value>0 0 1</value></tips></map></mapDefinition>"
        "<mapDefinition name='alternate'><map "
        "class='hairStrand'><strands><dataFile>strands.csv</dataFile></strands></map>"
        "</mapDefinition></mtlLib>";
    const Render dyed = render(hair("<melanin>0</melanin><colorlessSpecular>0</colorlessSpecular><tint><map "
                                    "class='reference'>dye</map></tint>"),
                               library);
    // Line 0 is never used: strand 0 takes the fallback 0 whatever the line says.
    const Render striped = render(hair("<melanin>0</melanin><colorlessSpecular>0</colorlessSpecular><tint><map "
                                       "class='reference'>alternate</map></tint>"),
                                  library, 0, "1\n1\n0\n1\n0\n1\n0\n1\n");
    ASSERT_TRUE(dyed.ok && striped.ok);
    const Rgb tips = rowMean(dyed.image, 6, 16), roots = rowMean(dyed.image, SIZE - 16, SIZE - 6);
    EXPECT_GT(roots.x, 2.f * roots.z) << "low pixels red";
    EXPECT_GT(tips.z, 2.f * tips.x) << "high pixels blue";
    for (int i = 0; i < STRANDS; ++i) {
        const float m = mean(strandMean(striped.image, i));
        if (i % 2 == 1)
            EXPECT_GT(m, 0.1f) << "strand " << i;
        else
            EXPECT_LT(m, 0.05f) << "strand " << i;
    }
    EXPECT_TRUE(allFinite(dyed.image) && allFinite(striped.image));
}

TEST(HairRender, MovingStrandsBlur) {
    const Render still = render(hair("<melanin>0</melanin>"));
    const Render moving = render(hair("<melanin>0</melanin>"), "<mtlLib/>", 0.15f);
    ASSERT_TRUE(still.ok && moving.ok);
    // Half way between two strands, where the moving ones pass.
    const int x = (columnOf(3) + columnOf(4)) / 2;
    float stillGap = 0, movingGap = 0;
    for (int y = 8; y < SIZE - 8; ++y) {
        stillGap += still.image.at(x, y)[1];
        movingGap += moving.image.at(x, y)[1];
    }
    // The strands pass the gap for part of the shutter: it is no longer the environment alone.
    EXPECT_GT(std::fabs(movingGap - stillGap) / float(SIZE - 16), 0.03f) << stillGap << " " << movingGap;
    EXPECT_TRUE(allFinite(moving.image));
}

} // namespace
