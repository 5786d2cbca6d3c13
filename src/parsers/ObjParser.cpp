/*
 * Parses OBJ text into the vertex, normal, map coordinate and triangle lists of a geometry group.
 * The text is cut at line ends into chunks; a counting pass bounds what each chunk adds, so that a
 * chunk knows its places in the lists before its lines are read and chunks can be walked in
 * parallel. Walking fills those places, resolving drops degenerate triangles, and flushing,
 * strictly in file order, settles materials, output and the first error and closes the gaps
 * between triangles. The passes must run in that order, since each relies on positions or results
 * of the one before.
 */
#include "parsers/ObjParser.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <limits>
#include <mutex>
#include <numeric>
#include <string>

#include <tbb/parallel_for.h>
#include <tbb/parallel_invoke.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "Brivel/Exception.h"
#include "Brivel/TextStream.h"
#include "parsers/ObjScan.h"

namespace Brivel::Halvet {

namespace {

using i64 = std::int64_t;
// One progress dot stands for this many lines of the file, wherever the chunk borders fall.
constexpr i64 DOT_LINES = 8192;
constexpr const char* NO_MATERIAL = "You must select a material with 'usemtl' before declaring any faces";

enum class LineKind { Skip, Coord, Face, Keyword };
enum class CoordKind { Vertex, Normal, MapCoord, Other };

// Only the first character decides, so an indented line is a Keyword whatever follows: "  usemtl
// 3" still works, because keyword() skips leading white space, while an indented face only earns a
// warning.
LineKind lineKind(std::string_view line) {
    if (line.empty()) return LineKind::Skip;
    switch (line[0]) {
    case '#':
    case 'g':
    case 'o':
    case 's': return LineKind::Skip;
    case 'v': return LineKind::Coord;
    case 'f': return LineKind::Face;
    default: return LineKind::Keyword;
    }
}

// Must agree with countLine() on what counts as a vertex, normal or map coordinate, or the walk
// would write outside the places counted for the chunk. A bare "v" is Other, a kind the walk
// always ends in an error.
CoordKind coordKind(std::string_view line) {
    if (line.size() < 2) return CoordKind::Other;
    switch (line[1]) {
    case ' ':
    case '\t': return CoordKind::Vertex;
    case 'n': return CoordKind::Normal;
    case 't': return CoordKind::MapCoord;
    default: return CoordKind::Other;
    }
}

/// Asks for large pages on the part of [p, p + bytes) that whole large pages cover: a big file and mesh
/// then take far fewer page faults.
void adviseLargePages(const void* p, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t LARGE = std::uintptr_t(2) << 20;
    // The start is rounded up and the end down to 2 MiB, so memory beside the block is left alone.
    // A block of 4 MiB at address 3 MiB covers 3 to 7 MiB, and the advice goes to 4 to 6 MiB. A
    // block without one whole large page gives end <= begin and no call.
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(p) + LARGE - 1) & ~(LARGE - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(LARGE - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

// Reserving comes first so that the advice is in place before resize() touches the new memory.
// Elements already in the list are left out of the advised part, and without a reallocation no
// advice is given.
template <class T> void resizeAdvised(Stack<T>& v, std::size_t n) {
    if (n > v.capacity()) {
        v.reserve(n);
        adviseLargePages(v.data() + v.size(), (n - v.size()) * sizeof(T));
    }
    v.resize(n);
}

/// The first line feed in [p, end), or null. Lines are short: an inline 16-byte search beats a call.
/// With `slashes`, also counts the '/' before the line feed.
inline const char* findLineFeed(const char* p, const char* end, int* slashes = nullptr) {
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i slash = _mm_set1_epi8('/');
    // A block is loaded only while 16 bytes remain, so nothing past `end` is read; the tail goes
    // to memchr.
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf)));
        if (slashes) {
            unsigned s = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, slash)));
            // With line feeds at bytes 2 and 4 the mask is 20; its lowest bit is 4, and 4 - 1 = 3
            // keeps bytes 0 and 1.
            if (mask != 0) s &= (mask & -mask) - 1; // only those before the line feed
            for (; s != 0; s &= s - 1) ++*slashes;  // few bits; no popcount instruction is assumed
        }
        if (mask != 0) return p + __builtin_ctz(mask);
        p += 16;
    }
#endif
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)));
    if (slashes) *slashes += int(std::count(p, nl ? nl : end, '/'));
    return nl;
}

// Numbers of vertices, normals, map coordinates and triangles; used for sizes, for positions and
// for progress within a chunk.
struct Counts {
    i64 v = 0, vn = 0, vt = 0, tri = 0;
    Counts& operator+=(const Counts& o) {
        v += o.v, vn += o.vn, vt += o.vt, tri += o.tri;
        return *this;
    }
};

// A warning waits here until its chunk is flushed, so that messages come out in file order. `text`
// views the parsed bytes, which must therefore live until the run ends.
struct Warning {
    i64 line;
    const char* message;
    std::string_view text;
};

