#pragma once
#include <string>

#include "Brivel/Common.h"
#include "Brivel/Path.h"
#include "Brivel/String.h"
#include "Brivel/Vfs.h"

namespace Brivel::Io {

/// Decodes a byte stream as text: UTF-8 (a BOM is skipped), or UTF-16 with a BOM.
class TextInputStream {
    std::u32string mText;
    std::size_t mPos = 0;
    Path mPath;

public:
    explicit TextInputStream(InputStream& in, Path path = Path());
    explicit TextInputStream(const SharedPtr<InputStream>& in, Path path = Path())
        : TextInputStream(*in, std::move(path)) {}
    /// Text given directly (already decoded).
    static TextInputStream fromString(const String& text, Path path = Path());

    const Path& path() const { return mPath; }
    /// The rest of the text.
    String readAll();
    /// The next line without its line end (a trailing CR is dropped); false at the end.
    bool readLine(String& line);
    bool atEnd() const { return mPos >= mText.size(); }

private:
    TextInputStream() = default;
};

/// Decodes bytes as TextInputStream does.
std::u32string decodeText(std::string_view bytes);

} // namespace Brivel::Io
