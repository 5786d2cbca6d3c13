/*
 * Turns a surface material into layered scattering at one shading point, then evaluates and
 * samples it. Setup reads the material's maps, bends the normal, builds the local frame and splits
 * the light between a reflecting coat and the refracting, diffuse and translucent layers under it;
 * it keeps the results in members, so it must run before eval or sample. Sampling picks one lobe
 * by brightness, draws a direction and asks eval for the value and density summed over the lobes.
 * Lobes too smooth to have a density skip that step: sample returns them as delta directions, and
 * eval gives nothing for them.
 */
#include "render/Bsdf.h"

#include <algorithm>
#include <cmath>

namespace Brivel::Halvet::Render {

namespace {

// Roughness below this counts as perfectly smooth. Eval and sample must test against the same
// limit, or a lobe would be counted twice or lost.
constexpr float DELTA_ALPHA = 1e-4f;

Rgb one() { return Rgb(1, 1, 1); }
Rgb clamp01(const Rgb& c) { return clampColor(c, 0.f, 1.f); }
Rgb sub1(const Rgb& c) { return clamp01(one() - c); }

// GGX microfacet distribution in the local frame, z along the normal. Both widths must be above 0,
// since d divides by them.
struct Ggx {
    float ax, ay;
    float d(const Dir& h) const {
        if (h.z <= 0) return 0;
        const float x = h.x / ax, y = h.y / ay;
        const float k = x * x + y * y + h.z * h.z;
        return 1.f / (PI * ax * ay * k * k);
    }
    float lambda(const Dir& w) const {
        const float z2 = w.z * w.z;
        // A grazing direction gets a huge value instead of a division by zero, so g1 and g2 fall
        // to about 0.
        if (z2 <= 0) return 1e30f;
        const float t = (ax * ax * w.x * w.x + ay * ay * w.y * w.y) / z2;
        return 0.5f * (-1.f + std::sqrt(1.f + t));
    }
    float g1(const Dir& w) const { return 1.f / (1.f + lambda(w)); }
    // Height-correlated shadowing and masking: the two lambdas share one denominator, which gives
    // more than the product of two g1 terms.
    float g2(const Dir& wo, const Dir& wi) const { return 1.f / (1.f + lambda(wo) + lambda(wi)); }
    /// Visible normal for wo (wo.z > 0).
    Dir sampleVisible(const Dir& wo, Vec2 u) const {
        // Stretching by the widths turns the problem into sampling a hemisphere of roughness 1;
        // the last line of the method undoes the stretch.
        const Dir vh = normalize(Dir(ax * wo.x, ay * wo.y, wo.z));
        const float lensq = vh.x * vh.x + vh.y * vh.y;
        // Seen straight along the normal there is no sideways direction to build on, so a fixed
        // tangent is used.
        const Dir t1 = lensq > 0 ? Dir(-vh.y, vh.x, 0) / std::sqrt(lensq) : Dir(1, 0, 0);
        const Dir t2 = cross(vh, t1);
        const float r = std::sqrt(u.x);
        const float phi = TWO_PI * u.y;
        const float p1 = r * std::cos(phi);
        float p2 = r * std::sin(phi);
        const float s = 0.5f * (1.f + vh.z);
        // Squeezes the disc sample into the part of the hemisphere visible from vh. Seen from
        // above, s is 1 and p2 stays as it was; at grazing view s is 0.5 and the lower half of the
        // disc is folded away.
        p2 = (1.f - s) * std::sqrt(std::max(0.f, 1.f - p1 * p1)) + s * p2;
        const Dir nh = t1 * p1 + t2 * p2 + vh * std::sqrt(std::max(0.f, 1.f - p1 * p1 - p2 * p2));
        return normalize(Dir(ax * nh.x, ay * nh.y, std::max(1e-6f, nh.z)));
    }
    /// Density of the visible normal h for wo.
    float pdfVisible(const Dir& wo, const Dir& h) const {
        const float c = dot(wo, h);
        if (c <= 0 || wo.z <= 0) return 0;
        return g1(wo) * c * d(h) / wo.z;
    }
};

Dir reflect(const Dir& w, const Dir& n) { return n * (2.f * dot(w, n)) - w; }

/// Refracts w (pointing away from the surface, on the side of n) with eta = n_t / n_i; false on total reflection.
bool refract(const Dir& w, const Dir& n, float eta, Dir& out) {
    const float cosI = dot(w, n);
    const float sin2T = std::max(0.f, 1.f - cosI * cosI) / (eta * eta);
    if (sin2T >= 1.f) return false;
    const float cosT = std::sqrt(1.f - sin2T);
    out = -w / eta + n * (cosI / eta - cosT);
    return true;
}

} // namespace

// Unpolarised reflectance, the mean of both polarisations. A negative cosI means the ray comes
// from inside, which inverts eta; callers that pass a positive cosine must invert it themselves.
// Head on with eta 1.5, rs and rp are -0.2 and 0.2, giving 0.04. From inside with cosI -0.5, sin2T
// is about 1.69, so everything is reflected.
float fresnelDielectric(float cosI, float eta) {
    cosI = std::clamp(cosI, -1.f, 1.f);
    if (cosI < 0) {
        eta = 1.f / eta;
        cosI = -cosI;
    }
    const float sin2T = (1.f - cosI * cosI) / (eta * eta);
    if (sin2T >= 1.f) return 1.f;
    const float cosT = std::sqrt(std::max(0.f, 1.f - sin2T));
    const float rs = (cosI - eta * cosT) / (cosI + eta * cosT);
    const float rp = (eta * cosI - cosT) / (eta * cosI + cosT);
    return 0.5f * (rs * rs + rp * rp);
}

// Squaring makes the glossiness scale feel more even: 0.8 gives 0.04, and 1 gives 0, a perfect
// mirror.
float glossinessToAlpha(float glossiness) {
    const float r = 1.f - std::clamp(glossiness, 0.f, 1.f);
    return std::max(r * r, 0.f);
}

Rgb Bsdf::coatFactor(float cosO) const {
    if (isBlackColor(mCoatColor)) return Rgb(0, 0, 0);
    // An index of about 1 switches Fresnel off and reflects the full coat colour; the formula
    // itself would give 0 there and the coat would vanish.
    const float f = mCoatIor <= 1.0001f ? 1.f : fresnelDielectric(cosO, mCoatIor);
    return mCoatColor * f;
}

void Bsdf::setup(const SurfaceMaterial& mtl, ShadePoint& sp) {
    Dir n = sp.shadingNormal;
    if (mtl.bump) {
        const Dir b = mtl.bump->bump(sp);
        const Dir bn = normalize(n + b);
        // A NaN length fails this comparison, so an unusable bump leaves the shading normal as it
        // was.
        if (length(bn) > 0.5f && std::isfinite(bn.x)) n = bn;
    }
    // The shading normal may not point away from the viewer.
    if (dot(n, -sp.rayDir) < 1e-4f) n = normalize(n + sp.geometryNormal * (1e-4f - dot(n, -sp.rayDir) + 1e-3f));
    sp.bumpedNormal = n;
    const float rot = mtl.anisoRotation.mono(sp) * DEG_TO_RAD;
    Dir tangent = sp.dPdu[0];
    if (rot != 0) {
        const Frame f0(tangent, n);
        tangent = f0.t * std::cos(rot) + f0.b * std::sin(rot);
    }
    mFrame = Frame(tangent, n);
    mGeomN = sp.geometryNormal;
    mBackside = sp.backside;

    const Rgb diffuse = clamp01(mtl.diffuse.color(sp));
    const Rgb translColor = clamp01(mtl.translucencyColor.color(sp));
    const float translLevel = std::clamp(mtl.translucencyLevel.mono(sp), 0.f, 1.f);
    mCoatColor = clamp01(mtl.reflectColor.color(sp));
    mRefract = clamp01(mtl.refractColor.color(sp));
    mCoatIor = std::max(1.f, mtl.reflectIor.mono(sp));
    mRefrIor = std::max(1.f, mtl.refractIor.mono(sp));
    if (!std::isfinite(mCoatIor)) mCoatIor = 1.f;
    if (!std::isfinite(mRefrIor)) mRefrIor = 1.f;
    mGlass = mtl.glassMode;

    // A black coat is given full glossiness, so it counts as smooth and its glossiness map is not
    // read.
    const float alpha = glossinessToAlpha(isBlackColor(mCoatColor) ? 1.f : mtl.reflectGlossiness.mono(sp));
    const float aniso = std::clamp(mtl.anisotropy.mono(sp), 0.f, 1.f) * 2.f - 1.f;
    // Anisotropy 0.5 is the neutral middle. At 1, aspect is about 0.316, so mAx becomes about 3.16
    // alpha and mAy 0.316 alpha, a ratio of 10 to 1 with their product unchanged.
    const float aspect = std::sqrt(1.f - 0.9f * std::fabs(aniso));
    mAx = aniso >= 0 ? alpha / aspect : alpha * aspect;
    mAy = aniso >= 0 ? alpha * aspect : alpha / aspect;
    mRefrAlpha = glossinessToAlpha(isBlackColor(mRefract) ? 1.f : mtl.refractGlossiness.mono(sp));
    if (mGlass == GlassMode::Thin) mRefrAlpha = 0;

    const float cosO = std::max(0.f, dot(-sp.rayDir, n));
    const Rgb coat = coatFactor(cosO);
    // What the coat reflects is taken from all layers below, which keeps their sum within 1. With
    // a coat of 0.04, refraction 0.5, diffuse 0.8 and translucency level 0.25, the base is 0.96,
    // mRefract 0.48, rest 0.48 and mDiffuse 0.288. The coat depends on the view angle, so the
    // split holds for this ray alone.
    mBaseScale = sub1(coat);
    mRefract = mBaseScale * mRefract;
    // Reads the refraction colour again because mRefract has already been scaled by the base.
    const Rgb rest = mBaseScale * sub1(clamp01(mtl.refractColor.color(sp)));
    mDiffuse = rest * diffuse * (1.f - translLevel);
    mTransl = rest * translColor * translLevel;

    // The order must match the values of Lobe, since sample casts an index into this array to a
    // Lobe. A sum of 0 leaves nothing to sample.
    mProb = {luminance(mDiffuse), luminance(mTransl), luminance(coat), luminance(mRefract)};
    mSumWeight = mProb[0] + mProb[1] + mProb[2] + mProb[3];
    if (mSumWeight > 0)
        for (float& p : mProb) p /= mSumWeight;
    const bool coatRough = std::max(mAx, mAy) >= DELTA_ALPHA;
    const bool refrRough = mRefrAlpha >= DELTA_ALPHA;
    mNonDelta = mProb[0] > 0 || mProb[1] > 0 || (mProb[2] > 0 && coatRough) || (mProb[3] > 0 && refrRough);
}

Rgb Bsdf::straightTransmission(const Dir& wo) const {
    if (isBlackColor(mRefract)) return Rgb(0, 0, 0);
    const float f = mRefrIor <= 1.0001f || mGlass == GlassMode::Thin ? 0.f : fresnelDielectric(std::fabs(dot(wo, mFrame.n)), mRefrIor);
    return mRefract * (1.f - f);
}

Rgb Bsdf::eval(const Dir& woW, const Dir& wiW, float& pdf, LobeColors* lobes) const {
    pdf = 0;
    if (lobes) lobes->fill(Rgb(0, 0, 0));
    const Dir wo = mFrame.toLocal(woW), wi = mFrame.toLocal(wiW);
    if (wo.z <= 0) return Rgb(0, 0, 0);
    // Both the true surface and the bumped frame must agree on the side; directions where they
    // differ give nothing, so light does not leak through bumped surfaces.
    const bool reflectSide = dot(wiW, mGeomN) > 0 && wi.z > 0;
    const bool transmitSide = dot(wiW, mGeomN) < 0 && wi.z < 0;
    Rgb total(0, 0, 0);
    // Weighting each density by its lobe's probability makes pdf the density of sample's whole
    // mixture, whichever lobe drew the direction.
    auto add = [&](Lobe l, const Rgb& f, float p) {
        total += f;
        pdf += lobeProbability(l) * p;
        if (lobes) (*lobes)[std::size_t(l)] += f;
    };
    if (reflectSide && mProb[0] > 0) add(Lobe::Diffuse, mDiffuse * (wi.z * INV_PI), wi.z * INV_PI);
    if (transmitSide && mProb[1] > 0) add(Lobe::Translucency, mTransl * (-wi.z * INV_PI), -wi.z * INV_PI);
    if (reflectSide && mProb[2] > 0 && std::max(mAx, mAy) >= DELTA_ALPHA) {
        // Strong anisotropy can push one width under the limit while the other is above it; the
        // floor keeps the narrow one usable.
        const Ggx g{std::max(mAx, DELTA_ALPHA), std::max(mAy, DELTA_ALPHA)};
        const Dir h = normalize(wo + wi);
        const float oh = dot(wo, h);
        if (oh > 0) {
            const float f = mCoatIor <= 1.0001f ? 1.f : fresnelDielectric(oh, mCoatIor);
            // The usual division by wi.z is absent because the value includes the cosine, which
            // cancels it.
            const float val = f * g.d(h) * g.g2(wo, wi) / (4.f * wo.z);
            add(Lobe::Reflect, mCoatColor * val, g.pdfVisible(wo, h) / (4.f * oh));
        }
    }
    if (mProb[3] > 0 && mRefrAlpha >= DELTA_ALPHA && mRefrIor > 1.0001f) {
        const Ggx g{mRefrAlpha, mRefrAlpha};
        // Leaving the medium inverts the ratio: 1.5 becomes about 0.667.
        const float eta = mBackside ? 1.f / mRefrIor : mRefrIor;
        if (reflectSide) {
            const Dir h = normalize(wo + wi);
            const float oh = dot(wo, h);
            if (oh > 0) {
                const float f = fresnelDielectric(oh, eta);
                const float val = f * g.d(h) * g.g2(wo, wi) / (4.f * wo.z);
                // The factor f in the density mirrors sample, which chooses reflection with that
                // probability; the transmitted case uses 1 - f likewise.
                add(Lobe::Refract, mRefract * val, g.pdfVisible(wo, h) / (4.f * oh) * f);
            }
        } else if (transmitSide) {
            Dir h = normalize(wo + wi * eta);
            // The half vector points to the side of the denser medium. Straight through with eta
            // 1.5, wo + wi * eta has z = -0.5 and is flipped; with 0.667 it is already positive.
            if (h.z < 0) h = -h;
            const float oh = dot(wo, h), ih = dot(wi, h);
            if (oh > 0 && ih < 0) {
                const float f = fresnelDielectric(oh, eta);
                const float denom = oh + eta * ih;
                // Converts the density of microfacet normals into one over refracted directions.
                const float jac = eta * eta * std::fabs(ih) / (denom * denom);
                const float val = (1.f - f) * g.d(h) * g.g2(wo, wi) * oh * jac / wo.z;
                add(Lobe::Refract, mRefract * val, g.pdfVisible(wo, h) * jac * (1.f - f));
            }
        }
    }
    return total;
}

bool Bsdf::sample(const Dir& woW, float uLobe, Vec2 u, BsdfSample& out) const {
    if (!(mSumWeight > 0)) return false;
    const Dir wo = mFrame.toLocal(woW);
    if (wo.z <= 0) return false;
    int lobe = 0;
    float acc = 0;
    // With probabilities 0.3, 0, 0.2 and 0.5, a uLobe of 0.4 stops at index 2, where the sum
    // reaches 0.5. If rounding carries it past the sum, the loops below move off a lobe of
    // probability 0, first down, then up.
    for (; lobe < 3; ++lobe) {
        acc += mProb[std::size_t(lobe)];
        if (uLobe < acc) break;
    }
    while (lobe > 0 && mProb[std::size_t(lobe)] <= 0) --lobe;
    while (lobe < 3 && mProb[std::size_t(lobe)] <= 0) ++lobe;
    const float pl = mProb[std::size_t(lobe)];
    if (!(pl > 0)) return false;
    out.lobe = Lobe(lobe);
    out.delta = false;
    out.transmission = false;
    Dir wi;
    switch (out.lobe) {
    case Lobe::Diffuse: wi = cosineHemisphere(u); break;
    case Lobe::Translucency:
        wi = cosineHemisphere(u);
        wi.z = -wi.z;
        out.transmission = true;
        break;
    case Lobe::Reflect:
        if (std::max(mAx, mAy) < DELTA_ALPHA) {
            out.wi = mFrame.toWorld(Dir(-wo.x, -wo.y, wo.z));
            if (dot(out.wi, mGeomN) <= 0) return false;
            out.delta = true;
            // For a delta direction this is the chance of picking the lobe, not a density over
            // solid angle.
            out.pdf = pl;
            out.weight = coatFactor(wo.z) / pl;
            return true;
        } else {
            const Ggx g{std::max(mAx, DELTA_ALPHA), std::max(mAy, DELTA_ALPHA)};
            wi = reflect(wo, g.sampleVisible(wo, u));
        }
        break;
    case Lobe::Refract: {
        const float eta = mBackside ? 1.f / mRefrIor : mRefrIor;
        const bool noBend = mRefrIor <= 1.0001f || mGlass == GlassMode::Thin;
        // Without bending, roughness has no effect, so such a surface takes the delta path too.
        const bool smooth = mRefrAlpha < DELTA_ALPHA || noBend;
        const Dir h = smooth ? Dir(0, 0, 1) : Ggx{mRefrAlpha, mRefrAlpha}.sampleVisible(wo, u);
        const float oh = dot(wo, h);
        const float f = noBend && mRefrIor <= 1.0001f ? 0.f : fresnelDielectric(oh, noBend ? mRefrIor : eta);
        // Reflect or transmit by the Fresnel term; the choice reuses the lobe sample's rest.
        const float start = mProb[0] + mProb[1] + mProb[2];
        // Stretches the part of uLobe inside this lobe back to 0..1: with start 0.6 and pl 0.4,
        // 0.7 becomes 0.25. This relies on Refract being the last lobe.
        const float uSplit = std::clamp((uLobe - start) / pl, 0.f, 1.f);
        if (uSplit < f) {
            wi = reflect(wo, h);
        } else if (noBend) {
            wi = -wo;
            out.transmission = true;
        } else if (!refract(wo, h, eta, wi)) {
            // Total reflection gives f = 1, but a uSplit of exactly 1 misses the test above; the
            // ray is reflected here all the same.
            wi = reflect(wo, h);
        } else {
            out.transmission = true;
        }
        if (smooth) {
            out.wi = mFrame.toWorld(wi);
            // Drops a direction that the bumped normal put on the wrong side of the true surface.
            if ((dot(out.wi, mGeomN) > 0) == out.transmission) return false;
            out.delta = true;
            out.pdf = pl;
            // Choosing reflection with probability f (or transmission with 1 - f) cancels the Fresnel factor.
            out.weight = mRefract / pl;
            return true;
        }
        break;
    }
    default: return false;
    }
    out.wi = mFrame.toWorld(normalize(wi));
    // A rough sample that fell below the surface gets a zero value here and is refused.
    const Rgb f = eval(woW, out.wi, out.pdf);
    if (!(out.pdf > 0) || isBlackColor(f)) return false;
    out.weight = f / out.pdf;
    out.transmission = dot(out.wi, mGeomN) < 0;
    return true;
}

} // namespace Brivel::Halvet::Render