// A failing line together with what its chunk had produced before it. The counts let flush() and
// complete() keep exactly what precedes the line, as if reading had stopped there.
struct LineError {
    i64 line = 0;
    const char* message = nullptr;
    std::string_view text;
    Counts counts; // what the chunk had added before the line (triangles as written, then as kept)
    std::size_t warnings = 0, marks = 0;
};

// Flags a triangle carries in its edge bits between the walk over a chunk and the chunk's resolution.
constexpr std::uint8_t DEGENERATE = 0x80;
constexpr std::uint8_t UNTESTED = 0x40; // its corners were not read yet when it was written
constexpr std::uint8_t EDGES = 0x7;

// One run of whole lines and its results. A chunk is worked on by one thread at a time; other
// threads rely on its vertices only once `walked` has been taken into account, and on the rest
// once `parsed` is set.
struct Chunk {
    const char* begin = nullptr;
    const char* end = nullptr;
    // Counted before parsing.
    i64 lines = 0;
    // For v, vn and vt this is exact unless a line of the chunk fails. For triangles it is an
    // upper bound, since degenerate ones are dropped later.
    Counts upper;
    // Positions of the chunk's first line and first items in the file's lists.
    i64 firstLine = 0;
    // Sum of `upper` over the chunks before, counted from the file's start; the group's earlier
    // content is added separately through mGroupBase.
    Counts base;
    // Parsing results.
    Optional<LineError> error;
    Counts done;
    bool sawUsemtl = false;
    int lastMaterial = -1;
    // These triangles lead the chunk's range and carry material 0 until flush() learns which
    // material the chunk starts with. A quad counts as two.
    i64 trianglesBeforeUsemtl = 0;
    Optional<LineError> pending; // first face before any usemtl when the material at the start is not known
    Stack<Warning> warnings;
    std::string marks;
    i64 flagged = 0;       // triangles written with DEGENERATE or UNTESTED
    bool untested = false; // some need the vertices of other chunks
    bool walked = false;
    bool parsed = false;
};

// The coordinate text after the first two characters, which may be one multi-byte character.
std::string_view coordValuesText(std::string_view line, std::string& scratch) {
    // The result views either `line` or `scratch`, so it holds only until the next call with the
    // same scratch. Decoding is needed only when the second character is not ASCII: cutting two
    // bytes would then split it.
    if (line.size() < 2) return {};
    if (static_cast<unsigned char>(line[1]) < 0x80) return line.substr(2);
    const std::u32string decoded = decodeUtf8(line);
    scratch = decoded.size() > 2 ? encodeUtf8(std::u32string_view(decoded).substr(2)) : std::string();
    return scratch;
}

bool isSpace(char c) { return ObjScan::isSpace(c); }

class ChunkedReader {
public:
    // Keeps references to the group's lists and to the options, so both must outlive the reader.
    // Progress goes to standard output and marks to standard error unless the options name other
    // streams.
    ChunkedReader(const ObjParser& parser, IGeometryGroup& group, std::string_view bytes,
                  const ObjParser::Options& options, std::function<void(std::string_view)> release)
        : mParser(parser), mGroup(group), mBytes(bytes), mOptions(options), mRelease(std::move(release)),
          mProgress(options.progress ? *options.progress : std::cout),
          mMarks(options.marks ? *options.marks : std::cerr), mVertices(group.getVertices(0)),
          mMapCoords(group.getMapCoords()), mNormals(group.getNormals(0)), mTriangles(group.getTriangles()) {}

