/*
 * Replaces displaced triangles by grids of smaller ones whose vertices are pushed along a normal
 * by the value of a map. displaceMesh picks the triangles, chooses one segment count for them and
 * lets a Subdivider build the new vertices, smoothNormals first and then subdivide. The Subdivider
 * numbers its vertices from 0 in arrays of its own; the final mesh puts them after the old ones,
 * so old indices stay valid and new ones are shifted by a base. The input mesh is read until the
 * last step and only then replaced.
 */
#include "render/Displacement.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "render/Sampling.h"
#include "render/ShadePoint.h"

namespace Brivel::Halvet::Render {

namespace {

constexpr int MAX_SEGMENTS = 128;
/// Edge length aimed at, as a fraction of the displaced part's size.
constexpr float SEGMENTS_PER_SIZE = 128.f;
// Marks a missing normal or coordinate; as the largest index it fails bounds tests such as those
// in cornerShadingNormal and channelCoord.
constexpr std::uint32_t NONE = std::uint32_t(-1);

/// A point shared by neighbouring triangles: a corner (a == b) or step k of n from a to b (a < b).
struct SharedKey {
    std::uint32_t a, b, k;
    bool operator==(const SharedKey&) const = default;
};
struct SharedKeyHash {
    std::size_t operator()(const SharedKey& key) const {
        return std::size_t(
            mix64((std::uint64_t(key.a) << 32 | key.b) ^ (std::uint64_t(key.k) * 0x9e3779b97f4a7c15ULL)));
    }
};

// Not normalised: the length is twice the triangle's area, so sums of these normals are weighted
// by area. Perpendicular legs of 1 and 1 give length 1 for an area of 0.5.
Dir faceNormal(const Pos& a, const Pos& b, const Pos& c) { return cross(toDir(b - a), toDir(c - a)); }

class Subdivider {
public:
    // Keeps references to mesh and entries, which must outlive the object and stay unchanged while
    // it is used. One position array is made per time sample and one coordinate array per map
    // channel.
    Subdivider(MeshDef& mesh, const Stack<DisplacementDef>& entries, int segments)
        : mMesh(mesh), mEntries(entries), mN(segments), mSamples(mesh.positions.size()) {
        mNewPositions.resize(mSamples);
        mNewCoords.resize(mesh.channels.size());
    }

    /// The displacement of triangle t's material, or null when it does not displace.
    const DisplacementDef* entryOf(std::size_t t) const {
        const int id = mMesh.materialIds.empty() ? 0 : mMesh.materialIds[t];
        const DisplacementDef& e = mEntries[materialSlot(id, mEntries.size())];
        if (!e.map) return nullptr;
        const std::size_t nv = mMesh.positions[0].size();
        // A triangle with a vertex index out of range counts as not displaced, which lets
        // smoothNormals and subdivide use the indices of accepted triangles without checking them.
        for (std::uint32_t v : mMesh.triangles[t])
            if (v >= nv) return nullptr;
        return &e;
    }

    /// Averaged normals of the vertices of continuous displaced triangles.
    void smoothNormals(const Stack<std::size_t>& displaced) {
        const Stack<Pos>& p = mMesh.positions[0];
        mSmooth.assign(p.size(), Dir(0, 0, 0));
        for (std::size_t t : displaced) {
            if (!entryOf(t)->keepContinuity) continue;
            const auto& tri = mMesh.triangles[t];
            const Dir n = faceNormal(p[tri[0]], p[tri[1]], p[tri[2]]);
            for (std::uint32_t v : tri) mSmooth[v] += n;
        }
    }

