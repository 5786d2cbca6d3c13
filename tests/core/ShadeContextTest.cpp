/*
 * Checks that the wrapping shade contexts pass queries on to the context they wrap.
 * distinctContext fills a settable context with recognisable values, and expectSameAnswers puts
 * the same questions to wrapper and wrapped and compares the replies. As equal replies do not
 * prove that arguments were passed on, a further test reads the arguments the inner context
 * recorded. The map coordinate wrapper has to differ in that one query and agree in the rest. A
 * query added to the interface needs a value in the first helper and a comparison in the second.
 */
#include <gtest/gtest.h>

#include "HalvetCore/OverridableShadeContext.h"
#include "support/SettableShadeContext.h"

using namespace Brivel;
using namespace Brivel::Halvet;

namespace {

/// A context where every query gives a value no default would.
SettableShadeContext distinctContext() {
    // The addresses of these ints stand in for scene objects, and the tests only compare them.
    // They are static so that the addresses stay valid after the function returns. Some serve two
    // queries with different pointer types.
    static int markers[4];
    SettableShadeContext c;
    c.hit = 0x33;
    c.rayType = RayType::Refract;
    c.backside = true;
    // Two different normals, so that a wrapper asking for the wrong type gets a visibly wrong
    // answer.
    c.shadingNormals = {Dir(1, 0, 0), Dir(0, 1, 0)};
    c.geometryNormal = Dir(0.6f, 0.8f, 0);
    c.ray = {Pos(1, 2, 3), Dir(0, -1, 0)};
    c.bsdf = {Rgb(0.1f, 0.2f, 0.3f), Rgb(0.4f, 0.5f, 0.6f), Rgb(0.7f, 0.8f, 0.9f), Rgb(1, 1.1f, 1.2f)};
    c.bsdfCosine = 0.75f;
    c.position = Pos(4, 5, 6);
    c.weight = 0.3f;
    c.random = 0.125f;
    c.random2 = {0.25f, 0.375f};
    c.transmission = Rgb(0.5f, 0.25f, 0.125f);
    c.rayDepth = 7;
    c.localCoords = Pos(-1, -2, -3);
    // Two channels, 0 and 1, as in the derivatives and bump bases below. Other channel numbers
    // have no data.
    c.mapCoords = {Pos(0.1f, 0.2f, 0.3f), Pos(0.4f, 0.5f, 0.6f)};
    c.derivatives = {{Pos(1, 0, 0), Pos(0, 1, 0)}, {Pos(2, 0, 0), Pos(0, 2, 0)}};
    c.bumpBases = {{Dir(1, 0, 0), Dir(0, 1, 0), Dir(0, 0, 1)}, {Dir(0, 1, 0), Dir(1, 0, 0), Dir(0, 0, -1)}};
    c.ior = 1.33f;
    c.primitive = 42;
    c.primitiveIds = {11, 22, 33};
    c.meshComponent = {3, 4, 5};
    c.hitpointPixel = {12.5f, 7.25f};
    c.cameraPosition = Pos(9, 8, 7);
    c.instanceData = &markers[0];
    c.instance = reinterpret_cast<const IInstance*>(&markers[1]);
    c.triangles = {{{Pos(0, 0, 0), Pos(1, 0, 0), Pos(0, 1, 0)}, {Pos(0, 0, 1), Pos(0, 0, 1), Pos(0, 0, 1)}},
                   {{Pos(5, 5, 5), Pos(6, 5, 5), Pos(5, 6, 5)}, {Pos(1, 0, 0), Pos(0, 1, 0), Pos(0, 0, 1)}}};
    // The distance is multiplied by this: at distance 4 the ratio is 2.
    c.pixelSize = 0.5f;
    c.worldToObject = AffineTm::translation(Dir(1, 2, 3));
    c.objectToWorld = AffineTm::scale(2, 3, 4);
    c.material = reinterpret_cast<const IMaterial*>(&markers[2]);
    c.sourceNode = &markers[3];
    c.objectBbox = {Pos(-1, -1, -1), Pos(1, 1, 1)};
    c.positionRelativeToObj = Pos(0.5f, 0.25f, 0.75f);
    c.threadId = 5;
    // Scales x and y of the unprojected point: (1, 2, 0) gives (3, 6).
    c.unprojectScale = 3.f;
    c.colorScale = 2.f;
    c.sceneBounds = {Pos(-10, -10, -10), Pos(10, 20, 30)};
    c.sun = reinterpret_cast<const SunParamsSharedWithSky*>(&markers[0]);
    c.camera = reinterpret_cast<const CameraData*>(&markers[1]);
    c.imageSize = {320, 200};
    c.geometryGroup = reinterpret_cast<const IGeometryGroup*>(&markers[2]);
    c.time = 0.6f;
    // Rays that do not point downwards miss. The others hit at half the allowed distance, so a
    // limit of 6 gives 3 and a changed limit shows in the result. The lambda needs no capture for
    // markers because that array is static.
    c.probeScript = [](const Pos& origin, const Dir& direction, float maxDistance) -> Optional<ProbeHit> {
        if (direction.z >= 0) return {};
        return ProbeHit{maxDistance * 0.5f, origin + toPos(direction), Dir(0, 0, 1), Dir(0, 0.6f, 0.8f), 3,
                        &markers[1]};
    };
    c.triangle = TriangleHit{{0.2f, 0.3f, 0.5f}, {Pos(1, 0, 0), Pos(0, 1, 0), Pos(0, 0, 1)}, 0x5};
    return c;
}

/// Asks both contexts every query with the same arguments and compares results and out-parameters.
void expectSameAnswers(const IShadeContext& wrapper, const IShadeContext& wrapped, bool mapCoordsForwarded) {
    EXPECT_EQ(wrapper.hitType(), wrapped.hitType());
    EXPECT_EQ(wrapper.getRayType(), wrapped.getRayType());
    EXPECT_EQ(wrapper.isBacksideHit(), wrapped.isBacksideHit());
    EXPECT_EQ(wrapper.getShadingNormal(ShadingNormalType::Smooth), wrapped.getShadingNormal(ShadingNormalType::Smooth));
    EXPECT_EQ(wrapper.getShadingNormal(ShadingNormalType::Shading),
              wrapped.getShadingNormal(ShadingNormalType::Shading));
    EXPECT_EQ(wrapper.getGeometryNormal(), wrapped.getGeometryNormal());
    EXPECT_EQ(wrapper.getRay(), wrapped.getRay());
    BsdfComponents a, b;
    // Different start values, so the comparison fails if neither call writes its cosine, and also
    // if only one of them does.
    float ca = -1, cb = -2;
    wrapper.forwardBsdfCos(Dir(0, 0, 1), a, ca);
    wrapped.forwardBsdfCos(Dir(0, 0, 1), b, cb);
    EXPECT_EQ(a, b);
    EXPECT_EQ(ca, cb);
    EXPECT_EQ(wrapper.getPosition(), wrapped.getPosition());
    EXPECT_EQ(wrapper.getWeight(), wrapped.getWeight());
    // Comparing random numbers works here because the settable context returns a fixed value and
    // not the next one of a sequence.
    EXPECT_EQ(wrapper.generateRandom(), wrapped.generateRandom());
    EXPECT_EQ(wrapper.generateRandom2(), wrapped.generateRandom2());
    EXPECT_EQ(wrapper.shadowTransmission(Pos(1, 1, 1), RayType::Direct),
              wrapped.shadowTransmission(Pos(1, 1, 1), RayType::Direct));
    EXPECT_EQ(wrapper.getRayDepth(), wrapped.getRayDepth());
    EXPECT_EQ(wrapper.getLocalCoords(), wrapped.getLocalCoords());
    // Channels 0 and 1 hold data, while 2 and -1 lie outside, so the answer for a missing channel
    // is compared as well.
    for (int ch : {0, 1, 2, -1}) {
        EXPECT_EQ(wrapper.dUvw(ch), wrapped.dUvw(ch)) << ch;
        EXPECT_EQ(wrapper.bumpBase(ch), wrapped.bumpBase(ch)) << ch;
        if (mapCoordsForwarded) {
            EXPECT_EQ(wrapper.getMapCoords(ch), wrapped.getMapCoords(ch)) << ch;
        }
    }
    EXPECT_EQ(wrapper.refractionIor(), wrapped.refractionIor());
    EXPECT_EQ(wrapper.getPrimitive(), wrapped.getPrimitive());
    for (auto t : {PrimitiveIdType::Primitive, PrimitiveIdType::Object, PrimitiveIdType::Instance})
        EXPECT_EQ(wrapper.getPrimitiveId(t), wrapped.getPrimitiveId(t));
    EXPECT_EQ(wrapper.getMeshComponentId(), wrapped.getMeshComponentId());
    EXPECT_EQ(wrapper.unprojectHitpoint(), wrapped.unprojectHitpoint());
    EXPECT_EQ(wrapper.getCameraPosition(), wrapped.getCameraPosition());
    EXPECT_EQ(wrapper.getInstanceData(), wrapped.getInstanceData());
    EXPECT_EQ(wrapper.getInstance(), wrapped.getInstance());
    for (int tri : {0, 1}) {
        // Zeroed at the start; the triangles set above are not all zero, so a wrapper that writes
        // nothing is noticed.
        StaticArray<Pos, 3> pa{}, na{}, pb{}, nb{};
        wrapper.trianglePoints(tri, pa, na);
        wrapped.trianglePoints(tri, pb, nb);
        EXPECT_EQ(pa, pb) << tri;
        EXPECT_EQ(na, nb) << tri;
    }
    EXPECT_EQ(wrapper.pixelToWorldRatio(8.f), wrapped.pixelToWorldRatio(8.f));
    EXPECT_EQ(wrapper.worldToObjectTm(), wrapped.worldToObjectTm());
    EXPECT_EQ(wrapper.objectToWorldTm(), wrapped.objectToWorldTm());
    EXPECT_EQ(wrapper.getMaterial(), wrapped.getMaterial());
    EXPECT_EQ(wrapper.getSourceNode(), wrapped.getSourceNode());
    EXPECT_EQ(wrapper.getObjectBbox(), wrapped.getObjectBbox());
    EXPECT_EQ(wrapper.getPositionRelativeToObj(), wrapped.getPositionRelativeToObj());
    EXPECT_EQ(wrapper.getThreadId(), wrapped.getThreadId());
    EXPECT_EQ(wrapper.unproject(Pos(2, 3, 4)), wrapped.unproject(Pos(2, 3, 4)));
    EXPECT_EQ(wrapper.colorMap(Rgb(0.5f, 1, 2)), wrapped.colorMap(Rgb(0.5f, 1, 2)));
    const Flags<ColorMappingExclude> exclude(ColorMappingExclude::ToneMapping);
    EXPECT_EQ(wrapper.colorUnMap(Rgb(4, 2, 1), exclude), wrapped.colorUnMap(Rgb(4, 2, 1), exclude));
    EXPECT_EQ(wrapper.sceneBbox(), wrapped.sceneBbox());
    EXPECT_EQ(wrapper.getSunParams(), wrapped.getSunParams());
    EXPECT_EQ(wrapper.getCameraData(), wrapped.getCameraData());
    EXPECT_EQ(wrapper.getImageSize(), wrapped.getImageSize());
    EXPECT_EQ(wrapper.getIGeomGroupData(), wrapped.getIGeomGroupData());
    EXPECT_EQ(wrapper.getTime(), wrapped.getTime());
    // The first direction hits and the second misses, so both a filled and an empty result are
    // compared.
    for (const Dir& d : {Dir(0, 0, -1), Dir(0, 0, 1)}) {
        EXPECT_EQ(wrapper.probe(Pos(1, 2, 3), d, 4.f), wrapped.probe(Pos(1, 2, 3), d, 4.f));
        EXPECT_EQ(wrapper.probeAny(Pos(1, 2, 3), d, 4.f), wrapped.probeAny(Pos(1, 2, 3), d, 4.f));
    }
    EXPECT_EQ(wrapper.triangleHit(), wrapped.triangleHit());
}

TEST(ShadeContextWrappers, OverridableForwardsEveryQuery) {
    const SettableShadeContext inner = distinctContext();
    const OverridableShadeContext wrapper(inner);
    expectSameAnswers(wrapper, inner, true);
}

TEST(ShadeContextWrappers, ArgumentsReachTheWrappedContext) {
    const SettableShadeContext inner = distinctContext();
    const OverridableShadeContext wrapper(inner);
    // The result is dropped on purpose: what counts is the argument that the inner context
    // recorded.
    wrapper.getShadingNormal(ShadingNormalType::Smooth);
    EXPECT_EQ(inner.lastShadingNormalType, ShadingNormalType::Smooth);
    BsdfComponents comps;
    float cosine = 0;
    wrapper.forwardBsdfCos(Dir(0.5f, 0.5f, 0), comps, cosine);
    EXPECT_EQ(inner.lastBsdfDirection, Dir(0.5f, 0.5f, 0));
    EXPECT_EQ(comps, inner.bsdf);
    EXPECT_EQ(cosine, 0.75f);
    // The transmission set above is one fixed colour, so only the recorded target and ray type can
    // show what was passed on.
    wrapper.shadowTransmission(Pos(7, 8, 9), RayType::Reflect);
    EXPECT_EQ(inner.lastShadowTarget, Pos(7, 8, 9));
    EXPECT_EQ(inner.lastShadowRayType, RayType::Reflect);
    wrapper.bumpBase(1);
    EXPECT_EQ(inner.lastChannel, 1);
    wrapper.getPrimitiveId(PrimitiveIdType::Instance);
    EXPECT_EQ(inner.lastPrimitiveIdType, PrimitiveIdType::Instance);
    StaticArray<Pos, 3> p{}, n{};
    wrapper.trianglePoints(1, p, n);
    EXPECT_EQ(inner.lastTriangle, 1);
    // Point 1 of triangle 1; triangle 0 would give (1, 0, 0) here.
    EXPECT_EQ(p[1], Pos(6, 5, 5));
    EXPECT_EQ(wrapper.pixelToWorldRatio(4.f), 2.f);
    EXPECT_EQ(inner.lastDistance, 4.f);
    EXPECT_EQ(wrapper.unproject(Pos(1, 2, 0)), (Vec2{3, 6}));
    // Unmapping divides by the colour scale of 2, so (4, 2, 1) becomes (2, 1, 0.5).
    EXPECT_EQ(wrapper.colorUnMap(Rgb(4, 2, 1), Flags<ColorMappingExclude>(ColorMappingExclude::ToneMapping)),
              Rgb(2, 1, 0.5f));
    EXPECT_EQ(inner.lastExclude.bits(), 0x200u);
    // Starts the count anew, so that the 1 below belongs to the next call alone. The counter can
    // be written although inner is const, as can the recorded arguments.
    inner.probes = 0;
    EXPECT_TRUE(wrapper.probeAny(Pos(1, 1, 1), Dir(0, 0, -1), 6.f));
    EXPECT_EQ(inner.probes, 1);
    EXPECT_EQ(inner.lastProbe, (Ray{Pos(1, 1, 1), Dir(0, 0, -1)}));
    EXPECT_EQ(inner.lastProbeDistance, 6.f);
    // Half of the limit of 6, which shows that the maximum distance arrived unchanged.
    EXPECT_EQ(wrapper.probe(Pos(1, 1, 1), Dir(0, 0, -1), 6.f)->distance, 3.f);
}

TEST(ShadeContextWrappers, UvwContextFixesMapCoordsOnly) {
    const SettableShadeContext inner = distinctContext();
    const UvwShadeContext wrapper(inner, Pos(0.7f, 0.8f, 0.9f));
    // The channel is ignored: even 5 and -1, for which the wrapped context has no data, give the
    // fixed coordinates.
    for (int ch : {0, 5, -1}) EXPECT_EQ(wrapper.getMapCoords(ch), Pos(0.7f, 0.8f, 0.9f)) << ch;
    // A channel number that no call here uses. If it is still there after the call below, the
    // wrapped context was not asked.
    inner.lastChannel = 99;
    wrapper.getMapCoords(1);
    EXPECT_EQ(inner.lastChannel, 99) << "the wrapped context must not be asked for coordinates";
    // Derivatives and the bump basis stay the wrapped context's.
    expectSameAnswers(wrapper, inner, false);
    // Nested wrappers: the innermost override wins, everything else still comes from the bottom.
    const UvwShadeContext outer(wrapper, Pos(1, 2, 3));
    // The outer wrapper answers with its own coordinates and not with the (0.7, 0.8, 0.9) of the
    // one it wraps. The position passes through both layers and comes from inner.
    EXPECT_EQ(outer.getMapCoords(0), Pos(1, 2, 3));
    EXPECT_EQ(outer.getPosition(), inner.position);
}

TEST(SettableShadeContext, MissingChannelsGiveZero) {
    SettableShadeContext c;
    c.mapCoords = {Pos(0.5f, 0.5f, 0)};
    c.derivatives = {{Pos(1, 1, 1), Pos(1, 1, 1)}};
    c.bumpBases = {{Dir(1, 0, 0), Dir(0, 1, 0), Dir(0, 0, 1)}};
    // Only channel 0 exists here, so these are one below the range, the first past its end and one
    // far beyond it. They must give zero values and not read outside the lists.
    for (int ch : {-1, 1, 100}) {
        EXPECT_EQ(c.getMapCoords(ch), Pos(0, 0, 0)) << ch;
        EXPECT_EQ(c.dUvw(ch), UvwDerivatives{}) << ch;
        EXPECT_EQ(c.bumpBase(ch), BumpBase{}) << ch;
    }
    // The channel that does exist still returns its data, so the zeros above do not come from a
    // context that always answers zero.
    EXPECT_EQ(c.getMapCoords(0), Pos(0.5f, 0.5f, 0));
}

} // namespace