    void run() {
        split();
        forChunks([&](Chunk& c) { countLines(c); });
        Counts total;
        i64 lines = 0;
        // Running sums turn counts into positions: chunks with 10, 12 and 5 vertices get the bases
        // 0, 10 and 22. This needs the counts of all chunks, which is why it follows the whole
        // counting pass.
        for (Chunk& c : mChunks) {
            c.firstLine = lines;
            c.base = total;
            lines += c.lines;
            total += c.upper;
        }
        // Taken before any list grows: indices in the file count from its own first element, and
        // adding these sizes turns them into indices of the group's lists.
        mGroupBase = {i64(mVertices.size()), i64(mNormals.size()), i64(mMapCoords.size()), i64(mTriangles.size())};
        mReadyVertices.store(mGroupBase.v);
        constexpr i64 LIMIT = std::numeric_limits<int>::max();
        // Indices are stored as int, so the sums are made in 64 bits and tested before the lists
        // grow. Triangles enter with their upper bound, before degenerate ones are dropped.
        if (mGroupBase.v + total.v > LIMIT || mGroupBase.vn + total.vn > LIMIT || mGroupBase.vt + total.vt > LIMIT ||
            mGroupBase.tri + total.tri > LIMIT)
            mParser.generalError(true, "Too many elements for one geometry group");
        const Counts end{mGroupBase.v + total.v, mGroupBase.vn + total.vn, mGroupBase.vt + total.vt,
                         mGroupBase.tri + total.tri};
        if (mOptions.parallel && mChunks.size() > 1) {
            // Every chunk writes its part at once.
            tbb::parallel_invoke([&] { resizeAdvised(mVertices, std::size_t(end.v)); },
                                 [&] { resizeAdvised(mNormals, std::size_t(end.vn)); },
                                 [&] { resizeAdvised(mMapCoords, std::size_t(end.vt)); },
                                 [&] { resizeAdvised(mTriangles, std::size_t(end.tri)); });
            // The second pass starts only when every walk has ended, so all vertices are in place
            // for the triangles left untested. The lists already have their full size, hence no
            // walk can see its pointers moved by a reallocation.
            forChunks([&](Chunk& c) { walk(c); });
            forChunks([&](Chunk& c) {
                if (c.untested && !skip(c)) resolve(c);
                finish(c);
            });
        } else {
            // The lists grow a chunk at a time, each part made just before the chunk's lines fill it; the
            // chunks before are read.
            mReadyVertices.store(std::numeric_limits<i64>::max());
            // Capacity for the whole file is taken up front; the resizes per chunk below then stay
            // within it and move nothing.
            reserveAdvised(mVertices, std::size_t(end.v));
            reserveAdvised(mNormals, std::size_t(end.vn));
            reserveAdvised(mMapCoords, std::size_t(end.vt));
            reserveAdvised(mTriangles, std::size_t(end.tri));
            for (Chunk& c : mChunks) {
                if (!mFailed) {
                    mVertices.resize(std::size_t(mGroupBase.v + c.base.v + c.upper.v));
                    mNormals.resize(std::size_t(mGroupBase.vn + c.base.vn + c.upper.vn));
                    mMapCoords.resize(std::size_t(mGroupBase.vt + c.base.vt + c.upper.vt));
                    mTriangles.resize(std::size_t(mGroupBase.tri + c.base.tri + c.upper.tri));
                    walk(c);
                }
                finish(c);
            }
        }
        complete();
    }

private:
    // Like resizeAdvised() but leaves the size alone, so elements are created only when their
    // chunk is about to be walked.
    template <class T> static void reserveAdvised(Stack<T>& v, std::size_t n) {
        if (n > v.capacity()) {
            v.reserve(n);
            adviseLargePages(v.data() + v.size(), (n - v.size()) * sizeof(T));
        }
    }

    // Returns after the last chunk is done, which the passes use as a barrier. The simple
    // partitioner splits the range down to single chunks, so each can be picked up by a free
    // thread.
    template <class F> void forChunks(F&& f) {
        if (mOptions.parallel && mChunks.size() > 1) {
            tbb::parallel_for(
                std::size_t(0), mChunks.size(), [&](std::size_t i) { f(mChunks[i]); }, tbb::simple_partitioner());
        } else {
            for (Chunk& c : mChunks) f(c);
        }
    }

    // True for a chunk behind one known to hold an error: flushing stops at that error, so work on
    // later chunks would be thrown away. Chunks before it must still be read, as they may hold an
    // earlier error.
    bool skip(const Chunk& c) const { return std::size_t(&c - mChunks.data()) > mFirstErrorChunk.load(); }

    void noteError(const Chunk& c) {
        const std::size_t i = std::size_t(&c - mChunks.data());
        std::size_t cur = mFirstErrorChunk.load();
        // Lowers the shared index to i but never raises it. A failed exchange reloads `cur`, and
        // the loop ends once another thread has stored an index that is no larger.
        while (i < cur && !mFirstErrorChunk.compare_exchange_weak(cur, i)) {}
    }

    void split() {
        const char* data = mBytes.data();
        const std::size_t size = mBytes.size();
        const std::size_t step = std::max<std::size_t>(mOptions.chunkBytes, 1);
        std::size_t pos = 0;
        while (pos < size) {
            std::size_t end = size;
            if (size - pos > step) {
                // The search starts at the step's last byte, so a chunk has at least `step` bytes
                // and ends just after a line feed. With step 4, "v 1\nf 2\n" has its line feed at
                // byte 3 and gives two chunks of 4 bytes. A text without a further line feed goes
                // whole into the last chunk.
                const char* nl =
                    static_cast<const char*>(std::memchr(data + pos + step - 1, '\n', size - (pos + step - 1)));
                end = nl ? std::size_t(nl - data) + 1 : size;
            }
            Chunk c;
            c.begin = data + pos;
            c.end = data + end;
            mChunks.push_back(std::move(c));
            pos = end;
        }
    }