    /// Sub-triangles of triangle t, in new-vertex indices.
    void subdivide(std::size_t t, Stack<std::array<std::uint32_t, 3>>& out) {
        const DisplacementDef& entry = *entryOf(t);
        const auto& tri = mMesh.triangles[t];
        const Stack<Pos>& p0 = mMesh.positions[0];
        const Dir face = normalize(faceNormal(p0[tri[0]], p0[tri[1]], p0[tri[2]]));
        std::array<Dir, 3> cornerDir;
        for (std::size_t k = 0; k < 3; ++k) {
            // With continuity, triangles that share a vertex read the same normal and move it the
            // same way. Without it, a triangle uses its own shading normals and may part from its
            // neighbours.
            Dir d = entry.keepContinuity ? mSmooth[tri[k]] : cornerShadingNormal(t, k);
            cornerDir[k] = length(d) > 0 && std::isfinite(d.x) ? normalize(d) : face;
        }
        // The grid is a triangle of points stored row by row: for mN = 2 it has 6 points, and rows
        // 0, 1 and 2 start at 0, 3 and 5.
        Stack<std::uint32_t> grid(std::size_t((mN + 1) * (mN + 2) / 2));
        auto at = [&](int i, int j) -> std::uint32_t& { return grid[std::size_t(i * (mN + 1) - i * (i - 1) / 2 + j)]; };
        for (int i = 0; i <= mN; ++i)
            for (int j = 0; i + j <= mN; ++j) at(i, j) = vertex(t, entry, cornerDir, face, i, j);
        for (int i = 0; i < mN; ++i)
            for (int j = 0; i + j < mN; ++j) {
                // These upright pieces number n * (n + 1) / 2 and the inverted ones below n * (n -
                // 1) / 2, together n * n. Both keep the winding of the source triangle.
                out.push_back({at(i, j), at(i + 1, j), at(i, j + 1)});
                if (i + j < mN - 1) out.push_back({at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
            }
    }

    std::size_t newVertexCount() const { return mNewPositions.empty() ? 0 : mNewPositions[0].size(); }
    const Stack<Pos>& newPositions(std::size_t sample) const { return mNewPositions[sample]; }
    const Stack<Pos>& newCoords(std::size_t channel) const { return mNewCoords[channel]; }

private:
    // A zero vector stands for no normal; subdivide then falls back to the face normal.
    Dir cornerShadingNormal(std::size_t t, std::size_t k) const {
        if (mMesh.normals.empty() || t >= mMesh.normalFaces.size()) return Dir(0, 0, 0);
        const std::uint32_t idx = mMesh.normalFaces[t][k];
        return idx < mMesh.normals[0].size() ? mMesh.normals[0][idx] : Dir(0, 0, 0);
    }

    Pos channelCoord(std::size_t c, std::size_t t, std::size_t k) const {
        const MapChannel& ch = mMesh.channels[c];
        if (t >= ch.faces.size()) return Pos();
        const std::uint32_t i = ch.faces[t][k];
        return i < ch.coords.size() ? ch.coords[i] : Pos();
    }

    /// The new vertex at grid point (i, j) of triangle t: weight i / n on corner 1, j / n on corner 2.
    std::uint32_t vertex(std::size_t t, const DisplacementDef& entry, const std::array<Dir, 3>& cornerDir,
                         const Dir& face, int i, int j) {
        const auto& tri = mMesh.triangles[t];
        // Corners and edge points are computed from the edge's lower vertex, so that both triangles
        // of an edge make the same point.
        std::array<float, 3> w{float(mN - i - j) / float(mN), float(i) / float(mN), float(j) / float(mN)};
        Optional<SharedKey> key;
        // Counts the zero weights: two at a corner, one on an edge, none inside. With mN = 1 every
        // point is a corner.
        const int zeros = (mN - i - j == 0) + (i == 0) + (j == 0);
        // Only continuous triangles share points; the others make their own copies, which can move
        // apart.
        if (entry.keepContinuity && zeros >= 1) {
            if (zeros == 2) {
                const std::size_t k = mN - i - j == mN ? 0 : i == mN ? 1 : 2;
                key = SharedKey{tri[k], tri[k], 0};
                w = {0, 0, 0};
                w[k] = 1.f;
            } else {
                // The two corners of the edge and the steps from the first.
                std::size_t ca, cb;
                int steps;
                if (j == 0)
                    ca = 0, cb = 1, steps = i;
                else if (i == 0)
                    ca = 0, cb = 2, steps = j;
                else
                    ca = 1, cb = 2, steps = j;
                // Both triangles must describe an edge point in the same direction. With mN = 4,
                // step 1 from vertex 9 to vertex 5 becomes step 3 from 5 to 9, the same key the
                // neighbour builds.
                if (tri[ca] > tri[cb]) std::swap(ca, cb), steps = mN - steps;
                key = SharedKey{tri[ca], tri[cb], std::uint32_t(steps)};
                const float s = float(steps) / float(mN);
                w = {0, 0, 0};
                w[ca] = 1.f - s;
                w[cb] = s;
            }
            const auto found = mShared.find(*key);
            if (found != mShared.end()) return found->second;
        }
        auto mixPos = [&](const Pos& a, const Pos& b, const Pos& c) { return a * w[0] + b * w[1] + c * w[2]; };
        auto mixDir = [&](const Dir& a, const Dir& b, const Dir& c) { return a * w[0] + b * w[1] + c * w[2]; };
        const Dir dir = [&] {
            const Dir d = mixDir(cornerDir[0], cornerDir[1], cornerDir[2]);
            return length(d) > 0 ? normalize(d) : face;
        }();
        // The map is evaluated as if a ray hit the undisplaced surface head on from one unit away.
        // Position and direction come from the first time sample.
        ShadePoint sp;
        sp.hitKind = HitKind::Surface;
        sp.rayType = RayType::Normal;
        const Stack<Pos>& p0 = mMesh.positions[0];
        sp.position = mixPos(p0[tri[0]], p0[tri[1]], p0[tri[2]]);
        sp.geometryNormal = sp.shadingNormal = sp.bumpedNormal = dir;
        sp.rayDir = -dir;
        sp.rayOrigin = sp.position + toPos(dir);
        sp.distance = 1.f;
        sp.primitive = int(t);
        sp.materialId = mMesh.materialIds.empty() ? 0 : mMesh.materialIds[t];
        const Frame frame(dir);
        for (std::size_t c = 0; c < mMesh.channels.size(); ++c) {
            const Pos uvw = mixPos(channelCoord(c, t, 0), channelCoord(c, t, 1), channelCoord(c, t, 2));
            // Stored for every channel, including those beyond ShadePoint::CHANNELS that sp does
            // not receive, because new coordinates share the numbering of new vertices.
            mNewCoords[c].push_back(uvw);
            if (c < std::size_t(ShadePoint::CHANNELS)) {
                sp.uvw[c] = uvw;
                sp.dPdu[c] = frame.t;
                sp.dPdv[c] = frame.b;
                sp.channelCount = int(c) + 1;
            }
        }
        if (sp.channelCount == 0) {
            sp.dPdu[0] = frame.t;
            sp.dPdv[0] = frame.b;
            sp.channelCount = 1;
        }
        const Vec2 m = entry.map->mono(sp);
        const float d = displacementDistance(entry, m.x * m.y);
        // One direction and distance serve all time samples, so the displacement moves with the
        // base mesh and does not vary over the shutter.
        for (std::size_t s = 0; s < mSamples; ++s) {
            const Stack<Pos>& ps = mMesh.positions[s];
            mNewPositions[s].push_back(mixPos(ps[tri[0]], ps[tri[1]], ps[tri[2]]) + toPos(dir * d));
        }
        const std::uint32_t index = std::uint32_t(mNewPositions[0].size() - 1);
        if (key) mShared.emplace(*key, index);
        return index;
    }

    MeshDef& mMesh;
    const Stack<DisplacementDef>& mEntries;
    int mN;
    std::size_t mSamples;
    Stack<Dir> mSmooth;
    Stack<Stack<Pos>> mNewPositions;
    Stack<Stack<Pos>> mNewCoords;
    // Finds the new vertex of a shared corner or edge point. It must last through all subdivide
    // calls, since the neighbouring triangle may come much later.
    std::unordered_map<SharedKey, std::uint32_t, SharedKeyHash> mShared;
};

} // namespace

// With min -1, max 3 and value 0.25 the result is 0, or 0.5 if the water level is 0.5. Values
// outside [0, 1] extrapolate: 1.5 gives 5.
float displacementDistance(const DisplacementDef& d, float value) {
    const float v = std::isfinite(value) ? value : 0.f;
    float out = d.min + (d.max - d.min) * v;
    if (out < d.waterLevel) out = d.waterLevel;
    return std::isfinite(out) ? out : 0.f;
}

void displaceMesh(MeshDef& mesh, const Stack<DisplacementDef>& displacement, std::size_t budget) {
    if (displacement.empty() || mesh.triangles.empty() || mesh.positions.empty()) return;
    const int samples = int(mesh.positions.size());
    // Equal-length samples, as the renderer expects.
    for (int s = 1; s < samples; ++s)
        if (mesh.positions[std::size_t(s)].size() != mesh.positions[0].size()) return;
    Subdivider sub(mesh, displacement, 1);
    Stack<std::size_t> displaced;
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t)
        if (sub.entryOf(t)) displaced.push_back(t);
    if (displaced.empty()) return;

