/*
 * Loads meshes and strands from a little-endian binary file, writes that format, and appends
 * loaded samples to a geometry group. Opening a file checks the whole layout and records where
 * each sample's data starts; loading a sample then reads its block in one go and checks the
 * contents. Time samples share one topology: sample 0 supplies triangles, map coordinates and
 * strand records, while later ones supply only moved positions, normals and strand points. Sample
 * 0 must therefore be loaded first, as later samples are compared with hashes it leaves behind.
 */
#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "Brivel/Exception.h"
#include "HalvetCore/MeshFile.h"

namespace Brivel::Halvet {

// Appends the snapshot to the group, which may already hold other geometry. The bases are the
// array sizes before anything is appended and shift the snapshot's local indices: with 100
// vertices already present, vertex 3 becomes 103. Normals are packed but not scaled.
void GeometryGroupSnapshot::finalize(float scale) {
    Stack<Pos>& positionsOut = mGroup.getVertices(mSample);
    Stack<PackedNormal>& normalsOut = mGroup.getNormals(mSample);
    const int vertexBase = int(positionsOut.size());
    const int normalBase = int(normalsOut.size());
    positionsOut.reserve(positionsOut.size() + positions.size());
    for (const Pos& p : positions) positionsOut.push_back(p * scale);
    normalsOut.reserve(normalsOut.size() + normals.size());
    for (const Dir& n : normals) normalsOut.push_back(packNormal(n.x, n.y, n.z));
    Stack<StrandPoint>& pointsOut = mGroup.getStrandPoints(mSample);
    const int pointBase = int(pointsOut.size());
    pointsOut.reserve(pointsOut.size() + strandPoints.size());
    for (const StrandPoint& p : strandPoints)
        pointsOut.push_back({p.x * scale, p.y * scale, p.z * scale, p.radius * scale});
    // Triangles, strands, map coordinates and displacement belong to all samples, so only sample 0
    // adds them.
    if (mSample != 0) return;

    Stack<StrandRecord>& strandsOut = mGroup.getStrands();
    strandsOut.reserve(strandsOut.size() + strands.size());
    for (StrandRecord r : strands) {
        r.firstPoint += pointBase;
        strandsOut.push_back(r);
    }

    Stack<Float3>& coords = mGroup.getMapCoords();
    Stack<int>& indices = mGroup.getMapCoordIndices();
    // Triangles reach map coordinates through the index array, so their base counts indices, not
    // coordinates.
    const int coordBase = int(indices.size());
    // Triangles of a mesh without map coordinates refer to index 0; this single entry gives them
    // something to point at.
    if (mapCoords.empty() && !triangles.empty()) mapCoords.push_back({0, 0, 0});
    for (const Float3& c : mapCoords) {
        indices.push_back(int(coords.size()));
        coords.push_back(c);
    }
    Stack<TriangleRecord>& out = mGroup.getTriangles();
    out.reserve(out.size() + triangles.size());
    for (TriangleRecord t : triangles) {
        for (int k = 0; k < 3; ++k) {
            t.vertices[k] += vertexBase;
            t.normals[k] += normalBase;
            t.mapCoords[k] += coordBase;
        }
        out.push_back(t);
    }
    mGroup.setDisplacement(mDisplacement);
}

} // namespace Brivel::Halvet

