#include "parsers/ObjParser.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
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
constexpr i64 DOT_LINES = 8192;
constexpr const char* NO_MATERIAL = "You must select a material with 'usemtl' before declaring any faces";

enum class LineKind { Skip, Coord, Face, Keyword };
enum class CoordKind { Vertex, Normal, MapCoord, Other };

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
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(p) + LARGE - 1) & ~(LARGE - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(LARGE - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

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
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned mask = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf)));
        if (slashes) {
            unsigned s = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, slash)));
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

/// Calls f(line) for every line of [p, end) (line ends are LF; a CR before it is dropped); stops when f
/// returns false.
template <class F> void forEachLine(const char* p, const char* end, F&& f) {
    while (p < end) {
        const char* nl = findLineFeed(p, end);
        const char* lineEnd = nl ? nl : end;
        std::size_t len = std::size_t(lineEnd - p);
        if (len > 0 && p[len - 1] == '\r') --len;
        if (!f(std::string_view(p, len))) return;
        p = nl ? nl + 1 : end;
    }
}

struct Counts {
    i64 v = 0, vn = 0, vt = 0, tri = 0;
};

struct Warning {
    i64 line;
    const char* message;
    std::string_view text;
};

struct Mark {
    i64 line;
    char c;
};

struct LineError {
    i64 line = 0;
    const char* message = nullptr;
    std::string_view text;
    Counts counts; // what the chunk had added before the line
    std::size_t warnings = 0, marks = 0;
};

struct Chunk {
    const char* begin = nullptr;
    const char* end = nullptr;
    bool parsed = false;
    // Counted before parsing.
    i64 lines = 0;
    Counts upper;
    // Positions of the chunk's first line and first items in the file's lists.
    i64 firstLine = 0;
    Counts base;
    // Parsing results.
    Optional<LineError> coordError;
    Optional<LineError> error;
    Counts done;
    bool sawUsemtl = false;
    int lastMaterial = -1;
    i64 trianglesBeforeUsemtl = 0;
    Optional<LineError> pending; // first face before any usemtl when the material at the start is not known
    Stack<Warning> warnings;
    Stack<Mark> marks;
};

// The coordinate text after the first two characters, which may be one multi-byte character.
std::string_view coordValuesText(std::string_view line, std::string& scratch) {
    if (line.size() < 2) return {};
    if (static_cast<unsigned char>(line[1]) < 0x80) return line.substr(2);
    const std::u32string decoded = decodeUtf8(line);
    scratch = decoded.size() > 2 ? encodeUtf8(std::u32string_view(decoded).substr(2)) : std::string();
    return scratch;
}

bool isSpace(char c) { return ObjScan::isSpace(c); }

class ChunkedReader {
public:
    ChunkedReader(const ObjParser& parser, IGeometryGroup& group, std::string_view bytes,
                  const ObjParser::Options& options)
        : mParser(parser), mGroup(group), mBytes(bytes), mOptions(options),
          mProgress(options.progress ? *options.progress : std::cout),
          mMarks(options.marks ? *options.marks : std::cerr), mVertices(group.getVertices(0)),
          mMapCoords(group.getMapCoords()), mNormals(group.getNormals(0)), mTriangles(group.getTriangles()) {}

