/*
 * Presents a ShadePoint to material code through the IShadeContext interface. Getters that only
 * hand back a stored value are defined inline, and those that need the scene, the tracer, the
 * camera or a fallback are defined in the source file. The object keeps just a reference to the
 * point and caches nothing, so each answer reflects the record at the time of the call.
 */
#pragma once
#include "HalvetCore/ShadeContext.h"
#include "render/ShadePoint.h"

namespace Brivel::Halvet::Render {

/// The core's view of a shading point, answered from the renderer's record of it.
class ShadePointContext final : public IShadeContext {
public:
    // The point is not copied, so it must outlive this context; a temporary must not be passed.
    explicit ShadePointContext(const ShadePoint& sp) : mSp(sp) {}

    std::uint8_t hitType() const override;
    RayType getRayType() const override { return mSp.rayType; }
    bool isBacksideHit() const override { return mSp.backside; }
    // Only Smooth gives the normal from before bump; every other type gives the bumped one.
    Dir getShadingNormal(ShadingNormalType type) const override {
        return type == ShadingNormalType::Smooth ? mSp.shadingNormal : mSp.bumpedNormal;
    }
    Dir getGeometryNormal() const override { return mSp.geometryNormal; }
    Halvet::Ray getRay() const override { return Halvet::Ray{mSp.rayOrigin, mSp.rayDir}; }
    void forwardBsdfCos(const Dir& direction, BsdfComponents& components, float& cosine) const override;
    Pos getPosition() const override { return mSp.position; }
    float getWeight() const override { return mSp.weight; }
    float generateRandom() const override;
    Vec2 generateRandom2() const override;
    Rgb shadowTransmission(const Pos& target, RayType type) const override;
    int getRayDepth() const override { return mSp.rayDepth; }
    // Worked out from the world position on each call, in the object space that getObjectBbox also
    // uses, which lets getPositionRelativeToObj compare the two.
    Pos getLocalCoords() const override { return mSp.worldToObject.transformPoint(mSp.position); }
    UvwDerivatives dUvw(int channel) const override;
    Pos getMapCoords(int channel) const override;
    float refractionIor() const override;
    // The raw index within the group, or the strand on a curve. getPrimitiveId translates it to
    // the id given by the file where there is one.
    std::int32_t getPrimitive() const override { return mSp.primitive; }
    std::int64_t getPrimitiveId(PrimitiveIdType type) const override;
    // Carries the point's materialId, whereas getPrimitiveId with Material returns the scene's
    // index of the material shown. The middle part is always 0.
    MeshComponentId getMeshComponentId() const override { return MeshComponentId{mSp.group, 0, mSp.materialId}; }
    /// For the environment, the pixel its direction is seen at (a camera ray's own pixel, for every camera class).
    Vec2 unprojectHitpoint() const override;
    /// Where the camera was at the point's time (the time of the ray that found it); stereo eyes' offsets aside.
    Pos getCameraPosition() const override;
    NodeId getInstanceData() const override { return mSp.node; }
    const IInstance* getInstance() const override;
    void trianglePoints(int triangle, StaticArray<Pos, 3>& points, StaticArray<Pos, 3>& normals) const override;
    BumpBase bumpBase(int channel) const override;
    float pixelToWorldRatio(float distance) const override;
    AffineTm worldToObjectTm() const override { return mSp.worldToObject; }
    AffineTm objectToWorldTm() const override { return mSp.objectToWorld; }
    const IMaterial* getMaterial() const override;
    NodeId getSourceNode() const override { return mSp.node; }
    // The box is in object space; sceneBbox is the one in world space.
    Bbox getObjectBbox() const override { return Bbox{mSp.objectBoxMin, mSp.objectBoxMax}; }
    Pos getPositionRelativeToObj() const override;
    int getThreadId() const override;
    Vec2 unproject(const Pos& position) const override;
    Rgb colorMap(const Rgb& color) const override;
    Rgb colorUnMap(const Rgb& color, Flags<ColorMappingExclude> exclude) const override;
    Bbox sceneBbox() const override;
    const SunParamsSharedWithSky* getSunParams() const override;
    const CameraData* getCameraData() const override;
    Pixel getImageSize() const override;
    const IGeometryGroup* getIGeomGroupData() const override;
    float getTime() const override { return mSp.time; }
    Optional<ProbeHit> probe(const Pos& origin, const Dir& direction, float maxDistance) const override;
    bool probeAny(const Pos& origin, const Dir& direction, float maxDistance) const override;
    Optional<TriangleHit> triangleHit() const override;

private:
    // Borrowed, never null and never written through here, though random draws still advance the
    // generator it points to.
    const ShadePoint& mSp;
};

} // namespace Brivel::Halvet::Render
