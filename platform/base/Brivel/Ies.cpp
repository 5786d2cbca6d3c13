/*
 * Reads a photometric profile from text and answers intensity queries on it. The parser scans
 * lines up to the TILT line, then treats all the remaining text as one run of numbers whose
 * meaning comes purely from their order, so the reads must not be reordered. The angle lists are
 * checked to ascend because the later lookup does a binary search and divides by the gap between
 * neighbours.
 */
#include "Brivel/Ies.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "Brivel/Exception.h"

namespace Brivel {

namespace {

/// The numbers after the TILT line, separated by blanks, line ends or commas.
class NumberReader {
public:
    explicit NumberReader(std::string text) : mText(std::move(text)) {}

    // Advances the position only after a valid number, so the error text can still quote the
    // offending token from where it starts.
    float next(const char* what) {
        skip();
        if (mPos >= mText.size()) throw Exception(std::string("Unexpected end of file while reading ") + what);
        const char* begin = mText.data() + mPos;
        const char* end = mText.data() + mText.size();
        // std::from_chars does not accept a leading plus sign.
        if (*begin == '+') ++begin;
        double value = 0;
        const auto r = std::from_chars(begin, end, value);
        // A number must end at a separator or at the end of the text: "12abc" parses as 12 but
        // stops at 'a' and is refused. The finite test turns away "inf" and "nan", which
        // from_chars accepts.
        if (r.ec != std::errc() || (r.ptr != end && !isSeparator(*r.ptr)) || !std::isfinite(value))
            throw Exception(std::string("Invalid number while reading ") + what + ": '" + token() + "'");
        mPos = std::size_t(r.ptr - mText.data());
        return float(value);
    }
    int nextInt(const char* what) {
        const float v = next(what);
        // The bound keeps the value inside the range of int, where the conversion below is
        // defined. "3.0" passes as 3; "3.5" does not.
        if (v != std::floor(v) || std::fabs(v) > 1e9f)
            throw Exception(std::string("Expected a whole number for ") + what);
        return int(v);
    }
    void readList(Stack<float>& out, int count, const char* what) {
        // The list grows as numbers arrive instead of being reserved from the file's count, so a
        // huge count in a short file ends with an end-of-file error and not a huge allocation.
        for (int i = 0; i < count; ++i) out.push_back(next(what));
    }

private:
    static bool isSeparator(char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ',' || c == '\f' || c == '\v';
    }
    void skip() {
        while (mPos < mText.size() && isSeparator(mText[mPos])) ++mPos;
    }
    std::string token() const {
        std::size_t e = mPos;
        while (e < mText.size() && !isSeparator(mText[e])) ++e;
        return mText.substr(mPos, std::min<std::size_t>(e - mPos, 40));
    }