    // Counts the line at p (of [p, end)) and returns the start of the next.
    static const char* countLine(const char* p, const char* const end, i64& lines, Counts& upper) {
        ++lines;
        const char first = *p;
        const char second = end - p > 1 ? p[1] : '\n';
        const char* nl;
        if (first == 'f') {
            // A quad needs four corners of two slashes each; the slashes are counted on the way.
            int slashes = 0;
            nl = findLineFeed(p, end, &slashes);
            // Must not fall below what the walk writes, as the triangle's place is taken from it.
            // "f 1//1 2//2 3//3 4//4" has 8 slashes and gets 2 places; a triangle has 6 and gets
            // 1. Too high a count only leaves a gap that flush() closes.
            upper.tri += slashes >= 8 ? 2 : 1;
        } else {
            nl = findLineFeed(p, end);
            if (first == 'v') {
                if (second == ' ' || second == '\t')
                    ++upper.v;
                else if (second == 'n')
                    ++upper.vn;
                else if (second == 't')
                    ++upper.vt;
            }
        }
        return nl ? nl + 1 : end;
    }

    static void countLines(Chunk& c) {
        // The two halves a line at a time each, in turns: where each line ends waits on the search for the
        // end of the line before, and two such chains keep the processor busier than one.
        const char* mid = c.end;
        if (c.end - c.begin >= 2) {
            const char* const half = c.begin + (c.end - c.begin) / 2;
            // Searching from the byte before the middle makes `mid` the start of a line. For
            // "a\nb\n" the middle is byte 2, the line feed at byte 1 is found, and the halves are
            // two lines each counted whole. Without a line feed the second half is empty.
            const char* nl = static_cast<const char*>(std::memchr(half - 1, '\n', std::size_t(c.end - half + 1)));
            mid = nl ? nl + 1 : c.end;
        }
        i64 lines = 0;
        Counts upper;
        const char* p = c.begin;
        const char* q = mid;
        while (p < mid && q < c.end) {
            p = countLine(p, mid, c.lines, c.upper);
            q = countLine(q, c.end, lines, upper);
        }
        while (p < mid) p = countLine(p, mid, c.lines, c.upper);
        while (q < c.end) q = countLine(q, c.end, lines, upper);
        c.lines += lines;
        c.upper += upper;
    }

    bool degenerate(int a, int b, int c) const {
        const Pos& p0 = mVertices[std::size_t(a)];
        const Pos cr = cross(mVertices[std::size_t(c)] - p0, mVertices[std::size_t(b)] - p0);
        const float len2 = dot(cr, cr);
        // Written as a negated comparison because a NaN compares false with everything; `len2 <=
        // 0` would let such a triangle through. A squared area so small that it underflows to zero
        // counts as degenerate too.
        return !(len2 > 0); // zero or not a number
    }

