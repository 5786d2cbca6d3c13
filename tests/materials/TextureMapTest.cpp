/*
 * Follows the texture map from its XML to evaluated colours, together with the image loading
 * behind it. Reading a library parses its definitions first and queues one request per exact image
 * path, holding the shaders that wait for that image; then the queue is loaded and the shaders
 * receive the image with their own settings. Many tests write images into the run's lib folder,
 * read definitions through MtlRun and look at the shader's config. Tests that inspect the queue
 * take a reader themselves, because the requests live on it. Others cover failures, threads,
 * loading outside a library and reading from a pack.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <mutex>
#include <set>
#include <thread>

#include "core/ImageTextureCache.h"
#include "maps/TextureMap.h"
#include "maps/UvMapperReader.h"
#include "support/MtlFixture.h"
#include "support/SettableShadeContext.h"
#include "support/TestImages.h"

using namespace Brivel;
using namespace Brivel::Halvet;
using namespace halvet_test;

namespace {

// Start of the failures raised while images load. The texts for faulty XML in the case table come
// without it.
const std::string FATAL = "Fatal error in mtl-XML file: 'lib/test.xml': ";

std::string textureDef(const std::string& name, const std::string& settings) {
    return "<mapDefinition name='" + name + "'><map class='texture'>" + settings + "</map></mapDefinition>";
}

/// An 8-bit grey image in the library's folder.
void writeGrey(MtlRun& run, const std::string& name, int size = 4) {
    // Images go under lib/ because a path such as a.png is resolved against the folder of
    // lib/test.xml.
    writeTestImage(run.dir / ("lib/" + name), size, size, 1, checkerSamples(size, size));
}

/// "<prefix><i><suffix>".
std::string numbered(const char* prefix, int i, const char* suffix = "") {
    std::string s(prefix);
    s += std::to_string(i);
    s += suffix;
    return s;
}

const TextureMap& textureMap(const MtlRun& run, const char* name) {
    const auto* map = dynamic_cast<const TextureMap*>(run.map(name).map.get());
    if (!map) throw std::runtime_error(std::string("not a texture map: ") + name);
    return *map;
}

/// Opens files through a directory and records the threads that opened them.
class RecordingVfs final : public Io::VirtualFileSystem {
public:
    explicit RecordingVfs(Io::Path root) : mInner(std::move(root)) {}
    // May be called from several loading threads at once, so the lock guards the bookkeeping. It
    // is released before the inner open; held any longer, it would make the file opens wait for
    // one another.
    SharedPtr<Io::InputStream> open(const Io::Path& path) const override {
        {
            std::lock_guard guard(mLock);
            threads.insert(std::this_thread::get_id());
            ++opens;
        }
        return mInner.open(path);
    }
    bool exists(const Io::Path& path) const override { return mInner.exists(path); }
    Io::Path root() const override { return mInner.root(); }

    // The test reads this without the lock, so it must do so after the read has returned, when no
    // load is running.
    mutable std::set<std::thread::id> threads;
    mutable int opens = 0;

private:
    Io::DirectoryVfs mInner;
    mutable std::mutex mLock;
};

} // namespace

TEST(TextureMap, ReadsItsSettingsIntoTheShadersConfiguration) {
    MtlRun run;
    writeGrey(run, "a.png");
    ASSERT_EQ(
        run.readDefs(
            textureDef("plain", "<image>a.png</image>") +
            textureDef("full",
                       "<image>a.png</image><gamma>2.2</gamma><bumpStrength>3</bumpStrength>"
                       "<interpolation>Nearest</interpolation>"
                       "<crop><startX>0.25</startX><endX>0.75</endX><startY>0.1</startY><endY>0.9</endY></crop>"
                       "<placement><startX>0.5</startX><endX>1</endX><startY>0</startY><endY>0.5</endY></placement>"
                       "<uvMap><mode>uvw</mode><mapChannel>3</mapChannel><wrapModeU>Mirror</wrapModeU></uvMap>") +
            textureDef("unreadable", "<image>a.png</image><gamma>bright</gamma><bumpStrength>x</bumpStrength>") +
            textureDef("bicubic", "<image>a.png</image><interpolation>Bicubic</interpolation>")),
        "");
    const auto& plain = textureMap(run, "plain").shader().config();
    // Without crop and placement elements both flags are off, yet the rectangles still hold the
    // full range, 0 to 1 on both axes.
    EXPECT_FALSE(plain.cropEnabled);
    EXPECT_FALSE(plain.placementEnabled);
    EXPECT_EQ(plain.crop, (TextureRect{0, 0, 1, 1}));
    EXPECT_EQ(plain.placement, (TextureRect{0, 0, 1, 1}));
    EXPECT_EQ(plain.interpolation, TextureShader::InterpolationMode::Bilinear);
    EXPECT_EQ(plain.bumpStrength, 1.f);
    // The config holds -1 when no gamma was given; an unreadable gamma ends up the same below.
    EXPECT_EQ(plain.gamma, -1.f);
    EXPECT_EQ(plain.uvMapper.transform, AFFINETM_IDENTITY);
    EXPECT_EQ(textureMap(run, "plain").name(), String("TextureMap"));

    const TextureMap& fullMap = textureMap(run, "full");
    const auto& full = fullMap.shader().config();
    EXPECT_TRUE(full.cropEnabled);
    // TextureRect lists startX, startY, endX, endY, while the XML above gives both x values first:
    // x runs from 0.25 to 0.75 and y from 0.1 to 0.9.
    EXPECT_EQ(full.crop, (TextureRect{0.25f, 0.1f, 0.75f, 0.9f}));
    EXPECT_TRUE(full.placementEnabled);
    EXPECT_EQ(full.placement, (TextureRect{0.5f, 0.f, 1.f, 0.5f}));
    EXPECT_EQ(full.interpolation, TextureShader::InterpolationMode::Nearest);
    EXPECT_EQ(full.bumpStrength, 3.f);
    EXPECT_FLOAT_EQ(full.gamma, 2.2f);
    // The shader keeps a copy of the mapper in force, which is the map's own.
    ASSERT_NE(fullMap.getUvMapper(), nullptr);
    EXPECT_EQ(fullMap.getUvMapper()->mapChannel, 3);
    EXPECT_EQ(full.uvMapper.mapChannel, 3);
    EXPECT_EQ(full.uvMapper.wrapModeU, UvMapper::WrapMode::Mirror);
    EXPECT_EQ(full.uvMapper.transform, fullMap.getUvMapper()->transform);

    const auto& unreadable = textureMap(run, "unreadable").shader().config();
    // Text where a number belongs falls back to the default without failing the read, unlike an
    // unknown interpolation name, which is an error.
    EXPECT_EQ(unreadable.gamma, -1.f);
    EXPECT_EQ(unreadable.bumpStrength, 1.f);
    EXPECT_EQ(textureMap(run, "bicubic").shader().config().interpolation, TextureShader::InterpolationMode::Bicubic);
}

TEST(TextureMap, ClassKeywordIgnoresLetterCase) {
    MtlRun run;
    writeGrey(run, "a.png");
    ASSERT_EQ(run.readDefs("<mapDefinition name='t'><map class='TEXTURE'><image>a.png</image></map></mapDefinition>"),
              "");
    EXPECT_TRUE(textureMap(run, "t").shader().config().image->isLoaded());
}

TEST(TextureMap, FailuresGiveTheirTexts) {
    struct Case {
        const char* what;
        std::string definitions;
        std::string message; // the text the failure starts with
    };
    const Case cases[] = {
        {"unknown interpolation", textureDef("t", "<image>a.png</image><interpolation>Cubic</interpolation>"),
         "Unknown value of interpolation mode('Cubic'). Allowed values are: 'Bilinear', 'Bicubic', 'Nearest', "},
        {"no image", textureDef("t", "<gamma>1</gamma>"), "Element 'map' must have a child 'image'"},
        {"two crops",
         textureDef("t",
                    "<image>a.png</image><crop><startX>0</startX><endX>1</endX><startY>0</startY><endY>1</endY></crop>"
                    "<crop><startX>0</startX><endX>1</endX><startY>0</startY><endY>1</endY></crop>"),
         "Element 'map' can have at most 1 child 'crop'"},
        {"crop without endY",
         textureDef("t", "<image>a.png</image><crop><startX>0</startX><endX>1</endX><startY>0</startY></crop>"),
         "Element 'crop' must have a child 'endY'"},
        {"placement without startX",
         textureDef("t", "<image>a.png</image><placement><endX>1</endX><startY>0</startY><endY>1</endY></placement>"),
         "Element 'placement' must have a child 'startX'"},
        {"missing file", textureDef("t", "<image>missing.png</image>"),
         FATAL + "Texture with file name: 'lib/missing.png' not found/not accessible"},
        {"not an image", textureDef("t", "<image>text.png</image>"),
         FATAL + "Texture with file name: 'lib/text.png' not found/not accessible"},
        {"header beyond memory", textureDef("t", "<image>huge.ppm</image>"),
         FATAL + "Texture with file name: 'lib/huge.ppm' cannot be loaded: the image's size of 200000 x 200000 pixels "
                 "with 3 channels is too large to load"},
        // Every element of a library is read before any image: the XML fault is reported, not the missing file.
        {"XML fault after a missing image",
         textureDef("t", "<image>missing.png</image>") + "<mapDefinition name='u'>red</mapDefinition>",
         "Node can only have single or three floats in it ("},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MtlRun run;
        writeGrey(run, "a.png");
        // This file exists but does not decode, and the expected text is the same as for a file
        // that is missing.
        run.write("lib/text.png", "not an image");
        // The header announces 200000 x 200000 x 3 bytes, 120 billion, with 64 bytes behind it.
        // The load has to be refused for that size, not for the data running short.
        run.write("lib/huge.ppm", "P6\n200000 200000\n255\n" + std::string(64, 'x'));
        const std::string message = run.readDefs(c.definitions);
        // Compares the start alone, as some texts go on with details that are not pinned here,
        // such as the one ending in an open bracket.
        EXPECT_EQ(message.substr(0, c.message.size()), c.message) << message;
    }
}

TEST(TextureMap, EvaluatesThroughItsShader) {
    MtlRun run;
    // One texel (0.2, 0.4, 0.6) with alpha 0.5, read linearly.
    writeTestImage(run.dir / "lib/t.png", 1, 1, 4, std::vector<std::uint8_t>{51, 102, 153, 128});
    // Gamma 1 leaves the stored values as they are: 51 / 255 = 0.2, 102 / 255 = 0.4, 153 / 255 =
    // 0.6, and an alpha of 128 / 255, about 0.502.
    ASSERT_EQ(run.readDefs(textureDef("t", "<image>t.png</image><gamma>1</gamma>")), "");
    const IMap& map = *run.map("t").map;
    SettableShadeContext ctx;
    ctx.mapCoords = {Pos(0.5f, 0.5f, 0)};
    float alpha = -1;
    const Rgb c = map.evalColor(ctx, nullptr, alpha);
    EXPECT_NEAR(c.x, 0.2f, 1e-6f);
    EXPECT_NEAR(c.y, 0.4f, 1e-6f);
    EXPECT_NEAR(c.z, 0.6f, 1e-6f);
    EXPECT_NEAR(alpha, 128.f / 255.f, 1e-6f);
    // Alpha comes back twice, through the argument and in w. The colour is not multiplied by it:
    // red is still 0.2 above.
    EXPECT_EQ(c.w, alpha);
    alpha = -1;
    // 0.4 is the mean of 0.2, 0.4 and 0.6. Mono reports alpha 1 although the texel's own is about
    // 0.502.
    EXPECT_NEAR(map.evalMono(ctx, nullptr, alpha), 0.4f, 1e-6f);
    EXPECT_EQ(alpha, 1.f);
    // A flat image does not bend the normal.
    ctx.bumpBases = {BumpBase{Dir(1, 0, 0), Dir(0, 1, 0), Dir(0, 0, 1)}};
    EXPECT_EQ(map.evalBump(ctx, nullptr), Dir(0, 0, 0));
    // Blended over the constant by the texture's alpha.
    const Rgb blended = ColorOrMap(run.map("t").map, Rgb(1, 1, 1)).evalColor(ctx, nullptr);
    // Red is 0.2 * 0.502 from the texture plus 1 * 0.498 from the white constant, about 0.598.
    EXPECT_NEAR(blended.x, 0.2f * (128.f / 255.f) + (1 - 128.f / 255.f), 1e-5f);
}

TEST(TextureMap, OneRequestPerExactPathAndEveryFileDecodedOnce) {
    MtlRun run;
    writeGrey(run, "a.png");
    // The size of 8 lets the width tell this image from a.png at the end. On a file system that
    // ignores letter case this write would replace a.png, and the test could not hold.
    writeGrey(run, "A.png", 8);
    auto& cache = ImageTextureCache::instance();
    // The cache is reached through a shared instance, so earlier tests may already have decoded
    // images: the difference counts, not the total.
    const auto decodesBefore = cache.decodeCount();
    auto reader = run.reader();
    reader.parseLibrary(String("<mtlLib>" + textureDef("first", "<image>a.png</image><gamma>1</gamma>") +
                               textureDef("second", "<image>a.png</image>") +
                               textureDef("third", "<image>a.png</image><gamma>2</gamma>") +
                               textureDef("upper", "<image>A.png</image>") + "</mtlLib>"));
    // "A.png" differs in letter case and is its own request.
    ASSERT_EQ(reader.textureRequests.size(), 2u);
    EXPECT_EQ(reader.textureRequests[0].path.genericStr(), String("lib/a.png"));
    // The maps first, second and third wait for a.png together. Their different gammas do not
    // split the request, because the path alone is the key.
    EXPECT_EQ(reader.textureRequests[0].shadersToConfigure.size(), 3u);
    EXPECT_EQ(reader.textureRequests[1].shadersToConfigure.size(), 1u);
    EXPECT_EQ(reader.textureRequestIndex.at(String("lib/A.png")), 1);
    // Four maps name two files, which makes two decodes.
    EXPECT_EQ(cache.decodeCount() - decodesBefore, 2u);
    // The shaders share one image and keep their own settings, in registration order.
    const auto& first = textureMap(run, "first").shader().config();
    const auto& third = textureMap(run, "third").shader().config();
    EXPECT_EQ(first.image.get(), third.image.get());
    EXPECT_EQ(first.gamma, 1.f);
    EXPECT_EQ(third.gamma, 2.f);
    EXPECT_EQ(reader.textureRequests[0].shadersToConfigure[0].shader.get(), &textureMap(run, "first").shader());
    // Slot 2, because the map called second was defined in between and holds slot 1.
    EXPECT_EQ(reader.textureRequests[0].shadersToConfigure[2].shader.get(), &textureMap(run, "third").shader());
    EXPECT_EQ(textureMap(run, "upper").shader().config().image->width(), 8);
}

TEST(TextureMap, OneImageLoadsOnTheReadingThreadAndManyBeforeTheReadReturns) {
    MtlRun run;
    for (int i = 0; i < 12; ++i) writeGrey(run, numbered("t", i, ".png"), 64);
    const auto vfs = makeSharedPtr<RecordingVfs>(Io::Path(run.dir.path));
    run.vfs = vfs;
    ASSERT_EQ(run.readDefs(textureDef("only", "<image>t0.png</image>")), "");
    // The set must equal the calling thread's id, not just contain it: a worker opening the file
    // would add another. The check has to come before the next read, which may add more.
    EXPECT_EQ(vfs->threads, (std::set<std::thread::id>{std::this_thread::get_id()}));

    std::string defs;
    for (int i = 0; i < 12; ++i) defs += textureDef(numbered("m", i), numbered("<image>t", i, ".png</image>"));
    // Twelve images may load on other threads. Which ones is left open; what counts is that all
    // images are in place when readDefs returns.
    ASSERT_EQ(run.readDefs(defs), "");
    for (int i = 0; i < 12; ++i) {
        const auto& image = textureMap(run, (numbered("m", i)).c_str()).shader().config().image;
        ASSERT_TRUE(image && image->isLoaded()) << i;
    }
}

TEST(TextureMap, AFailedLoadLeavesOnlyAfterEveryOtherLoadHasEnded) {
    MtlRun run;
    constexpr int COUNT = 16;
    // Defined first, so its request is number 0 and its failure can come up while the sixteen
    // others are still loading.
    std::string defs = textureDef("missing", "<image>missing.png</image>");
    for (int i = 0; i < COUNT; ++i) {
        writeGrey(run, numbered("t", i, ".png"), 256);
        defs += textureDef(numbered("m", i), numbered("<image>t", i, ".png</image>"));
    }
    auto reader = run.reader();
    std::string message;
    try {
        reader.parseLibrary(String("<mtlLib>" + defs + "</mtlLib>"));
    } catch (const std::exception& e) {
        message = e.what();
    }
    EXPECT_EQ(message, FATAL + "Texture with file name: 'lib/missing.png' not found/not accessible");
    // The exception has to leave this flag off too; left on, it would make a map built later with
    // this reader queue its image instead of loading it.
    EXPECT_FALSE(reader.deferTextureLoading);
    // No load is still running: which shaders got their image no longer changes.
    const auto configured = [&] {
        // One entry per waiting shader, in request order: false as long as its config has no
        // image.
        std::vector<bool> done;
        for (const auto& request : reader.textureRequests)
            for (const auto& waiting : request.shadersToConfigure) done.push_back(bool(waiting.shader->config().image));
        return done;
    };
    const auto atReturn = configured();
    // Gives a stray load 100 milliseconds to finish. It would turn an entry from false to true,
    // and the two snapshots would differ.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(configured(), atReturn);
    EXPECT_FALSE(atReturn[0]);
}

TEST(TextureMap, APendingRequestKeepsItsShaderAliveAfterTheMapIsGone) {
    MtlRun run;
    writeGrey(run, "a.png");
    auto reader = run.reader();
    // Makes create put the image in the queue instead of loading it on the spot.
    reader.deferTextureLoading = true;
    const XmlReaderNode document(String("<map class='texture'><image>a.png</image><gamma>1</gamma></map>"));
    const XmlValidator validator("XML mtl lib", Io::Path("lib/test.xml"));
    { const auto map = TextureMap::create(reader, validator, *document.getFirstChild(), makeSharedPtr<UvMapper>()); }
    // The map is freed; loading the queue still configures the shader the request holds.
    reader.parseLibrary(String("<mtlLib/>"));
    ASSERT_EQ(reader.textureRequests.size(), 1u);
    const auto& shader = reader.textureRequests[0].shadersToConfigure[0].shader;
    // The variable is a reference to the request's own pointer and adds no owner, so a count of 1
    // shows that the map has let go and the request alone keeps the shader.
    EXPECT_EQ(shader.use_count(), 1);
    EXPECT_TRUE(shader->config().image->isLoaded());
    EXPECT_EQ(shader->config().gamma, 1.f);
}

TEST(TextureMap, OutsideALibraryTheImageLoadsWhileTheMapIsBuilt) {
    MtlRun run;
    writeTestImage(run.dir / "scene/env.png", 2, 2, 1, checkerSamples(2, 2));
    // Image paths follow the library path, so moving it into scene/ makes env.png resolve to the
    // file beside the scene.
    run.libraryPath = Io::Path("scene/scene.scn");
    auto reader = run.reader();
    const XmlValidator validator("XML scene", run.libraryPath);
    const XmlReaderNode ok(String("<environment><map class='texture'><image>env.png</image></map></environment>"));
    const ColorOrMap value = reader.parseMap(validator, *ok.getFirstChild(), makeSharedPtr<UvMapper>());
    EXPECT_TRUE(dynamic_cast<const TextureMap&>(*value.map).shader().config().image->isLoaded());
    // Nothing was queued: with no library being read, nobody would come back later to load a
    // request.
    EXPECT_TRUE(reader.textureRequests.empty());

    const XmlReaderNode missing(
        String("<environment><map class='texture'><image>gone.hdr</image></map></environment>"));
    try {
        reader.parseMap(validator, *missing.getFirstChild(), makeSharedPtr<UvMapper>());
        // Reached if parseMap does not throw; FAIL then records the failure and leaves the test.
        FAIL() << "no failure";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), "Fatal error in mtl-XML file: 'scene/scene.scn': Texture with file name: "
                                         "'scene/gone.hdr' not found/not accessible");
    }
}

TEST(TextureMap, LibraryAndImagesInsideAPackFile) {
    MtlRun run;
    writeGrey(run, "a.png");
    run.write("lib/test.xml", "<mtlLib>" + textureDef("t", "<image>a.png</image>") + "</mtlLib>");
    // Needs the zip program on the machine. Zipping from inside the run's folder gives entries
    // such as lib/a.png, the same relative paths the reader asks for.
    ASSERT_EQ(std::system(("cd '" + run.dir.path.string() + "' && zip -q -r pack.zip lib").c_str()), 0);
    // With the folder gone, the library and its image can come from the pack alone.
    std::filesystem::remove_all(run.dir / "lib");
    run.vfs = makeSharedPtr<Io::PackFileVfs>(Io::Path(run.dir / "pack.zip"));
    run.reader().parseFile(nullptr);
    EXPECT_TRUE(textureMap(run, "t").shader().config().image->isLoaded());
}

TEST(TextureMap, AFileThatDoesNotDecodeLogsTheDecodersReason) {
    // The error's text is the same for a missing file and a broken one; a warning before it says which.
    for (const bool present : {true, false}) {
        SCOPED_TRACE(present ? "broken file" : "missing file");
        MtlRun run;
        // Begins with the first four bytes of the PNG signature and then breaks off into plain
        // text, so decoding has to fail.
        if (present) run.write("lib/broken.png", "\x89PNG but nothing after");
        auto logger = Brivel::makeSharedPtr<halvet_test::RecordingLogger>();
        // Built by hand instead of through run.reader() so that the recording logger can be passed
        // in; the rest still comes from the run.
        MtlParserXml reader(run.libraryPath, logger, run.naming, run.maps, run.materials, run.vfs);
        std::string message;
        try {
            reader.parseLibrary(String("<mtlLib>" + textureDef("t", "<image>broken.png</image>") + "</mtlLib>"));
        } catch (const std::exception& e) {
            message = e.what();
        }
        EXPECT_EQ(message, FATAL + "Texture with file name: 'lib/broken.png' not found/not accessible");
        const std::string warning =
            "Warning in mtl-XML file: 'lib/test.xml': Texture with file name: 'lib/broken.png' cannot be decoded: ";
        // Checks both directions: the warning must appear for the broken file and be absent for
        // the missing one, where there is nothing to decode.
        EXPECT_EQ(logger->allMessages().find(warning) != std::string::npos, present) << logger->allMessages();
    }
}
