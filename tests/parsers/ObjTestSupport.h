/*
 * Feeds an OBJ text held in memory through ObjParser and collects the geometry, progress output,
 * warnings and error text in one comparable record. A test picks options from the two factories,
 * calls readObj for a fresh group or readObjInto for one it keeps, and compares the resulting
 * records, for instance one thread against many small chunks.
 */
#pragma once
// Runs the OBJ reader over a text and gathers everything it produces, for comparisons.
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "core/GeometryGroup.h"
#include "parsers/ObjParser.h"
#include "support/MemoryFiles.h"

namespace halvet_test {

struct ObjRun {
    std::vector<Brivel::Pos> vertices;
    std::vector<Brivel::Halvet::PackedNormal> normals;
    std::vector<Brivel::Halvet::Float3> mapCoords;
    std::vector<int> mapCoordIndices;
    std::vector<Brivel::Halvet::TriangleRecord> triangles;
    std::string error;
    std::string dots;
    std::string marks;
    std::vector<std::string> warnings;

    bool operator==(const ObjRun& o) const {
        // Bit by bit, so that NaN coordinates compare equal to themselves.
        auto same = [](const auto& a, const auto& b) {
            // The sizes are compared first, and empty arrays skip memcmp because their data() may
            // be null. Comparing bits also tells -0 from 0.
            return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(a[0])) == 0);
        };
        return same(vertices, o.vertices) && same(normals, o.normals) && same(mapCoords, o.mapCoords) &&
               mapCoordIndices == o.mapCoordIndices && triangles == o.triangles && error == o.error && dots == o.dots &&
               marks == o.marks && warnings == o.warnings;
    }
};

/// Reads `text` (as the file "m.obj") into `group`; several calls on one group append files.
inline ObjRun readObjInto(Brivel::Halvet::GeometryGroup& group, const std::string& text,
                          Brivel::Halvet::ObjParser::Options options = {}, const std::string& name = "m.obj") {
    auto vfs = Brivel::makeSharedPtr<MemoryVfs>();
    vfs->files[name] = text;
    auto logger = Brivel::makeSharedPtr<MemoryLogger>();
    std::ostringstream dots, marks;
    // options is the function's own copy, so the caller's does not end up pointing at these local
    // streams.
    options.progress = &dots;
    options.marks = &marks;
    ObjRun r;
    try {
        Brivel::Halvet::ObjParser(Brivel::Io::Path(Brivel::String(name)), logger, vfs).parse(&group, options);
    } catch (const std::exception& e) {
        // The failure becomes part of the record, and whatever the group holds at that point is
        // still gathered below, so failed runs can be compared too.
        r.error = e.what();
    }
    r.vertices = group.positions(0);
    r.normals = group.normals(0);
    r.mapCoords = group.mapCoords();
    r.mapCoordIndices = group.mapCoordIndices();
    r.triangles = group.triangles();
    r.dots = dots.str();
    r.marks = marks.str();
    r.warnings = logger->messages;
    return r;
}

inline ObjRun readObj(const std::string& text, Brivel::Halvet::ObjParser::Options options = {}) {
    Brivel::Halvet::GeometryGroup group(0);
    return readObjInto(group, text, options);
}

inline Brivel::Halvet::ObjParser::Options oneThread() {
    Brivel::Halvet::ObjParser::Options o;
    o.parallel = false;
    // One gigabyte, far more than the test texts, to keep a text in one piece.
    o.chunkBytes = std::size_t(1) << 30;
    return o;
}

inline Brivel::Halvet::ObjParser::Options chunked(std::size_t bytes) {
    Brivel::Halvet::ObjParser::Options o;
    // Threads stay enabled here; the tests pass sizes as small as one byte.
    o.parallel = true;
    o.chunkBytes = bytes;
    return o;
}

} // namespace halvet_test