    std::string mText;
    std::size_t mPos = 0;
};

// Equal neighbours are refused too, as they would make locate() divide by zero.
void requireAscending(const Stack<float>& angles, const char* what) {
    for (std::size_t i = 1; i < angles.size(); ++i)
        if (!(angles[i] > angles[i - 1])) throw Exception(std::string(what) + " angles must ascend");
}

/// Position of x among ascending values: index of the lower neighbour and the blend towards the upper one.
bool locate(const Stack<float>& values, float x, std::size_t& i, float& t) {
    // With one value there is no interval to blend over, so only an exact match counts as found.
    if (values.size() == 1) {
        i = 0;
        t = 0;
        return x == values[0];
    }
    if (x < values.front() || x > values.back()) return false;
    const auto it = std::upper_bound(values.begin(), values.end(), x);
    // For {0, 45, 90}, x = 45 gives index 1 and blend 0. x = 90 has no greater value, so the last
    // interval is taken: index 1, blend 1. This keeps i + 1 a valid index.
    i = it == values.end() ? values.size() - 2 : std::size_t(it - values.begin()) - 1;
    t = (x - values[i]) / (values[i + 1] - values[i]);
    return true;
}

} // namespace

SharedPtr<IesLight> IesParser::parseIesLight(Io::TextInputStream& stream) const {
    // Header lines (version, keywords) up to the TILT line.
    String line;
    bool anyText = false, foundTilt = false;
    String tilt;
    while (stream.readLine(line)) {
        const String t = line.trim();
        anyText = anyText || !t.empty();
        if (t.size() >= 5 && t.substr(0, 5).equalsCi("TILT=")) {
            tilt = t.substr(5).trim();
            foundTilt = true;
            break;
        }
    }
    if (!anyText) throw Exception("The file is empty");
    if (!foundTilt) throw Exception("Missing TILT line");

    auto light = makeSharedPtr<IesLight>();
    // Takes everything after the TILT line at once, so lists may wrap over lines at any point.
    NumberReader numbers(stream.readAll().toUtf8());
    if (tilt.equalsCi("INCLUDE")) {
        numbers.nextInt("the lamp-to-luminaire geometry");
        const int count = numbers.nextInt("the number of tilt angles");
        if (count < 0) throw Exception("Negative number of tilt angles");
        numbers.readList(light->tiltAngles, count, "tilt angles");
        numbers.readList(light->tiltMultipliers, count, "tilt multipliers");
    } else if (!tilt.equalsCi("NONE")) {
        throw Exception("Tilt data in a separate file ('" + tilt.toUtf8() + "') is not supported");
    }

    light->lampCount = numbers.nextInt("the number of lamps");
    light->lumensPerLamp = numbers.next("the lumens per lamp");
    const float multiplier = numbers.next("the candela multiplier");
    const int verticalCount = numbers.nextInt("the number of vertical angles");
    const int horizontalCount = numbers.nextInt("the number of horizontal angles");
    light->photometricType = numbers.nextInt("the photometric type");
    light->unitsType = numbers.nextInt("the units type");
    light->width = numbers.next("the width");
    light->length = numbers.next("the length");
    light->height = numbers.next("the height");
    const float ballast = numbers.next("the ballast factor");
    numbers.next("the ballast-lamp photometric factor");
    light->inputWatts = numbers.next("the input watts");

    // Checked before the lists are read, so both angle lists hold at least one entry from here on.
    if (verticalCount < 1 || horizontalCount < 1)
        throw Exception("The profile needs at least one vertical and one horizontal angle");
    if (light->photometricType < 1 || light->photometricType > 3)
        throw Exception("Unknown photometric type " + std::to_string(light->photometricType));
    if (light->unitsType != 1 && light->unitsType != 2)
        throw Exception("Unknown units type " + std::to_string(light->unitsType));

    numbers.readList(light->verticalAngles, verticalCount, "vertical angles");
    numbers.readList(light->horizontalAngles, horizontalCount, "horizontal angles");
    requireAscending(light->verticalAngles, "Vertical");
    requireAscending(light->horizontalAngles, "Horizontal");
    // The file gives all vertical values for one horizontal angle, then the next, which is the
    // layout intensity() indexes. A raw 500 with multiplier 2 and ballast factor 0.9 is stored as
    // 900.
    for (int h = 0; h < horizontalCount; ++h)
        for (int v = 0; v < verticalCount; ++v)
            light->candela.push_back(numbers.next("candela values") * multiplier * ballast);
    return light;
}

float IesLight::maxCandela() const {
    // Starting from zero makes an empty profile give 0.
    float m = 0.f;
    for (float c : candela) m = std::max(m, c);
    return m;
}

float IesLight::intensity(float verticalDeg, float horizontalDeg) const {
    // The fields are public and may be filled by hand, so the sizes are checked before they are
    // used for indexing.
    if (verticalAngles.empty() || horizontalAngles.empty() ||
        candela.size() != verticalAngles.size() * horizontalAngles.size())
        return 0.f;
    float h = horizontalDeg;
    if (photometricType == 1 && horizontalAngles.size() > 1) {
        // fmod keeps the sign of its argument, so -30 stays -30 and becomes 330 with the next
        // line.
        h = std::fmod(h, 360.f);
        if (h < 0) h += 360.f;
        const float last = horizontalAngles.back();
        // Folds the full circle into the first quadrant: 100 becomes 80, 200 becomes 20 and 300
        // becomes 60.
        if (last == 90.f) {
            if (h > 270.f)
                h = 360.f - h;
            else if (h > 180.f)
                h = h - 180.f;
            else if (h > 90.f)
                h = 180.f - h;
        } else if (last == 180.f) {
            if (h > 180.f) h = 360.f - h;
        }
    }
    std::size_t vi = 0, hi = 0;
    float vt = 0, ht = 0;
    // Directions outside the measured vertical range get no light, rather than the value at the
    // edge.
    if (!locate(verticalAngles, verticalDeg, vi, vt)) return 0.f;
    // A single horizontal angle serves all directions; locate() would accept only that exact
    // angle.
    if (horizontalAngles.size() == 1) {
        hi = 0;
        ht = 0;
    } else if (!locate(horizontalAngles, std::clamp(h, horizontalAngles.front(), horizontalAngles.back()), hi, ht)) {
        return 0.f;
    }
    const std::size_t nv = verticalAngles.size();
    const auto at = [&](std::size_t hh, std::size_t vv) {
        return candela[std::min(hh, horizontalAngles.size() - 1) * nv + std::min(vv, nv - 1)];
    };
    // Blends along the vertical angle first, then between the two horizontal planes. With 100 cd
    // at 0 degrees and 40 cd at 90, a query at 30 has blend 1/3 and gives 80. The upper neighbour
    // is read only when its weight is above zero.
    const float low = at(hi, vi) * (1 - vt) + (vt > 0 ? at(hi, vi + 1) * vt : 0.f);
    const float high = ht > 0 ? at(hi + 1, vi) * (1 - vt) + (vt > 0 ? at(hi + 1, vi + 1) * vt : 0.f) : 0.f;
    return low * (1 - ht) + high * ht;
}

} // namespace Brivel