    // One pass over the chunk's lines: coordinates and triangles go straight to their places in the lists.
    // A triangle whose corners other chunks are still reading is tested in resolve().
    void walk(Chunk& c) {
        if (skip(c)) return finishWalk(c);
        // Only the first chunk knows its starting material: none, held as -1. For later chunks it
        // depends on text that another thread may still be reading, so their faces before the
        // first usemtl are provisional.
        const bool knownStart = &c == &mChunks.front();
        int material = -1;
        bool selected = knownStart; // whether `material` is known
        i64 lineNo = c.firstLine;
        Counts& n = c.done;
        // Vertices below `ready` or from `own` on are in place; the others may not be yet.
        const i64 own = mGroupBase.v + c.base.v;
        i64 ready = mReadyVertices.load(std::memory_order_acquire);
        Pos* const vertices = mVertices.data();
        PackedNormal* const normals = mNormals.data();
        Float3* const mapCoords = mMapCoords.data();
        TriangleRecord* const triangles = mTriangles.data() + (mGroupBase.tri + c.base.tri);
        std::string scratch;
        auto fail = [&](const char* message, std::string_view line) {
            // Triangles are counted here as written and marks are set to 0; resolve() corrects
            // both if the chunk has flagged triangles, and otherwise they are right already.
            c.error = LineError{lineNo, message, line, n, c.warnings.size(), 0};
            noteError(c);
        };
        // The lines are read inside a lambda so that a failing one leaves only the loop: the
        // normals read so far are still packed and finishWalk() still runs, without which the
        // chunk would never count as walked.
        [&] { // the lines, up to the first that fails
            const char* p = c.begin;
            const char* const end = c.end;
            while (p < end) {
                const char* nl = findLineFeed(p, end);
                const char* lineEnd = nl ? nl : end;
                std::size_t len = std::size_t(lineEnd - p);
                if (len > 0 && p[len - 1] == '\r') --len;
                const std::string_view line(p, len);
                p = nl ? nl + 1 : end;
                ++lineNo;
                switch (lineKind(line)) {
                case LineKind::Skip: continue;
                case LineKind::Keyword: keyword(c, line, lineNo, material, selected); continue;
                case LineKind::Coord: {
                    const CoordKind kind = coordKind(line);
                    float values[3] = {0, 0, 0};
                    // A map coordinate may leave out its third value, which is then 0. An unknown
                    // kind is first held to three values, so "vp 1" is reported as an illegal
                    // definition and "vp 1 2 3" as an unknown type.
                    const int needed = kind == CoordKind::MapCoord ? 2 : 3;
                    const int got = ObjScan::scanFloats(coordValuesText(line, scratch), values, mBytes);
                    if (got < needed) return fail("Illegal coordinates definition", line);
                    switch (kind) {
                    case CoordKind::Vertex:
                        vertices[mGroupBase.v + c.base.v + n.v++] = Pos(values[0], values[1], values[2]);
                        break;
                    case CoordKind::Normal: // packed when the walk ends
                        normals[mGroupBase.vn + c.base.vn + n.vn++] = PackedNormal{values[0], values[1], values[2]};
                        break;
                    case CoordKind::MapCoord:
                        mapCoords[mGroupBase.vt + c.base.vt + n.vt++] =
                            Float3{values[0], values[1], got >= 3 ? values[2] : 0.f};
                        break;
                    case CoordKind::Other: return fail("Unknown coordinate type", line);
                    }
                    continue;
                }
                case LineKind::Face: break;
                }
                std::int64_t v[12];
                bool withMapCoords = true;
                int corners = ObjScan::scanPlainFace(line, v, withMapCoords);
                if (corners == 0) {
                    // scanPlainFace() may have changed the flag, so it is set again before the
                    // general scan. That scan tries three numbers per corner first (12 or 9 in
                    // all), then two (8 or 6); any other count is an invalid face.
                    withMapCoords = true;
                    const int first = ObjScan::scanFace(line, true, v);
                    if (first == 12)
                        corners = 4;
                    else if (first == 9)
                        corners = 3;
                    else {
                        const int second = ObjScan::scanFace(line, false, v);
                        withMapCoords = false;
                        if (second == 8)
                            corners = 4;
                        else if (second == 6)
                            corners = 3;
                        else
                            return fail("Invalid face declaration", line);
                    }
                }
                const int per = withMapCoords ? 3 : 2;
                int vi[4], ni[4], ti[4];
                bool inPlace = true;
                for (int k = 0; k < corners; ++k) {
                    // Subtracting in unsigned arithmetic lets one comparison reject everything out
                    // of range: 0 and negative indices wrap to huge values. The bound covers only
                    // elements above this line, so with 100 vertices in earlier chunks and 5 read
                    // here, 105 is the last valid index.
                    const std::uint64_t vIdx = std::uint64_t(v[k * per]) - 1u;
                    const std::uint64_t nIdx = std::uint64_t(v[k * per + per - 1]) - 1u;
                    if (vIdx >= std::uint64_t(c.base.v + n.v)) return fail("Invalid vertex index", line);
                    if (nIdx >= std::uint64_t(c.base.vn + n.vn)) return fail("Invalid normal index", line);
                    vi[k] = int(mGroupBase.v + i64(vIdx));
                    ni[k] = int(mGroupBase.vn + i64(nIdx));
                    if (withMapCoords) {
                        const std::uint64_t tIdx = std::uint64_t(v[k * per + 1]) - 1u;
                        if (tIdx >= std::uint64_t(c.base.vt + n.vt)) return fail("Invalid vertex index", line);
                        ti[k] = int(mGroupBase.vt + i64(tIdx));
                    } else {
                        ti[k] = int(mGroupBase.vt);
                    }
                    // Vertices in [ready, own) belong to earlier chunks that may still be being
                    // written. The bound is reloaded only here, as it may have advanced since; if
                    // the corner is still beyond it, the triangle is written untested rather than
                    // waited for.
                    if (vi[k] >= ready && vi[k] < own) {
                        ready = mReadyVertices.load(std::memory_order_acquire);
                        inPlace = inPlace && vi[k] < ready;
                    }
                }
                if (selected && material == -1) return fail(NO_MATERIAL, line);
                // Whether this is an error depends on the chunks before, so it is only noted. Only
                // the first such face matters, and reading goes on in case a material turns out to
                // be in force.
                if (!selected && !c.pending) c.pending = LineError{lineNo, NO_MATERIAL, line, n, c.warnings.size(), 0};
                auto add = [&](int a, int b, int d, std::uint8_t edges) {
                    std::uint8_t flags = 0;
                    // An untested triangle must not read its corners here, since another thread
                    // may be writing them.
                    if (!inPlace)
                        flags = UNTESTED;
                    else if (degenerate(vi[a], vi[b], vi[d]))
                        flags = DEGENERATE;
                    if (flags) ++c.flagged;
                    TriangleRecord& t = triangles[n.tri++];
                    t.visibleEdges = std::uint8_t(edges | flags);
                    t.vertices = {vi[a], vi[b], vi[d]};
                    t.normals = {ni[a], ni[b], ni[d]};
                    t.mapCoords = {ti[a], ti[b], ti[d]};
                    t.materialId = selected ? material : 0;
                    if (!selected) ++c.trianglesBeforeUsemtl;
                };
                // A quad splits along 0-2: that diagonal is the third edge of the first triangle, the first of the second.
                add(0, 1, 2, corners == 4 ? 0x3 : EDGES);
                if (corners == 4) add(0, 2, 3, 0x6);
                if (!inPlace) c.untested = true;
            }
        }();
        // Packing covers just the normals this walk wrote, and happens while the chunk still has
        // them to itself.
        packNormals(normals + (mGroupBase.vn + c.base.vn), std::size_t(n.vn));
        c.lastMaterial = material;
        finishWalk(c);
    }

