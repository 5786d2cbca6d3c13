// Models written by other tools, rendered by the program: each file is converted to the form the OBJ reader
// takes (a material id and a normal per face), framed by a camera and lit by a white environment.
#include <gtest/gtest.h>

#include <OpenImageIO/imageio.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <sstream>

#include "Brivel/Image.h"
#include "support/Process.h"

using halvet_test::runProcess;
using halvet_test::TempDir;

namespace {

const std::filesystem::path MODELS = HALVET_SHARED_MODELS;
constexpr int SIZE = 48;
constexpr double FOV_DEGREES = 40;

using Vec = std::array<double, 3>;

struct Converted {
    std::string obj;
    Vec lo{1e30, 1e30, 1e30}, hi{-1e30, -1e30, -1e30};
};

/// Rewrites an OBJ text with one normal per face (Newell's normal of its corners, zero for a degenerate face),
/// "usemtl 0" before the faces and every corner as v/t/n or v//n. Other lines (their normals too) are dropped.
Converted convert(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<Vec> positions;
    std::ostringstream head, normals, faces;
    std::size_t faceCount = 0;
    Converted c;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "v") {
            Vec p{};
            words >> p[0] >> p[1] >> p[2];
            positions.push_back(p);
            for (int i = 0; i < 3; ++i) c.lo[i] = std::min(c.lo[i], p[i]), c.hi[i] = std::max(c.hi[i], p[i]);
            head << line << '\n';
        } else if (key == "vt") {
            head << line << '\n';
        } else if (key == "f") {
            std::vector<std::pair<long, std::string>> corners; // vertex number, texture number or ""
            for (std::string corner; words >> corner;) {
                const auto slash = corner.find('/');
                std::string t = slash == std::string::npos ? "" : corner.substr(slash + 1);
                t = t.substr(0, t.find('/'));
                corners.emplace_back(std::stol(corner.substr(0, slash)), t);
            }
            Vec n{};
            for (std::size_t i = 0; i < corners.size(); ++i) {
                const Vec& a = positions.at(std::size_t(corners[i].first - 1));
                const Vec& b = positions.at(std::size_t(corners[(i + 1) % corners.size()].first - 1));
                n[0] += (a[1] - b[1]) * (a[2] + b[2]);
                n[1] += (a[2] - b[2]) * (a[0] + b[0]);
                n[2] += (a[0] - b[0]) * (a[1] + b[1]);
            }
            const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            const double scale = length > 0 ? 1 / length : 0;
            normals << "vn " << n[0] * scale << ' ' << n[1] * scale << ' ' << n[2] * scale << '\n';
            ++faceCount;
            faces << 'f';
            for (const auto& [v, t] : corners) faces << ' ' << v << '/' << t << '/' << faceCount;
            faces << '\n';
        }
    }
    c.obj = head.str() + normals.str() + "usemtl 0\n" + faces.str();
    return c;
}

/// A camera on the side `toward` of the model's bounding box, far enough that the box's bounding sphere fits
/// in the view.
std::string camera(const Converted& model, const Vec& toward, const Vec& up) {
    Vec centre{}, half{};
    for (int i = 0; i < 3; ++i) centre[i] = (model.lo[i] + model.hi[i]) / 2, half[i] = (model.hi[i] - model.lo[i]) / 2;
    const double radius = std::sqrt(half[0] * half[0] + half[1] * half[1] + half[2] * half[2]);
    const double towardLength = std::sqrt(toward[0] * toward[0] + toward[1] * toward[1] + toward[2] * toward[2]);
    const double distance = radius / std::sin(FOV_DEGREES / 2 * M_PI / 180) * 1.05;
    Vec origin{};
    for (int i = 0; i < 3; ++i) origin[i] = centre[i] + toward[i] / towardLength * distance;
    std::ostringstream s;
    s << "<camera class='perspective'><fov>" << FOV_DEGREES << "</fov><origin>" << origin[0] << ' ' << origin[1] << ' '
      << origin[2] << "</origin><target>" << centre[0] << ' ' << centre[1] << ' ' << centre[2] << "</target><roll>"
      << up[0] << ' ' << up[1] << ' ' << up[2] << "</roll></camera>\n";
    return s.str();
}