    // One segment count for the whole group, so that neighbouring triangles split their common edges alike.
    const Stack<Pos>& p0 = mesh.positions[0];
    Pos lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
    float longest = 0;
    for (std::size_t t : displaced) {
        const auto& tri = mesh.triangles[t];
        for (std::size_t k = 0; k < 3; ++k) {
            const Pos& p = p0[tri[k]];
            for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], p[a]), hi[a] = std::max(hi[a], p[a]);
            longest = std::max(longest, length(toDir(p0[tri[(k + 1) % 3]] - p)));
        }
    }
    const float size = length(toDir(hi - lo));
    // The edge length aimed at is 1/128 of the box diagonal. A longest edge of a quarter of that
    // diagonal gives n = 32; a box of zero size gives 1.
    int n = size > 0 && std::isfinite(size) ? int(std::ceil(longest / (size / SEGMENTS_PER_SIZE))) : 1;
    n = std::clamp(n, 1, MAX_SEGMENTS);
    // Raising the budget to the triangle count keeps this at 1 or more. With a budget of 2097152
    // and 1000 triangles it is about 2097, so n drops to at most 45, as 46 * 46 is 2116.
    const double perTriangle = double(std::max<std::size_t>(budget, displaced.size())) / double(displaced.size());
    while (n > 1 && double(n) * double(n) > perTriangle) --n;