    // After the walk: the chunk's vertices are in place for others, its text no longer needed.
    void finishWalk(Chunk& c) {
        // Run for skipped chunks too. Chunks with untested triangles are left for the second pass,
        // when every vertex has been read.
        if (!c.untested) resolve(c);
        if (mRelease) mRelease(std::string_view(c.begin, std::size_t(c.end - c.begin)));
        if (!mOptions.parallel || mChunks.size() == 1) return;
        std::lock_guard<std::mutex> g(mReadyLock);
        c.walked = true;
        while (mNextReady < mChunks.size() && mChunks[mNextReady].walked) ++mNextReady;
        // The bound is where the first unfinished chunk's vertices begin. If chunks 0 and 2 are
        // walked but 1 is not, it stays at the base of chunk 1, and when 1 ends it moves past 2 as
        // well.
        const i64 ready =
            mNextReady < mChunks.size() ? mGroupBase.v + mChunks[mNextReady].base.v : std::numeric_limits<i64>::max();
        // Pairs with the acquire loads in walk(): a thread that sees the new bound also sees the
        // vertices written below it.
        mReadyVertices.store(ready, std::memory_order_release);
    }

    // Tests the triangles the walk could not, drops the degenerate ones (a mark each, in file order) and
    // turns the counts taken during the walk into counts of kept triangles.
    void resolve(Chunk& c) {
        if (c.flagged == 0) return;
        TriangleRecord* const triangles = mTriangles.data() + (mGroupBase.tri + c.base.tri);
        const i64 written = c.done.tri;
        const i64 errorAt = c.error ? c.error->counts.tri : -1;
        const i64 pendingAt = c.pending ? c.pending->counts.tri : -1;
        const i64 usemtlAt = c.trianglesBeforeUsemtl;
        i64 kept = 0, keptBeforeUsemtl = 0;
        // Runs one step past the last triangle so that positions equal to `written` are translated
        // as well. With 5 triangles, the second degenerate and usemtl after the third, the count
        // before usemtl goes from 3 to 2 and the total from 5 to 4. Moving down in place works
        // because `kept` never exceeds i.
        for (i64 i = 0; i <= written; ++i) {
            if (i == errorAt) c.error->counts.tri = kept, c.error->marks = c.marks.size();
            if (i == pendingAt) c.pending->counts.tri = kept, c.pending->marks = c.marks.size();
            if (i == usemtlAt) keptBeforeUsemtl = kept;
            if (i == written) break;
            TriangleRecord t = triangles[i];
            const std::uint8_t edges = t.visibleEdges & EDGES;
            bool drop = (t.visibleEdges & DEGENERATE) != 0;
            if (t.visibleEdges & UNTESTED) drop = degenerate(t.vertices[0], t.vertices[1], t.vertices[2]);
            if (drop) {
                // A lone triangle has all three edges visible and is marked 'd'; half of a quad
                // hides its diagonal and is marked 'D', so a quad with two degenerate halves gives
                // two marks.
                c.marks += edges == EDGES ? 'd' : 'D';
                continue;
            }
            t.visibleEdges = edges;
            triangles[kept++] = t;
        }
        c.done.tri = kept;
        c.trianglesBeforeUsemtl = keptBeforeUsemtl;
    }
    static void keyword(Chunk& c, std::string_view line, i64 lineNo, int& material, bool& selected) {
        std::size_t p = 0;
        while (p < line.size() && isSpace(line[p])) ++p;
        std::size_t e = p;
        while (e < line.size() && !isSpace(line[e])) ++e;
        const std::string_view word = line.substr(p, e - p);
        auto ci = [](std::string_view a, std::string_view lowerB) {
            if (a.size() != lowerB.size()) return false;
            for (std::size_t i = 0; i < a.size(); ++i) {
                const char ch = a[i] >= 'A' && a[i] <= 'Z' ? char(a[i] - 'A' + 'a') : a[i];
                if (ch != lowerB[i]) return false;
            }
            return true;
        };
        // The word is matched without regard to case. A missing or unreadable number is only a
        // warning and selects material 0, so the faces that follow are still accepted.
        if (ci(word, "usemtl")) {
            int id = 0;
            if (!ObjScan::scanStreamInt(line.substr(e), id)) {
                c.warnings.push_back(
                    {lineNo, "Incorrect usemtl declaration - Only numerical indices are allowed in OBJ files.", line});
                id = 0;
            }
            material = id;
            selected = true;
            c.sawUsemtl = true;
        } else if (line.substr(0, 6) == "mtllib") {
            c.warnings.push_back({lineNo, "mtllib line ignored, you must set path to MTL in the SCN file", line});
        } else {
            c.warnings.push_back({lineNo, "Unrecognized line", line});
        }
    }