namespace Brivel::Io {

namespace {

// Joins the bytes lowest first whatever the host's byte order: 01 02 00 00 gives 513. Widening
// before the shift keeps a high top byte out of the sign bit of int.
std::uint32_t readU32(const unsigned char* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
float readF32(const unsigned char* p) { return std::bit_cast<float>(readU32(p)); }
void putU32(std::string& out, std::uint32_t v) {
    const char b[4] = {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char((v >> 24) & 0xFF)};
    out.append(b, 4);
}
void putF32(std::string& out, float v) { putU32(out, std::bit_cast<std::uint32_t>(v)); }

// A read may deliver less than asked for, so it repeats until the size is met. A read of zero
// bytes before that counts as failure; a size of zero succeeds without reading.
bool readExactly(InputStream& in, void* dst, std::size_t size) {
    auto* p = static_cast<char*>(dst);
    while (size > 0) {
        const std::size_t n = in.read(p, size);
        if (n == 0) return false;
        p += n;
        size -= n;
    }
    return true;
}

struct SampleLayout {
    std::uint64_t offset = 0; // of the sample's data, after its counts
    std::uint32_t positions = 0, normals = 0, mapCoords = 0, triangles = 0;
    std::uint32_t strands = 0, strandPoints = 0; // version 2
    // Positions, normals and map coordinates take three 4-byte floats each, so 4 of each need 144
    // bytes before the triangles. Widening the first count makes the sum 64-bit.
    std::uint64_t meshBytes() const {
        return (std::uint64_t(positions) + normals + mapCoords) * 12 + std::uint64_t(triangles) * Hgeo::TRIANGLE_SIZE;
    }
    std::uint64_t strandBytes() const {
        return std::uint64_t(strands) * Hgeo::STRAND_SIZE + std::uint64_t(strandPoints) * Hgeo::STRAND_POINT_SIZE;
    }
};

// The constructor opens the stream and validates the layout; the stream stays open so that samples
// can be read on demand. The sample passed to loadSample must match the snapshot's own sample
// number, because loadStrands goes by the latter.
class HgeoMeshFile final : public IMeshFile {
public:
    HgeoMeshFile(const Path& path, const SharedPtr<VirtualFileSystem>& vfs) {
        try {
            mStream = vfs->open(path);
        } catch (const Exception&) {
            // A file that cannot be opened leaves the object invalid instead of throwing, so
            // callers have to ask isValid.
            return;
        }
        if (!mStream) return;
        mValid = readLayout();
    }

    bool isValid() const override { return mValid; }
    int getTimeSampleCount() const override { return mValid ? int(mSamples.size()) : 0; }

    bool loadSample(int sample, Halvet::GeometryGroupSnapshot& snap) override {
        if (!mValid || sample < 0 || std::size_t(sample) >= mSamples.size()) return false;
        const SampleLayout& l = mSamples[std::size_t(sample)];
        const bool hasStrandBlock = mVersion >= Hgeo::VERSION_STRANDS;
        // One buffer holds the mesh data and, in the strand version, the two strand counts and the
        // strand data. The counts are already known from the layout and get skipped when parsing.
        std::string bytes(
            std::size_t(l.meshBytes() + (hasStrandBlock ? Hgeo::STRAND_HEADER_SIZE + l.strandBytes() : 0)), '\0');
        try {
            mStream->seek(l.offset);
            if (!readExactly(*mStream, bytes.data(), bytes.size())) return false;
        } catch (const Exception&) {
            return false;
        }
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
        snap.positions.resize(l.positions);
        for (auto& v : snap.positions) v = Pos(readF32(p), readF32(p + 4), readF32(p + 8)), p += 12;
        snap.normals.resize(l.normals);
        for (auto& v : snap.normals) v = Dir(readF32(p), readF32(p + 4), readF32(p + 8)), p += 12;
        const unsigned char* coords = p;
        p += std::size_t(l.mapCoords) * 12;
        const unsigned char* tris = p;
        p += std::size_t(l.triangles) * Hgeo::TRIANGLE_SIZE;
        // Covers the raw bytes, so vertex, normal and map coordinate indices and material ids all
        // have to repeat exactly in later samples.
        const std::uint64_t triangleHash = hash(tris, std::size_t(l.triangles) * Hgeo::TRIANGLE_SIZE);
        if (hasStrandBlock && !loadStrands(p + Hgeo::STRAND_HEADER_SIZE, l, snap)) return false;
        if (sample == 0) {
            mTriangleHash = triangleHash;
        } else {
            // Later samples move the vertices and strand points of the same mesh and strands.
            const SampleLayout& first = mSamples[0];
            // Map coordinates and triangles of the snapshot stay unfilled for later samples;
            // finalize does not read them there.
            return l.positions == first.positions && l.normals == first.normals && l.mapCoords == first.mapCoords &&
                   l.triangles == first.triangles && triangleHash == mTriangleHash && l.strands == first.strands &&
                   l.strandPoints == first.strandPoints;
        }
        snap.mapCoords.resize(l.mapCoords);
        for (auto& c : snap.mapCoords) c = {readF32(coords), readF32(coords + 4), readF32(coords + 8)}, coords += 12;
        snap.triangles.resize(l.triangles);
        for (auto& t : snap.triangles) {
            for (int k = 0; k < 3; ++k) t.vertices[k] = int(readU32(tris + 4 * k));
            for (int k = 0; k < 3; ++k) t.normals[k] = int(readU32(tris + 12 + 4 * k));
            for (int k = 0; k < 3; ++k) t.mapCoords[k] = int(readU32(tris + 24 + 4 * k));
            t.materialId = int(readU32(tris + 36));
            tris += Hgeo::TRIANGLE_SIZE;
            for (int k = 0; k < 3; ++k) {
                // As unsigned, a negative index becomes huge, so one comparison rejects both ends
                // of the range.
                if (unsigned(t.vertices[k]) >= l.positions || unsigned(t.normals[k]) >= l.normals) return false;
                // Without map coordinates only index 0 is accepted, matching the single entry that
                // finalize adds.
                if (l.mapCoords == 0 ? t.mapCoords[k] != 0 : unsigned(t.mapCoords[k]) >= l.mapCoords) return false;
            }
        }
        return true;
    }

private:
    /// Reads a strand block's counts, points and records (p after its two counts). Sample 0 keeps the records;
    /// later samples must repeat the counts and records of sample 0.
    bool loadStrands(const unsigned char* p, const SampleLayout& l, Halvet::GeometryGroupSnapshot& snap) {
        const unsigned char* counts = p;
        const unsigned char* points = counts + std::size_t(l.strands) * 4;
        const unsigned char* records = points + std::size_t(l.strandPoints) * Hgeo::STRAND_POINT_SIZE;
        std::uint64_t total = 0;
        // Each strand needs at least two points, and the counts must add up to the sample's points
        // exactly. Counts of 3 and 4 thus require 7 points and give first points 0 and 3. The sum
        // is 64-bit, so it cannot wrap around to a matching value.
        for (std::uint32_t i = 0; i < l.strands; ++i) {
            const std::uint32_t n = readU32(counts + 4 * i);
            if (n < 2) return false;
            total += n;
        }
        if (total != l.strandPoints) return false;
        snap.strandPoints.resize(l.strandPoints);
        for (auto& v : snap.strandPoints) {
            v = {readF32(points), readF32(points + 4), readF32(points + 8), readF32(points + 12)};
            // Also false for NaN.
            if (!(v.radius >= 0 && v.radius <= std::numeric_limits<float>::max())) return false;
            points += Hgeo::STRAND_POINT_SIZE;
        }
        // Strand points are left out because they may move between samples. The factor 31 keeps
        // equal hashes of the two parts from cancelling out in the xor.
        const std::uint64_t strandHash =
            hash(counts, std::size_t(l.strands) * 4) ^ (hash(records, std::size_t(l.strands) * 12) * 31);
        if (snap.sample() != 0) return strandHash == mStrandHash;
        mStrandHash = strandHash;
        snap.strands.resize(l.strands);
        // Cannot overflow: the counts were found to add up to strandPoints, which readLayout keeps
        // below 2^31.
        int first = 0;
        for (std::uint32_t i = 0; i < l.strands; ++i) {
            Halvet::StrandRecord& r = snap.strands[i];
            r.firstPoint = first;
            r.pointCount = int(readU32(counts + 4 * i));
            r.materialId = int(readU32(records));
            r.u = readF32(records + 4);
            r.v = readF32(records + 8);
            r.fileIndex = int(i);
            first += r.pointCount;
            records += 12;
        }
        return true;
    }

    // Takes in one byte at a time, wrapping modulo 2^64, so the order of bytes matters. Empty
    // input gives the start value, which lets samples without triangles or strands compare equal.
    static std::uint64_t hash(const unsigned char* p, std::size_t n) {
        std::uint64_t h = 1469598103934665603ull;
        for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
        return h;
    }

    // Walks from sample to sample, reading just the counts and seeking past the data. Any short
    // read, bad count or exception makes the whole file invalid.
    bool readLayout() {
        try {
            const std::uint64_t size = mStream->size();
            unsigned char header[Hgeo::HEADER_SIZE];
            if (size < Hgeo::HEADER_SIZE || !readExactly(*mStream, header, sizeof(header))) return false;
            mVersion = readU32(header + 4);
            if (std::memcmp(header, Hgeo::MAGIC, 4) != 0 ||
                (mVersion != Hgeo::VERSION && mVersion != Hgeo::VERSION_STRANDS))
                return false;
            // Nothing is reserved from this number; the list grows only as samples prove to fit,
            // so an overlong count ends at the first one that does not.
            const std::uint32_t count = readU32(header + 8);
            if (count == 0) return false;
            std::uint64_t pos = Hgeo::HEADER_SIZE;
            for (std::uint32_t i = 0; i < count; ++i) {
                unsigned char counts[Hgeo::SAMPLE_HEADER_SIZE];
                // pos never exceeds size, so the difference cannot wrap, whereas a sum compared
                // with size would have to be guarded against overflow. The checks below follow the
                // same form.
                if (size - pos < Hgeo::SAMPLE_HEADER_SIZE) return false;
                mStream->seek(pos);
                if (!readExactly(*mStream, counts, sizeof(counts))) return false;
                SampleLayout l;
                l.positions = readU32(counts);
                l.normals = readU32(counts + 4);
                l.mapCoords = readU32(counts + 8);
                l.triangles = readU32(counts + 12);
                l.offset = pos + Hgeo::SAMPLE_HEADER_SIZE;
                // Every count is below 2^32, so the sums cannot overflow 64 bits.
                if (!below31(l.positions) || !below31(l.normals) || !below31(l.mapCoords) || !below31(l.triangles))
                    return false;
                if (size - l.offset < l.meshBytes()) return false;
                pos = l.offset + l.meshBytes();
                // In this version each sample has a strand block, even when both its counts are 0.
                if (mVersion >= Hgeo::VERSION_STRANDS) {
                    unsigned char strandCounts[Hgeo::STRAND_HEADER_SIZE];
                    if (size - pos < Hgeo::STRAND_HEADER_SIZE) return false;
                    mStream->seek(pos);
                    if (!readExactly(*mStream, strandCounts, sizeof(strandCounts))) return false;
                    l.strands = readU32(strandCounts);
                    l.strandPoints = readU32(strandCounts + 4);
                    if (!below31(l.strands) || !below31(l.strandPoints)) return false;
                    pos += Hgeo::STRAND_HEADER_SIZE;
                    if (size - pos < l.strandBytes()) return false;
                    pos += l.strandBytes();
                }
                mSamples.push_back(l);
            }
            // Bytes left over after the last sample make the file invalid.
            return pos == size;
        } catch (const Exception&) {
            return false;
        }
    }

    // Indices and offsets are stored as int, so larger counts could not be addressed.
    static bool below31(std::uint32_t count) { return count <= 0x7FFFFFFFu; }

    SharedPtr<InputStream> mStream;
    Stack<SampleLayout> mSamples;
    // Both hashes are set by loading sample 0 and checked by later samples.
    std::uint64_t mTriangleHash = 0;
    std::uint64_t mStrandHash = 0;
    std::uint32_t mVersion = 0;
    bool mValid = false;
};

} // namespace

// The axis convention is ignored here. An object is returned even when the file is missing or
// malformed, and its isValid tells.
AutoPtr<IMeshFile> IMeshFile::create(const Path& path, Halvet::AxisConvention,
                                     const SharedPtr<VirtualFileSystem>& vfs) {
    return makeAutoPtr<HgeoMeshFile>(path, vfs);
}

// The version applies to the whole file: one sample with strands is enough to give every sample a
// strand block, empty or not, since the reader expects one in each. Indices and counts are written
// as given, and whether they are consistent shows only on loading.
std::string Hgeo::write(const Stack<Sample>& samples) {
    const bool strands =
        std::any_of(samples.begin(), samples.end(), [](const Sample& s) { return !s.strands.empty(); });
    std::string out(MAGIC, 4);
    putU32(out, strands ? VERSION_STRANDS : VERSION);
    putU32(out, std::uint32_t(samples.size()));
    for (const Sample& s : samples) {
        putU32(out, std::uint32_t(s.positions.size()));
        putU32(out, std::uint32_t(s.normals.size()));
        putU32(out, std::uint32_t(s.mapCoords.size()));
        putU32(out, std::uint32_t(s.triangles.size()));
        for (const Pos& p : s.positions) putF32(out, p.x), putF32(out, p.y), putF32(out, p.z);
        for (const Dir& n : s.normals) putF32(out, n.x), putF32(out, n.y), putF32(out, n.z);
        for (const auto& c : s.mapCoords) putF32(out, c.x), putF32(out, c.y), putF32(out, c.z);
        for (const auto& t : s.triangles) {
            for (int v : t.vertices) putU32(out, std::uint32_t(v));
            for (int v : t.normals) putU32(out, std::uint32_t(v));
            for (int v : t.mapCoords) putU32(out, std::uint32_t(v));
            putU32(out, std::uint32_t(t.materialId));
        }
        if (!strands) continue;
        putU32(out, std::uint32_t(s.strands.size()));
        putU32(out, std::uint32_t(s.strandPoints.size()));
        // Point counts, points and records follow in the order that loadStrands reads them.
        // firstPoint and fileIndex are not written, as the reader rebuilds them from the counts
        // and the order.
        for (const auto& r : s.strands) putU32(out, std::uint32_t(r.pointCount));
        for (const auto& p : s.strandPoints)
            putF32(out, p.x), putF32(out, p.y), putF32(out, p.z), putF32(out, p.radius);
        for (const auto& r : s.strands) putU32(out, std::uint32_t(r.materialId)), putF32(out, r.u), putF32(out, r.v);
    }
    return out;
}

} // namespace Brivel::Io
