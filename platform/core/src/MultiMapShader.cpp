/*
 * Picks one of several map slots by a key, may blend it with the next slot, and varies the
 * resulting colour. One key drives all the draws, each through its own salt, so a key keeps its
 * slot, blend and variation from call to call while these stay independent of each other.
 * initialize must run before evaluation, as it fills the slots and the running sums that pick
 * searches.
 */
#include "HalvetCore/MultiMapShader.h"

#include <algorithm>
#include <cmath>

#include "HalvetCore/MapRandomizer.h"

namespace Brivel::Halvet {

namespace {

// Salts of the independent numbers drawn from one key.
constexpr std::uint64_t SALT_PICK = 1, SALT_MIX = 2, SALT_HUE = 3, SALT_GAMMA = 4;

/// Turns the hue by `turn` (fraction of a full turn), keeping saturation and value.
Rgb turnHue(const Rgb& c, float turn) {
    const float mx = std::max(c.x, std::max(c.y, c.z)), mn = std::min(c.x, std::min(c.y, c.z));
    const float chroma = mx - mn;
    // Grey has no hue, and a chroma of 0 would divide by zero below.
    if (!(chroma > 0)) return c;
    float h;
    if (mx == c.x)
        h = std::fmod((c.y - c.z) / chroma, 6.f);
    else if (mx == c.y)
        h = (c.z - c.x) / chroma + 2.f;
    else
        h = (c.x - c.y) / chroma + 4.f;
    // Hue counts in sixths of a turn. Red (1, 0, 0) has h = 0; a turn of 1/3 makes it 2, which
    // gives green (0, 1, 0).
    h = std::fmod(h + turn * 6.f, 6.f);
    // fmod keeps the sign of its first argument, so a negative hue is brought back into range.
    if (h < 0) h += 6.f;
    const float x = chroma * (1.f - std::fabs(std::fmod(h, 2.f) - 1.f));
    Rgb r;
    if (h < 1)
        r = Rgb(chroma, x, 0);
    else if (h < 2)
        r = Rgb(x, chroma, 0);
    else if (h < 3)
        r = Rgb(0, chroma, x);
    else if (h < 4)
        r = Rgb(0, x, chroma);
    else if (h < 5)
        r = Rgb(x, 0, chroma);
    else
        r = Rgb(chroma, 0, x);
    return r + Rgb(mn, mn, mn);
}

float finiteOr(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

} // namespace

void MultiMapShader::initialize(std::span<const SharedPtr<IMultiMapSlot>> slots,
                                Optional<std::span<const float>> frequencies) {
    mSlots.assign(slots.begin(), slots.end());
    mCumulative.clear();
    if (!frequencies || mSlots.empty()) return;
    double sum = 0;
    // Missing, negative and non-finite frequencies count as 0. Frequencies 1, 0, 3 give the sums
    // 1, 1, 4: a draw below 1 picks slot 0, one from 1 up picks slot 2, and slot 1 is never
    // chosen.
    for (std::size_t i = 0; i < mSlots.size(); ++i) {
        const float f = i < frequencies->size() ? (*frequencies)[i] : 0.f;
        sum += std::isfinite(f) && f > 0 ? double(f) : 0.0;
        mCumulative.push_back(sum);
    }
    // Without a usable total, all slots become equally likely.
    if (!(sum > 0) || !std::isfinite(sum))
        for (std::size_t i = 0; i < mSlots.size(); ++i) mCumulative[i] = double(i + 1);
}

int MultiMapShader::pick(std::uint64_t key) const {
    if (mSlots.empty()) return -1;
    // Without frequencies the key itself chooses, so plain ids cycle through the slots: with 3
    // slots, id 5 gets slot 2.
    if (mCumulative.empty()) return int(key % mSlots.size());
    const double r = double(keyToUnit(key, SALT_PICK)) * mCumulative.back();
    const auto it = std::upper_bound(mCumulative.begin(), mCumulative.end(), r);
    return int(std::min<std::ptrdiff_t>(it - mCumulative.begin(), std::ptrdiff_t(mSlots.size()) - 1));
}

float MultiMapShader::mixWeight(std::uint64_t key) const {
    // An empty or reversed range turns blending off. With a range of 0.25 to 0.75, a draw of 0.5
    // gives weight 0.5, and draws up to 0.25 leave the picked slot pure.
    if (!(mixMax > mixMin) || !std::isfinite(mixMax - mixMin)) return 0.f;
    const float m = keyToUnit(key, SALT_MIX);
    return std::clamp((m - mixMin) / (mixMax - mixMin), 0.f, 1.f);
}

Rgb MultiMapShader::randomize(const Rgb& c, std::uint64_t key) const {
    Rgb r = c;
    const float hue = std::clamp(finiteOr(hueRandomization, 0.f), 0.f, 1.f);
    // Full randomization turns the hue by up to half a turn either way.
    if (hue > 0) r = turnHue(r, (keyToUnit(key, SALT_HUE) - 0.5f) * hue);
    const float g = finiteOr(gammaRandomization, 0.f);
    if (g != 0) {
        // The exponent lies within g of 1: for g = 0.5, between 0.5 and 1.5. Channels at or below
        // zero are left out, since pow of a negative base gives NaN for fractional exponents.
        const float gamma = 1.f + (keyToUnit(key, SALT_GAMMA) * 2.f - 1.f) * g;
        if (gamma > 0 && std::isfinite(gamma))
            for (int k = 0; k < 3; ++k)
                if (r[k] > 0) r[k] = std::pow(r[k], gamma);
    }
    for (int k = 0; k < 3; ++k)
        if (!std::isfinite(r[k])) r[k] = 0.f;
    return r;
}

Rgb MultiMapShader::evalColor(MapEvalData& data, std::uint64_t key) const {
    const int i = pick(key);
    if (i < 0) {
        *data.alpha = 0.f;
        return Rgb(0, 0, 0);
    }
    Rgb c = mSlots[std::size_t(i)]->evalColor(data);
    const float w = mixWeight(key);
    if (w > 0) {
        // Both slots report alpha through the same pointer, so the first value is saved before the
        // second call. The last slot blends with the first.
        const float a = *data.alpha;
        const Rgb next = mSlots[(std::size_t(i) + 1) % mSlots.size()]->evalColor(data);
        c = c * (1.f - w) + next * w;
        *data.alpha = a * (1.f - w) + *data.alpha * w;
    }
    return randomize(c, key);
}

float MultiMapShader::evalMono(MapEvalData& data, std::uint64_t key) const {
    const int i = pick(key);
    if (i < 0) {
        *data.alpha = 0.f;
        return 0.f;
    }
    float m = mSlots[std::size_t(i)]->evalMono(data);
    const float w = mixWeight(key);
    if (w > 0) {
        const float a = *data.alpha;
        const float next = mSlots[(std::size_t(i) + 1) % mSlots.size()]->evalMono(data);
        m = m * (1.f - w) + next * w;
        *data.alpha = a * (1.f - w) + *data.alpha * w;
    }
    // Hue changes leave grey alone, so only the gamma variation affects a mono value.
    return randomize(Rgb(m, m, m), key).x;
}

// Colour variation does not apply to bump directions, and the blend is not normalized.
Dir MultiMapShader::evalBump(MapEvalData& data, std::uint64_t key) const {
    const int i = pick(key);
    if (i < 0) return Dir(0, 0, 0);
    const Dir b = mSlots[std::size_t(i)]->evalBump(data);
    const float w = mixWeight(key);
    if (w > 0) return b * (1.f - w) + mSlots[(std::size_t(i) + 1) % mSlots.size()]->evalBump(data) * w;
    return b;
}

} // namespace Brivel::Halvet
