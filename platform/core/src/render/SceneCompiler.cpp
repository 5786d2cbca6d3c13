/*
 * Translates the live scene held by the rendering core into the SceneDef that is rendered from.
 * compile() drives the work: settings come first because the camera needs the image size, then
 * render elements, sun, environments and global medium, and last the geometry groups with their
 * instances. Materials are reached through slots() or the global medium and go through material(),
 * whose cache mMaterials is the state the steps share, so one core material gives one
 * SurfaceMaterial however often it is used. Much of the code brings input into range on the way:
 * bad numbers get a fallback, unusable triangles and strands are dropped. Several results keep
 * plain pointers to their core objects, which own nothing.
 */
#include "render/SceneCompiler.h"

#include <algorithm>
#include <cmath>

#include "HalvetCore/CoreSettings.h"
#include "HalvetCore/MtlData.h"
#include "core/RenderingCore.h"
#include "render/MapTexture.h"
#include "render/Sampling.h"
#include "render/SunColor.h"

namespace Brivel::Halvet::Render {

namespace {

/// The sun's angular radius at size 1.
constexpr float SUN_ANGULAR_RADIUS = 0.004625f;

} // namespace

// Wraps the map in a new MapTexture on each call, so two parameters fed by one map get separate
// wrappers. Without a map the texture is null and the colour stands alone.
Param SceneCompiler::param(const ColorOrMap& value) {
    return Param(value.color, value.map ? makeSharedPtr<MapTexture>(value.map) : nullptr);
}

// Looks the core material up by address and compiles it on first meeting only; later calls return
// the same pointer. Null in gives null out, which callers use for an empty slot or base. Layered
// materials call this again for their base and layers.
SharedPtr<const SurfaceMaterial> SceneCompiler::material(const SharedPtr<IMaterial>& core) {
    if (!core) return nullptr;
    const auto found = mMaterials.find(core.get());
    if (found != mMaterials.end()) return found->second.second;
    auto m = makeSharedPtr<SurfaceMaterial>();
    m->source = core.get();
    // Must be read before the insertion below, which makes the map larger. Numbers follow the
    // order of first meeting, parents before children: a layered material met first gets 0 and its
    // base 1.
    m->index = int(mMaterials.size());
    mMaterials[core.get()] = {core, m}; // before the layers, so a material that refers to itself ends
    // The record types are tried in turn and the first that matches decides the kind, so a new
    // material type needs its own branch ahead of the final else.
    if (const NativeMtlData* r = recordOf<NativeMtlData>(core.get())) {
        m->kind = SurfaceMaterial::Kind::Native;
        m->opacity = param(r->opacity);
        m->diffuse = param(r->diffuseColor);
        m->translucencyColor = param(r->translucencyColor);
        m->translucencyLevel = param(r->translucencyLevel);
        m->reflectColor = param(r->reflectColor);
        m->reflectGlossiness = param(r->reflect.glossiness);
        m->reflectIor = param(r->reflect.ior);
        m->anisotropy = param(r->reflect.anisotropy);
        m->anisoRotation = param(r->reflect.anisoRotation);
        // Values above Ggx are lowered to Ggx; the other lobe types pass unchanged.
        m->bsdfType = std::min(r->reflect.bsdfType, BsdfLobeType::Ggx);
        m->anisoMode = r->reflect.anisoMode;
        m->anisoMappingChannel = r->reflect.anisoMappingChannel;
        m->refractColor = param(r->refractColor);
        m->refractGlossiness = param(r->refract.glossiness);
        m->refractIor = param(r->refract.ior);
        m->glassMode = r->refract.glassMode;
        // The dispersion is optional. Only a finite number above 0 replaces the value abbe starts
        // with; zero, negative, infinite and NaN leave it alone.
        if (r->refract.dispersion && std::isfinite(*r->refract.dispersion) && *r->refract.dispersion > 0)
            m->abbe = *r->refract.dispersion;
        m->subsurfaceLevel = param(r->subsurface.level);
        m->subsurfaceColor = param(r->subsurface.color);
        m->scatterColor = param(r->subsurface.scatterColor);
        m->scatterRadius = param(r->subsurface.radius);
        m->bsdfFlags = r->bsdfFlags;
        m->alphaInteraction = r->alphaInteraction;
        m->emission = param(r->emission.color);
        m->emissionGlossiness = r->emission.glossiness;
        m->emissionTwoSided = r->emission.twoSided;
        // The sense is turned round here: the record says when sampling is off, the compiled
        // material when it is on.
        m->emissionSampled = !r->emission.disableSampling;
        m->emissionCatcherLight = r->emission.shadowcatcherIlluminator;
        m->emissionIncludeExclude = r->emission.includeExclude;
        m->emissionIes = IesProfile(r->emission.iesProfile, r->emission.iesOrientation, r->emission.iesOffset,
                                    r->emission.iesSharpness);
        // compile() relies on this field too: it compiles the global medium's material and takes
        // the medium from the result.
        if (const MediumData* md = recordOf<MediumData>(r->medium.get())) m->medium = medium(*md);
        if (r->bumpMap) m->bump = makeSharedPtr<MapTexture>(r->bumpMap);
        if (r->bgOverride) m->bgOverride = makeSharedPtr<MapTexture>(r->bgOverride);
    } else if (const SkinMtlData* k = recordOf<SkinMtlData>(core.get())) {
        m->kind = SurfaceMaterial::Kind::Skin;
        m->opacity = param(k->opacity);
        m->skinColor = param(k->skinColor);
        m->sssFraction = param(k->sssFraction);
        m->skinRadiusScale = k->sssRadiusScale;
        // Anything other than Diffusion is treated as Exponential.
        m->skinProfile = k->sssMode == BssrdfType::Diffusion ? SubsurfaceProfileShape::Diffusion
                                                             : SubsurfaceProfileShape::Exponential;
        // The compiled material's array sets the number of layers read, so the record must hold at
        // least as many; the same goes for the reflection lobes below.
        for (std::size_t i = 0; i < m->skinScatter.size(); ++i)
            m->skinScatter[i] = {param(k->subsurface[i].scatterColor), param(k->subsurface[i].radius),
                                 param(k->subsurface[i].weight)};
        for (std::size_t i = 0; i < m->skinReflection.size(); ++i)
            m->skinReflection[i] = {param(k->reflection[i].color), param(k->reflection[i].ior),
                                    param(k->reflection[i].glossiness)};
        if (k->bumpMap) m->bump = makeSharedPtr<MapTexture>(k->bumpMap);
    } else if (const ShadowCatcherMtlData* c = recordOf<ShadowCatcherMtlData>(core.get())) {
        m->kind = SurfaceMaterial::Kind::ShadowCatcher;
        m->opacity = param(c->opacity);
        m->emission = param(c->emission);
        m->reflectColor = param(c->reflect.color);
        m->reflectIor = param(c->reflect.ior);
        m->reflectGlossiness = param(c->reflect.glossiness);
        if (c->bumpMap) m->bump = makeSharedPtr<MapTexture>(c->bumpMap);
        ShadowCatcherDef& d = m->catcher;
        d.shading =
            std::clamp(c->shadingMode, ShadowCatcherDef::Shading::Final, ShadowCatcherDef::Shading::FinalNoAlpha);
        // Only the upper end is limited here, while the shading mode above is held at both ends.
        d.projection = std::min(c->projectionMode, ShadowCatcherDef::Projection::None);
        d.projectAllMaps = c->projectAllMaps;
        d.shadowAmount = c->shadowAmount;
        d.offscreen = param(c->offscreenOverride);
        d.offscreenGiven = c->offscreenOverrideGiven;
    } else if (const LayeredMtlData* l = recordOf<LayeredMtlData>(core.get())) {
        m->kind = SurfaceMaterial::Kind::Layered;
        // The base may be null and stays so, whereas layers without a material are left out.
        // Places in the compiled list can therefore differ from the record's: layers A, none, B
        // become A, B. A material that reaches itself gets the pointer already cached, whose
        // remaining fields are filled in as the outer call finishes.
        m->base = material(l->base);
        for (const auto& e : l->layers)
            if (e.material) m->layers.push_back({material(e.material), param(e.weight)});
    } else if (const HairMtlData* h = recordOf<HairMtlData>(core.get())) {
        m->kind = SurfaceMaterial::Kind::Hair;
        m->opacity = param(h->opacity);
        m->hair.tint = param(h->tint);
        m->hair.diffuse = param(h->diffuseColor);
        m->hair.ior = param(h->ior);
        m->hair.glossiness = param(h->glossiness);
        m->hair.softness = param(h->softness);
        m->hair.colorlessGlossiness = param(h->colorlessGlossiness);
        m->hair.highlightShift = param(h->highlightShift);
        m->hair.melanin = param(h->melanin);
        m->hair.pheomelanin = param(h->pheomelanin);
        m->hair.colorlessSpecular = param(h->colorlessSpecular);
        m->hair.coloredSpecular = param(h->coloredSpecular);
        m->hair.transmission = param(h->transmission);
        m->hair.glint = param(h->glintStrength);
        m->hair.melaninRandomization = h->melaninRandomization;
        m->hair.giSimplification = h->giSimplification;
        if (h->bumpMap) m->bump = makeSharedPtr<MapTexture>(h->bumpMap);
    } else {
        // A material with none of the records above ends up here, with just its source, index and
        // kind set.
        m->kind = SurfaceMaterial::Kind::Portal;
    }
    return m;
}

// Colours become parameters that may carry maps. Distances, mean cosine and step size are copied
// without a range check, so whoever reads them has to cope with odd values.
MediumMaterial SceneCompiler::medium(const MediumData& data) {
    MediumMaterial m;
    m.attenuation = param(data.attenuationColor);
    m.emission = param(data.emissionColor);
    m.scattering = param(data.scatteringAlbedo);
    m.attenuationDist = data.attenuationDist;
    m.emissionDist = data.emissionDist;
    m.meanCosine = data.meanCosine;
    m.singleScatteringOnly = data.singleScatteringOnly;
    m.mapping3D = data.mappingMode == MediumData::TextureMappingMode::Mapping3D;
    m.stepSize = data.stepSize;
    return m;
}

// Fills one entry per ray type, indexed by the type's number. Ray types that resolve to the same
// core material share one SurfaceMaterial, because material() caches.
MaterialSlots SceneCompiler::slots(const IMaterialSet& set) {
    MaterialSlots s;
    // A ray sees the slot of its type, else the first slot; nothing at all makes the object invisible to it.
    for (RayType t : RAY_TYPES) s.slots[std::size_t(t)] = material(set.slot(t));
    return s;
}

// A sun that is switched off, or whose direction has no usable length, returns early with the
// remaining fields at their defaults. Callers must test enabled before reading them.
SunDef SceneCompiler::sun(const SunData& data) {
    SunDef s;
    const float len = length(data.dirTo);
    // A zero or NaN length fails the comparison and an infinite one the finiteness test, so the
    // division below has a proper divisor.
    s.enabled = data.enabled && len > 0 && std::isfinite(len);
    if (!s.enabled) return s;
    s.direction = data.dirTo / len;
    Rgb tint(1, 1, 1);
    const float upLength = length(data.dirUp);
    // An unusable up vector falls back to +z, so the elevation below can still be worked out.
    s.up = upLength > 0 && std::isfinite(upLength) ? data.dirUp / upLength : Dir(0, 0, 1);
    // The dot product of two unit vectors is the sine of the sun's elevation: 1 overhead, 0 at the
    // horizon. Constant white skips this and keeps the tint at 1.
    if (data.colorMode != SunParamsSharedWithSky::CONSTANT_WHITE)
        tint = sunColor(dot(s.direction, s.up), data.turbidity);
    s.skyTint = data.colorMode == SunParamsSharedWithSky::REALISTIC_TEXTURED;
    s.radiance = clampColor(data.colorMult, 0.f, 1e30f) * tint;
    // An infinite or NaN size counts as 1 before the limits apply, so infinity does not end up as
    // the largest sun.
    const float size = std::clamp(std::isfinite(data.sizeMult) ? data.sizeMult : 1.f, 1e-3f, 100.f);
    // The angular size is stored as a cosine, the form uniformCone takes. Size 1 gives
    // cos(0.004625), about 0.99999; the largest size, 100, gives cos(0.4625), about 0.895.
    s.cosHalfAngle = std::cos(std::min(SUN_ANGULAR_RADIUS * size, 0.5f * PI));
    s.visibleDirect = data.visibleDirect;
    s.visibleReflect = data.visibleReflect;
    s.visibleRefract = data.visibleRefract;
    s.node = data.node;
    s.includeExclude = data.includeExclude;
    return s;
}

// Builds the mesh, displacement, strands, spheres and fractals of one geometry group. The result
// points back at the group through source, so the group has to outlive any use of that pointer.
GroupDef SceneCompiler::group(const GeometryGroup& g) {
    GroupDef d;
    d.source = &g;
    MeshDef& mesh = d.mesh;
    const Stack<TriangleRecord>& tris = g.triangles();
    if (!tris.empty()) {
        // At least one sample is read even if the group reports none, because positions[0] is used
        // below.
        const int samples = std::max(1, g.timeSampleCount());
        bool anyNormal = false;
        for (int s = 0; s < samples; ++s) {
            mesh.positions.push_back(g.positions(s));
            Stack<Dir> normals;
            normals.reserve(g.normals(s).size());
            for (const PackedNormal& n : g.normals(s)) normals.push_back(unpackNormal(n));
            anyNormal = anyNormal || !normals.empty();
            mesh.normals.push_back(std::move(normals));
        }
        // An empty outer list means that no time sample has normals. If just one sample has them,
        // the lists of the others stay, even empty, so that normals[s] still belongs to
        // positions[s].
        if (!anyNormal) mesh.normals.clear();
        // Vertex indices are checked against the first time sample alone, so later samples need at
        // least as many vertices.
        const std::size_t vertices = mesh.positions[0].size();
        const Stack<int>& coordIndex = g.mapCoordIndices();
        MapChannel channel;
        for (const Float3& c : g.mapCoords()) channel.coords.push_back(Pos(c.x, c.y, c.z));
        mesh.triangles.reserve(tris.size());
        for (std::size_t t = 0; t < tris.size(); ++t) {
            const TriangleRecord& r = tris[t];
            std::array<std::uint32_t, 3> v{}, n{}, c{};
            bool valid = true;
            for (std::size_t k = 0; k < 3; ++k) {
                valid = valid && r.vertices[k] >= 0 && std::size_t(r.vertices[k]) < vertices;
                // The lower limit only keeps the cast from wrapping; a triangle with a negative
                // index is already marked invalid and gets dropped.
                v[k] = std::uint32_t(std::max(0, r.vertices[k]));
                // A missing normal index points past the list: the triangle then shades with its face normal.
                n[k] = r.normals[k] >= 0 ? std::uint32_t(r.normals[k]) : std::uint32_t(-1);
                // Map coordinates are looked up in two steps: the triangle names a place in
                // coordIndex, and the entry there names the coordinate. With place 5 and
                // coordIndex[5] equal to 2, the corner uses coordinate 2. A place outside the list
                // gives -1.
                const int ci = r.mapCoords[k] >= 0 && std::size_t(r.mapCoords[k]) < coordIndex.size()
                                   ? coordIndex[std::size_t(r.mapCoords[k])]
                                   : -1;
                c[k] = ci >= 0 ? std::uint32_t(ci) : std::uint32_t(-1);
            }
            // One bad vertex drops the whole triangle. The test has to come before the first push,
            // since the lists filled below run in parallel and must stay equally long.
            if (!valid) continue;
            mesh.triangles.push_back(v);
            mesh.normalFaces.push_back(n);
            channel.faces.push_back(c);
            mesh.materialIds.push_back(r.materialId);
            // Keeps the triangle's number in the source group, which differs from its place in the
            // mesh once something was dropped: if triangle 1 of 0 to 2 is invalid, the ids are 0
            // and 2.
            mesh.primitiveIds.push_back(std::int64_t(t));
            mesh.visibleEdges.push_back(r.visibleEdges);
        }
        // Without coordinates the faces gathered above are discarded and the mesh has no channel.
        if (!channel.coords.empty()) mesh.channels.push_back(std::move(channel));
    }
    for (const DisplacedTriangleData::Displacement& e : g.displacement()) {
        DisplacementDef dd;
        if (e.enabled && e.map) {
            dd.map = makeSharedPtr<MapTexture>(e.map);
            dd.min = e.min;
            dd.max = e.max;
            dd.waterLevel = e.waterLevel;
            dd.keepContinuity = e.keepContinuity;
        }
        // Pushed even when disabled or without a map, as a default entry, so that places in this
        // list match those in the group's.
        d.displacement.push_back(std::move(dd));
    }
    if (!g.strands().empty()) {
        for (int s = 0; s < std::max(1, g.timeSampleCount()); ++s) {
            Stack<Vec4> points;
            points.reserve(g.strandPoints(s).size());
            for (const StrandPoint& p : g.strandPoints(s)) points.push_back(Vec4(p.x, p.y, p.z, p.radius));
            mesh.strandPoints.push_back(std::move(points));
        }
        const std::size_t count = mesh.strandPoints[0].size();
        mesh.strands.reserve(g.strands().size());
        for (const StrandRecord& r : g.strands()) {
            // A strand needs two points or more, all within the first sample's list. With 10
            // points, a strand of 2 starting at 8 just fits, while one of 3 is dropped. The sum is
            // taken in size_t so that two large ints cannot overflow.
            if (r.pointCount < 2 || r.firstPoint < 0 || std::size_t(r.firstPoint) + std::size_t(r.pointCount) > count)
                continue;
            mesh.strands.push_back(StrandDef{std::uint32_t(r.firstPoint), std::uint32_t(r.pointCount), r.materialId,
                                             r.u, r.v, r.fileIndex});
        }
    }
    // Just the material id is copied, one entry per sphere in the group's order.
    for (const SphereData& s : g.spheres()) d.spheres.push_back(SphereDef{s.materialId});
    for (const VolumeFractalData& f : g.volumeFractals()) {
        FractalDef fd;
        fd.type = f.type;
        fd.materialId = f.materialId;
        fd.iterations = f.iterations;
        fd.powFactor = f.powFactor;
        fd.r = f.r;
        fd.s = f.s;
        fd.f = f.f;
        fd.rayMarchingSteps = f.rayMarchingSteps;
        if (f.map) fd.map = makeSharedPtr<MapTexture>(f.map);
        d.fractals.push_back(std::move(fd));
    }
    return d;
}

namespace {
// The middle sample, for values the compiled camera holds once rather than per placement. With an
// even count it is the later of the two in the middle: index 2 of 4. An animated value must have
// at least one sample. The reference points into the argument.
template <class T> const T& mid(const AnimatedType<T>& a) {
    return a.isStatic() ? a.value : a.samples[a.samples.size() / 2];
}
// The value for placement i of n. With 5 placements and 3 samples, placements 0 to 4 take samples
// 0, 1, 1, 2, 2, as lround takes halves away from zero. It picks the nearest sample and does not
// interpolate.
template <class T> const T& at(const AnimatedType<T>& a, int i, int n) {
    if (a.isStatic()) return a.value;
    // Samples of a field with fewer of them than the placement are matched by their place in the frame.
    const std::size_t j =
        n > 1 ? std::size_t(std::lround(double(i) / double(n - 1) * double(a.samples.size() - 1))) : 0;
    return a.samples[std::min(j, a.samples.size() - 1)];
}
/// Scene units per millimetre of the lens: scenes are in centimetres.
constexpr float UNITS_PER_MM = 0.1f;
// Both sizes are tested before the casts, where a negative one would turn huge. The exact cell
// count lets the loops in camera() visit the full width and height.
bool validImage(const CameraImage& img) {
    return img.width > 0 && img.height > 0 && img.cells.size() == std::size_t(img.width) * std::size_t(img.height);
}
} // namespace

// Limits the shutter to 0 to 1 and returns whether that changed anything. NaN becomes 0 for the
// opening and 1 for the closing, and counts as a change because NaN differs from every number. A
// closing before the opening is raised to it: 0.8 to 0.2 becomes 0.8 to 0.8.
bool SceneCompiler::shutterInterval(const CameraData& c, float& open, float& close) {
    open = std::isnan(c.minT) ? 0.f : std::clamp(c.minT, 0.f, 1.f);
    close = std::isnan(c.maxT) ? 1.f : std::clamp(c.maxT, 0.f, 1.f);
    close = std::max(open, close);
    return open != c.minT || close != c.maxT;
}

// imageSize serves the aspect ratio, which the distortion map needs further down, so the order of
// the steps matters.
CameraDef SceneCompiler::camera(const CameraData& c, Pixel imageSize) {
    CameraDef d;
    shutterInterval(c, d.shutterOpen, d.shutterClose);
    // The cast keeps the number, so CameraKind must number its kinds like the core's types from
    // ortho to fisheye. Types outside that range become perspective.
    d.kind = c.type >= CAMERA_ORTHO && c.type <= CAMERA_FISHEYE ? CameraKind(int(c.type)) : CameraKind::Perspective;
    // The field with the most samples sets the number of placements, at least one; fields with
    // fewer are spread over them by at().
    const int n = std::max({c.origin.count(), c.target.count(), c.roll.count(), c.xVect.count(), c.yVect.count(), 1});
    // Decided once from the first sample, so either every placement gets an image plane or none
    // does.
    const bool imagePlane = length(c.xVect.first()) > 0;
    for (int i = 0; i < n; ++i) {
        CameraPlacement p;
        p.origin = at(c.origin, i, n);
        p.forward = toDir(at(c.target, i, n) - p.origin);
        p.up = at(c.roll, i, n);
        if (imagePlane) p.imagePlane = std::array<Dir, 2>{at(c.xVect, i, n), at(c.yVect, i, n)};
        d.placements.push_back(p);
    }
    d.fov = mid(c.fov);
    // Cleared first, since push_back would otherwise add to whatever list a new CameraDef starts
    // with. Unlike the field of view, an animated width keeps all its samples.
    d.orthoWidth.clear();
    if (c.orthoWidth.isStatic())
        d.orthoWidth.push_back(c.orthoWidth.value);
    else
        d.orthoWidth = c.orthoWidth.samples;
    d.cylindricalHeight = c.cylindricalHeight;
    d.fisheyeFov = mid(c.fisheyeFov);
    d.fisheyeMappingFactor = c.fisheyeMappingFactor;
    d.fisheyeFormat = FisheyeFormat(std::clamp(int(c.fisheyeFormat), 0, 3));
    d.fisheyeClampToFov = c.fisheyeClampToFov;
    d.fisheyeSensorWidth = mid(c.fisheyeSensorWidth);
    d.fisheyeFocalLength = mid(c.fisheyeFocalLength);
    d.stereo.enabled = c.stereoEnabled;
    d.stereo.eyeSeparation = c.eyeSeparation;
    d.stereo.frontOffset = c.frontOffset;
    d.stereo.convergenceDistance = c.convergenceDistance;
    d.regionStart = c.regionStart;
    d.regionEnd = c.regionEnd;
    d.aspectRatio = c.renderAspectRatio(imageSize);
    // Written as a negated comparison so that NaN is caught along with zero and negative ratios.
    if (!(d.aspectRatio > 0) || !std::isfinite(d.aspectRatio)) d.aspectRatio = 1.f;
    // The constant comes first on purpose: std::max returns its first argument when the comparison
    // fails, so a NaN distance also becomes 1e-4.
    d.focusDistance = std::max(1e-4f, mid(c.focusDistance));
    if (c.dofEnabled && c.fStop > 0 && d.kind == CameraKind::Perspective) {
        const float film = c.filmWidth > 0 ? c.filmWidth : 36.f;
        // Without a given focal length it follows from the film width and field of view: 36 mm
        // film at 90 degrees gives 36 / (2 * tan 45) = 18 mm. The clamp keeps the tangent away
        // from zero and from its pole.
        const float focal = c.focalLengthForDof ? mid(*c.focalLengthForDof)
                                                : film / (2.f * std::tan(std::clamp(d.fov, 1e-4f, PI - 1e-3f) * 0.5f));
        d.dof = true;
        // Focal length over f-stop is the aperture's diameter in millimetres. 50 mm at f/2 gives
        // 25 mm, so a radius of 12.5 mm or 1.25 scene units.
        d.apertureRadius = std::max(0.f, focal / c.fStop * 0.5f * UNITS_PER_MM);
    }
    // Lens effects.
    if (c.bokehKind == 1)
        d.aperture = Aperture::polygon(c.bokehBlades, c.bokehRotation);
    else if (c.bokehKind == 2 && validImage(c.bokehShape)) {
        // One luminance per cell, row after row from y = 0; the fourth component is not used.
        Stack<float> brightness;
        brightness.reserve(c.bokehShape.cells.size());
        for (int y = 0; y < c.bokehShape.height; ++y)
            for (int x = 0; x < c.bokehShape.width; ++x) {
                const Vec4& px = c.bokehShape.at(x, y);
                brightness.push_back(luminance(Rgb(px.x, px.y, px.z)));
            }
        d.aperture = Aperture::image(c.bokehShape.width, c.bokehShape.height, brightness);
    }
    // Applies to whichever aperture is in place, the default included. It has to follow the
    // assignments above, which would replace the adjusted aperture.
    d.aperture.withCenterBias(c.lensCenterBias).withAnamorphic(c.lensAnamorphic);
    d.vignetting = std::isfinite(c.lensVignetting) ? c.lensVignetting : 0.f;
    if ((c.distortionKind == 1 || c.distortionKind == 2) && std::isfinite(c.distortionAmount))
        d.distortionAmount = c.distortionAmount;
    if (c.distortionKind == 2 && validImage(c.distortionImage)) {
        // Each cell moves the position it stands for by its red and green, in image widths (green upwards).
        const CameraImage& img = c.distortionImage;
        // Vertical offsets come in image widths while positions run from 0 to 1 over the height,
        // so they are scaled by width over height. At aspect 2, an offset of 0.1 moves 0.2 of the
        // height; with stereo on, half the ratio is used and it moves 0.1.
        const float frame = d.stereo.enabled ? d.aspectRatio * 0.5f : d.aspectRatio;
        Stack<Vec2> coords;
        coords.reserve(img.cells.size());
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) {
                const Vec4& px = img.at(x, y);
                // Positions are taken at cell centres, and row 0 is the top: in a 4 by 4 image,
                // cell (0, 0) stands for u = 0.125, up = 0.875.
                const float u = (float(x) + 0.5f) / float(img.width), up = 1.f - (float(y) + 0.5f) / float(img.height);
                coords.push_back({u + px.x, up + px.y * frame});
            }
        d.distortionMap = DistortionMap(img.width, img.height, std::move(coords));
    }
    return d;
}

