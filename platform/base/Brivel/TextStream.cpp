/*
 * Decodes bytes to code points, choosing the encoding by the byte order mark, and hands the text
 * out by line or whole. The input is read to its end on construction and not used afterwards.
 * readLine and readAll move one shared position, so readAll returns what earlier readLine calls
 * left.
 */
#include "Brivel/TextStream.h"

namespace Brivel::Io {

std::u32string decodeText(std::string_view b) {
    auto u = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
    if (b.size() >= 3 && u(0) == 0xEF && u(1) == 0xBB && u(2) == 0xBF) return decodeUtf8(b.substr(3));
    if (b.size() >= 2 && ((u(0) == 0xFF && u(1) == 0xFE) || (u(0) == 0xFE && u(1) == 0xFF))) {
        const bool le = u(0) == 0xFF;
        std::u32string out;
        out.reserve(b.size() / 2);
        for (std::size_t i = 2; i + 1 < b.size(); i += 2) {
            char32_t w = le ? char32_t(u(i) | (u(i + 1) << 8)) : char32_t((u(i) << 8) | u(i + 1));
            if (w >= 0xD800 && w <= 0xDBFF && i + 3 < b.size()) {
                const char32_t w2 = le ? char32_t(u(i + 2) | (u(i + 3) << 8)) : char32_t((u(i + 2) << 8) | u(i + 3));
                if (w2 >= 0xDC00 && w2 <= 0xDFFF) {
                    // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
                    out += 0x10000 + ((w - 0xD800) << 10) + (w2 - 0xDC00);
                    i += 2;
                    continue;
                }
            }
            // A surrogate without its partner becomes U+FFFD; the unit after it is decoded on its
            // own in the next turn.
            out += (w >= 0xD800 && w <= 0xDFFF) ? char32_t(0xFFFD) : w;
        }
        return out;
    }
    return decodeUtf8(b);
}

TextInputStream::TextInputStream(InputStream& in, Path path) : mPath(std::move(path)) {
    mText = decodeText(in.readAllBytes());
}

TextInputStream TextInputStream::fromString(const String& text, Path path) {
    TextInputStream s;
    s.mText = text.u32();
    s.mPath = std::move(path);
    return s;
}

String TextInputStream::readAll() {
    String r(mText.substr(std::min(mPos, mText.size())));
    mPos = mText.size();
    return r;
}

bool TextInputStream::readLine(String& line) {
    if (mPos >= mText.size()) return false;
    std::size_t e = mText.find(U'\n', mPos);
    if (e == std::u32string::npos) e = mText.size();
    std::size_t len = e - mPos;
    if (len > 0 && mText[mPos + len - 1] == U'\r') --len;
    line = String(mText.substr(mPos, len));
    // Without a final line feed this lands one past the end, which is why readAll clamps mPos.
    mPos = e + 1;
    return true;
}

} // namespace Brivel::Io