    void run() {
        split();
        forChunks([&](Chunk& c) { countLines(c); });
        Counts total;
        i64 lines = 0;
        for (Chunk& c : mChunks) {
            c.firstLine = lines;
            c.base = total;
            lines += c.lines;
            total.v += c.upper.v;
            total.vn += c.upper.vn;
            total.vt += c.upper.vt;
            total.tri += c.upper.tri;
        }
        mGroupBase = {i64(mVertices.size()), i64(mNormals.size()), i64(mMapCoords.size()), i64(mTriangles.size())};
        constexpr i64 LIMIT = std::numeric_limits<int>::max();
        if (mGroupBase.v + total.v > LIMIT || mGroupBase.vn + total.vn > LIMIT || mGroupBase.vt + total.vt > LIMIT ||
            mGroupBase.tri + total.tri > LIMIT)
            mParser.generalError(true, "Too many elements for one geometry group");
        auto sizeVertices = [&] { resizeAdvised(mVertices, std::size_t(mGroupBase.v + total.v)); };
        auto sizeNormals = [&] { resizeAdvised(mNormals, std::size_t(mGroupBase.vn + total.vn)); };
        auto sizeMapCoords = [&] { resizeAdvised(mMapCoords, std::size_t(mGroupBase.vt + total.vt)); };
        auto sizeTriangles = [&] { resizeAdvised(mTriangles, std::size_t(mGroupBase.tri + total.tri)); };
        if (mOptions.parallel) {
            tbb::parallel_invoke(sizeVertices, sizeNormals, sizeMapCoords, sizeTriangles);
        } else {
            sizeVertices(), sizeNormals(), sizeMapCoords(), sizeTriangles();
        }

        forChunks([&](Chunk& c) {
            if (!skip(c)) readCoordinates(c);
        });
        forChunks([&](Chunk& c) {
            if (!skip(c)) readFaces(c);
            finish(c);
        });
        complete();
    }

private:
    template <class F> void forChunks(F&& f) {
        if (mOptions.parallel && mChunks.size() > 1) {
            tbb::parallel_for(
                std::size_t(0), mChunks.size(), [&](std::size_t i) { f(mChunks[i]); }, tbb::simple_partitioner());
        } else {
            for (Chunk& c : mChunks) f(c);
        }
    }

    bool skip(const Chunk& c) const { return std::size_t(&c - mChunks.data()) > mFirstErrorChunk.load(); }

