#pragma once
#include "HalvetCore/AnimatedType.h"
#include "HalvetCore/GeometryGroup.h"
#include "HalvetCore/Material.h"

namespace Brivel::Halvet {

/// The core's geometry group: what the readers add, kept for the renderer as flat lists.
///
/// For the renderer, once the scene has been read:
/// - timeSampleCount() samples (at least 1); positions(s), normals(s) and strandPoints(s) have the same length
///   for every sample s (completeSamples() makes it so) and move linearly between samples over the frame.
/// - triangles() index positions(s)/normals(s) directly and map coordinates through mapCoordIndices();
///   every index is in range. A normal index refers to a PackedNormal (unpackNormal); the value (0, 0, 0)
///   means "use the geometric normal".
/// - strands() index strandPoints(s); every point range is in range.
/// - spheres(): unit spheres at the origin, placed by the instance transform.
/// - volumeFractals(): the records as read; a "Texmap" fractal without a map renders nothing.
/// - instances(): transform, node and material slots; material ids outside the list use the last slot
///   (Instance::materialFor), and displacementFor clamps the same way.
class GeometryGroup final : public IGeometryGroup {
public:
    class Instance final : public IInstance {
    public:
        Instance(const AnimatedType<AffineTm>& transform, const void* node, int flags)
            : mTransform(transform), mNode(node), mFlags(flags) {}
        void addMaterial(const IMaterialSet& material) override { mMaterials.push_back(material); }

        const AnimatedType<AffineTm>& transform() const { return mTransform; }
        const void* node() const { return mNode; }
        int flags() const { return mFlags; }
        const Stack<IMaterialSet>& materials() const { return mMaterials; }
        /// The slot for a material id: ids past the end (and negative ones) use the last slot; null when
        /// the instance has no materials.
        const IMaterialSet* materialFor(int materialId) const;

    private:
        AnimatedType<AffineTm> mTransform;
        const void* mNode;
        int mFlags;
        Stack<IMaterialSet> mMaterials;
    };

    explicit GeometryGroup(int index) : mIndex(index), mSamples(1) {}
    int index() const { return mIndex; }

    Stack<Pos>& getVertices(int sample) override { return sampleAt(sample).positions; }
    Stack<PackedNormal>& getNormals(int sample) override { return sampleAt(sample).normals; }
    Stack<Float3>& getMapCoords() override { return mMapCoords; }
    Stack<int>& getMapCoordIndices() override { return mMapCoordIndices; }
    Stack<TriangleRecord>& getTriangles() override { return mTriangles; }
    Stack<StrandPoint>& getStrandPoints(int sample) override { return sampleAt(sample).strandPoints; }
    Stack<StrandRecord>& getStrands() override { return mStrands; }
    void setDisplacement(const Stack<DisplacedTriangleData::Displacement>& displacement) override {
        mDisplacement = displacement;
    }
    void addPrimitive(const IPrimitiveData& primitive) override;
    IInstance* addInstance(const AnimatedType<AffineTm>& transform, const void* node, int flags) override;
    void setTimeSegments(int segments) override;
    void prepareSamples(int from) override;

    /// Pads every sample to the length of sample 0 with sample 0's data.
    void completeSamples() { prepareSamples(0); }

    int timeSampleCount() const { return int(mSamples.size()); }
    const Stack<Pos>& positions(int sample) const { return mSamples.at(std::size_t(sample)).positions; }
    const Stack<PackedNormal>& normals(int sample) const { return mSamples.at(std::size_t(sample)).normals; }
    const Stack<Float3>& mapCoords() const { return mMapCoords; }
    const Stack<int>& mapCoordIndices() const { return mMapCoordIndices; }
    const Stack<TriangleRecord>& triangles() const { return mTriangles; }
    const Stack<StrandPoint>& strandPoints(int sample) const { return mSamples.at(std::size_t(sample)).strandPoints; }
    const Stack<StrandRecord>& strands() const { return mStrands; }
    const Stack<SphereData>& spheres() const { return mSpheres; }
    const Stack<VolumeFractalData>& volumeFractals() const { return mVolumeFractals; }
    const Stack<AutoPtr<Instance>>& instances() const { return mInstances; }
    const Stack<DisplacedTriangleData::Displacement>& displacement() const { return mDisplacement; }
    /// The displacement entry of a material id: entry min(id, count - 1) (negative ids too); null when the
    /// list is empty.
    const DisplacedTriangleData::Displacement* displacementFor(int materialId) const;
    /// The map coordinate of a triangle corner, or (0, 0, 0) when the index is out of range.
    Float3 mapCoordOf(const TriangleRecord& t, int corner) const;

private:
    struct Sample {
        Stack<Pos> positions;
        Stack<PackedNormal> normals;
        Stack<StrandPoint> strandPoints;
    };
    Sample& sampleAt(int sample);

    int mIndex;
    Stack<Sample> mSamples;
    Stack<Float3> mMapCoords;
    Stack<int> mMapCoordIndices;
    Stack<TriangleRecord> mTriangles;
    Stack<StrandRecord> mStrands;
    Stack<SphereData> mSpheres;
    Stack<VolumeFractalData> mVolumeFractals;
    Stack<AutoPtr<Instance>> mInstances;
    Stack<DisplacedTriangleData::Displacement> mDisplacement;
};

} // namespace Brivel::Halvet
