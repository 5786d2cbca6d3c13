#pragma once
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string_view>

#include "HalvetCore/GeometryGroup.h"
#include "parsers/IParser.h"

namespace Brivel::Halvet {

/// Reads an OBJ file (positions, normals, map coordinates and triangles with numeric material ids) into a
/// geometry group. Large files are read in line-aligned chunks in parallel; the result, the first error
/// (in line order), the warnings, the progress dots and the degenerate-triangle marks are the same for
/// every chunk size and thread count.
class ObjParser : public IParser {
public:
    struct Options {
        /// Bytes per chunk (a chunk always ends at a line end).
        std::size_t chunkBytes = std::size_t(1) << 20;
        /// Parse the chunks on the scheduler's threads; false: one after the other on this thread.
        bool parallel = true;
        /// Where the progress dots (one per 8192 lines) and the "d"/"D" marks go.
        std::ostream* progress = nullptr; ///< standard output when null
        std::ostream* marks = nullptr;    ///< standard error when null
    };

    ObjParser(const Io::Path& file, SharedPtr<ILogger> logger, const SharedPtr<Io::VirtualFileSystem>& fileSystem);

    /// Reads the whole file into the group; a fatal problem is raised, after what the lines before it added.
    void parse(IGeometryGroup* group);
    void parse(IGeometryGroup* group, const Options& options);
    /// Reads the given file contents (the bytes as stored) instead of opening the file.
    void parseBytes(std::string_view bytes, IGeometryGroup& group, const Options& options);

private:
    /// release, when given, is called with the text of each chunk once it is read.
    void parseText(std::string_view bytes, IGeometryGroup& group, const Options& options,
                   std::function<void(std::string_view)> release);
};

} // namespace Brivel::Halvet
