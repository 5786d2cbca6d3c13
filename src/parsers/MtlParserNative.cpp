// The native material element: surface settings, emission (with IES profiles) and volume.
#include <cmath>
#include <limits>

#include "Brivel/Exception.h"
#include "Brivel/Ies.h"
#include "Brivel/TextStream.h"
#include "HalvetCore/MtlData.h"
#include "parsers/MtlParserXml.h"
#include "parsers/ParserUtilities.h"

namespace Brivel::Halvet {

// The keywords accepted by the bsdfType element, each with its number; loadEnum reads them through
// this specialization, as it does for the tables below.
template <> struct EnumDef<BsdfLobeType> {
    static constexpr EnumItem mData[] = {{0, "Phong"}, {1, "Ward"}, {2, "Ashikhmin"}, {3, "Ggx"}};
};
template <> struct EnumDef<NativeMtlData::Reflect::AnisoMode> {
    static constexpr EnumItem mData[] = {{0, "Object"}, {1, "UVW"}};
};
template <> struct EnumDef<GlassMode> {
    static constexpr EnumItem mData[] = {{0, "Caustics"}, {1, "Thin"}, {2, "Hybrid"}};
};
template <> struct EnumDef<AlphaInteraction> {
    static constexpr EnumItem mData[] = {{0, "Default"}, {1, "White"}, {2, "Black"}};
};
template <> struct EnumDef<MediumData::TextureMappingMode> {
    static constexpr EnumItem mData[] = {{0, "Mapping2D"}, {1, "Mapping3D"}};
};

namespace {

using namespace XmlKind;

// Sets no content flag, since such an element may hold a number, a colour or a nested map, which
// parseMap sorts out. Containers such as reflect use it too and get a validateNode call of their
// own.
constexpr std::uint32_t COLOR_OR_MAP = 0;
constexpr std::uint32_t FLOAT_VALUE = TEXT_PRESENT | FLOAT;
constexpr std::uint32_t BOOL_VALUE = TEXT_PRESENT | BOOLEAN;
constexpr std::uint32_t KEYWORD = TEXT_PRESENT | TEXT;

// Looks at all twelve numbers, the translation included, so one infinite offset is enough to
// reject a transform.
bool finite(const AffineTm& tm) {
    for (const auto& row : tm.m)
        for (float v : row)
            if (!std::isfinite(v)) return false;
    return true;
}

} // namespace

// Finds the orthonormal matrix belonging to a transform by repeatedly averaging it with its
// inverse transpose, which is the Newton iteration for the polar decomposition. A uniform scale of
// 2 goes 2, 1.25, 1.025, 1.0003 and settles at 1. The sign of the determinant is kept, so a
// mirrored transform stays mirrored. The result is empty when the input is singular or not finite.
Optional<AffineTm> orthonormalizeTransform(const AffineTm& tm) {
    // A cap far beyond what convergence needs, so that no input can keep the loop running.
    constexpr int MAX_STEPS = 10000;
    if (!finite(tm)) return std::nullopt;
    Vec4 a(tm.m[0][0], tm.m[0][1], tm.m[0][2], tm.m[0][3]);
    Vec4 b(tm.m[1][0], tm.m[1][1], tm.m[1][2], tm.m[1][3]);
    Vec4 c(tm.m[2][0], tm.m[2][1], tm.m[2][2], tm.m[2][3]);
    // Works on the first three lanes and sets the fourth to zero, so the translation takes no part
    // in the products.
    const auto cross3 = [](const Vec4& x, const Vec4& y) {
        return Vec4(x.y * y.z - x.z * y.y, x.z * y.x - x.x * y.z, x.x * y.y - x.y * y.x, 0.f);
    };
    const auto dot3 = [](const Vec4& x, const Vec4& y) { return x.x * y.x + x.y * y.y + x.z * y.z; };
    for (int step = 0; step < MAX_STEPS; ++step) {
        const Vec4 bc = cross3(b, c), ca = cross3(c, a), ab = cross3(a, b);
        // The determinant of the 3x3 part. Zero means that the rows lie in one plane and have no
        // inverse; an overflow to infinity would spoil the division below.
        const float d = dot3(a, bc);
        if (d == 0.f || !std::isfinite(d)) return std::nullopt;
        const float inv = 1.f / d;
        // The cross products divided by the determinant are the rows of the inverse transpose. For
        // an orthonormal matrix these equal a, b and c, so the averaging then changes nothing.
        const Vec4 p(bc.x * inv, bc.y * inv, bc.z * inv, 0.f), q(ca.x * inv, ca.y * inv, ca.z * inv, 0.f),
            s(ab.x * inv, ab.y * inv, ab.z * inv, 0.f);
        // The largest column sum of absolute differences between the matrix and its inverse
        // transpose, which falls towards zero as the rows become orthonormal.
        float e = 0.f;
        for (int col = 0; col < 3; ++col)
            e = std::max(e, std::fabs(a[col] - p[col]) + std::fabs(b[col] - q[col]) + std::fabs(c[col] - s[col]));
        // p, q and s were computed from the old rows, so the three rows can be updated in any
        // order. Lane 3 of p, q and s is zero, so the translation is halved in every step: 8
        // becomes 4, then 2, then 1.
        for (int lane = 0; lane < 4; ++lane) {
            a[lane] = 0.5f * a[lane] + 0.5f * p[lane];
            b[lane] = 0.5f * b[lane] + 0.5f * q[lane];
            c[lane] = 0.5f * c[lane] + 0.5f * s[lane];
        }
        // At least 101 steps run even when the rotation has settled early. By then the translation
        // has been halved 101 times and is practically gone, so callers must take the offset from
        // their own matrix.
        if (step >= 100 && !(e > 0.001f)) break;
    }
    AffineTm r;
    for (int lane = 0; lane < 4; ++lane) {
        r.m[0][std::size_t(lane)] = a[lane];
        r.m[1][std::size_t(lane)] = b[lane];
        r.m[2][std::size_t(lane)] = c[lane];
    }
    // The determinant test sees the rows only before they are averaged, so the outcome of the last
    // step is tested here.
    if (!finite(r)) return std::nullopt;
    return r;
}

// Brings a constant index of refraction to 1 or above. A map is passed through, as it has no
// single number to correct here; the node is needed only for the line number in the warning.
ColorOrMap MtlParserXml::iorValue(const ColorOrMap& read, const XmlReaderNode& node) {
    if (read.map) return read;
    if (!(read.mono > 0.f)) {
        // 1 / mono would be infinite, negative or not a number.
        generalError(false, "Index of refraction " + String::number(double(read.mono)) + " at line " +
                                String::number((long long)node.getLine()) + " is not positive; 1.0 is used instead");
        return ColorOrMap(Rgb(1, 1, 1));
    }
    // An index below 1 is replaced by its reciprocal: 0.625 becomes 1.6, while 1.0 and 1.5 are
    // returned as read.
    if (read.mono < 1.f) {
        const float inverse = 1.f / read.mono;
        return ColorOrMap(Rgb(inverse, inverse, inverse));
    }
    return read;
}

// Validates the element, gathers its children into a NativeMtlData and creates the material from
// it last. The table allows each child once at most, so the loops over getAllChildren run once or
// not at all, and an absent child leaves the defaults. The children are handled in the order of
// this code, whatever their order in the file.
StandaloneMaterial MtlParserXml::parseNativeMtl(const XmlValidator& validator, const XmlReaderNode& node) {
    const auto uvMapper = makeSharedPtr<UvMapper>();
    validator.validateChildren(node, {{"diffuse", 0, 1, COLOR_OR_MAP},
                                      {"reflect", 0, 1, COLOR_OR_MAP},
                                      {"refract", 0, 1, COLOR_OR_MAP},
                                      {"translucency", 0, 1, COLOR_OR_MAP},
                                      {"subsurface", 0, 1, CHILDREN},
                                      {"emission", 0, 1, COLOR_OR_MAP},
                                      {"volume", 0, 1, COLOR_OR_MAP},
                                      {"opacity", 0, 1, COLOR_OR_MAP},
                                      {"alphaMode", 0, 1, KEYWORD},
                                      {"bump", 0, 1, COLOR_OR_MAP},
                                      {"bgOverride", 0, 1, COLOR_OR_MAP},
                                      {"portal", 0, 1, BOOL_VALUE},
                                      {"bsdfFlags", 0, 1, TEXT_PRESENT | INTEGER},
                                      {"displacement", 0, 1, CHILDREN}});
    validator.validateNode(node, CHILDREN);

    NativeMtlData data;
    // Kept apart from the material data because the geometry needs it: collectGeometryGroup
    // compares these settings to decide which instances share a mesh.
    StandaloneDisplacementParams displacement;

    for (const XmlReaderNode* diffuse : node.getAllChildren("diffuse"))
        data.diffuseColor = parseMap(validator, *diffuse, uvMapper);

    for (const XmlReaderNode* reflect : node.getAllChildren("reflect")) {
        validator.validateChildren(*reflect, {{"color", 1, 1, COLOR_OR_MAP},
                                              {"ior", 1, 1, COLOR_OR_MAP},
                                              {"glossiness", 1, 1, COLOR_OR_MAP},
                                              {"anisotropy", 0, 1, COLOR_OR_MAP},
                                              {"anisoRotation", 0, 1, COLOR_OR_MAP},
                                              {"bsdfType", 0, 1, KEYWORD},
                                              {"anisotropyOrientationMode", 0, 1, KEYWORD},
                                              {"anisotropyOrientationMappingChannel", 0, 1, TEXT_PRESENT | INTEGER}});
        validator.validateNode(*reflect, CHILDREN);
        // Dereferencing getChild for color, ior and glossiness relies on the table above asking
        // for exactly one of each. Making one of them optional there means testing the pointer
        // here.
        data.reflectColor = parseMap(validator, *reflect->getChild("color"), uvMapper);
        const XmlReaderNode& ior = *reflect->getChild("ior");
        data.reflect.ior = iorValue(parseMap(validator, ior, uvMapper), ior);
        data.reflect.glossiness = parseMap(validator, *reflect->getChild("glossiness"), uvMapper);
        for (const XmlReaderNode* c : reflect->getAllChildren("anisotropy"))
            data.reflect.anisotropy = parseMap(validator, *c, uvMapper);
        for (const XmlReaderNode* c : reflect->getAllChildren("anisoRotation"))
            data.reflect.anisoRotation = parseMap(validator, *c, uvMapper);
        for (const XmlReaderNode* c : reflect->getAllChildren("bsdfType"))
            data.reflect.bsdfType = loadEnum<BsdfLobeType>(*c, validator, "BSDF type");
        for (const XmlReaderNode* c : reflect->getAllChildren("anisotropyOrientationMode"))
            data.reflect.anisoMode =
                loadEnum<NativeMtlData::Reflect::AnisoMode>(*c, validator, "anisotropy rotation mode");
        readValue(reflect->getChild("anisotropyOrientationMappingChannel"), data.reflect.anisoMappingChannel);
    }

    for (const XmlReaderNode* refract : node.getAllChildren("refract")) {
        validator.validateChildren(*refract, {{"color", 1, 1, COLOR_OR_MAP},
                                              {"ior", 1, 1, COLOR_OR_MAP},
                                              {"glossiness", 1, 1, COLOR_OR_MAP},
                                              {"dispersion", 0, 1, COLOR_OR_MAP},
                                              {"glassMode", 0, 1, KEYWORD}});
        validator.validateNode(*refract, CHILDREN);
        data.refractColor = parseMap(validator, *refract->getChild("color"), uvMapper);
        const XmlReaderNode& ior = *refract->getChild("ior");
        data.refract.ior = iorValue(parseMap(validator, ior, uvMapper), ior);
        data.refract.glossiness = parseMap(validator, *refract->getChild("glossiness"), uvMapper);
        for (const XmlReaderNode* dispersion : refract->getAllChildren("dispersion")) {
            const String& text = dispersion->getValue();
            // An empty dispersion element switches dispersion off explicitly, whereas leaving the
            // element out keeps the default of the data object.
            if (text.trim().empty()) {
                data.refract.dispersion.reset();
                continue;
            }
            float abbe = 0.f;
            if (!fromStr<float>(text, abbe)) validator.fail(*refract, "Invalid value of Abbe number.");
            data.refract.dispersion = abbe;
            // The negated range also turns down NaN, for which both comparisons are false. The
            // limits themselves are allowed: 10 and 100 pass, 9.9 does not.
            if (!(abbe >= 10.f && abbe <= 100.f))
                validator.fail(*refract, "Abbe number outside valid range. Must be within [10, 100].");
        }
        for (const XmlReaderNode* c : refract->getAllChildren("glassMode"))
            data.refract.glassMode = loadEnum<GlassMode>(*c, validator, "glass mode");
    }

    for (const XmlReaderNode* translucency : node.getAllChildren("translucency")) {
        validator.validateChildren(*translucency, {{"color", 1, 1, COLOR_OR_MAP}, {"level", 1, 1, COLOR_OR_MAP}});
        validator.validateNode(*translucency, CHILDREN);
        data.translucencyColor = parseMap(validator, *translucency->getChild("color"), uvMapper);
        data.translucencyLevel = parseMap(validator, *translucency->getChild("level"), uvMapper);
    }

    for (const XmlReaderNode* subsurface : node.getAllChildren("subsurface")) {
        validator.validateChildren(
            *subsurface,
            {{"level", 1, 1, COLOR_OR_MAP}, {"scatterColor", 0, 1, COLOR_OR_MAP}, {"radius", 0, 1, COLOR_OR_MAP}});
        data.subsurface.level = parseMap(validator, *subsurface->getChild("level"), uvMapper);
        // Copies the diffuse colour, so the diffuse element has to be handled before this block;
        // otherwise the copy would hold the default colour even when the file gives another.
        data.subsurface.color = data.diffuseColor;
        for (const XmlReaderNode* c : subsurface->getAllChildren("scatterColor"))
            data.subsurface.scatterColor = parseMap(validator, *c, uvMapper);
        for (const XmlReaderNode* c : subsurface->getAllChildren("radius"))
            data.subsurface.radius = parseMap(validator, *c, uvMapper);
    }

    for (const XmlReaderNode* emission : node.getAllChildren("emission"))
        parseEmission(validator, *emission, data.emission, uvMapper);

    // The settings are collected first and the medium is created once from the complete set. This
    // also happens without a volume element, in which case createMedium gets the defaults.
    MediumData medium;
    for (const XmlReaderNode* volume : node.getAllChildren("volume")) parseVolume(validator, *volume, medium, uvMapper);
    data.medium = medium.createMedium();

    for (const XmlReaderNode* c : node.getAllChildren("opacity")) data.opacity = parseMap(validator, *c, uvMapper);
    for (const XmlReaderNode* c : node.getAllChildren("alphaMode"))
        data.alphaInteraction = loadEnum<AlphaInteraction>(*c, validator, "Alpha interaction");
    for (const XmlReaderNode* c : node.getAllChildren("bump")) data.bumpMap = parseMap(validator, *c, uvMapper).map;
    for (const XmlReaderNode* c : node.getAllChildren("bgOverride")) {
        // A plain colour has no map, and casting a null pointer gives null again, so it ends in
        // the same failure as a map of another class.
        auto switcher = std::dynamic_pointer_cast<RaySwitcherMap>(parseMap(validator, *c, uvMapper).map);
        if (!switcher) validator.fail(*c, "Background override map must of 'Rayswitcher' class");
        data.bgOverride = std::move(switcher);
    }
    for (const XmlReaderNode* c : node.getAllChildren("displacement")) {
        validator.validateChildren(*c, {{"map", 1, 1, COLOR_OR_MAP},
                                        {"min", 1, 1, FLOAT_VALUE},
                                        {"max", 1, 1, FLOAT_VALUE},
                                        {"waterLevel", 0, 1, FLOAT_VALUE}});
        validator.validateNode(*c, CHILDREN);
        for (const XmlReaderNode* m : c->getAllChildren("map")) {
            // A constant displacement value is not accepted: without a map there is nothing to
            // place between min and max, and HgeoParser would leave the entry disabled.
            displacement.map = parseMap(validator, *m, uvMapper).map;
            if (!displacement.map) validator.fail(*c, "Displacement map is missing");
        }
        readValue(c->getChild("min"), displacement.min);
        readValue(c->getChild("max"), displacement.max);
        readValue(c->getChild("waterLevel"), displacement.waterLevel);
    }
    readValue(node.getChild("bsdfFlags"), data.bsdfFlags);

    StandaloneMaterial result;
    result.material = data.createMaterial();
    // Travels beside the material rather than inside it, so that the geometry readers can use it
    // without looking into the material.
    result.displacement = displacement;
    return result;
}

// Fills the caller's emission data in place, so settings without an element keep the values they
// came with. Only the colour is required.
void MtlParserXml::parseEmission(const XmlValidator& validator, const XmlReaderNode& emission, EmissionData& data,
                                 const SharedPtr<UvMapper>& mapper) {
    validator.validateChildren(emission, {{"color", 1, 1, COLOR_OR_MAP},
                                          {"glossiness", 0, 1, FLOAT_VALUE},
                                          {"twosided", 0, 1, BOOL_VALUE},
                                          {"shadowcatcherIlluminator", 0, 1, BOOL_VALUE},
                                          {"disableSampling", 0, 1, BOOL_VALUE},
                                          {"ies", 0, 1, COLOR_OR_MAP},
                                          {"includeExclude", 0, 1, COLOR_OR_MAP},
                                          {"emitPhotons", 0, 1, BOOL_VALUE}});
    validator.validateNode(emission, CHILDREN);
    data.color = parseMap(validator, *emission.getChild("color"), mapper);
    readValue(emission.getChild("glossiness"), data.glossiness);
    readValue(emission.getChild("twosided"), data.twoSided);
    readValue(emission.getChild("shadowcatcherIlluminator"), data.shadowcatcherIlluminator);
    readValue(emission.getChild("disableSampling"), data.disableSampling);
    // The list is resolved with the same node naming that gives scene instances their ids in
    // collectGeometryGroup, so a name in the list and the name on a transform lead to the same
    // node.
    if (const XmlReaderNode* list = emission.getChild("includeExclude"))
        data.includeExclude = parseExcludeList(validator, *list, nodeNaming);
    readValue(emission.getChild("emitPhotons"), data.emitPhotons);
    for (const XmlReaderNode* ies : emission.getAllChildren("ies")) parseIes(validator, *ies, data);
}

// Loads the light profile, then splits its matrix into an offset and a pure orientation, so scale
// and shear in the file do not reach the emission data.
void MtlParserXml::parseIes(const XmlValidator& validator, const XmlReaderNode& ies, EmissionData& data) {
    validator.validateChildren(ies,
                               {{"file", 1, 1, KEYWORD}, {"sharpnessFake", 0, 1, BOOL_VALUE}, {"tm", 1, 1, KEYWORD}});
    validator.validateNode(ies, CHILDREN);

    const XmlReaderNode& file = *ies.getChild("file");
    // The profile's name is taken relative to the library directory. Trimming removes the line
    // breaks and indentation that XML text may carry around it.
    const Io::Path path = libraryDirectory() / Io::Path(file.getValue().trim());
    // Opening, reading and parsing share one handler, so any of these failures is reported at the
    // file element together with its cause.
    try {
        auto stream = vfs->open(path);
        Io::TextInputStream text(stream, path);
        data.iesProfile = IesParser().parseIesLight(text);
    } catch (const Exception& e) {
        validator.fail(file, "Invalid IES file: " + String(e.what()));
    }
    readValue(ies.getChild("sharpnessFake"), data.iesSharpness);

    const XmlReaderNode& tmNode = *ies.getChild("tm");
    AffineTm tm;
    if (!tryGetValue(&tmNode, tm)) validator.fail(tmNode, "Cannot read transformation matrix");
    // Read from the original matrix, because orthonormalizeTransform fades the fourth column to
    // zero. A row of (1, 0, 0, 5) contributes an x offset of 5.
    data.iesOffset = Dir(tm.m[0][3], tm.m[1][3], tm.m[2][3]);
    if (const auto orientation = orthonormalizeTransform(tm)) {
        data.iesOrientation = *orientation;
    } else {
        // A matrix without a usable orientation costs only the rotation: the offset set above
        // stays and reading continues after the warning.
        data.iesOrientation = AFFINETM_IDENTITY;
        generalError(false, "The IES transformation matrix at line " + String::number((long long)tmNode.getLine()) +
                                " is singular or not finite; the profile keeps its own orientation");
    }
}

// Fills the caller's MediumData and creates nothing itself; parseNativeMtl builds the medium
// afterwards. The attenuation distance and colour are required, the rest keeps its defaults when
// absent.
void MtlParserXml::parseVolume(const XmlValidator& validator, const XmlReaderNode& volume, MediumData& data,
                               const SharedPtr<UvMapper>& mapper) {
    validator.validateChildren(volume, {{"attenuationDist", 1, 1, FLOAT_VALUE},
                                        {"attenuationColor", 1, 1, COLOR_OR_MAP},
                                        {"emissionColor", 0, 1, COLOR_OR_MAP},
                                        {"emissionDist", 0, 1, FLOAT_VALUE},
                                        {"scatteringAlbedo", 0, 1, COLOR_OR_MAP},
                                        {"meanCosine", 0, 1, FLOAT_VALUE},
                                        {"singleScatteringOnly", 0, 1, BOOL_VALUE},
                                        {"mappingMode", 0, 1, KEYWORD},
                                        {"stepSize", 0, 1, FLOAT_VALUE}});
    validator.validateNode(volume, CHILDREN);
    // Depends on the validation above for the child to exist, so the two calls must not change
    // places.
    data.attenuationColor = parseMap(validator, *volume.getChild("attenuationColor"), mapper);
    readValue(volume.getChild("attenuationDist"), data.attenuationDist);
    for (const XmlReaderNode* c : volume.getAllChildren("emissionColor"))
        data.emissionColor = parseMap(validator, *c, mapper);
    readValue(volume.getChild("emissionDist"), data.emissionDist);
    for (const XmlReaderNode* c : volume.getAllChildren("scatteringAlbedo"))
        data.scatteringAlbedo = parseMap(validator, *c, mapper);
    readValue(volume.getChild("meanCosine"), data.meanCosine);
    readValue(volume.getChild("singleScatteringOnly"), data.singleScatteringOnly);
    for (const XmlReaderNode* c : volume.getAllChildren("mappingMode"))
        data.mappingMode = loadEnum<MediumData::TextureMappingMode>(*c, validator, "mapping mode");
    readValue(volume.getChild("stepSize"), data.stepSize);
}

} // namespace Brivel::Halvet