struct Render {
    Brivel::Bitmap colour, alpha;
};

/// Renders the converted model with `material` (an instance's material element) and the library `mtlLib`
/// (or none) into dir/out.exr and its alpha element.
Render render(const TempDir& dir, const Converted& model, const std::string& cameraXml, const std::string& material,
              const std::string& mtlLib) {
    std::ofstream(dir / "model.obj", std::ios::binary) << model.obj;
    std::ofstream(dir / "small.conf") << "image.width = " << SIZE << "\nimage.height = " << SIZE
                                      << "\nprogressive.passLimit = 4\n";
    std::ofstream(dir / "scene.scn") << "<scene>\n<confFile>small.conf</confFile>\n"
                                     << (mtlLib.empty() ? "" : "<mtlLib>" + mtlLib + "</mtlLib>\n") << cameraXml
                                     << "<environment>1 1 1</environment>\n"
                                        "<renderElement class='Alpha' instanceName='Alpha'/>\n"
                                        "<geometryGroup><object class='file'>model.obj</object><instance>"
                                        "<transform>1 0 0 0 0 1 0 0 0 0 1 0</transform>"
                                     << material << "</instance></geometryGroup>\n</scene>\n";
    halvet_test::ProcessOptions o;
    o.workingDirectory = dir.path.string();
    const auto r = runProcess(HALVET_PROGRAM, {(dir / "scene.scn").string(), "-silent", "-oR", "out.exr"}, o);
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    if (r.exitCode != 0) return {};
    auto load = [&](const char* name) {
        return Brivel::loadImage(Brivel::Io::Path(Brivel::String((dir / name).string())));
    };
    return {load("out.exr"), load("outAlpha.exr")};
}

/// The mean linear colour of an 8-bit sRGB image.
Vec textureMean(const std::filesystem::path& file) {
    auto in = OIIO::ImageInput::open(file.string());
    if (!in) return {};
    const int w = in->spec().width, h = in->spec().height, channels = in->spec().nchannels;
    std::vector<float> samples(std::size_t(w) * std::size_t(h) * std::size_t(channels));
    in->read_image(0, 0, 0, channels, OIIO::TypeDesc::FLOAT, samples.data());
    Vec sum{};
    for (std::size_t p = 0; p < std::size_t(w) * std::size_t(h); ++p)
        for (int c = 0; c < 3; ++c) {
            const double v = samples[p * std::size_t(channels) + std::size_t(std::min(c, channels - 1))];
            sum[std::size_t(c)] += v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        }
    for (double& v : sum) v /= double(w) * double(h);
    return sum;
}

/// Mean colour of the pixels the model covers wholly (alpha 1).
Vec coveredMean(const Render& r) {
    Vec sum{};
    int n = 0;
    for (int y = 0; y < SIZE; ++y)
        for (int x = 0; x < SIZE; ++x)
            if (r.alpha.at(x, y)[0] == 1.f) {
                for (int c = 0; c < 3; ++c) sum[std::size_t(c)] += r.colour.at(x, y)[c];
                ++n;
            }
    for (double& v : sum) v /= std::max(n, 1);
    return sum;
}

struct Case {
    const char* file;
    const char* texture; // on the diffuse colour, or none for a white diffuse
    Vec toward, up;
};

const Case CASES[] = {
    {"spot_triangulated.obj", "spot_texture.png", {1, 0.3, 0.4}, {0, 1, 0}}, // vertex/texture pairs
    {"teapot.obj", nullptr, {0, 0.5, 1}, {0, 1, 0}},                         // bare vertex numbers
    {"suzanne.obj", nullptr, {0, 0, 1}, {0, 1, 0}},                          // quads, vertex//normal
};

