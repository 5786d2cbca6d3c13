/*
 * Shading code asks this object about the point being shaded and gets back what the fields hold,
 * with hardly anything computed. The fields are independent of each other, so related ones, such
 * as the ray, the normals and the backside flag, have to be set consistently by the test. Queries
 * that record their arguments overwrite the note of the call before. Indexed lookups outside their
 * range do not fail but fall back to a default value, the first entry or untouched outputs.
 */
#pragma once
#include "HalvetCore/ShadeContext.h"

namespace Brivel::Halvet {

/// A shading point for tests: its answers are plain fields the test sets. Queries taking an argument
/// record it in the matching `last...` field, so one object serves one thread.
class SettableShadeContext : public IShadeContext {
public:
    std::uint8_t hit = HitType::SURFACE;
    RayType rayType = RayType::Normal;
    bool backside = false;
    /// Indexed by ShadingNormalType.
    StaticArray<Dir, 2> shadingNormals{Dir(0, 0, 1), Dir(0, 0, 1)};
    Dir geometryNormal{0, 0, 1};
    // The default ray runs along -z against normals along +z, so an untouched object describes a
    // head-on hit: the dot product of direction and normal is -1.
    Ray ray{Pos(0, 0, 0), Dir(0, 0, -1)};
    BsdfComponents bsdf;
    float bsdfCosine = 0.f;
    Pos position;
    float weight = 1.f;
    // Every draw gives this same value, so code that redraws until a value passes would loop for
    // ever if this one does not.
    float random = 0.5f;
    Vec2 random2{0.5f, 0.5f};
    Rgb transmission{1, 1, 1};
    int rayDepth = 0;
    Pos localCoords;
    /// Per map channel; a channel past the end (or negative) answers zero.
    Stack<Pos> mapCoords;
    Stack<UvwDerivatives> derivatives;
    Stack<BumpBase> bumpBases;
    float ior = 1.f;
    std::int32_t primitive = -1;
    /// Indexed by PrimitiveIdType.
    StaticArray<std::int64_t, 4> primitiveIds{0, 0, 0, 0};
    MeshComponentId meshComponent;
    Vec2 hitpointPixel;
    Pos cameraPosition;
    NodeId instanceData = nullptr;
    // The raw pointers in this class are not owned: the test keeps the instance, material, sun,
    // camera and geometry group alive while the context is in use.
    const IInstance* instance = nullptr;
    /// Corner positions and normals by triangle index; an unknown triangle leaves the outputs as they are.
    Stack<std::pair<StaticArray<Pos, 3>, StaticArray<Pos, 3>>> triangles;
    /// pixelToWorldRatio answers this times the distance.
    float pixelSize = 0.001f;
    AffineTm worldToObject;
    AffineTm objectToWorld;
    const IMaterial* material = nullptr;
    NodeId sourceNode = nullptr;
    Bbox objectBbox;
    Pos positionRelativeToObj;
    int threadId = 0;
    /// unproject answers the position's x and y times this.
    float unprojectScale = 1.f;
    /// colorMap multiplies by it, colorUnMap divides by it.
    float colorScale = 1.f;
    Bbox sceneBounds;
    const SunParamsSharedWithSky* sun = nullptr;
    const CameraData* camera = nullptr;
    Pixel imageSize{640, 480};
    const IGeometryGroup* geometryGroup = nullptr;
    float time = 0.f;
    /// Answers probe and probeAny; without one nothing is hit.
    Function<Optional<ProbeHit>(const Pos& origin, const Dir& direction, float maxDistance)> probeScript;
    Optional<TriangleHit> triangle;

    // The recording fields are mutable because the queries are const. Their starting values do not
    // prove that no call came: a query for channel -1 leaves lastChannel at -1 too.
    mutable ShadingNormalType lastShadingNormalType = ShadingNormalType::Shading;
    mutable Dir lastBsdfDirection;
    mutable Pos lastShadowTarget;
    mutable RayType lastShadowRayType = RayType::Normal;
    mutable int lastChannel = -1;
    mutable PrimitiveIdType lastPrimitiveIdType = PrimitiveIdType::Primitive;
    mutable int lastTriangle = -1;
    mutable float lastDistance = 0.f;
    mutable Pos lastUnprojected;
    mutable Rgb lastColor;
    mutable Flags<ColorMappingExclude> lastExclude;
    /// Probe rays asked, by either query.
    mutable int probes = 0;
    mutable Ray lastProbe;
    mutable float lastProbeDistance = 0.f;

