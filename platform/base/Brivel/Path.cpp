/*
 * Brings paths into one normal form and answers questions about them, first on the text alone and
 * then, in the free functions, against the file system. The constructors do the normalising, and
 * the methods that take paths apart rely on it. The file system queries use error codes, so a
 * failed lookup becomes a plain return value.
 */
#include "Brivel/Path.h"

#include <cstdlib>
#include <system_error>

namespace Brivel::Io {

// Backslashes become separators too, so "a\b//c/" is stored as "a/b/c".
Path::Path(const String& p) {
    std::u32string s = p.u32();
    for (auto& c : s)
        if (c == U'\\') c = U'/';
    // Collapse repeated separators, keep a leading one.
    std::u32string r;
    for (char32_t c : s) {
        if (c == U'/' && !r.empty() && r.back() == U'/') continue;
        r += c;
    }
    // The size test keeps the root "/" from becoming an empty path.
    if (r.size() > 1 && r.back() == U'/') r.pop_back();
    mPath = String(std::move(r));
}

Path::Path(const std::filesystem::path& p) {
    const std::u8string u = p.generic_u8string();
    *this = Path(String(std::string_view(reinterpret_cast<const char*>(u.data()), u.size())));
}

// "a/b" gives "a", "/a" gives "/" and "a" gives an empty path. The root is its own parent, so a
// loop that climbs upwards must stop there.
Path Path::parentDirectory() const {
    const std::size_t p = mPath.u32().rfind(U'/');
    if (p == std::u32string::npos) return Path();
    if (p == 0) return Path("/");
    return Path(mPath.substr(0, p));
}

String Path::fileName() const {
    const std::size_t p = mPath.u32().rfind(U'/');
    return p == std::u32string::npos ? mPath : mPath.substr(p + 1);
}

String Path::extension() const {
    const String name = fileName();
    const std::size_t p = name.u32().rfind(U'.');
    // A leading dot marks a hidden name, not an extension: ".profile" has none, while "a.tar.gz"
    // has "gz". stem() uses the same test, so the two agree.
    if (p == std::u32string::npos || p == 0) return String();
    return name.substr(p + 1);
}

String Path::stem() const {
    const String name = fileName();
    const std::size_t p = name.u32().rfind(U'.');
    if (p == std::u32string::npos || p == 0) return name;
    return name.substr(0, p);
}

Stack<String> Path::split() const {
    Stack<String> parts;
    std::size_t start = 0;
    const auto& s = mPath.u32();
    while (start <= s.size()) {
        std::size_t e = s.find(U'/', start);
        if (e == std::u32string::npos) e = s.size();
        if (e > start) parts.push_back(mPath.substr(start, e - start));
        start = e + 1;
    }
    return parts;
}

Path Path::operator/(const Path& right) const {
    if (right.isAbsolute() || empty()) return right;
    if (right.empty()) return *this;
    if (mPath.endsWith("/")) return Path(mPath + right.mPath);
    return Path(mPath + "/" + right.mPath);
}

// Takes the extension without its dot; an empty one removes the old extension, turning "a/b.png"
// into "a/b".
Path Path::withExtension(const String& ext) const {
    const Path parent = parentDirectory();
    const String name = stem() + (ext.empty() ? String() : "." + ext);
    return parent.empty() ? Path(name) : parent / Path(name);
}

Path workingDirectory() {
    std::error_code ec;
    auto p = std::filesystem::current_path(ec);
    return ec ? Path(".") : Path(p);
}

bool fileExists(const Path& p) {
    std::error_code ec;
    return std::filesystem::exists(p.fsPath(), ec);
}

bool isDirectory(const Path& p) {
    std::error_code ec;
    return std::filesystem::is_directory(p.fsPath(), ec);
}

// A size that cannot be read also counts as empty, so true does not prove that nothing is there.
bool fileIsEmptyOrNonExistent(const Path& p) {
    std::error_code ec;
    if (!std::filesystem::exists(p.fsPath(), ec)) return true;
    auto size = std::filesystem::file_size(p.fsPath(), ec);
    return ec || size == 0;
}

bool createDirs(const Path& p) {
    std::error_code ec;
    std::filesystem::create_directories(p.fsPath(), ec);
    // Asks for the final state because create_directories returns false for a directory that
    // already existed.
    return std::filesystem::is_directory(p.fsPath(), ec);
}

namespace StandardPaths {
Optional<Path> halvetData() {
    // A variable that is set but empty is treated as unset.
    if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return Path(String(x)) / Path("Halvet");
    if (const char* h = std::getenv("HOME"); h && *h) return Path(String(h)) / Path(".local/share/Halvet");
    return std::nullopt;
}
} // namespace StandardPaths

} // namespace Brivel::Io