// Returns nothing for an element without a type or of a type not handled here; compile() then puts
// a default ElementDef in its place.
Optional<ElementDef> SceneCompiler::element(const RenderElementData& r) {
    if (!r.type) return {};
    ElementDef e;
    switch (*r.type) {
    case RenderElementType::ALBEDO:
        e.kind = ElementKind::Albedo;
        e.component = r.component;
        break;
    case RenderElementType::COMPONENTS:
        e.kind = ElementKind::Components;
        for (std::size_t i = 0; i < 4; ++i) {
            e.direct[i] = r.direct[i] != 0;
            e.indirect[i] = r.indirect[i] != 0;
        }
        e.emission = r.emission != 0;
        e.volumetricDirect = r.volumetricDirect != 0;
        e.volumetricIndirect = r.volumetricIndirect != 0;
        break;
    case RenderElementType::ALPHA: e.kind = ElementKind::Alpha; break;
    case RenderElementType::UV: e.kind = ElementKind::MapCoords; break;
    case RenderElementType::LIGHTING:
        e.kind = ElementKind::Lighting;
        // Lighting reads its component from componentByte, not from the component field that
        // albedo uses.
        e.component = r.componentByte;
        break;
    case RenderElementType::LIGHT_SELECT:
        e.kind = ElementKind::LightSelect;
        e.lightNodes = r.lightSelect.nodes;
        e.lightEnvironments = r.lightSelect.environments;
        break;
    case RenderElementType::NORMALS:
        e.kind = ElementKind::Normals;
        e.shadingNormals = r.shadingNormal;
        break;
    case RenderElementType::WORLD_POSITION: e.kind = ElementKind::WorldPosition; break;
    case RenderElementType::BACKGROUND: e.kind = ElementKind::Background; break;
    case RenderElementType::SHADOWS: e.kind = ElementKind::Shadows; break;
    case RenderElementType::FACING_RATIO: e.kind = ElementKind::FacingRatio; break;
    case RenderElementType::AMBIENT_OCCLUSION:
        e.kind = ElementKind::AmbientOcclusion;
        // Zero or negative counts become a single ray.
        e.rays = r.intOption > 0 ? r.intOption : 1;
        break;
    case RenderElementType::VELOCITY:
        e.kind = ElementKind::Velocity;
        e.cameraVelocity = r.velocityMode == RenderElementData::CAMERA;
        e.velocityMultiplier = r.velocityMultiplier;
        e.velocityOffset = r.velocityOffset;
        break;
    case RenderElementType::Z_DEPTH:
        e.kind = ElementKind::Depth;
        e.minDistance = r.minDistance;
        e.maxDistance = r.maxDistance;
        break;
    case RenderElementType::LOCAL_POSITION: e.kind = ElementKind::LocalPosition; break;
    case RenderElementType::ID:
        e.kind = ElementKind::Ids;
        e.idKind = ElementDef::IdKind(std::clamp(int(r.idType), 0, 4));
        break;
    case RenderElementType::TEXMAP:
        e.kind = ElementKind::Texmap;
        if (r.map) e.map = makeSharedPtr<MapTexture>(r.map);
        break;
    case RenderElementType::DENOISED: e.kind = ElementKind::Beauty; break;
    case RenderElementType::NOISE: e.kind = ElementKind::Noise; break;
    default: return {};
    }
    return e;
}

