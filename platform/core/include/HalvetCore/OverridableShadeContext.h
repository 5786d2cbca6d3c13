/*
 * Passes shading-point queries through to another context, so that a derived class can change a
 * few answers and leave the rest alone. A call enters the wrapper through the virtual interface
 * and, unless overridden, goes on to the wrapped object held by reference. A wrapper is itself a
 * shade context, so wrappers can be stacked, the outermost override winning. Overrides act only on
 * calls made through the wrapper: whatever the wrapped context works out internally still uses its
 * own answers.
 */
#pragma once
#include "HalvetCore/ShadeContext.h"

namespace Brivel::Halvet {

/// A shade context that answers every query by asking the wrapped one, with the same arguments;
/// derived classes override the queries they answer themselves. The wrapped context must outlive
/// the wrapper (wrappers live on the stack of one evaluation).
class OverridableShadeContext : public IShadeContext {
public:
    // Stores a reference, not a copy, so a temporary passed here would dangle after the full
    // expression. Wrapping needs an argument typed as IShadeContext: one typed as
    // OverridableShadeContext selects the implicit copy constructor instead, which shares the
    // inner context and adds no layer.
    explicit OverridableShadeContext(const IShadeContext& wrapped) : mWrapped(wrapped) {}

    // Each pure virtual query of the interface needs a forwarder like these; without one this
    // class turns abstract and its wrappers can no longer be created.
    std::uint8_t hitType() const override { return mWrapped.hitType(); }
    RayType getRayType() const override { return mWrapped.getRayType(); }
    bool isBacksideHit() const override { return mWrapped.isBacksideHit(); }
    Dir getShadingNormal(ShadingNormalType type) const override { return mWrapped.getShadingNormal(type); }
    Dir getGeometryNormal() const override { return mWrapped.getGeometryNormal(); }
    Ray getRay() const override { return mWrapped.getRay(); }
    void forwardBsdfCos(const Dir& direction, BsdfComponents& components, float& cosine) const override {
        mWrapped.forwardBsdfCos(direction, components, cosine);
    }
    // An override that moves the point changes this answer alone. Local coordinates, the projected
    // hit point and the start of shadow rays still come from the wrapped context, so override
    // those that must agree with it.
    Pos getPosition() const override { return mWrapped.getPosition(); }
    float getWeight() const override { return mWrapped.getWeight(); }
    // Draws on the wrapped context's sampler, so numbers taken through the wrapper and directly
    // from the wrapped context share one source.
    float generateRandom() const override { return mWrapped.generateRandom(); }
    Vec2 generateRandom2() const override { return mWrapped.generateRandom2(); }
    Rgb shadowTransmission(const Pos& target, RayType type) const override {
        return mWrapped.shadowTransmission(target, type);
    }
    int getRayDepth() const override { return mWrapped.getRayDepth(); }
    Pos getLocalCoords() const override { return mWrapped.getLocalCoords(); }
    UvwDerivatives dUvw(int channel) const override { return mWrapped.dUvw(channel); }
    Pos getMapCoords(int channel) const override { return mWrapped.getMapCoords(channel); }
    float refractionIor() const override { return mWrapped.refractionIor(); }
    std::int32_t getPrimitive() const override { return mWrapped.getPrimitive(); }
    std::int64_t getPrimitiveId(PrimitiveIdType type) const override { return mWrapped.getPrimitiveId(type); }
    MeshComponentId getMeshComponentId() const override { return mWrapped.getMeshComponentId(); }
    Vec2 unprojectHitpoint() const override { return mWrapped.unprojectHitpoint(); }
    Pos getCameraPosition() const override { return mWrapped.getCameraPosition(); }
    NodeId getInstanceData() const override { return mWrapped.getInstanceData(); }
    const IInstance* getInstance() const override { return mWrapped.getInstance(); }
    void trianglePoints(int triangle, StaticArray<Pos, 3>& points, StaticArray<Pos, 3>& normals) const override {
        mWrapped.trianglePoints(triangle, points, normals);
    }
    BumpBase bumpBase(int channel) const override { return mWrapped.bumpBase(channel); }
    float pixelToWorldRatio(float distance) const override { return mWrapped.pixelToWorldRatio(distance); }
    AffineTm worldToObjectTm() const override { return mWrapped.worldToObjectTm(); }
    AffineTm objectToWorldTm() const override { return mWrapped.objectToWorldTm(); }
    const IMaterial* getMaterial() const override { return mWrapped.getMaterial(); }
    NodeId getSourceNode() const override { return mWrapped.getSourceNode(); }
    Bbox getObjectBbox() const override { return mWrapped.getObjectBbox(); }
    Pos getPositionRelativeToObj() const override { return mWrapped.getPositionRelativeToObj(); }
    int getThreadId() const override { return mWrapped.getThreadId(); }
    Vec2 unproject(const Pos& position) const override { return mWrapped.unproject(position); }
    Rgb colorMap(const Rgb& color) const override { return mWrapped.colorMap(color); }
    Rgb colorUnMap(const Rgb& color, Flags<ColorMappingExclude> exclude) const override {
        return mWrapped.colorUnMap(color, exclude);
    }
    Bbox sceneBbox() const override { return mWrapped.sceneBbox(); }
    const SunParamsSharedWithSky* getSunParams() const override { return mWrapped.getSunParams(); }
    const CameraData* getCameraData() const override { return mWrapped.getCameraData(); }
    Pixel getImageSize() const override { return mWrapped.getImageSize(); }
    const IGeometryGroup* getIGeomGroupData() const override { return mWrapped.getIGeomGroupData(); }
    float getTime() const override { return mWrapped.getTime(); }
    Optional<ProbeHit> probe(const Pos& origin, const Dir& direction, float maxDistance) const override {
        return mWrapped.probe(origin, direction, maxDistance);
    }
    bool probeAny(const Pos& origin, const Dir& direction, float maxDistance) const override {
        return mWrapped.probeAny(origin, direction, maxDistance);
    }
    Optional<TriangleHit> triangleHit() const override { return mWrapped.triangleHit(); }

protected:
    // Protected so that an override can ask for the original answer and adjust it. Being a
    // reference, it cannot be rebound, which also rules out assigning one wrapper to another.
    const IShadeContext& mWrapped;
};

/// Answers the map-coordinate query with fixed coordinates for every channel; everything else,
/// the coordinate derivatives and the bump basis included, is the wrapped context's.
class UvwShadeContext : public OverridableShadeContext {
public:
    UvwShadeContext(const IShadeContext& wrapped, const Pos& coordinates)
        : OverridableShadeContext(wrapped), mCoordinates(coordinates) {}

    // The channel is ignored: with coordinates (0.25, 0.5, 0), channels 0, 3 and -1 all return
    // that value, even where the wrapped context would give (0, 0, 0) for a missing channel.
    Pos getMapCoords(int) const override { return mCoordinates; }

private:
    // Held by value, so unlike the wrapped context the constructor's argument may be a temporary.
    Pos mCoordinates;
};

} // namespace Brivel::Halvet
