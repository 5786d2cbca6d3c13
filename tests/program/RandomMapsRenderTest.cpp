/*
 * Renders small scenes with the program and checks pixels to see how maps vary their result by
 * instance or material id, and how the sky map looks in each of its modes. Most tests hand
 * material definitions to renderScene(), which writes a grid of sixteen equal tiles, renders it
 * and returns the bitmap; tilePixel() and slotShown() then read single tiles. The camera,
 * HALF_WIDTH and the grid positions belong together: changing one moves the sampled pixels off the
 * tiles. Tests that need other geometry or another camera write their own scene.scn.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>

#include "Brivel/Image.h"
#include "support/ProgramRender.h"
#include "support/TestImages.h"

using halvet_test::TempDir;

namespace {

/// At the origin looking along +y with z up, 0.8 radians wide.
const char* const CAMERA = "<camera class='perspective'><fov>45.8366</fov><origin>0 0 0</origin><target>0 1 "
                           "0</target><roll>0 0 1</roll></camera>\n";
/// Half the image's width at y = 4, in scene units.
const float HALF_WIDTH = 4.f * std::tan(0.4f);
/// A 0.4 x 0.4 square around the origin in the xz plane, facing -y, map coordinates 0..1.
const char* const TILE_OBJ =
    "v -0.2 0 -0.2\nv 0.2 0 -0.2\nv 0.2 0 0.2\nv -0.2 0 0.2\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 -1 0\n"
    "usemtl 0\nf 1/1/1 2/2/1 3/3/1 4/4/1\n";

// An existing file is replaced, which the material id test uses to swap the scene while keeping
// the settings and materials beside it.
void write(const std::filesystem::path& p, const std::string& text) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

/// Centre of tile i (0..15) of a 4 x 4 grid at y = 4.
std::pair<float, float> tileCentre(int i) { return {-0.75f + 0.5f * float(i % 4), 0.75f - 0.5f * float(i / 4)}; }

/// 16 instances of the tile in a grid, each showing `material`, under a white environment.
void writeScene(const TempDir& dir, const std::string& materials, const std::string& material, int threads,
                int size = 64) {
    // The scene names its files without a path, so they all go into the same directory as
    // scene.scn.
    write(dir / "small.conf", "image.width = " + std::to_string(size) + "\nimage.height = " + std::to_string(size) +
                                  "\nprogressive.passLimit = 2\nsystem.threads = " + std::to_string(threads) + "\n");
    // The library may define more materials than the scene uses; only the one named by `material`
    // is put on the tiles.
    write(dir / "mats.xml", "<mtlLib>" + materials + "</mtlLib>");
    write(dir / "tile.obj", TILE_OBJ);
    std::string scene = std::string("<scene>\n<confFile>small.conf</confFile>\n<mtlLib>mats.xml</mtlLib>\n") + CAMERA +
                        "<environment>1 1 1</environment>\n<geometryGroup><object class='file'>tile.obj</object>\n";
    // All tiles share one object and one material, so a difference between them can come only from
    // the instance. Centres are 0.5 apart and tiles 0.4 wide, which leaves a gap of 0.1. Tile 5,
    // for example, is in column 1 and row 1, at x = -0.25 and z = 0.25.
    for (int i = 0; i < 16; ++i) {
        const auto [x, z] = tileCentre(i);
        // The transform is three rows of four numbers, with the translation last in each row: x,
        // then 4 for the distance from the camera, then z.
        scene += "<instance><transform>1 0 0 " + std::to_string(x) + " 0 1 0 4 0 0 1 " + std::to_string(z) +
                 "</transform><material class='reference'>" + material + "</material></instance>\n";
    }
    write(dir / "scene.scn", scene + "</geometryGroup>\n</scene>");
}

Brivel::Bitmap render(const TempDir& dir) { return halvet_test::renderProgramScene(dir); }

// Each call builds its scene in a TempDir of its own, so renders compared by a test share no
// files. The checker image is written every time, though only materials built on TILED read it.
Brivel::Bitmap renderScene(const std::string& materials, const std::string& material, int threads = 4, int size = 64) {
    TempDir dir;
    halvet_test::writeTestImage(dir / "checker.png", 2, 2, 1, halvet_test::checkerSamples(2, 2));
    writeScene(dir, materials, material, threads, size);
    return render(dir);
}

/// The pixel at an offset (in scene units) from tile i's centre.
const float* tilePixel(const Brivel::Bitmap& b, int i, float dx = 0, float dz = 0) {
    const auto [x, z] = tileCentre(i);
    // Maps scene units at y = 4 to pixels. At 64 pixels, half is 32 and perUnit about 18.9, so the
    // centre of tile 0 at (-0.75, 0.75) falls on pixel (17, 17). z is subtracted because rows
    // count downwards.
    const float half = float(b.width) / 2.f, perUnit = half / HALF_WIDTH;
    return b.at(int(half + (x + dx) * perUnit), int(half - (z + dz) * perUnit));
}

/// Which of the slot colours (red, green, blue, white) a tile shows.
int slotShown(const Brivel::Bitmap& b, int i) {
    const float* p = tilePixel(b, i);
    // The slots use 0.8 or 0 per channel, and 0.3 lies well between the two even with some noise.
    const bool r = p[0] > 0.3f, g = p[1] > 0.3f, bl = p[2] > 0.3f;
    // White has to be tested first, since it also passes the red test. Blue is what remains, so a
    // pixel with no channel above 0.3 gives 2 as well.
    return r && g && bl ? 3 : r ? 0 : g ? 1 : 2;
}

// The slot order here fixes the numbers that slotShown() returns: red 0, green 1, blue 2, white 3.
// Extra settings such as the seed go in front of the slots.
std::string multiMaterial(const std::string& mode, const std::string& settings) {
    return "<materialDefinition name='m'><material class='native'><diffuse><map class='multi'><mode>" + mode +
           "</mode>" + settings +
           "<slot><item>0.8 0 0</item></slot><slot><item>0 0.8 0</item></slot><slot><item>0 0 0.8</item></slot>"
           "<slot><item>0.8 0.8 0.8</item></slot></map></diffuse></material></materialDefinition>";
}

// `wrapped` becomes the content of the diffuse element, so a plain texture and a randomizer around
// one both fit.
std::string textureMaterial(const std::string& name, const std::string& wrapped) {
    return "<materialDefinition name='" + name + "'><material class='native'><diffuse>" + wrapped +
           "</diffuse></material></materialDefinition>";
}

// Repeating the 2 x 2 checker twice each way gives 4 x 4 cells per tile, each 0.1 units wide.
// Nearest keeps the cells hard-edged, so a sample at a cell's centre is clearly bright or dark.
const std::string TILED = "<map class='texture'><image>checker.png</image><interpolation>Nearest</interpolation>"
                          "<uvMap><mode>uvw</mode><scale>2 2 1</scale></uvMap></map>";

} // namespace

// Four colour slots over 16 instances: several colours show, the same on any thread count; a new seed reassigns them.
TEST(RandomMapsRender, MultiMapColoursInstancesBySeed) {
    const Brivel::Bitmap one = renderScene(multiMaterial("Instance", "<seed>1</seed>"), "m", 1);
    const Brivel::Bitmap eight = renderScene(multiMaterial("Instance", "<seed>1</seed>"), "m", 8);
    const Brivel::Bitmap other = renderScene(multiMaterial("Instance", "<seed>8</seed>"), "m", 8);
    ASSERT_EQ(one.width, 64);
    ASSERT_EQ(eight.width, 64);
    ASSERT_EQ(other.width, 64);
    // Compares every float exactly, so neither the slot choice nor the sampling may depend on how
    // work is split among threads.
    EXPECT_EQ(one.pixels, eight.pixels) << "one image per seed, whatever the thread count";
    std::set<int> colours;
    int changed = 0;
    // The comparison adds 0 or 1, so `changed` counts the tiles whose colour differs between
    // seeds.
    for (int i = 0; i < 16; ++i) {
        colours.insert(slotShown(one, i));
        changed += slotShown(one, i) != slotShown(other, i);
    }
    // The bounds are loose because slots are picked pseudo-randomly: a colour may be absent from
    // sixteen tiles, and a new seed may give a tile the same slot again.
    EXPECT_GE(colours.size(), 3u);
    EXPECT_GE(changed, 4) << "another seed picks again";

    // With frequency 0 on the other three slots, only the blue one can be picked, so every tile
    // must show slot 2.
    const char* onlyThird =
        "<slot><item>0.8 0 0</item><frequency>0</frequency></slot><slot><item>0 0.8 0</item><frequency>0</frequency>"
        "</slot><slot><item>0 0 0.8</item><frequency>1</frequency></slot><slot><item>0.8 0.8 0.8</item>"
        "<frequency>0</frequency></slot>";
    const Brivel::Bitmap third =
        renderScene("<materialDefinition name='m'><material class='native'><diffuse><map class='multi'>"
                    "<mode>Instance</mode>" +
                        std::string(onlyThird) + "</map></diffuse></material></materialDefinition>",
                    "m");
    ASSERT_EQ(third.width, 64);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(slotShown(third, i), 2) << i;
}

// Material ids 0..3 on the quarters of one plane pick slot id mod 4.
TEST(RandomMapsRender, MultiMapByMaterialIdPicksTheIdsSlot) {
    TempDir dir;
    // Called for small.conf and mats.xml; the scene it writes is overwritten below.
    writeScene(dir, multiMaterial("MaterialId", ""), "m", 4);
    // Replace the grid by one 2 x 2 plane whose four quarters carry material ids 0..3 (and 4..7 give the same).
    std::string obj = "vn 0 -1 0\n";
    // OBJ vertex numbers start at 1 and run on through the whole file, so each quarter moves v on
    // by its four vertices.
    int v = 1;
    for (int q = 0; q < 4; ++q) {
        // Quarters 0 and 1 are the upper left and right, 2 and 3 the lower ones. Quarter 3 starts
        // at x0 = 0, z0 = -1.
        const float x0 = q % 2 == 0 ? -1.f : 0.f, z0 = q < 2 ? 0.f : -1.f;
        obj += "v " + std::to_string(x0) + " 4 " + std::to_string(z0) + "\nv " + std::to_string(x0 + 1) + " 4 " +
               std::to_string(z0) + "\nv " + std::to_string(x0 + 1) + " 4 " + std::to_string(z0 + 1) + "\nv " +
               std::to_string(x0) + " 4 " + std::to_string(z0 + 1) + "\n";
        // Gives ids 0, 5, 2 and 7 for quarters 0 to 3. Modulo 4 these are 0, 1, 2 and 3, so ids
        // beyond the slot count are covered too.
        obj += "usemtl " + std::to_string(q + 4 * (q % 2)) + "\nf " + std::to_string(v) + "//1 " +
               std::to_string(v + 1) + "//1 " + std::to_string(v + 2) + "//1 " + std::to_string(v + 3) + "//1\n";
        v += 4;
    }
    write(dir / "quarters.obj", obj);
    std::string materials;
    // Eight references, because ids go up to 7. They all name the same material, so the colours
    // can differ only through the id.
    for (int k = 0; k < 8; ++k) materials += "<material class='reference'>m</material>";
    write(dir / "scene.scn",
          std::string("<scene>\n<confFile>small.conf</confFile>\n<mtlLib>mats.xml</mtlLib>\n") + CAMERA +
              "<environment>1 1 1</environment>\n<geometryGroup><object class='file'>quarters.obj</object><instance>"
              "<transform>1 0 0 0 0 1 0 0 0 0 1 0</transform>" +
              materials + "</instance></geometryGroup>\n</scene>");
    const Brivel::Bitmap image = render(dir);
    ASSERT_EQ(image.width, 64);
    const float perUnit = 32.f / HALF_WIDTH;
    for (int q = 0; q < 4; ++q) {
        const float x = q % 2 == 0 ? -0.5f : 0.5f, z = q < 2 ? 0.5f : -0.5f;
        // Samples the middle of each quarter: for quarter 0 at (-0.5, 0.5), 32 - 9.46 gives pixel
        // (22, 22).
        const float* p = image.at(int(32.f + x * perUnit), int(32.f - z * perUnit));
        const bool r = p[0] > 0.3f, g = p[1] > 0.3f, b = p[2] > 0.3f;
        EXPECT_EQ(r && g && b ? 3 : r ? 0 : g ? 1 : 2, q) << "quarter " << q;
    }
}

// The randomizer at its defaults over an input tiled twice shows the input alone; offsets move each instance's pattern.
TEST(RandomMapsRender, UvwRandomizerOffsetsInstances) {
    // One library serves all three renders, which then differ only in the material they name.
    const std::string materials =
        textureMaterial("alone", TILED) +
        textureMaterial("defaults",
                        "<map class='uvwRandomizer'><input>" + TILED + "</input><mode>Instance</mode></map>") +
        textureMaterial("offsets", "<map class='uvwRandomizer'><input>" + TILED +
                                       "</input><mode>Instance</mode><uOffset><from>0</from><to>1</to></uOffset>"
                                       "<vOffset><from>0</from><to>1</to></vOffset></map>");
    // At 128 pixels a checker cell is nearly four pixels wide, against about two at 64, which
    // keeps the samples in pattern() away from cell borders.
    const Brivel::Bitmap alone = renderScene(materials, "alone", 4, 128);
    const Brivel::Bitmap defaults = renderScene(materials, "defaults", 4, 128);
    const Brivel::Bitmap offsets = renderScene(materials, "offsets", 4, 128);
    ASSERT_EQ(alone.width, 128);
    ASSERT_EQ(defaults.width, 128);
    ASSERT_EQ(offsets.width, 128);
    EXPECT_EQ(alone.pixels, defaults.pixels);
    // Each tile's pattern: which of the centres of its 4 x 4 checker cells are bright.
    auto pattern = [](const Brivel::Bitmap& b, int i) {
        // Bit k stands for column k % 4 from the left and row k / 4 from the bottom; k = 5, for
        // example, samples offset (-0.05, -0.05).
        int bits = 0;
        for (int k = 0; k < 16; ++k)
            bits |= (tilePixel(b, i, -0.15f + 0.1f * float(k % 4), -0.15f + 0.1f * float(k / 4))[0] > 0.5f) << k;
        return bits;
    };
    int moved = 0;
    std::set<int> offsetPatterns;
    for (int i = 0; i < 16; ++i) {
        moved += pattern(offsets, i) != pattern(alone, i);
        offsetPatterns.insert(pattern(offsets, i));
    }
    // Not all sixteen are required to change, since a small offset can leave every sampled centre
    // in a cell of the same brightness.
    EXPECT_GE(moved, 8);
    EXPECT_GE(offsetPatterns.size(), 3u) << "the instances' offsets differ";
}

// A sky environment seen all round by a spherical camera: bluer up than at the horizon, the ground below,
// every model finite.
TEST(RandomMapsRender, SkyEnvironmentAllRound) {
    for (const char* mode : {"preetham", "rawafake", "hosek"}) {
        TempDir dir;
        // No library or geometry is needed, as the camera sees only the environment.
        write(dir / "small.conf", "image.width = 64\nimage.height = 32\nprogressive.passLimit = 1\n");
        write(dir / "scene.scn",
              std::string("<scene>\n<confFile>small.conf</confFile>\n<sun><dirTo>1 0 0.5</dirTo></sun>\n"
                          "<camera class='spherical'><origin>0 0 0</origin><target>0 1 0</target><roll>0 0 1</roll>"
                          "</camera>\n<environment><map class='sky'><groundColor>0.3 0.2 0.1</groundColor>"
                          "<skyAffectGround>false</skyAffectGround><mode>") +
                  mode + "</mode></map></environment>\n</scene>");
        const Brivel::Bitmap image = render(dir);
        ASSERT_EQ(image.width, 64) << mode;
        // Covers every channel of the image. ASSERT ends the whole test at the first bad value
        // instead of reporting each one.
        for (float v : image.pixels) ASSERT_TRUE(std::isfinite(v)) << mode;
        const float* up = image.at(40, 1);
        // Same column as `up`, so only the height changes. Row 14 lies just above the middle of
        // the 32 rows, row 28 well below it.
        const float* level = image.at(40, 14);
        // Compares blue relative to red, so a difference in brightness alone does not count. The
        // floor of 1e-6 avoids a division by zero.
        EXPECT_GT(up[2] / std::max(up[0], 1e-6f), level[2] / std::max(level[0], 1e-6f)) << mode;
        const float* ground = image.at(40, 28);
        // With skyAffectGround off, the ground must show groundColor itself in every mode.
        EXPECT_NEAR(ground[0], 0.3f, 0.01f) << mode;
        EXPECT_NEAR(ground[2], 0.1f, 0.01f) << mode;
    }
}