// Reads the settings that do not depend on the frame buffer; sizedSettings() adds the width and
// height.
RenderSettings SceneCompiler::settings(const ISettings& settings) {
    RenderSettings r;
    r.maxDepth = std::clamp(getSetting<int>(settings, CoreSetting::MAX_PATH_DEPTH), 1, 1000);
    // Passing through the unsigned 32-bit type stops sign extension: seed -1 becomes 4294967295,
    // not a number with all 64 bits set.
    r.seed = std::uint64_t(std::uint32_t(getSetting<int>(settings, CoreSetting::RANDOM_SEED)));
    const float e = getSetting<float>(settings, CoreSetting::EXPOSURE);
    r.exposure = std::isfinite(e) ? e : 0.f;
    return r;
}

RenderSettings SceneCompiler::sizedSettings(RenderingCore& core) {
    // The qualified name is required, as the local variable hides the method of the same name.
    RenderSettings settings = SceneCompiler::settings(*core.getSettings());
    const Pixel size = core.frameBuffer().getResolution();
    // An empty frame buffer still yields an image of 1 by 1, so the size is never zero.
    settings.width = std::max(1, size.x);
    settings.height = std::max(1, size.y);
    return settings;
}

AutoPtr<SceneDef> SceneCompiler::compile(RenderingCore& core) {
    auto def = makeAutoPtr<SceneDef>();
    def->settings = sizedSettings(core);
    Scene& scene = core.scene();
    def->camera = camera(scene.getCamera(), Pixel{def->settings.width, def->settings.height});
    // camera() has already applied the corrected interval but ignores the return value, so it is
    // worked out again here just to log a warning.
    if (float open, close; shutterInterval(scene.getCamera(), open, close) && core.getLogger())
        core.getLogger()->log("Warning: the camera's shutter interval (minT " +
                              String::number(double(scene.getCamera().minT)) + ", maxT " +
                              String::number(double(scene.getCamera().maxT)) +
                              ") must lie within 0 to 1 and not end before it starts; rendering " +
                              String::number(double(open)) + " to " + String::number(double(close)));
    for (const RenderElementData& r : core.frameBuffer().renderElements()) {
        const Optional<ElementDef> e = element(r);
        // An element that could not be compiled still takes up its place, so indices match the
        // frame buffer's list.
        def->elements.push_back(e ? *e : ElementDef{});
    }
    // The core's camera is kept as given, with none of the limits applied to def->camera.
    def->coreCamera = scene.getCamera();
    def->sun = sun(scene.getSun());
    if (def->sun.enabled) {
        const SunData& d = scene.getSun();
        SunParamsSharedWithSky p;
        p.colorMode = d.colorMode;
        // The direction is the normalised one from the compiled sun, whereas the up vector and the
        // other values are copied as the scene gives them.
        p.dirTo = def->sun.direction;
        p.dirUp = d.dirUp;
        p.colorMult = d.colorMult;
        p.sizeMult = d.sizeMult;
        p.turbidity = d.turbidity;
        def->coreSun = p;
    }
    for (const Scene::Environment& e : scene.environments())
        def->environments.push_back(EnvironmentDef{e.index, param(e.value)});
    if (scene.globalMedium())
        if (const auto global = material(scene.globalMedium()->material)) def->globalMedium = global->medium;
    // Only the instances of the render selection are rendered.
    const auto selected = scene.renderSelected().find(0);
    // Null means there is no selection, and then no instance is filtered out.
    const ExcludedNodes* selection = selected != scene.renderSelected().end() ? &selected->second : nullptr;
    for (int i = 0; i < scene.geometryGroupCount(); ++i) {
        const GeometryGroup* g = scene.geometryGroupAt(i);
        // Empty places are skipped, so a group's index in the result can be lower than i: with
        // place 1 empty, the group at 2 gets index 1. Instances must use the index taken after the
        // push.
        if (!g) continue;
        def->groups.push_back(group(*g));
        const int index = int(def->groups.size()) - 1;
        for (const auto& inst : g->instances()) {
            // Tested per instance, after the group was added, so a group stays in the result even
            // when none of its instances is selected.
            if (selection && !selection->affects(inst->node())) continue;
            InstanceDef d;
            d.source = inst.get();
            d.group = index;
            d.node = inst->node();
            const AnimatedType<AffineTm>& tm = inst->transform();
            // A static transform becomes a list of one, so readers handle both cases as a list of
            // samples.
            d.transforms = tm.isStatic() ? Stack<AffineTm>{tm.value} : tm.samples;
            for (const IMaterialSet& set : inst->materials()) d.materials.push_back(slots(set));
            def->instances.push_back(std::move(d));
        }
    }
    return def;
}

} // namespace Brivel::Halvet::Render