    Subdivider split(mesh, displacement, n);
    split.smoothNormals(displaced);
    // Stays empty for triangles that are not displaced; the assembly below tells the two kinds
    // apart by that.
    Stack<Stack<std::array<std::uint32_t, 3>>> pieces(mesh.triangles.size());
    for (std::size_t t : displaced) split.subdivide(t, pieces[t]);

    const std::size_t oldVertices = p0.size();
    const std::size_t added = split.newVertexCount();
    const std::uint32_t vBase = std::uint32_t(oldVertices);

    // Smooth normals of the displaced surface, per time sample.
    const std::size_t normalBase = mesh.normals.empty() ? 0 : mesh.normals[0].size();
    Stack<Stack<Dir>> normals{std::size_t(samples)};
    for (int s = 0; s < samples; ++s) {
        Stack<Dir>& out = normals[std::size_t(s)];
        if (!mesh.normals.empty()) {
            out = mesh.normals[std::min(std::size_t(s), mesh.normals.size() - 1)];
            // The old normals must take up the same count in each sample, because a single
            // normalBase offsets the new indices in all of them.
            out.resize(normalBase, Dir(0, 0, 0));
        }
        const Stack<Pos>& np = split.newPositions(std::size_t(s));
        // Summed per new vertex from the moved positions, so shared points come out smooth across
        // triangles and unshared ones keep a crease.
        Stack<Dir> acc(added, Dir(0, 0, 0));
        for (std::size_t t : displaced)
            for (const auto& f : pieces[t]) {
                const Dir fn = faceNormal(np[f[0]], np[f[1]], np[f[2]]);
                for (std::uint32_t v : f) acc[v] += fn;
            }
        for (Dir& d : acc) out.push_back(length(d) > 0 ? normalize(d) : Dir(0, 0, 0));
    }