    // Resolves the chunks in order as they finish: the material at each chunk's start, the first error,
    // and the output of everything before it.
    void finish(Chunk& c) {
        std::lock_guard<std::mutex> g(mFlushLock);
        c.parsed = true;
        // The thread that closes the gap flushes all that has been waiting. If chunks 0 and 2 are
        // parsed and 1 comes last, the thread of 1 flushes both 1 and 2. Nothing is flushed after
        // an error.
        while (mNextFlush < mChunks.size() && mChunks[mNextFlush].parsed && !mFailed) {
            flush(mChunks[mNextFlush]);
            ++mNextFlush;
        }
    }

    void flush(Chunk& c) {
        const int start = mMaterial;
        const LineError* error = c.error ? &*c.error : nullptr;
        // The noted face takes precedence over c.error: it can only have been noted before the
        // walk stopped, so its line is the earlier one.
        if (c.pending && start == -1)
            error = &*c.pending;
        else if (c.trianglesBeforeUsemtl > 0) {
            for (i64 i = 0; i < c.trianglesBeforeUsemtl; ++i)
                mTriangles[std::size_t(mGroupBase.tri + c.base.tri + i)].materialId = start;
        }
        const i64 lastLine = error ? error->line : c.firstLine + c.lines;
        const std::size_t warnings = error ? error->warnings : c.warnings.size();
        const std::size_t marks = error ? error->marks : c.marks.size();
        for (i64 l = (c.firstLine / DOT_LINES + 1) * DOT_LINES; l <= lastLine; l += DOT_LINES) mProgress << '.';
        mProgress.flush();
        if (marks > 0) {
            mMarks.write(c.marks.data(), std::streamsize(marks));
            mMarks.flush();
        }
        for (std::size_t i = 0; i < warnings; ++i) {
            const Warning& w = c.warnings[i];
            mParser.lineFormatError(false, w.message, String::fromUtf8(w.text), int(w.line));
        }
        // A chunk without usemtl passes on the material it started with.
        if (c.sawUsemtl) mMaterial = c.lastMaterial;
        const Counts done = error ? error->counts : c.done;
        mKept.v = c.base.v + done.v;
        mKept.vn = c.base.vn + done.vn;
        mKept.vt = c.base.vt + done.vt;
        // Triangles move down over what degenerate faces of earlier chunks left free.
        const std::size_t from = std::size_t(mGroupBase.tri + c.base.tri);
        const std::size_t to = std::size_t(mGroupBase.tri + mKept.tri);
        // `to` is never above `from`, so copying forwards is correct even where the ranges
        // overlap. With 100 places before the chunk but 97 triangles kept, its triangles move down
        // by 3. The target ends within this chunk's own range and cannot touch a later chunk that
        // is still being resolved.
        if (from != to)
            std::copy(mTriangles.begin() + std::ptrdiff_t(from),
                      mTriangles.begin() + std::ptrdiff_t(from + std::size_t(done.tri)),
                      mTriangles.begin() + std::ptrdiff_t(to));
        mKept.tri += done.tri;
        if (error) {
            mFailed = true;
            mError = *error;
        }
    }

    void complete() {
        // Cuts off places that were counted but not kept, including all that lies behind an error.
        // This comes before the error is reported, so the group then holds just what preceded the
        // failing line.
        mVertices.resize(std::size_t(mGroupBase.v + mKept.v));
        mNormals.resize(std::size_t(mGroupBase.vn + mKept.vn));
        mMapCoords.resize(std::size_t(mGroupBase.vt + mKept.vt));
        mTriangles.resize(std::size_t(mGroupBase.tri + mKept.tri));
        if (mFailed) mParser.lineFormatError(true, mError.message, String::fromUtf8(mError.text), int(mError.line));
        // The file's faces without map coordinates use its first one.
        if (mKept.vt == 0) mMapCoords.push_back(Float3{0, 0, 0});
        // Gives each map coordinate added by this file an index entry equal to its own position.
        // With 4 in the group before and 3 added, the entries 4, 5 and 6 are appended.
        Stack<int>& indices = mGroup.getMapCoordIndices();
        const std::size_t from = indices.size();
        indices.resize(from + (mMapCoords.size() - std::size_t(mGroupBase.vt)));
        std::iota(indices.begin() + std::ptrdiff_t(from), indices.end(), int(mGroupBase.vt));
    }

    const ObjParser& mParser;
    IGeometryGroup& mGroup;
    std::string_view mBytes;
    const ObjParser::Options& mOptions;
    std::function<void(std::string_view)> mRelease;
    std::ostream& mProgress;
    std::ostream& mMarks;
    Stack<Pos>& mVertices;
    Stack<Float3>& mMapCoords;
    Stack<PackedNormal>& mNormals;
    Stack<TriangleRecord>& mTriangles;
    Stack<Chunk> mChunks;
    Counts mGroupBase;
    std::atomic<std::size_t> mFirstErrorChunk{std::numeric_limits<std::size_t>::max()};
    // Vertices of the chunks before the first one whose walk is not over.
    std::atomic<i64> mReadyVertices{0};
    // Guards the `walked` flags and mNextReady; the bound itself is atomic, so that walks can read
    // it without the lock.
    std::mutex mReadyLock;
    std::size_t mNextReady = 0;

