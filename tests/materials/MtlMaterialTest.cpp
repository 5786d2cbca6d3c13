/*
 * Checks how material XML turns into UV mappers and material records, both through a whole library
 * and by calling the reader directly. The UV tests parse a lone uvMap element and look at the
 * mapper or at the text of the exception. The dispatch tests load definitions through readDefs,
 * whose empty result means success, and then fetch them by name, so the load has to come first.
 * Several checks compare pointers, because a reference has to share the library's object and not
 * merely equal it.
 */
#include <gtest/gtest.h>

#include "HalvetCore/MtlData.h"
#include "maps/UvMapperReader.h"
#include "support/MtlFixture.h"

using namespace Brivel;
using namespace Brivel::Halvet;
using namespace halvet_test;

namespace {

// Wraps the children in a uvMap root and parses that one element. Exceptions from createUvMapper
// pass through to the caller; the failure test depends on that.
AutoPtr<UvMapper> readUvMap(const std::string& children) {
    const XmlReaderNode doc(String("<uvMap>" + children + "</uvMap>"));
    const XmlValidator validator("XML mtl lib", Io::Path("lib/test.xml"));
    return createUvMapper(validator, *doc.getFirstChild());
}

TEST(UvMapElement, ReadsEverySetting) {
    using W = UvMapper::WrapMode;
    const auto onlyMode = readUvMap("<mode>uvw</mode>");
    EXPECT_EQ(onlyMode->wrapModeU, W::Repeat);
    EXPECT_EQ(onlyMode->wrapModeV, W::Repeat);
    EXPECT_EQ(onlyMode->enviroMode, UvMapper::EnviroMapping::Spherical);
    EXPECT_EQ(onlyMode->blur, 1.f);
    EXPECT_EQ(onlyMode->mapChannel, 0);
    EXPECT_EQ(onlyMode->enviroRotation, 0.f);
    // The expected value is built from scale 1, offset 0 and no rotation, so this checks which
    // defaults reach the transform and not the matrix arithmetic itself.
    EXPECT_EQ(onlyMode->transform,
              UvMapper::computeTollanTransform(Dir(1, 1, 1), Dir(0, 0, 0), 0, W::Repeat, W::Repeat, false));

    const auto full =
        readUvMap("<mode>world</mode><mapChannel>3</mapChannel><scale>2 3 4</scale><offset>0.5 0.25 0</offset>"
                  "<rotateZ>90</rotateZ><enviroRotate>180</enviroRotate><enviroMode>MirrorBall</enviroMode>"
                  "<wrapModeU>Mirror</wrapModeU><wrapModeV>Clamp</wrapModeV><blur>0.5</blur>"
                  "<useRealWorldScale>true</useRealWorldScale>");
    EXPECT_EQ(full->mode, UvMapper::Mode::World);
    EXPECT_EQ(full->mapChannel, 3);
    EXPECT_EQ(full->enviroMode, UvMapper::EnviroMapping::MirrorBall);
    // Angles are written in degrees and kept as float radians: 180 becomes 3.14159274, and rotateZ
    // 90 becomes 1.57079637 in the transform below. The comparison is exact, so a conversion that
    // rounds differently would fail.
    EXPECT_EQ(full->enviroRotation, 3.14159274f);
    EXPECT_EQ(full->wrapModeU, W::Mirror);
    EXPECT_EQ(full->wrapModeV, W::Clamp);
    EXPECT_EQ(full->blur, 0.5f);
    // The wrap modes and the real-world flag are inputs of the transform too, so Mirror and Clamp
    // must be known by the time it is computed.
    EXPECT_EQ(full->transform, UvMapper::computeTollanTransform(Dir(2, 3, 4), Dir(0.5f, 0.25f, 0), 1.57079637f,
                                                                W::Mirror, W::Clamp, true));

    // Values that do not read keep their defaults.
    const auto unreadable =
        readUvMap("<mode>forceEnviro</mode><mapChannel>two</mapChannel><blur>x</blur><scale>1 2</scale>"
                  "<rotateZ>ninety</rotateZ><useRealWorldScale>maybe</useRealWorldScale>");
    EXPECT_EQ(unreadable->mode, UvMapper::Mode::ForceEnviro);
    EXPECT_EQ(unreadable->mapChannel, 0);
    EXPECT_EQ(unreadable->blur, 1.f);
    // A scale of '1 2' lacks its third number and is dropped as a whole: the result is 1 1 1, not
    // 1 2 1.
    EXPECT_EQ(unreadable->transform,
              UvMapper::computeTollanTransform(Dir(1, 1, 1), Dir(0, 0, 0), 0, W::Repeat, W::Repeat, false));
}

TEST(UvMapElement, Failures) {
    // Unlike unreadable numbers, which fall back to defaults, an unknown wrap or enviro mode name,
    // a repeated child and an unknown child all throw. Wrap mode names are matched with letter
    // case, so 'repeat' is refused although 'Repeat' is valid.
    const std::pair<std::string, std::string> cases[] = {
        {"<wrapModeU>Tile</wrapModeU><mode>uvw</mode>",
         "Unknown value of U wrap mode('Tile'). Allowed values are: 'Clamp', 'Repeat', 'Mirror', "},
        {"<mode>uvw</mode><wrapModeV>repeat</wrapModeV>", "Unknown value of V wrap mode('repeat')"},
        {"<mode>uvw</mode><enviroMode>Cube</enviroMode>",
         "Unknown value of enviro mapping mode('Cube'). Allowed values are: 'Spherical', 'Screen', 'Dome', 'Cross', "
         "'MirrorBall', "},
        {"<mode>uvw</mode><mode>uvw</mode>", "Element 'uvMap' can have at most 1 child 'mode'"},
        {"<mode>uvw</mode><tile>2</tile>", "Unexpected element 'tile' in 'uvMap'"},
    };
    for (const auto& [children, message] : cases) {
        try {
            readUvMap(children);
            // Reached when nothing was thrown; without it a case that parses would pass unnoticed.
            ADD_FAILURE() << children;
        } catch (const Exception& e) {
            EXPECT_TRUE(startsWith(e.what(), message)) << e.what();
        }
    }
}

TEST(MaterialDispatch, RayswitchSlotsAndFlags) {
    MtlRun run;
    // Later definitions refer to earlier ones within the same call, and names match without letter
    // case: 'Portal' finds 'portal'. The assertion ends the test on a failed load, as the lookups
    // below need these names.
    ASSERT_EQ(
        run.readDefs(
            "<materialDefinition name='portal'><material class='EnviroPortal'/></materialDefinition>"
            "<materialDefinition name='empty'><material class='Rayswitcher'/></materialDefinition>"
            "<materialDefinition name='reflectOnly'><material class='RAYSWITCHER'><reflect><material class='reference'>"
            "Portal</material></reflect></material></materialDefinition>"
            "<materialDefinition name='all'><material class='Rayswitcher'>"
            "<normal><material class='EnviroPortal'/></normal><reflect><material class='EnviroPortal'/></reflect>"
            "<refract><material class='EnviroPortal'/></refract><direct><material class='EnviroPortal'/></direct>"
            "</material></materialDefinition>"
            "<materialDefinition name='nested'><material class='Rayswitcher'><direct><material class='reference'>"
            "reflectOnly</material></direct><normal><material class='reference'>all</material></normal></material>"
            "</materialDefinition>"),
        "");
    // Copies the flags into a vector so they compare and print as one value, in the order normal,
    // reflect, refract, direct.
    const auto flags = [](const StandaloneMaterial& m) {
        return std::vector<int>{m.rayTypeFlags[0], m.rayTypeFlags[1], m.rayTypeFlags[2], m.rayTypeFlags[3]};
    };
    const StandaloneMaterial& empty = run.material("empty");
    EXPECT_EQ(flags(empty), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_FALSE(empty.material || empty.reflectMaterial || empty.refractMaterial || empty.directMaterial);

    const StandaloneMaterial& reflectOnly = run.material("reflectonly");
    EXPECT_EQ(flags(reflectOnly), (std::vector<int>{0, 1, 0, 0}));
    EXPECT_EQ(reflectOnly.reflectMaterial, run.material("portal").material)
        << "a reference shares the library's core material";
    EXPECT_FALSE(reflectOnly.material);

    const StandaloneMaterial& all = run.material("all");
    EXPECT_EQ(flags(all), (std::vector<int>{1, 1, 1, 1}));
    const IMaterial* slots[] = {all.material.get(), all.reflectMaterial.get(), all.refractMaterial.get(),
                                all.directMaterial.get()};
    // Compares each slot with the slots before it, six pairs in all, so one material shared by two
    // slots would be caught. The null assertion must precede the call to kind().
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(slots[i], nullptr) << i;
        EXPECT_EQ(slots[i]->kind(), MaterialKind::EnviroPortal);
        for (int j = 0; j < i; ++j) EXPECT_NE(slots[i], slots[j]) << "each slot holds its own child's material";
    }
    // A nested switch contributes only its normal slot: nothing for reflectOnly, the normal material of all.
    const StandaloneMaterial& nested = run.material("nested");
    // The flags record which children were present, not whether they delivered a material. The
    // direct child refers to reflectOnly, which has no normal slot, so flag 3 is set while
    // directMaterial stays null.
    EXPECT_EQ(flags(nested), (std::vector<int>{1, 0, 0, 1}));
    EXPECT_FALSE(nested.directMaterial);
    EXPECT_EQ(nested.material, all.material);
    // What each ray type sees: its own slot, else the normal one; nothing is invisible.
    EXPECT_EQ(reflectOnly.forRay(RayType::Reflect), run.material("portal").material.get());
    EXPECT_EQ(reflectOnly.forRay(RayType::Normal), nullptr);
    EXPECT_EQ(reflectOnly.forRay(RayType::Refract), nullptr);
    EXPECT_EQ(nested.forRay(RayType::Reflect), all.material.get());
    EXPECT_EQ(run.material("portal").forRay(RayType::Direct), run.material("portal").material.get());
    // A referenced ray switch keeps its flags and slots.
    ASSERT_EQ(
        run.readDefs(
            "<materialDefinition name='again'><material class='reference'>REFLECTONLY</material></materialDefinition>"),
        "");
    EXPECT_EQ(run.material("again"), reflectOnly);
}

TEST(MaterialDispatch, LayeredRecord) {
    MtlRun run;
    // The two layers cover a reference to a switch without a normal child, and an inline material
    // with a mapped weight. The extra attribute and child of the inline EnviroPortal are accepted
    // without an error.
    ASSERT_EQ(
        run.readDefs(
            "<mapDefinition name='w'><map class='raySwitcher'><base>0.5</base></map></mapDefinition>"
            "<materialDefinition name='portal'><material class='EnviroPortal'/></materialDefinition>"
            "<materialDefinition name='switch'><material class='Rayswitcher'><reflect><material class='EnviroPortal'/>"
            "</reflect></material></materialDefinition>"
            "<materialDefinition name='coat'><material class='layered'>"
            "<base><material class='reference'>portal</material></base>"
            "<layer><material class='reference'>switch</material><weight>0.25</weight></layer>"
            "<layer><material class='EnviroPortal' ignored='1'><anything/></material><weight>0.1 0.2 0.3<map "
            "class='reference'>w</map></weight></layer>"
            "</material></materialDefinition>"),
        "");
    const StandaloneMaterial& coat = run.material("coat");
    EXPECT_EQ(coat.displacement, StandaloneDisplacementParams{});
    EXPECT_EQ(std::vector<int>(coat.rayTypeFlags, coat.rayTypeFlags + 4), (std::vector<int>{1, 1, 1, 1}));
    const auto* data = recordOf<LayeredMtlData>(coat.material.get());
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->base, run.material("portal").material);
    ASSERT_EQ(data->layers.size(), 2u);
    EXPECT_EQ(data->layers[0].material, nullptr) << "a ray switch without normal child gives an empty layer";
    EXPECT_EQ(data->layers[0].weight, ColorOrMap(Rgb(0.25f, 0.25f, 0.25f)));
    ASSERT_NE(data->layers[1].material, nullptr);
    EXPECT_EQ(data->layers[1].material->kind(), MaterialKind::EnviroPortal);
    // A weight may carry a constant and a map together, and both have to survive: here 0.1 0.2 0.3
    // beside the map w.
    EXPECT_EQ(data->layers[1].weight.map, run.map("w").map);
    EXPECT_EQ(data->layers[1].weight.color, Rgb(0.1f, 0.2f, 0.3f));
    // recordOf gives null when the material holds another type of record, which lets a caller tell
    // the kinds apart.
    EXPECT_EQ(recordOf<NativeMtlData>(coat.material.get()), nullptr);
}

