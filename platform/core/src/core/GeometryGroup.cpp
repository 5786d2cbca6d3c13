/*
 * Collects a scene's geometry in flat lists and answers bounded lookups into them. Primitives and
 * instances are appended as they arrive, while positions, normals and strand points live in
 * per-time samples. Those samples have to exist before they are filled: setTimeSegments() creates
 * them, and prepareSamples() later evens out their lengths.
 */
#include "core/GeometryGroup.h"

#include <algorithm>

#include "Brivel/Exception.h"

namespace Brivel::Halvet {

const IMaterialSet* GeometryGroup::Instance::materialFor(int materialId) const {
    if (mMaterials.empty()) return nullptr;
    // Going through unsigned turns a negative id into a huge index, so the min picks the last
    // slot: with 3 slots, ids 7 and -1 both give index 2.
    const std::size_t i = std::size_t(unsigned(materialId));
    return &mMaterials[std::min(i, mMaterials.size() - 1)];
}

GeometryGroup::Sample& GeometryGroup::sampleAt(int sample) {
    if (sample < 0 || std::size_t(sample) >= mSamples.size())
        throw Exception("Time sample " + String::number((long long)sample) + " out of range");
    return mSamples[std::size_t(sample)];
}

void GeometryGroup::addPrimitive(const IPrimitiveData& primitive) {
    if (auto* t = dynamic_cast<const TriangleData*>(&primitive)) {
        mTriangles.push_back(TriangleRecord{t->vertices, t->normals, t->mapCoords, t->materialId});
    } else if (auto* s = dynamic_cast<const SphereData*>(&primitive)) {
        mSpheres.push_back(*s);
    } else if (auto* f = dynamic_cast<const VolumeFractalData*>(&primitive)) {
        mVolumeFractals.push_back(*f);
    } else {
        throw Exception("Unknown primitive record");
    }
}

// The group keeps ownership; the returned pointer is for adding materials and must not be deleted.
IInstance* GeometryGroup::addInstance(const AnimatedType<AffineTm>& transform, const void* node, int flags) {
    mInstances.push_back(makeAutoPtr<Instance>(transform, node, flags));
    return mInstances.back().get();
}

void GeometryGroup::setTimeSegments(int segments) {
    // Segments lie between samples, so 2 segments need 3 samples; a negative count still gives
    // one. The list only grows, so a smaller later request drops nothing.
    const std::size_t n = std::size_t(std::max(segments, 0)) + 1;
    if (n > mSamples.size()) mSamples.resize(n);
}

void GeometryGroup::prepareSamples(int from) {
    const Sample& src = sampleAt(from);
    for (std::size_t s = 0; s < mSamples.size(); ++s) {
        if (s == std::size_t(from)) continue;
        Sample& dst = mSamples[s];
        // Only the missing tail is copied: with 3 positions here and 5 in the source, elements 3
        // and 4 are appended. Data already present stays, even where it is longer than the source.
        if (dst.positions.size() < src.positions.size())
            dst.positions.insert(dst.positions.end(), src.positions.begin() + std::ptrdiff_t(dst.positions.size()),
                                 src.positions.end());
        if (dst.normals.size() < src.normals.size())
            dst.normals.insert(dst.normals.end(), src.normals.begin() + std::ptrdiff_t(dst.normals.size()),
                               src.normals.end());
        if (dst.strandPoints.size() < src.strandPoints.size())
            dst.strandPoints.insert(dst.strandPoints.end(),
                                    src.strandPoints.begin() + std::ptrdiff_t(dst.strandPoints.size()),
                                    src.strandPoints.end());
    }
}

const DisplacedTriangleData::Displacement* GeometryGroup::displacementFor(int materialId) const {
    if (mDisplacement.empty()) return nullptr;
    const std::size_t i = std::size_t(unsigned(materialId));
    return &mDisplacement[std::min(i, mDisplacement.size() - 1)];
}

// Two lookups: the corner holds an index into mMapCoordIndices, whose entry is the index into
// mMapCoords. Each is checked, so a bad one yields zeros.
Float3 GeometryGroup::mapCoordOf(const TriangleRecord& t, int corner) const {
    const int i = t.mapCoords[std::size_t(corner)];
    if (i < 0 || std::size_t(i) >= mMapCoordIndices.size()) return {};
    const int j = mMapCoordIndices[std::size_t(i)];
    if (j < 0 || std::size_t(j) >= mMapCoords.size()) return {};
    return mMapCoords[std::size_t(j)];
}

} // namespace Brivel::Halvet