const char* const WHITE = "<material class='native'><diffuse>1</diffuse></material>";

} // namespace

// The model covers the image centre and none of its corners, and the render holds no NaN.
TEST(RealModelRender, CoversTheCentreAndLeavesTheCorners) {
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.file);
        TempDir dir;
        const Converted model = convert(MODELS / c.file);
        ASSERT_GT(model.obj.size(), 1000u);
        const Render r = render(dir, model, camera(model, c.toward, c.up), WHITE, "");
        ASSERT_EQ(r.colour.width, SIZE);
        ASSERT_EQ(r.alpha.width, SIZE);
        for (int y = SIZE / 2 - 2; y <= SIZE / 2 + 2; ++y)
            for (int x = SIZE / 2 - 2; x <= SIZE / 2 + 2; ++x) EXPECT_EQ(r.alpha.at(x, y)[0], 1.f) << x << "," << y;
        for (const int y : {0, 1, SIZE - 2, SIZE - 1})
            for (const int x : {0, 1, SIZE - 2, SIZE - 1}) EXPECT_EQ(r.alpha.at(x, y)[0], 0.f) << x << "," << y;
        int nans = 0;
        for (std::size_t i = 0; i < r.colour.pixels.size(); ++i)
            nans += std::isnan(r.colour.pixels[i]) + std::isnan(r.alpha.pixels[i]);
        EXPECT_EQ(nans, 0);
        // Lit white from every side, a white diffuse surface is bright.
        const Vec mean = coveredMean(r);
        for (int ch = 0; ch < 3; ++ch) EXPECT_GT(mean[std::size_t(ch)], 0.6) << "channel " << ch;
    }
}

// The cow's colours follow its texture: the covered pixels' mean is the texture's mean colour scaled by what
// the same model shows in white, and clearly differs from that white render.
TEST(RealModelRender, TextureColoursTheCow) {
    for (const Case& c : CASES) {
        if (!c.texture) continue;
        SCOPED_TRACE(c.file);
        TempDir dir;
        std::filesystem::copy_file(MODELS / c.texture, dir / c.texture);
        std::ofstream(dir / "mats.xml") << "<mtlLib><materialDefinition name='skin'><material class='native'><diffuse>"
                                           "<map class='texture'><image>"
                                        << c.texture
                                        << "</image></map></diffuse></material></materialDefinition></mtlLib>";
        const Converted model = convert(MODELS / c.file);
        const std::string cameraXml = camera(model, c.toward, c.up);
        const Render textured =
            render(dir, model, cameraXml, "<material class='reference'>skin</material>", "mats.xml");
        const Render white = render(dir, model, cameraXml, WHITE, "");
        ASSERT_EQ(textured.colour.width, SIZE);
        ASSERT_EQ(white.colour.width, SIZE);
        EXPECT_EQ(textured.alpha.at(SIZE / 2, SIZE / 2)[0], 1.f);

        const Vec texture = textureMean(MODELS / c.texture), shown = coveredMean(textured), lit = coveredMean(white);
        for (int ch = 0; ch < 3; ++ch) {
            const std::size_t i = std::size_t(ch);
            EXPECT_NEAR(shown[i] / lit[i], texture[i], 0.2)
                << "channel " << ch << ": " << shown[i] << " lit " << lit[i];
        }
        // The texture is pink: red over blue as in the texture, where the white render is grey.
        const double textureTint = texture[0] / texture[2], shownTint = shown[0] / shown[2],
                     whiteTint = lit[0] / lit[2];
        EXPECT_NEAR(shownTint, textureTint, 0.25 * (textureTint - 1)) << shownTint << " texture " << textureTint;
        EXPECT_NEAR(whiteTint, 1, 0.05);
    }
}
