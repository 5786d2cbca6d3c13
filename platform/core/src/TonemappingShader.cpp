/*
 * Reads the tone mapping settings from XML and applies them to colours. importContext() overlays
 * the settings it finds on those already in the context; the constructor then works out the gain,
 * white balance and hue matrix once, and evalRgb() uses them for each colour. The constructor and
 * evalRgb() must agree on when the white balance is neutral, since the balance is computed only
 * when it is not.
 */
#include "HalvetCore/TonemappingShader.h"

#include <algorithm>
#include <cmath>

#include "Brivel/Color.h"
#include "Brivel/TextValues.h"
#include "core/ToneMapping.h"
#include "render/Sampling.h"

namespace Brivel::Halvet {

namespace {

constexpr float NEUTRAL_KELVIN = 6500.f;
// The constructor divides by each channel of blackBody(), so the lower bound matters: at 2000 K
// blue is still about 0.02, while at 1900 K the fit would take it just below 0.
constexpr double MIN_KELVIN = 2000, MAX_KELVIN = 25000;
constexpr float MAX_EXPOSURE = 100.f;

/// A child's value read over `target` only when its whole text reads; the reading fails at the child
/// when the value read does not pass `valid`.
template <class T, class Valid> void readSetting(const XmlValidator& validator, const XmlReaderNode& node,
                                                 const char* name, T& target, Valid valid, const char* range) {
    const XmlReaderNode* child = node.getChild(name);
    T value = target;
    if (!child || !fromStr(child->getValue(), value)) return;
    if (!valid(value)) validator.fail(*child, String("Value of '") + name + "' must be " + range);
    target = value;
}

bool finite(float v) { return std::isfinite(v); }
bool above0(float v) { return std::isfinite(v) && v > 0.f; }

/// The colour of a black body at that temperature in linear sRGB with luminance 1, through the
/// chromaticity of the Planckian locus (cubic fit, 1667 to 25000 K).
Rgb blackBody(double t) {
    t = std::clamp(t, MIN_KELVIN, MAX_KELVIN);
    const double t2 = t * t, t3 = t2 * t;
    // Chromaticity x comes from the temperature and y from x; 6500 K gives about (0.3135, 0.3237).
    // The pieces of the fit meet at 4000 K for x, and at 2222 K and 4000 K for y.
    const double x = t <= 4000 ? -0.2661239e9 / t3 - 0.2343589e6 / t2 + 0.8776956e3 / t + 0.179910
                               : -3.0258469e9 / t3 + 2.1070379e6 / t2 + 0.2226347e3 / t + 0.240390;
    const double x2 = x * x, x3 = x2 * x;
    const double y = t <= 2222   ? -1.1063814 * x3 - 1.34811020 * x2 + 2.18555832 * x - 0.20219683
                     : t <= 4000 ? -0.9549476 * x3 - 1.37418593 * x2 + 2.09137015 * x - 0.16748867
                                 : 3.0817580 * x3 - 5.87338670 * x2 + 3.75112997 * x - 0.37001483;
    // With luminance Y fixed at 1, the middle column of the XYZ to sRGB matrix below appears as
    // bare constants.
    const double X = x / y, Z = (1 - x - y) / y;
    return Rgb(float(3.2404542 * X - 1.5371385 - 0.4985314 * Z), float(-0.9692660 * X + 1.8760108 + 0.0415560 * Z),
               float(0.0556434 * X - 0.2040259 + 1.0572252 * Z));
}

} // namespace

void TonemappingContext::importContext(const XmlValidator& validator, const XmlReaderNode& mapElement) {
    using namespace XmlKind;
    const XmlReaderNode* node = mapElement.getChild("tonemappingShader");
    if (!node) return;
    validator.validateChildren(*node, {{"colorFilter", 0, 1, TEXT_PRESENT | COLOR},
                                       {"multiplier", 0, 1, TEXT_PRESENT | FLOAT},
                                       {"exposure", 0, 1, TEXT_PRESENT | FLOAT},
                                       {"contrast", 0, 1, TEXT_PRESENT | FLOAT},
                                       {"saturation", 0, 1, TEXT_PRESENT | FLOAT},
                                       {"hue", 0, 1, TEXT_PRESENT | FLOAT},
                                       {"whiteBalance", 0, 1, TEXT_PRESENT | FLOAT},
                                       {"gamma", 0, 1, TEXT_PRESENT | FLOAT},
                                       {"gammaEnabled", 0, 1, TEXT_PRESENT | BOOLEAN},
                                       {"masterCurve", 0, 1, CHILDREN},
                                       {"redCurve", 0, 1, CHILDREN},
                                       {"greenCurve", 0, 1, CHILDREN},
                                       {"blueCurve", 0, 1, CHILDREN}});
    validator.validateNode(*node, NO_ATTRIBUTES | CHILDREN);
    const char* const FINITE = "a finite number";
    const char* const POSITIVE = "a number above 0";
    readSetting(
        validator, *node, "colorFilter", colorFilter,
        [](const Rgb& c) { return finite(c.x) && finite(c.y) && finite(c.z); }, "three finite numbers");
    readSetting(validator, *node, "multiplier", multiplier, finite, FINITE);
    readSetting(validator, *node, "exposure", exposure, finite, FINITE);
    // A large finite exposure is limited, not rejected: the constructor raises 2 to it, and 2^100,
    // about 1.3e30, still fits a float.
    exposure = std::clamp(exposure, -MAX_EXPOSURE, MAX_EXPOSURE);
    readSetting(validator, *node, "contrast", contrast, above0, POSITIVE);
    readSetting(validator, *node, "saturation", saturation, finite, FINITE);
    readSetting(validator, *node, "hue", hue, finite, FINITE);
    readSetting(validator, *node, "whiteBalance", whiteBalance, above0, POSITIVE);
    // evalRgb() uses 1 / gamma as an exponent, so 0 must not get through.
    readSetting(validator, *node, "gamma", gamma, above0, POSITIVE);
    // Either boolean is valid, so the empty range text never reaches a message.
    readSetting(
        validator, *node, "gammaEnabled", gammaEnabled, [](bool) { return true; }, "");
    const std::pair<const char*, Curve*> curves[] = {
        {"masterCurve", &masterCurve}, {"redCurve", &redCurve}, {"greenCurve", &greenCurve}, {"blueCurve", &blueCurve}};
    // A curve whose element is absent keeps the one already in the context.
    for (const auto& [name, curve] : curves)
        if (const XmlReaderNode* element = node->getChild(name)) {
            validator.validateChildren(*element, {{"point", 2, XML_UNBOUNDED, TEXT_PRESENT | FLOAT}});
            validator.validateNode(*element, NO_ATTRIBUTES | CHILDREN);
            *curve = Curve::read(validator, *element);
        }
}

TonemappingShader::TonemappingShader(const TonemappingContext& context, const Io::VirtualFileSystem&)
    : mContext(context), mGain(context.multiplier * std::exp2(context.exposure)) {
    // Bump gets one factor for all channels, so the filter colour is reduced to a single value;
    // the later steps of evalRgb() have no part in it.
    mBumpMultiplier = mGain * monoOf(context.colorFilter);
    if (context.whiteBalance != NEUTRAL_KELVIN) {
        const Rgb neutral = blackBody(NEUTRAL_KELVIN), white = blackBody(context.whiteBalance);
        // The setting names the light that should come out neutral. Light of 3000 K is rich in red
        // and poor in blue, so its red factor is below 1 and its blue factor above 1.
        const Rgb balance(neutral.x / white.x, neutral.y / white.y, neutral.z / white.z);
        // Scaled to luminance 1, so that balancing a grey changes its tint and not its luminance.
        mWhiteBalance = balance / Render::luminance(balance);
    }
    // Rodrigues' rotation about the unit grey axis k: cos I + sin [k]x + (1 - cos) k k^T.
    const float angle = context.hue * DEG_TO_RAD;
    // The unit axis has components 1/sqrt(3), hence the divisors. A hue of 120 gives c = -0.5, s =
    // 0.5, k = 0.5: red moves to green, green to blue and blue to red. Each row sums to c + 3k =
    // 1, so greys stay as they are.
    const float c = std::cos(angle), s = std::sin(angle) / std::sqrt(3.f), k = (1.f - c) / 3.f;
    const float cross[3][3] = {{0, -1, 1}, {1, 0, -1}, {-1, 1, 0}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) mHue[i][j] = (i == j ? c : 0.f) + k + s * cross[i][j];
}

// The order of the steps is part of the look, as most of them do not commute: gain and filter,
// white balance, contrast, hue, saturation, gamma, then the curves. Steps at their neutral value
// are skipped.
Rgb TonemappingShader::evalRgb(const Rgb& color) const {
    const TonemappingContext& t = mContext;
    Rgb c = color * t.colorFilter * mGain;
    if (t.whiteBalance != NEUTRAL_KELVIN) c = c * mWhiteBalance;
    if (t.contrast != 1.f) c = applyContrast(c, t.contrast);
    if (t.hue != 0.f) {
        // The loop overwrites c channel by channel, so it must read from a copy.
        const Rgb in = c;
        for (int i = 0; i < 3; ++i) c[i] = mHue[i][0] * in.x + mHue[i][1] * in.y + mHue[i][2] * in.z;
    }
    if (t.saturation != 1.f) c = applySaturation(c, t.saturation);
    // pow() of a negative base with a fractional exponent is NaN, so the magnitude is raised and
    // the sign put back: with gamma 2, -0.25 becomes -0.5.
    if (t.gammaEnabled)
        for (int i = 0; i < 3; ++i) c[i] = std::copysign(std::pow(std::fabs(c[i]), 1.f / t.gamma), c[i]);
    const Curve* channelCurves[3] = {&t.redCurve, &t.greenCurve, &t.blueCurve};
    // The master curve comes first, and its result is the input of the channel's own curve.
    for (int i = 0; i < 3; ++i) c[i] = channelCurves[i]->eval(t.masterCurve.eval(c[i]));
    return c;
}

} // namespace Brivel::Halvet