    void noteError(const Chunk& c) {
        const std::size_t i = std::size_t(&c - mChunks.data());
        std::size_t cur = mFirstErrorChunk.load();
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

    static void countLines(Chunk& c) {
        const char* p = c.begin;
        const char* const end = c.end;
        while (p < end) {
            ++c.lines;
            const char first = *p;
            const char second = end - p > 1 ? p[1] : '\n';
            const char* nl;
            if (first == 'f') {
                // A quad needs four corners of two slashes each; the slashes are counted on the way.
                int slashes = 0;
                nl = findLineFeed(p, end, &slashes);
                c.upper.tri += slashes >= 8 ? 2 : 1;
            } else {
                nl = findLineFeed(p, end);
                if (first == 'v') {
                    if (second == ' ' || second == '\t')
                        ++c.upper.v;
                    else if (second == 'n')
                        ++c.upper.vn;
                    else if (second == 't')
                        ++c.upper.vt;
                }
            }
            p = nl ? nl + 1 : end;
        }
    }

    void readCoordinates(Chunk& c) {
        i64 lineNo = c.firstLine;
        Counts n;
        std::string scratch;
        forEachLine(c.begin, c.end, [&](std::string_view line) {
            ++lineNo;
            if (lineKind(line) != LineKind::Coord) return true;
            const CoordKind kind = coordKind(line);
            float values[3] = {0, 0, 0};
            const int needed = kind == CoordKind::MapCoord ? 2 : 3;
            const int got = ObjScan::scanFloats(coordValuesText(line, scratch), values);
            const char* message = nullptr;
            if (got < needed)
                message = "Illegal coordinates definition";
            else if (kind == CoordKind::Other)
                message = "Unknown coordinate type";
            if (message) {
                c.coordError = LineError{lineNo, message, line, {}, 0, 0};
                noteError(c);
                return false;
            }
            switch (kind) {
            case CoordKind::Vertex:
                mVertices[std::size_t(mGroupBase.v + c.base.v + n.v++)] = Pos(values[0], values[1], values[2]);
                break;
            case CoordKind::Normal:
                mNormals[std::size_t(mGroupBase.vn + c.base.vn + n.vn++)] = packNormal(values[0], values[1], values[2]);
                break;
            case CoordKind::MapCoord:
                mMapCoords[std::size_t(mGroupBase.vt + c.base.vt + n.vt++)] =
                    Float3{values[0], values[1], got >= 3 ? values[2] : 0.f};
                break;
            case CoordKind::Other: break;
            }
            return true;
        });
    }

    bool degenerate(int a, int b, int c) const {
        const Pos& p0 = mVertices[std::size_t(a)];
        const Pos cr = cross(mVertices[std::size_t(c)] - p0, mVertices[std::size_t(b)] - p0);
        const float len2 = dot(cr, cr);
        return !(len2 > 0); // zero or not a number
    }

    void readFaces(Chunk& c) {
        const bool knownStart = &c == &mChunks.front();
        int material = -1;
        bool selected = knownStart; // whether `material` is known
        i64 lineNo = c.firstLine;
        const i64 stopLine = c.coordError ? c.coordError->line : std::numeric_limits<i64>::max();
        Counts& n = c.done;
        auto fail = [&](const char* message, std::string_view line) {
            c.error = LineError{lineNo, message, line, n, c.warnings.size(), c.marks.size()};
            noteError(c);
            return false;
        };
        forEachLine(c.begin, c.end, [&](std::string_view line) {
            ++lineNo;
            if (lineNo >= stopLine) return false;
            switch (lineKind(line)) {
            case LineKind::Skip: return true;
            case LineKind::Coord:
                switch (coordKind(line)) {
                case CoordKind::Vertex: ++n.v; break;
                case CoordKind::Normal: ++n.vn; break;
                case CoordKind::MapCoord: ++n.vt; break;
                case CoordKind::Other: break;
                }
                return true;
            case LineKind::Keyword: keyword(c, line, lineNo, material, selected); return true;
            case LineKind::Face: break;
            }
            std::int64_t v[12];
            int corners = 0;
            bool withMapCoords = true;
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
            const int per = withMapCoords ? 3 : 2;
            int vi[4], ni[4], ti[4];
            for (int k = 0; k < corners; ++k) {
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
            }
            if (selected && material == -1) return fail(NO_MATERIAL, line);
            if (!selected && !c.pending)
                c.pending = LineError{lineNo, NO_MATERIAL, line, n, c.warnings.size(), c.marks.size()};
            auto add = [&](int a, int b, int d, std::uint8_t edges) {
                TriangleRecord& t = mTriangles[std::size_t(mGroupBase.tri + c.base.tri + n.tri++)];
                t.visibleEdges = edges;
                t.vertices = {vi[a], vi[b], vi[d]};
                t.normals = {ni[a], ni[b], ni[d]};
                t.mapCoords = {ti[a], ti[b], ti[d]};
                t.materialId = selected ? material : 0;
                if (!selected) ++c.trianglesBeforeUsemtl;
            };
            const char mark = corners == 4 ? 'D' : 'd';
            if (degenerate(vi[0], vi[1], vi[2])) c.marks.push_back({lineNo, mark});
            // A quad splits along 0-2: that diagonal is the third edge of the first triangle, the first of the second.
            else
                add(0, 1, 2, corners == 4 ? 0x3 : 0x7);
            if (corners == 4) {
                if (degenerate(vi[0], vi[2], vi[3]))
                    c.marks.push_back({lineNo, mark});
                else
                    add(0, 2, 3, 0x6);
            }
            return true;
        });
        if (!c.error && c.coordError)
            c.error = LineError{c.coordError->line, c.coordError->message, c.coordError->text, n,
                                c.warnings.size(),  c.marks.size()};
        c.lastMaterial = material;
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
        while (mNextFlush < mChunks.size() && mChunks[mNextFlush].parsed && !mFailed) {
            flush(mChunks[mNextFlush]);
            ++mNextFlush;
        }
    }

    void flush(Chunk& c) {
        const int start = mMaterial;
        const LineError* error = c.error ? &*c.error : nullptr;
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
            for (std::size_t i = 0; i < marks; ++i) mMarks << c.marks[i].c;
            mMarks.flush();
        }
        for (std::size_t i = 0; i < warnings; ++i) {
            const Warning& w = c.warnings[i];
            mParser.lineFormatError(false, w.message, String::fromUtf8(w.text), int(w.line));
        }
        if (c.sawUsemtl) mMaterial = c.lastMaterial;
        const Counts done = error ? error->counts : c.done;
        mKept.v = c.base.v + done.v;
        mKept.vn = c.base.vn + done.vn;
        mKept.vt = c.base.vt + done.vt;
        // Triangles move down over what degenerate faces of earlier chunks left free.
        const std::size_t from = std::size_t(mGroupBase.tri + c.base.tri);
        const std::size_t to = std::size_t(mGroupBase.tri + mKept.tri);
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
        mVertices.resize(std::size_t(mGroupBase.v + mKept.v));
        mNormals.resize(std::size_t(mGroupBase.vn + mKept.vn));
        mMapCoords.resize(std::size_t(mGroupBase.vt + mKept.vt));
        mTriangles.resize(std::size_t(mGroupBase.tri + mKept.tri));
        if (mFailed) mParser.lineFormatError(true, mError.message, String::fromUtf8(mError.text), int(mError.line));
        // The file's faces without map coordinates use its first one.
        if (mKept.vt == 0) mMapCoords.push_back(Float3{0, 0, 0});
        Stack<int>& indices = mGroup.getMapCoordIndices();
        const std::size_t from = indices.size();
        indices.resize(from + (mMapCoords.size() - std::size_t(mGroupBase.vt)));
        std::iota(indices.begin() + std::ptrdiff_t(from), indices.end(), int(mGroupBase.vt));
    }

