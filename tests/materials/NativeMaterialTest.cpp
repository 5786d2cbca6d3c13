/*
 * Checks how a native material element becomes a NativeMtlData record, with the medium in a record
 * of its own and displacement kept on the StandaloneMaterial. NativeRun wraps the given children
 * in a small library, loads it and leaves either the failure text or a pointer to the record, so
 * the result of readNative must be checked before data is used. The large comparisons start from a
 * default-constructed record, which means a field that is not set there has to keep its default.
 * The IOR and IES orientation tests build the parser themselves, because they also inspect its
 * warnings through a logger of their own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "HalvetCore/MtlData.h"
#include "support/MtlFixture.h"

using namespace Brivel;
using namespace Brivel::Halvet;
using namespace halvet_test;

namespace {

// A minimal LM-63 photometric file: three vertical angles (0, 45, 90), one horizontal angle and
// one candela value for each pair. The multiplier and the ballast factor are 1, so 100 50 0 reach
// the profile unscaled.
const char* LAMP_IES = "IESNA:LM-63-2002\n[TEST] small\n[MANUFAC] none\nTILT=NONE\n"
                       "1 1000 1 3 1 1 2 0 0 0\n1 1 50\n0 45 90\n0\n100 50 0\n";

/// Reads one native material element and returns its record, or the failure text.
struct NativeRun : MtlRun {
    std::string error;
    StandaloneMaterial material;
    // Points into the record held by material, so it is valid only while that material is kept. It
    // stays null until a read delivers a native record.
    const NativeMtlData* data = nullptr;

    // The library also defines a ray switch map named 'switch' and a constant named 'plain', which
    // the children may reference. On a load error the method returns before touching material and
    // data. A false result with an empty error means that the load worked but gave another kind of
    // record.
    bool readNative(const std::string& children) {
        error = readDefs("<mapDefinition name='switch'><map class='raySwitcher'><base>0.5</base></map></mapDefinition>"
                         "<mapDefinition name='plain'>0.5</mapDefinition>"
                         "<materialDefinition name='m'><material class='native'>" +
                         children + "</material></materialDefinition>");
        if (!error.empty()) return false;
        material = MtlRun::material("m");
        data = recordOf<NativeMtlData>(material.material.get());
        return data != nullptr;
    }
};

const MediumData* mediumOf(const NativeMtlData& d) { return recordOf<MediumData>(d.medium.get()); }

TEST(NativeMaterial, EmptyElementGivesTheDefaults) {
    NativeRun run;
    ASSERT_TRUE(run.readNative("")) << run.error;
    const NativeMtlData& d = *run.data;
    NativeMtlData expected;
    expected.medium = d.medium; // compared below on its own
    EXPECT_EQ(d, expected);
    // The defaults as the record promises them.
    EXPECT_EQ(d.name, String("Material"));
    EXPECT_EQ(d.opacity.color, Rgb(1, 1, 1));
    EXPECT_EQ(d.diffuseColor.color, Rgb(0, 0, 0));
    // These colours hold when there is no subsurface element. Once one is present without its own
    // colour, the diffuse colour is used instead, or black if there is no diffuse.
    EXPECT_EQ(d.subsurface.color.color, Rgb(0.95f, 0.65f, 0.36f));
    EXPECT_EQ(d.subsurface.scatterColor.color, Rgb(1.f, 0.35f, 0.2f));
    EXPECT_EQ(d.reflect.anisotropy.color, Rgb(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(d.reflect.bsdfType, BsdfLobeType::Ggx);
    EXPECT_EQ(d.refract.glassMode, GlassMode::Hybrid);
    EXPECT_FALSE(d.refract.dispersion);
    EXPECT_EQ(d.bsdfFlags, 16);
    EXPECT_TRUE(d.emission.emitPhotons);
    EXPECT_EQ(d.emission.iesOrientation, AFFINETM_IDENTITY);
    ASSERT_NE(mediumOf(d), nullptr) << "every native material gets a medium";
    EXPECT_EQ(*mediumOf(d), MediumData{});
    EXPECT_EQ(mediumOf(d)->stepSize, 1.f);
    EXPECT_EQ(run.material.displacement, StandaloneDisplacementParams{});
    EXPECT_EQ(run.material.displacement.waterLevel, -std::numeric_limits<float>::infinity());
    // A material that is no switch sets all four flags yet fills the normal slot alone, so a flag
    // does not promise that its own slot is filled.
    EXPECT_EQ(std::vector<int>(run.material.rayTypeFlags, run.material.rayTypeFlags + 4),
              (std::vector<int>{1, 1, 1, 1}));
    EXPECT_FALSE(run.material.reflectMaterial || run.material.refractMaterial || run.material.directMaterial);
}

TEST(NativeMaterial, FullExampleReachesTheRecord) {
    NativeRun run;
    // The XML names this file with white space around it and relative to the library, which lies
    // at lib/test.xml. The reader must trim the name and resolve it against the library's folder
    // to find lib/lamps/lamp.ies.
    run.write("lib/lamps/lamp.ies", LAMP_IES);
    ASSERT_TRUE(run.readNative(
        "<diffuse>0.8 0.2 0.1</diffuse>"
        "<reflect><color>0.9</color><ior>1.5</ior><glossiness>0.7</glossiness><anisotropy>0.3</anisotropy>"
        "<anisoRotation>45</anisoRotation><bsdfType>Ward</bsdfType><anisotropyOrientationMode>UVW</"
        "anisotropyOrientationMode>"
        "<anisotropyOrientationMappingChannel>2</anisotropyOrientationMappingChannel></reflect>"
        "<refract><color>0.1 0.2 0.3</color><ior>0.5</ior><glossiness>0.6</glossiness><dispersion>55</dispersion>"
        "<glassMode>Thin</glassMode></refract>"
        "<translucency><color>0.4</color><level>0.25</level></translucency>"
        "<subsurface><level>0.5</level><scatterColor>0.9 0.1 0.1</scatterColor><radius>2</radius></subsurface>"
        "<emission><color>5 4 3</color><glossiness>0.2</glossiness><twosided>true</twosided>"
        "<shadowcatcherIlluminator>1</shadowcatcherIlluminator><disableSampling>TRUE</disableSampling>"
        "<ies><file>  lamps/lamp.ies </file><sharpnessFake>true</sharpnessFake><tm>1 0 0 1 0 1 0 2 0 0 1 3</tm></ies>"
        "<includeExclude><excluded>wall</excluded><excluded>floor</excluded></includeExclude><emitPhotons>false</"
        "emitPhotons></emission>"
        "<volume><attenuationDist>3</attenuationDist><attenuationColor>0.5 0.6 "
        "0.7</attenuationColor><emissionColor>1</emissionColor>"
        "<emissionDist>4</emissionDist><scatteringAlbedo>0.3</scatteringAlbedo><meanCosine>-0.5</meanCosine>"
        "<singleScatteringOnly>true</singleScatteringOnly><mappingMode>Mapping3D</mappingMode><stepSize>0.1</"
        "stepSize></volume>"
        "<opacity>0.75</opacity><alphaMode>Black</alphaMode>"
        "<bump><map class='raySwitcher'><base>1</base></map></bump>"
        "<bgOverride><map class='reference'>switch</map></bgOverride><portal>true</portal><bsdfFlags>3</bsdfFlags>"
        "<displacement><map><map "
        "class='reference'>switch</map></map><min>-0.5</min><max>1.5</max><waterLevel>0.1</waterLevel>"
        "</displacement>"))
        << run.error;
    const NativeMtlData& d = *run.data;
    NativeMtlData e;
    e.diffuseColor = ColorOrMap(Rgb(0.8f, 0.2f, 0.1f));
    e.reflectColor = ColorOrMap(Rgb(0.9f, 0.9f, 0.9f));
    e.reflect.ior = ColorOrMap(Rgb(1.5f, 1.5f, 1.5f));
    e.reflect.glossiness = ColorOrMap(Rgb(0.7f, 0.7f, 0.7f));
    e.reflect.anisotropy = ColorOrMap(Rgb(0.3f, 0.3f, 0.3f));
    e.reflect.anisoRotation = ColorOrMap(Rgb(45, 45, 45));
    e.reflect.bsdfType = BsdfLobeType::Ward;
    e.reflect.anisoMode = NativeMtlData::Reflect::AnisoMode::UVW;
    e.reflect.anisoMappingChannel = 2;
    e.refractColor = ColorOrMap(Rgb(0.1f, 0.2f, 0.3f));
    // An IOR below 1 is stored inverted: 0.5 becomes 1 / 0.5 = 2. The reflect IOR of 1.5 above
    // stays as it is.
    e.refract.ior = ColorOrMap(Rgb(2, 2, 2));
    e.refract.glossiness = ColorOrMap(Rgb(0.6f, 0.6f, 0.6f));
    e.refract.dispersion = 55.f;
    e.refract.glassMode = GlassMode::Thin;
    e.translucencyColor = ColorOrMap(Rgb(0.4f, 0.4f, 0.4f));
    e.translucencyLevel = ColorOrMap(Rgb(0.25f, 0.25f, 0.25f));
    e.subsurface.level = ColorOrMap(Rgb(0.5f, 0.5f, 0.5f));
    // The XML gives no colour inside subsurface, so the diffuse colour replaces the record's
    // default.
    e.subsurface.color = e.diffuseColor;
    e.subsurface.scatterColor = ColorOrMap(Rgb(0.9f, 0.1f, 0.1f));
    e.subsurface.radius = ColorOrMap(Rgb(2, 2, 2));
    e.emission.color = ColorOrMap(Rgb(5, 4, 3));
    e.emission.glossiness = 0.2f;
    // The XML spells these three settings as 'true', '1' and 'TRUE', so all three forms have to
    // read as true.
    e.emission.twoSided = true;
    e.emission.shadowcatcherIlluminator = true;
    e.emission.disableSampling = true;
    e.emission.iesSharpness = true;
    // The tm element holds three rows of four numbers, and the fourth of each row is the offset: 1
    // 0 0 1, 0 1 0 2, 0 0 1 3 gives 1 2 3.
    e.emission.iesOffset = Dir(1, 2, 3);
    // Taken from the result, since the profile is created during the read and the test has no
    // other pointer to compare with. The bump map and the medium are treated the same way; all
    // three are looked at further down.
    e.emission.iesProfile = d.emission.iesProfile;
    // The translation column of the orientation is not zero: it holds the offset scaled by 2 to
    // the power of -101, about 3.9e-31. A power of two scales 1, 2 and 3 without rounding, so the
    // exact comparison can work.
    const float tiny = std::ldexp(1.f, -101);
    e.emission.iesOrientation.m = {{{1, 0, 0, tiny}, {0, 1, 0, 2 * tiny}, {0, 0, 1, 3 * tiny}}};
    // Names are turned into ids through the run's own naming, and a list of excluded nodes leaves
    // the included flag false.
    e.emission.includeExclude.nodes = {run.naming.getNodeId("wall"), run.naming.getNodeId("floor")};
    e.emission.includeExclude.included = false;
    e.emission.emitPhotons = false;
    e.opacity = ColorOrMap(Rgb(0.75f, 0.75f, 0.75f));
    e.alphaInteraction = AlphaInteraction::Black;
    e.bumpMap = d.bumpMap;
    // The override must be the very object stored for 'switch'; the cast narrows the general map
    // pointer to a ray switch.
    e.bgOverride = std::dynamic_pointer_cast<RaySwitcherMap>(run.map("switch").map);
    e.bsdfFlags = 3;
    e.medium = d.medium;
    EXPECT_EQ(d, e);
    // Field groups one by one, so that a difference names its place.
    EXPECT_EQ(d.reflect, e.reflect);
    EXPECT_EQ(d.refract, e.refract);
    EXPECT_EQ(d.subsurface, e.subsurface);
    EXPECT_EQ(d.emission, e.emission);

    ASSERT_NE(d.bumpMap, nullptr);
    EXPECT_EQ(d.bumpMap->name(), String("RaySwitcherMap"));
    ASSERT_NE(d.emission.iesProfile, nullptr);
    EXPECT_EQ(d.emission.iesProfile->candela, (Stack<float>{100, 50, 0}));

    // The volume settings live in the medium's own record. The comparison with e did not test
    // them, because e borrowed its medium from d.
    MediumData m;
    m.attenuationDist = 3;
    m.attenuationColor = ColorOrMap(Rgb(0.5f, 0.6f, 0.7f));
    m.emissionColor = ColorOrMap(Rgb(1, 1, 1));
    m.emissionDist = 4;
    m.scatteringAlbedo = ColorOrMap(Rgb(0.3f, 0.3f, 0.3f));
    m.meanCosine = -0.5f;
    m.singleScatteringOnly = true;
    m.mappingMode = MediumData::TextureMappingMode::Mapping3D;
    m.stepSize = 0.1f;
    ASSERT_NE(mediumOf(d), nullptr);
    EXPECT_EQ(*mediumOf(d), m);

    // Displacement belongs to the StandaloneMaterial and not to the native record, so the equality
    // of d and e says nothing about it.
    EXPECT_EQ(run.material.displacement.map, run.map("switch").map);
    EXPECT_EQ(run.material.displacement.min, -0.5f);
    EXPECT_EQ(run.material.displacement.max, 1.5f);
    EXPECT_EQ(run.material.displacement.waterLevel, 0.1f);
}

TEST(NativeMaterial, Failures) {
    // Each pair holds the children and the start of the expected message. The Abbe number must lie
    // within 10 to 100: 9.99 and 100.5 fall outside, and 'abc' is no number at all. 'nan' does
    // read as a number and must be refused by the range check, although a plain test for below 10
    // or above 100 would let it pass. The constant 'plain' resolves as a reference but is no ray
    // switch. For bad.ies with the matrix 'x' the IES error wins, so the profile has to be read
    // before the matrix.
    const std::pair<std::string, std::string> cases[] = {
        {"<refract><color>0</color><ior>1</ior><glossiness>1</glossiness><dispersion>abc</dispersion></refract>",
         "Invalid value of Abbe number. (XML mtl lib 'lib/test.xml', element 'refract'"},
        {"<refract><color>0</color><ior>1</ior><glossiness>1</glossiness><dispersion>9.99</dispersion></refract>",
         "Abbe number outside valid range. Must be within [10, 100]. (XML mtl lib 'lib/test.xml', element 'refract'"},
        {"<refract><color>0</color><ior>1</ior><glossiness>1</glossiness><dispersion>100.5</dispersion></refract>",
         "Abbe number outside valid range. Must be within [10, 100]."},
        {"<refract><color>0</color><ior>1</ior><glossiness>1</glossiness><dispersion>nan</dispersion></refract>",
         "Abbe number outside valid range. Must be within [10, 100]."},
        {"<bgOverride>0.5</bgOverride>",
         "Background override map must of 'Rayswitcher' class (XML mtl lib 'lib/test.xml', element 'bgOverride'"},
        {"<bgOverride><map class='reference'>plain</map></bgOverride>",
         "Background override map must of 'Rayswitcher' class"},
        {"<displacement><map>0.5</map><min>0</min><max>1</max></displacement>",
         "Displacement map is missing (XML mtl lib 'lib/test.xml', element 'displacement'"},
        {"<displacement><map><map class='reference'>switch</map></map><max>1</max></displacement>",
         "Element 'displacement' must have a child 'min'"},
        {"<reflect><color>1</color><ior>1</ior><glossiness>1</glossiness><bsdfType>GGX</bsdfType></reflect>",
         "Unknown value of BSDF type('GGX'). Allowed values are: 'Phong', 'Ward', 'Ashikhmin', 'Ggx', "},
        {"<reflect><color>1</color><ior>1</ior></reflect>", "Element 'reflect' must have a child 'glossiness'"},
        {"<refract><color>0</color><ior>1</ior><glossiness>1</glossiness><glassMode>Solid</glassMode></refract>",
         "Unknown value of glass mode('Solid'). Allowed values are: 'Caustics', 'Thin', 'Hybrid', "},
        {"<alphaMode>Grey</alphaMode>",
         "Unknown value of Alpha interaction('Grey'). Allowed values are: 'Default', 'White', 'Black', "},
        {"<diffuse>1</diffuse><diffuse>2</diffuse>", "Element 'material' can have at most 1 child 'diffuse'"},
        {"<gloss>1</gloss>", "Unexpected element 'gloss' in 'material'"},
        {"<emission><glossiness>1</glossiness></emission>", "Element 'emission' must have a child 'color'"},
        {"<emission><color>1</color><ies><file>none.ies</file><tm>1 0 0 0 0 1 0 0 0 0 1 0</tm></ies></emission>",
         "Invalid IES file: "},
        {"<emission><color>1</color><ies><file>bad.ies</file><tm>1 0 0 0 0 1 0 0 0 0 1 0</tm></ies></emission>",
         "Invalid IES file: Missing TILT line (XML mtl lib 'lib/test.xml', element 'file'"},
        {"<emission><color>1</color><ies><file>lamp.ies</file><tm>1 0 0</tm></ies></emission>",
         "Cannot read transformation matrix (XML mtl lib 'lib/test.xml', element 'tm'"},
        {"<emission><color>1</color><ies><file>bad.ies</file><tm>x</tm></ies></emission>", "Invalid IES file: "},
        {"<emission><color>1</color><includeExclude><included>a</included><excluded>b</excluded></includeExclude></"
         "emission>",
         "Must have either 'included' or 'excluded' nodes - but not both at the same time or neither."},
        {"<volume><attenuationDist>1</attenuationDist></volume>",
         "Element 'volume' must have a child 'attenuationColor'"},
        {"<volume><attenuationDist>1</attenuationDist><attenuationColor>1</attenuationColor><mappingMode>3D</"
         "mappingMode></volume>",
         "Unknown value of mapping mode('3D'). Allowed values are: 'Mapping2D', 'Mapping3D', "},
    };
    for (const auto& [children, message] : cases) {
        NativeRun run;
        run.write("lib/lamp.ies", LAMP_IES);
        run.write("lib/bad.ies", "IESNA:LM-63-2002\n1 1000 1\n");
        // The return value can be ignored: a read that succeeds leaves the error empty, and an
        // empty text does not start with any of the expected messages.
        run.readNative(children);
        EXPECT_TRUE(startsWith(run.error, message)) << children << "\n got: " << run.error << "\nwant: " << message;
    }
}

TEST(NativeMaterial, IorRule) {
    // A constant IOR below 1 is inverted, and one result serves all channels: 0.2 0.5 0.8 gives 2
    // 2 2, not 5 2 1.25. The channels of 1.2 1.5 1.8 stay separate. Zero, negative and NaN values
    // become 1 and leave a warning.
    struct Case {
        const char* ior;
        Rgb expected;
        bool warns;
    } cases[] = {
        {"0.5", Rgb(2, 2, 2), false},
        {"1.5", Rgb(1.5f, 1.5f, 1.5f), false},
        {"1", Rgb(1, 1, 1), false},
        {"0.2 0.5 0.8", Rgb(2, 2, 2), false},
        {"1.2 1.5 1.8", Rgb(1.2f, 1.5f, 1.8f), false},
        {"0", Rgb(1, 1, 1), true},
        {"-2", Rgb(1, 1, 1), true},
        {"nan", Rgb(1, 1, 1), true},
    };
    for (const Case& c : cases) {
        // The rule has to hold for both elements, so the eight cases make sixteen parses. Each
        // gets a fresh run and logger, or a warning from one case would count for the next.
        for (const char* where : {"reflect", "refract"}) {
            NativeRun run;
            auto logger = makeSharedPtr<RecordingLogger>();
            run.readDefs("");
            const std::string element = std::string("<") + where + "><color>0</color><ior>" + c.ior +
                                        "</ior><glossiness>1</glossiness></" + where + ">";
            const XmlReaderNode doc(String("<material class='native'>" + element + "</material>"));
            // readNative has no parameter for a logger, so the parser is built here on the run's
            // naming, maps, materials and file system.
            MtlParserXml reader(run.libraryPath, logger, run.naming, run.maps, run.materials, run.vfs);
            const XmlValidator validator("XML mtl lib", run.libraryPath);
            const StandaloneMaterial m = reader.parseMaterial(validator, doc.getFirstChild());
            const NativeMtlData* d = recordOf<NativeMtlData>(m.material.get());
            ASSERT_NE(d, nullptr);
            const ColorOrMap& ior = std::string(where) == "reflect" ? d->reflect.ior : d->refract.ior;
            EXPECT_EQ(ior, ColorOrMap(c.expected)) << where << " " << c.ior;
            // Works in both directions: a missing warning fails, and so does an unexpected one,
            // for instance on 0.5, which is inverted silently.
            EXPECT_EQ(!logger->messages.empty(), c.warns) << where << " " << c.ior << ": " << logger->allMessages();
            if (c.warns) {
                EXPECT_TRUE(
                    startsWith(logger->allMessages(), "Warning in mtl-XML file: 'lib/test.xml': Index of refraction"));
            }
        }
    }
    // A mapped IOR stays as read, whatever its constant.
    NativeRun mapped;
    ASSERT_TRUE(mapped.readNative("<refract><color>0</color><ior>0.5<map "
                                  "class='reference'>switch</map></ior><glossiness>1</glossiness></refract>"))
        << mapped.error;
    // Without the map this 0.5 would have become 2.
    EXPECT_EQ(mapped.data->refract.ior.color, Rgb(0.5f, 0.5f, 0.5f));
    EXPECT_EQ(mapped.data->refract.ior.map, mapped.map("switch").map);
}

TEST(NativeMaterial, SettingsThatDoNotReadKeepTheirDefaults) {
    NativeRun run;
    // Several values here hold text that cannot be read, and none of them may stop the load.
    // Required children still have to be present: leaving min out of displacement is an error,
    // while the text 'a' gives 0.
    ASSERT_TRUE(run.readNative(
        "<refract><color>0</color><ior>1</ior><glossiness>1</glossiness><dispersion>  </dispersion></refract>"
        "<bsdfFlags>16x</bsdfFlags><bump>0.5</bump>"
        "<reflect><color>1</color><ior>1</ior><glossiness>1</glossiness>"
        "<anisotropyOrientationMappingChannel>one</anisotropyOrientationMappingChannel></reflect>"
        "<subsurface><level>1</level></subsurface>"
        "<emission><color>1</color><glossiness>shiny</glossiness><twosided>yes</twosided></emission>"
        "<volume><attenuationDist>1</attenuationDist><attenuationColor>1</attenuationColor>"
        "<stepSize>fine</stepSize></volume>"
        "<displacement><map><map class='reference'>switch</map></map><min>a</min><max>1</max></displacement>"))
        << run.error;
    const NativeMtlData& d = *run.data;
    EXPECT_FALSE(d.refract.dispersion) << "white space only is no dispersion";
    EXPECT_EQ(d.bsdfFlags, 16);
    EXPECT_EQ(d.bumpMap, nullptr) << "a plain colour as bump gives no bump map";
    EXPECT_EQ(d.reflect.anisoMappingChannel, 0);
    EXPECT_EQ(d.subsurface.color, ColorOrMap()) << "without diffuse the subsurface colour is black";
    EXPECT_EQ(d.emission.glossiness, 0.f);
    // The text 'yes' does not read as true, so the default remains.
    EXPECT_FALSE(d.emission.twoSided);
    EXPECT_EQ(mediumOf(d)->stepSize, 1.f);
    EXPECT_EQ(run.material.displacement.min, 0.f);
    EXPECT_EQ(run.material.displacement.max, 1.f);
    EXPECT_EQ(run.material.displacement.waterLevel, -std::numeric_limits<float>::infinity());

    // The limits 10 and 100 belong to the valid range, and white space around a number is ignored,
    // so ' 42 ' reads as well.
    for (const char* abbe : {"10", "100", " 42 "}) {
        NativeRun edge;
        ASSERT_TRUE(
            edge.readNative(std::string("<refract><color>0</color><ior>1</ior><glossiness>1</glossiness><dispersion>") +
                            abbe + "</dispersion></refract><bsdfFlags>200</bsdfFlags>"))
            << abbe << ": " << edge.error;
        EXPECT_TRUE(edge.data->refract.dispersion) << abbe;
        EXPECT_EQ(edge.data->bsdfFlags, 200) << "the flags are a number, not a character";
    }
}

TEST(NativeMaterial, IesOrientation) {
    const double c = std::cos(0.5), s = std::sin(0.5);
    // Uniform scale is removed, and a skewed matrix yields the nearest rotation: for the rows 1
    // 0.5 and 0 1 the angle has the tangent (0.5 - 0) / (1 + 1) = 0.25, hence cosine 0.970143 and
    // sine 0.242536. Normalising the rows one after another would give 0.894 and 0.447 instead. A
    // singular or non-finite matrix falls back to the identity with a warning, but its offset is
    // still used.
    struct Case {
        const char* what;
        std::string tm;
        double expected[3][3];
        Dir offset;
        bool warns;
    } cases[] = {
        {"rotation scaled by 2",
         std::to_string(2 * c) + " " + std::to_string(-2 * s) + " 0 0 " + std::to_string(2 * s) + " " +
             std::to_string(2 * c) + " 0 0 0 0 2 0",
         {{c, -s, 0}, {s, c, 0}, {0, 0, 1}},
         Dir(0, 0, 0),
         false},
        {"reflection", "-1 0 0 5 0 1 0 6 0 0 1 7", {{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, Dir(5, 6, 7), false},
        {"skewed",
         "1 0.5 0 0 0 1 0 0 0 0 1 0",
         {{0.970143, 0.242536, 0}, {-0.242536, 0.970143, 0}, {0, 0, 1}},
         Dir(0, 0, 0),
         false},
        {"singular", "1 0 0 4 2 0 0 5 0 0 1 6", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, Dir(4, 5, 6), true},
        {"not finite", "inf 0 0 1 0 1 0 1 0 0 1 1", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, Dir(1, 1, 1), true},
    };
    for (const Case& k : cases) {
        NativeRun run;
        run.write("lib/lamp.ies", LAMP_IES);
        auto logger = makeSharedPtr<RecordingLogger>();
        const XmlReaderNode doc(
            String("<material class='native'><emission><color>1</color><ies><file>lamp.ies</file><tm>" + k.tm +
                   "</tm></ies></emission></material>"));
        MtlParserXml reader(run.libraryPath, logger, run.naming, run.maps, run.materials, run.vfs);
        std::string error;
        StandaloneMaterial m;
        try {
            m = reader.parseMaterial(XmlValidator("XML mtl lib", run.libraryPath), doc.getFirstChild());
        } catch (const std::exception& e) {
            error = e.what();
        }
        // An exception was turned into text above so that this assertion can name the case. It
        // must come before the next line, which would otherwise reach through a record that was
        // not made.
        ASSERT_EQ(error, "") << k.what;
        const EmissionData& em = recordOf<NativeMtlData>(m.material.get())->emission;
        double det = 0;
        const auto& o = em.iesOrientation.m;
        // Determinant expanded along the first row. An orientation without scale gives 1, or -1 if
        // it mirrors.
        det = o[0][0] * (o[1][1] * o[2][2] - o[1][2] * o[2][1]) - o[0][1] * (o[1][0] * o[2][2] - o[1][2] * o[2][0]) +
              o[0][2] * (o[1][0] * o[2][1] - o[1][1] * o[2][0]);
        // The tolerance covers std::to_string, which writes six decimals, and the rounded numbers
        // expected for the skewed case.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(o[i][j], k.expected[i][j], 1e-5) << k.what << " " << i << "," << j;
        EXPECT_NEAR(std::fabs(det), 1.0, 1e-5) << k.what;
        // The offset is compared exactly: 5 6 7 comes through the mirrored case with no change of
        // sign or scale.
        EXPECT_EQ(em.iesOffset, k.offset) << k.what;
        EXPECT_EQ(!logger->messages.empty(), k.warns) << k.what;
        // The check on the absolute value accepts either sign, so this one makes sure that a
        // reflection is kept and not turned into a rotation.
        if (std::string(k.what) == "reflection") {
            EXPECT_NEAR(det, -1.0, 1e-5);
        }
    }
}

} // namespace