    // Built apart from mesh, since split and p0 still refer to it. Members not filled here take
    // their defaults, so a new per-triangle array must be carried over in both branches of the
    // loop below.
    MeshDef result;
    result.positions.resize(std::size_t(samples));
    for (int s = 0; s < samples; ++s) {
        Stack<Pos>& out = result.positions[std::size_t(s)];
        out = mesh.positions[std::size_t(s)];
        const Stack<Pos>& np = split.newPositions(std::size_t(s));
        out.insert(out.end(), np.begin(), np.end());
    }
    result.normals = std::move(normals);
    result.channels.resize(mesh.channels.size());
    for (std::size_t c = 0; c < mesh.channels.size(); ++c) {
        result.channels[c].coords = mesh.channels[c].coords;
        const Stack<Pos>& nc = split.newCoords(c);
        result.channels[c].coords.insert(result.channels[c].coords.end(), nc.begin(), nc.end());
    }
    const bool ids = !mesh.materialIds.empty();
    for (std::size_t t = 0; t < mesh.triangles.size(); ++t) {
        const std::int64_t prim = t < mesh.primitiveIds.size() ? mesh.primitiveIds[t] : std::int64_t(t);
        const int material = ids ? mesh.materialIds[t] : 0;
        const std::uint8_t edges = t < mesh.visibleEdges.size() ? mesh.visibleEdges[t] : std::uint8_t(0x7);
        std::array<Pos, 3> source{};
        if (t < mesh.sourceCorners.size())
            source = mesh.sourceCorners[t];
        else
            for (std::size_t k = 0; k < 3; ++k) source[k] = mesh.positions[0][mesh.triangles[t][k]];
        if (pieces[t].empty()) {
            result.visibleEdges.push_back(edges);
            result.sourceCorners.push_back(source);
            result.triangles.push_back(mesh.triangles[t]);
            result.normalFaces.push_back(t < mesh.normalFaces.size() ? mesh.normalFaces[t]
                                                                     : std::array<std::uint32_t, 3>{NONE, NONE, NONE});
            for (std::size_t c = 0; c < mesh.channels.size(); ++c)
                result.channels[c].faces.push_back(t < mesh.channels[c].faces.size()
                                                       ? mesh.channels[c].faces[t]
                                                       : std::array<std::uint32_t, 3>{NONE, NONE, NONE});
            if (ids) result.materialIds.push_back(material);
            result.primitiveIds.push_back(prim);
            continue;
        }
        for (const auto& f : pieces[t]) {
            result.visibleEdges.push_back(edges);
            result.sourceCorners.push_back(source);
            result.triangles.push_back({vBase + f[0], vBase + f[1], vBase + f[2]});
            const std::uint32_t nb = std::uint32_t(normalBase);
            result.normalFaces.push_back({nb + f[0], nb + f[1], nb + f[2]});
            for (std::size_t c = 0; c < mesh.channels.size(); ++c) {
                // Channels may hold different numbers of coordinates, so each needs its own base:
                // with 5 old ones, new vertex 2 uses entry 7.
                const std::uint32_t cb = std::uint32_t(mesh.channels[c].coords.size());
                result.channels[c].faces.push_back({cb + f[0], cb + f[1], cb + f[2]});
            }
            if (ids) result.materialIds.push_back(material);
            result.primitiveIds.push_back(prim);
        }
    }
    mesh = std::move(result);
}

} // namespace Brivel::Halvet::Render