    const ObjParser& mParser;
    IGeometryGroup& mGroup;
    std::string_view mBytes;
    const ObjParser::Options& mOptions;
    std::ostream& mProgress;
    std::ostream& mMarks;
    Stack<Pos>& mVertices;
    Stack<Float3>& mMapCoords;
    Stack<PackedNormal>& mNormals;
    Stack<TriangleRecord>& mTriangles;
    Stack<Chunk> mChunks;
    Counts mGroupBase;
    std::atomic<std::size_t> mFirstErrorChunk{std::numeric_limits<std::size_t>::max()};

    std::mutex mFlushLock;
    std::size_t mNextFlush = 0;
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
    std::unique_ptr<char, Free> bytes;
    SharedPtr<Io::InputStream> in;
    std::string_view text;
    try {
        in = vfs->open(filePath);
        if (const auto view = in->view()) {
            text = *view;
        } else {
            const std::uint64_t total = in->size() - std::min(in->size(), in->position());
            if (total > std::numeric_limits<std::size_t>::max() / 2) throw Exception("File too large");
            constexpr std::size_t LARGE = std::size_t(2) << 20;
            if (total >= 2 * LARGE) {
                const std::size_t capacity = (std::size_t(total) + LARGE) & ~(LARGE - 1);
                bytes.reset(static_cast<char*>(std::aligned_alloc(LARGE, capacity)));
                if (bytes) adviseLargePages(bytes.get(), capacity);
            } else {
                bytes.reset(static_cast<char*>(std::malloc(std::size_t(total) + 1)));
            }
            if (!bytes) throw std::bad_alloc();
            std::size_t size = 0;
            while (size < total) {
                const std::size_t n = in->read(bytes.get() + size, std::size_t(total) - size);
                if (n == 0) break;
                size += n;
            }
            text = std::string_view(bytes.get(), size);
        }
    } catch (const Exception&) {
        generalError(true, "File does not exist/is not accessible");
    }
    parseBytes(text, *group, options);
}

void ObjParser::parseBytes(std::string_view bytes, IGeometryGroup& group, const Options& options) {
    auto u = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.size() >= 3 && u(0) == 0xEF && u(1) == 0xBB && u(2) == 0xBF) bytes.remove_prefix(3);
    std::string converted;
    if (bytes.size() >= 2 && ((u(0) == 0xFF && u(1) == 0xFE) || (u(0) == 0xFE && u(1) == 0xFF))) {
        converted = encodeUtf8(Io::decodeText(bytes));
        bytes = converted;
    }
    ChunkedReader(*this, group, bytes, options).run();
}

} // namespace Brivel::Halvet