    std::uint8_t hitType() const override { return hit; }
    RayType getRayType() const override { return rayType; }
    bool isBacksideHit() const override { return backside; }
    Dir getShadingNormal(ShadingNormalType type) const override {
        lastShadingNormalType = type;
        // There are 2 entries, so a type value of 2 or more answers entry 0, while the recorded
        // type stays as asked.
        return shadingNormals[std::size_t(type) < shadingNormals.size() ? std::size_t(type) : 0];
    }
    Dir getGeometryNormal() const override { return geometryNormal; }
    Ray getRay() const override { return ray; }
    // The direction is only recorded; components and cosine come from the fields whatever it is.
    void forwardBsdfCos(const Dir& direction, BsdfComponents& components, float& cosine) const override {
        lastBsdfDirection = direction;
        components = bsdf;
        cosine = bsdfCosine;
    }
    Pos getPosition() const override { return position; }
    float getWeight() const override { return weight; }
    float generateRandom() const override { return random; }
    Vec2 generateRandom2() const override { return random2; }
    Rgb shadowTransmission(const Pos& target, RayType type) const override {
        lastShadowTarget = target;
        lastShadowRayType = type;
        return transmission;
    }
    int getRayDepth() const override { return rayDepth; }
    Pos getLocalCoords() const override { return localCoords; }
    UvwDerivatives dUvw(int channel) const override { return at(derivatives, channel); }
    Pos getMapCoords(int channel) const override { return at(mapCoords, channel); }
    float refractionIor() const override { return ior; }
    std::int32_t getPrimitive() const override { return primitive; }
    std::int64_t getPrimitiveId(PrimitiveIdType type) const override {
        lastPrimitiveIdType = type;
        return primitiveIds[std::size_t(type) < primitiveIds.size() ? std::size_t(type) : 0];
    }
    MeshComponentId getMeshComponentId() const override { return meshComponent; }
    Vec2 unprojectHitpoint() const override { return hitpointPixel; }
    Pos getCameraPosition() const override { return cameraPosition; }
    NodeId getInstanceData() const override { return instanceData; }
    const IInstance* getInstance() const override { return instance; }
    void trianglePoints(int triangle, StaticArray<Pos, 3>& points, StaticArray<Pos, 3>& normals) const override {
        // Recorded before the range check, so a request for an unknown triangle can still be seen.
        lastTriangle = triangle;
        if (triangle < 0 || std::size_t(triangle) >= triangles.size()) return;
        points = triangles[std::size_t(triangle)].first;
        normals = triangles[std::size_t(triangle)].second;
    }
    BumpBase bumpBase(int channel) const override { return at(bumpBases, channel); }
    float pixelToWorldRatio(float distance) const override {
        lastDistance = distance;
        // With the default pixelSize of 0.001, a distance of 50 gives 0.05.
        return pixelSize * distance;
    }
    // Not computed as the inverse of objectToWorld; a test that moves the object sets both.
    AffineTm worldToObjectTm() const override { return worldToObject; }
    AffineTm objectToWorldTm() const override { return objectToWorld; }
    const IMaterial* getMaterial() const override { return material; }
    NodeId getSourceNode() const override { return sourceNode; }
    Bbox getObjectBbox() const override { return objectBbox; }
    Pos getPositionRelativeToObj() const override { return positionRelativeToObj; }
    int getThreadId() const override { return threadId; }
    Vec2 unproject(const Pos& p) const override {
        lastUnprojected = p;
        // z is dropped: (3, 4, 9) with a scale of 2 gives (6, 8).
        return {p.x * unprojectScale, p.y * unprojectScale};
    }
    Rgb colorMap(const Rgb& color) const override {
        lastColor = color;
        // With a colorScale of 2, a channel of 0.5 becomes 1, and colorUnMap takes 1 back to 0.5.
        return color * colorScale;
    }
    Rgb colorUnMap(const Rgb& color, Flags<ColorMappingExclude> exclude) const override {
        lastColor = color;
        // The exclusions are recorded but do not change the result. lastColor is shared with
        // colorMap, so it shows whichever of the two ran last.
        lastExclude = exclude;
        return color / colorScale;
    }
    Bbox sceneBbox() const override { return sceneBounds; }
    const SunParamsSharedWithSky* getSunParams() const override { return sun; }
    const CameraData* getCameraData() const override { return camera; }
    Pixel getImageSize() const override { return imageSize; }
    const IGeometryGroup* getIGeomGroupData() const override { return geometryGroup; }
    float getTime() const override { return time; }
    Optional<ProbeHit> probe(const Pos& origin, const Dir& direction, float maxDistance) const override {
        // Counting and recording come before the script check, so a probe is noted even when no
        // script is set and the answer is empty.
        ++probes;
        lastProbe = Ray{origin, direction};
        lastProbeDistance = maxDistance;
        if (!probeScript) return {};
        return probeScript(origin, direction, maxDistance);
    }
    bool probeAny(const Pos& origin, const Dir& direction, float maxDistance) const override {
        // Going through probe() makes this count once, fill the same record and follow the same
        // script; only the details of the hit are dropped.
        return probe(origin, direction, maxDistance).has_value();
    }
    Optional<TriangleHit> triangleHit() const override { return triangle; }

private:
    template <class T> T at(const Stack<T>& values, int channel) const {
        // dUvw, getMapCoords and bumpBase share this record, so it holds the channel of the latest
        // call among the three.
        lastChannel = channel;
        // With 2 entries, channels 0 and 1 answer their own, while 2 or -1 gives T().
        if (channel < 0 || std::size_t(channel) >= values.size()) return T();
        return values[std::size_t(channel)];
    }
};

} // namespace Brivel::Halvet
