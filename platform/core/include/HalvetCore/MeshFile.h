#pragma once
#include <cstdint>

#include "Brivel/Common.h"
#include "Brivel/Path.h"
#include "Brivel/Vfs.h"
#include "HalvetCore/GeometryGroup.h"

namespace Brivel::Halvet {

enum class AxisConvention : int { AsStored = 0 };

/// One time sample of a mesh file on its way into a geometry group. The lists use the file's own
/// zero-based indices; finalize appends them to the group, offset by what the group already holds.
class GeometryGroupSnapshot {
public:
    GeometryGroupSnapshot(IGeometryGroup& group, int sample,
                          const Stack<DisplacedTriangleData::Displacement>& displacement)
        : mGroup(group), mSample(sample), mDisplacement(displacement) {}

    Stack<Pos> positions;
    /// Normals as read, of any length.
    Stack<Dir> normals;
    /// Sample 0 only: the group takes map coordinates and triangles from the first sample.
    Stack<Float3> mapCoords;
    Stack<TriangleRecord> triangles;
    /// Points (x, y, z, radius) of every strand of the sample, one strand after the other.
    Stack<StrandPoint> strandPoints;
    /// Sample 0 only, like the triangles; firstPoint indexes strandPoints.
    Stack<StrandRecord> strands;

    int sample() const { return mSample; }
    /// Appends the sample to the group, positions (and strand radii) scaled by `scale`. Sample 0 also brings
    /// the map coordinates (with their indices), the triangles, the strands and the displacement list.
    void finalize(float scale);

private:
    IGeometryGroup& mGroup;
    int mSample;
    Stack<DisplacedTriangleData::Displacement> mDisplacement;
};

} // namespace Brivel::Halvet

namespace Brivel::Io {

/// Reads a mesh file in the renderer's HGeo format (docs/hgeo.md) through a file system.
class IMeshFile {
public:
    virtual ~IMeshFile() = default;
    /// Never raises: a file that cannot be opened or whose header and counts do not fit its size is not valid.
    static AutoPtr<IMeshFile> create(const Path& path, Halvet::AxisConvention axis,
                                     const SharedPtr<VirtualFileSystem>& vfs);

    virtual bool isValid() const = 0;
    virtual int getTimeSampleCount() const = 0;
    /// Reads sample i into the snapshot; false when its data cannot be loaded (read error, an index out of
    /// range, strand counts that do not add up, a strand of one point, a negative or non-finite radius, counts,
    /// triangles or strands that differ from the first sample's).
    virtual bool loadSample(int sample, Halvet::GeometryGroupSnapshot& snapshot) = 0;
};

/// The HGeo layout, shared by the reader and the writer.
namespace Hgeo {
inline constexpr char MAGIC[4] = {'H', 'G', 'E', 'O'};
/// Version 1 holds triangle meshes; version 2 adds a strand block to every sample.
inline constexpr std::uint32_t VERSION = 1;
inline constexpr std::uint32_t VERSION_STRANDS = 2;
inline constexpr std::uint64_t HEADER_SIZE = 12;
inline constexpr std::uint64_t SAMPLE_HEADER_SIZE = 16;
inline constexpr std::uint64_t TRIANGLE_SIZE = 40;
inline constexpr std::uint64_t STRAND_HEADER_SIZE = 8;
inline constexpr std::uint64_t STRAND_POINT_SIZE = 16;
/// A strand's point count (4) and record (12).
inline constexpr std::uint64_t STRAND_SIZE = 16;

struct Sample {
    Stack<Pos> positions;
    Stack<Dir> normals;
    Stack<Halvet::Float3> mapCoords;
    Stack<Halvet::TriangleRecord> triangles;
    /// The strands' points one strand after the other; each strand takes pointCount of them in order
    /// (firstPoint and fileIndex are not written).
    Stack<Halvet::StrandPoint> strandPoints;
    Stack<Halvet::StrandRecord> strands;
};

/// The bytes of an HGeo file holding these samples: version 1 when no sample has strands, else 2.
std::string write(const Stack<Sample>& samples);
} // namespace Hgeo

} // namespace Brivel::Io
