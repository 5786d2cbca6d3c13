/*
 * Checks that images named by texture maps are found, shared and reported under the right path,
 * both in a folder and in a pack file. The helpers build a scene and a material library that each
 * name an image. The image files and the library must be written before the scene is read;
 * expectLoaded then inspects the images that the read left in the map library and in the scene's
 * environment.
 */
#include <gtest/gtest.h>

#include "core/ImageTexture.h"
#include "maps/TextureMap.h"
#include "support/SceneFixture.h"
#include "support/TestImages.h"

using namespace Brivel;
using namespace Brivel::Halvet;
using halvet_test::SceneRun;

namespace {

const std::string CAMERA =
    "<camera class='perspective'><fov>45</fov><origin>0 0 5</origin><target>0 0 0</target><roll>0 1 0</roll></camera>";

/// A scene whose library draws libs/tex/<libraryImage> and whose environment draws <environmentImage>.
std::string sceneWith(const std::string& environmentImage) {
    return "<scene>\n<mtlLib>libs/mats.xml</mtlLib>\n" + CAMERA + "<environment><map class='texture'><image>" +
           environmentImage + "</image></map></environment>\n</scene>";
}

// Both definitions name the same image, but the second sets its own gamma, so expectLoaded can
// check that differing settings still share one loaded image.
std::string libraryWith(const std::string& libraryImage) {
    return "<mtlLib><mapDefinition name='wood'><map class='texture'><image>tex/" + libraryImage +
           "</image></map></mapDefinition><mapDefinition name='wood2'><map class='texture'><image>tex/" + libraryImage +
           "</image><gamma>1</gamma></map></mapDefinition></mtlLib>";
}

void writeImages(const SceneRun& run) {
    halvet_test::writeTestImage(run.dir / "libs/tex/wood.png", 4, 4, 1, halvet_test::checkerSamples(4, 4));
    // 4 x 2 pixels with 3 channels take 24 samples.
    halvet_test::writeTestImage(run.dir / "env/sky.hdr", 4, 2, 3, std::vector<float>(24, 0.5f));
}

// Gives null when the value has no map, when the map is not a texture, or when its image is absent
// or of another type.
const ImageTexture* imageOf(const ColorOrMap& value) {
    const auto* map = dynamic_cast<const TextureMap*>(value.map.get());
    if (!map || !map->shader().config().image) return nullptr;
    return dynamic_cast<const ImageTexture*>(map->shader().config().image.get());
}

void expectLoaded(SceneRun& run) {
    const ImageTexture* wood = imageOf(*run.ctx.mapLibrary.find("wood"));
    ASSERT_TRUE(wood);
    EXPECT_EQ(wood->width(), 4);
    EXPECT_EQ(imageOf(*run.ctx.mapLibrary.find("wood2")), wood); // one file, one image
    ASSERT_EQ(run.scene().environments().size(), 1u);
    const ImageTexture* sky = imageOf(run.scene().environments()[0].value);
    ASSERT_TRUE(sky);
    EXPECT_EQ(sky->sampleType(), Io::SampleType::F32);
}

} // namespace

TEST(ScnTextures, LibraryImagesResolveAgainstTheLibraryAndEnvironmentImagesAgainstTheScene) {
    SceneRun run;
    writeImages(run);
    run.write("libs/mats.xml", libraryWith("wood.png"));
    ASSERT_EQ(run.read(sceneWith("env/sky.hdr")), "");
    expectLoaded(run);
}

TEST(ScnTextures, ImagesInsideAPackFile) {
    SceneRun run;
    writeImages(run);
    run.write("libs/mats.xml", libraryWith("wood.png"));
    run.write("export.scn", sceneWith("env/sky.hdr"));
    ASSERT_EQ(std::system(("cd '" + run.dir.path.string() + "' && zip -q -r pack.zip export.scn libs env").c_str()), 0);
    // Once the loose files are gone, images that load must have come from the pack.
    for (const char* gone : {"export.scn", "libs", "env"}) std::filesystem::remove_all(run.dir / gone);
    const auto vfs = makeSharedPtr<Io::PackFileVfs>(Io::Path(run.dir / "pack.zip"));
    ScnParserXml reader(Io::Path("export.scn"), run.logger, vfs);
    reader.parse(&run.ctx);
    expectLoaded(run);
}

TEST(ScnTextures, MissingImagesNameTheirReaderAndPath) {
    {
        SceneRun run;
        writeImages(run);
        run.write("libs/mats.xml", libraryWith("gone.png"));
        // The path reported is the resolved one: tex/gone.png, named in libs/mats.xml, becomes
        // libs/tex/gone.png.
        EXPECT_EQ(run.read(sceneWith("env/sky.hdr")), "Fatal error in mtl-XML file: 'libs/mats.xml': Texture with file "
                                                      "name: 'libs/tex/gone.png' not found/not accessible");
    }
    {
        // Here the library loads, and the scene's own texture fails under the scene's name.
        SceneRun run;
        writeImages(run);
        run.write("libs/mats.xml", libraryWith("wood.png"));
        EXPECT_EQ(
            run.read(sceneWith("env/gone.exr")),
            "Fatal error in mtl-XML file: 'a.scn': Texture with file name: 'env/gone.exr' not found/not accessible");
    }
}