    // Guards the `parsed` flags and the members below, which describe the file up to the last
    // flushed chunk. It also keeps output from different threads apart.
    std::mutex mFlushLock;
    std::size_t mNextFlush = 0;
    // Material in force where the next chunk to flush begins; -1 while none is selected.
    int mMaterial = -1;
    Counts mKept;
    bool mFailed = false;
    LineError mError;
};

} // namespace

ObjParser::ObjParser(const Io::Path& file, SharedPtr<ILogger> logger,
                     const SharedPtr<Io::VirtualFileSystem>& fileSystem)
    : IParser("OBJ", file, std::move(logger), fileSystem) {}

void ObjParser::parse(IGeometryGroup* group) { parse(group, Options()); }

void ObjParser::parse(IGeometryGroup* group, const Options& options) {
    // A stream that holds its bytes (a mapped file, a pack entry) is parsed in place; any other is read
    // into one buffer of the file's size.
    struct Free {
        void operator()(char* p) const { std::free(p); }
    };
    // The buffer and the stream are declared outside the try block because `text` views one of
    // them and `release` holds a plain pointer to the stream: both must last until parseText()
    // returns.
    std::unique_ptr<char, Free> bytes;
    SharedPtr<Io::InputStream> in;
    std::string_view text;
    std::function<void(std::string_view)> release;
    try {
        in = vfs->open(filePath);
        if (const auto view = in->view()) {
            text = *view;
            // The text of a chunk read is let go; a message that quotes a line later reads it again.
            release = [stream = in.get()](std::string_view part) { stream->releaseView(part); };
        } else {
            // Only what lies between the current position and the end is read; a position beyond
            // the end gives 0 instead of wrapping round.
            const std::uint64_t total = in->size() - std::min(in->size(), in->position());
            if (total > std::numeric_limits<std::size_t>::max() / 2) throw Exception("File too large");
            constexpr std::size_t LARGE = std::size_t(2) << 20;
            if (total >= 2 * LARGE) {
                // Rounded to a multiple of 2 MiB, the alignment asked for: 5 MiB of text gets a
                // buffer of 6 MiB.
                const std::size_t capacity = (std::size_t(total) + LARGE) & ~(LARGE - 1);
                bytes.reset(static_cast<char*>(std::aligned_alloc(LARGE, capacity)));
                if (bytes) adviseLargePages(bytes.get(), capacity);
            } else {
                // The extra byte keeps the request above zero. malloc(0) may return null, and an
                // empty file would then be taken for a lack of memory.
                bytes.reset(static_cast<char*>(std::malloc(std::size_t(total) + 1)));
            }
            if (!bytes) throw std::bad_alloc();
            std::size_t size = 0;
            // A read may return less than asked for, so it is repeated until the expected size is
            // reached or nothing more comes; `text` covers only what arrived.
            while (size < total) {
                const std::size_t n = in->read(bytes.get() + size, std::size_t(total) - size);
                if (n == 0) break;
                size += n;
            }
            text = std::string_view(bytes.get(), size);
        }
    } catch (const Exception&) {
        // Also reached for a file that is too large or fails while being read. A failed allocation
        // is a std::bad_alloc and passes through to the caller.
        generalError(true, "File does not exist/is not accessible");
    }
    parseText(text, *group, options, std::move(release));
}

// Parses the caller's bytes in place, so they must stay unchanged for the length of the call;
// there is no stream to release them to.
void ObjParser::parseBytes(std::string_view bytes, IGeometryGroup& group, const Options& options) {
    parseText(bytes, group, options, nullptr);
}

void ObjParser::parseText(std::string_view bytes, IGeometryGroup& group, const Options& options,
                          std::function<void(std::string_view)> release) {
    auto u = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    // A UTF-8 byte order mark is dropped, as it would otherwise become part of the first line and
    // turn it into an unknown keyword.
    if (bytes.size() >= 3 && u(0) == 0xEF && u(1) == 0xBB && u(2) == 0xBF) bytes.remove_prefix(3);
    std::string converted;
    // Text starting with a UTF-16 byte order mark is converted first, because the scanners work on
    // bytes. Chunks then view the converted copy, so `release`, which expects parts of the
    // stream's own view, is switched off.
    if (bytes.size() >= 2 && ((u(0) == 0xFF && u(1) == 0xFE) || (u(0) == 0xFE && u(1) == 0xFF))) {
        converted = encodeUtf8(Io::decodeText(bytes));
        bytes = converted;
        release = nullptr;
    }
    ChunkedReader(*this, group, bytes, options, std::move(release)).run();
}

} // namespace Brivel::Halvet