TEST(MaterialDispatch, DirectCalls) {
    MtlRun run;
    auto reader = run.reader();
    const XmlValidator validator("XML Scene", Io::Path("a.scn"));
    // Turns a thrown exception into its text, with an empty string for no throw. Taking a pointer
    // lets the missing node be tried as well.
    const auto failure = [&](const XmlReaderNode* node) -> std::string {
        try {
            reader.parseMaterial(validator, node);
        } catch (const Exception& e) {
            return e.what();
        }
        return "";
    };
    // Without a node there is no element to name, so the message ends after the path; the next
    // check shows the element part added.
    EXPECT_EQ(failure(nullptr), "XML material definition is empty (XML Scene 'a.scn')");
    const XmlReaderNode other(String("<mtl class='native'/>"));
    EXPECT_TRUE(startsWith(failure(other.getFirstChild()),
                           "expected 'material' element, got: 'mtl' (XML Scene 'a.scn', element 'mtl'"));

    // The element name and the class compare without letter case.
    const XmlReaderNode capital(String("<Material class='ENVIROPORTAL'/>"));
    EXPECT_EQ(reader.parseMaterial(validator, capital.getFirstChild()).material->kind(), MaterialKind::EnviroPortal);

    const XmlReaderNode colour(String("<environment>0.2 0.3 0.4</environment>"));
    const ColorOrMap env = reader.parseMap(validator, *colour.getFirstChild(), makeSharedPtr<UvMapper>());
    EXPECT_EQ(env, ColorOrMap(Rgb(0.2f, 0.3f, 0.4f)));
    EXPECT_FALSE(reader.deferTextureLoading);
}

} // namespace
