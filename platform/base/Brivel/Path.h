#pragma once
#include <filesystem>

#include "Brivel/Common.h"
#include "Brivel/String.h"

namespace Brivel::Io {

/// A file path kept in generic form ('/' separators).
class Path {
    String mPath;

public:
    Path() = default;
    Path(const String& p);
    Path(const char* p) : Path(String(p)) {}
    Path(const std::filesystem::path& p);

    const String& genericStr() const { return mPath; }
    /// The form the operating system takes.
    String nativeStr() const { return mPath; }
    std::filesystem::path fsPath() const { return std::filesystem::path(mPath.toUtf8()); }

    bool empty() const { return mPath.empty(); }
    bool isAbsolute() const { return !mPath.empty() && mPath[0] == U'/'; }
    /// The path without its last component ("" when there is none).
    Path parentDirectory() const;
    /// The last component.
    String fileName() const;
    /// The extension without the dot, or empty.
    String extension() const;
    /// The file name without its extension.
    String stem() const;
    /// Components, without empty ones.
    Stack<String> split() const;
    /// Joins with '/'; an absolute right side replaces the left.
    Path operator/(const Path& right) const;
    Path withExtension(const String& ext) const;

    bool operator==(const Path& o) const = default;
    auto operator<=>(const Path& o) const { return mPath <=> o.mPath; }
};

Path workingDirectory();
bool fileExists(const Path& p);
bool isDirectory(const Path& p);
bool fileIsEmptyOrNonExistent(const Path& p);
/// Creates the directory and its parents; false on failure.
bool createDirs(const Path& p);

namespace StandardPaths {
/// The per-user data directory of the renderer: $XDG_DATA_HOME/Halvet, else ~/.local/share/Halvet.
Optional<Path> halvetData();
} // namespace StandardPaths

} // namespace Brivel::Io
