#include "render/Bsdf.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <new>
#include <unordered_set>

namespace Brivel::Halvet::Render {

namespace {

constexpr float DELTA_ALPHA = 1e-4f;

Rgb one() { return Rgb(1, 1, 1); }
Rgb clamp01(const Rgb& c) { return clampColor(c, 0.f, 1.f); }
Rgb sub1(const Rgb& c) { return clamp01(one() - c); }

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
        if (z2 <= 0) return 1e30f;
        const float t = (ax * ax * w.x * w.x + ay * ay * w.y * w.y) / z2;
        return 0.5f * (-1.f + std::sqrt(1.f + t));
    }
    float g1(const Dir& w) const { return 1.f / (1.f + lambda(w)); }
    float g2(const Dir& wo, const Dir& wi) const { return 1.f / (1.f + lambda(wo) + lambda(wi)); }
    /// Visible normal for wo (wo.z > 0).
    Dir sampleVisible(const Dir& wo, Vec2 u) const {
        const Dir vh = normalize(Dir(ax * wo.x, ay * wo.y, wo.z));
        const float lensq = vh.x * vh.x + vh.y * vh.y;
        const Dir t1 = lensq > 0 ? Dir(-vh.y, vh.x, 0) / std::sqrt(lensq) : Dir(1, 0, 0);
        const Dir t2 = cross(vh, t1);
        const float r = std::sqrt(u.x);
        const float phi = TWO_PI * u.y;
        const float p1 = r * std::cos(phi);
        float p2 = r * std::sin(phi);
        const float s = 0.5f * (1.f + vh.z);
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

/// The reflection's microfacet distribution: GGX with visible-normal sampling; Beckmann (Ward);
/// Phong and Ashikhmin's anisotropic Phong, sampled by their distribution, their shadowing that
/// of the Beckmann distribution of the same roughness.
struct Microfacet {
    BsdfLobeType shape;
    float ax, ay;

    /// Phong exponents along the tangent and the bitangent.
    float exponent(float a) const { return std::min(2.f / (a * a) - 1.f, 1e7f); }
    float phongX() const { return exponent(shape == BsdfLobeType::Phong ? std::sqrt(ax * ay) : ax); }
    float phongY() const { return exponent(shape == BsdfLobeType::Phong ? std::sqrt(ax * ay) : ay); }

    float d(const Dir& h) const {
        if (h.z <= 0) return 0;
        switch (shape) {
        case BsdfLobeType::Ggx: return Ggx{ax, ay}.d(h);
        case BsdfLobeType::Ward: {
            const float z2 = h.z * h.z;
            const float e = (h.x * h.x / (ax * ax) + h.y * h.y / (ay * ay)) / z2;
            return std::exp(-e) / (PI * ax * ay * z2 * z2);
        }
        default: return phongDensity(h) / h.z;
        }
    }
    /// Ashikhmin's density of the half vector over the solid angle.
    float phongDensity(const Dir& h) const {
        const float ex = phongX(), ey = phongY();
        const float s2 = std::max(1e-12f, 1.f - h.z * h.z);
        const float e = (ex * h.x * h.x + ey * h.y * h.y) / s2;
        return std::sqrt((ex + 1.f) * (ey + 1.f)) * (0.5f * INV_PI) * std::pow(std::max(h.z, 0.f), e);
    }
    float lambda(const Dir& w) const {
        if (shape == BsdfLobeType::Ggx) return Ggx{ax, ay}.lambda(w);
        const float t = std::sqrt(ax * ax * w.x * w.x + ay * ay * w.y * w.y);
        if (!(t > 0)) return 0;
        const float a = std::fabs(w.z) / t;
        if (a >= 1.6f) return 0;
        return (1.f - 1.259f * a + 0.396f * a * a) / (3.535f * a + 2.181f * a * a);
    }
    float g2(const Dir& wo, const Dir& wi) const { return 1.f / (1.f + lambda(wo) + lambda(wi)); }
    Dir sample(const Dir& wo, Vec2 u) const {
        switch (shape) {
        case BsdfLobeType::Ggx: return Ggx{ax, ay}.sampleVisible(wo, u);
        case BsdfLobeType::Ward: {
            float phi = std::atan(ay / ax * std::tan(TWO_PI * u.y + 0.5f * PI));
            if (u.y > 0.5f) phi += PI;
            const float c = std::cos(phi), s = std::sin(phi);
            const float a2 = 1.f / (c * c / (ax * ax) + s * s / (ay * ay));
            const float tan2 = -a2 * std::log(std::max(1e-12f, 1.f - u.x));
            const float cosT = 1.f / std::sqrt(1.f + tan2);
            const float sinT = std::sqrt(std::max(0.f, 1.f - cosT * cosT));
            return Dir(sinT * c, sinT * s, std::max(cosT, 1e-6f));
        }
        default: {
            const float ex = phongX(), ey = phongY();
            const float q = std::min(u.y * 4.f, 3.9999998f);
            const int quadrant = int(q);
            float phi = std::atan(std::sqrt((ex + 1.f) / (ey + 1.f)) * std::tan(0.5f * PI * (q - float(quadrant))));
            if (quadrant == 1)
                phi = PI - phi;
            else if (quadrant == 2)
                phi = PI + phi;
            else if (quadrant == 3)
                phi = TWO_PI - phi;
            const float c = std::cos(phi), s = std::sin(phi);
            const float cosT = std::pow(std::max(1e-12f, 1.f - u.x), 1.f / (ex * c * c + ey * s * s + 1.f));
            const float sinT = std::sqrt(std::max(0.f, 1.f - cosT * cosT));
            return Dir(sinT * c, sinT * s, std::max(cosT, 1e-6f));
        }
        }
    }
    /// Density of sampling the half vector h for wo.
    float pdf(const Dir& wo, const Dir& h) const {
        switch (shape) {
        case BsdfLobeType::Ggx: return Ggx{ax, ay}.pdfVisible(wo, h);
        case BsdfLobeType::Ward: return d(h) * h.z;
        default: return h.z > 0 ? phongDensity(h) : 0.f;
        }
    }
};

/// A native material whose reflection, refraction, translucency and subsurface inputs are not mapped.
bool otherLobesConstant(const SurfaceMaterial& m) {
    return m.kind == SurfaceMaterial::Kind::Native && !m.reflectColor.texture && !m.refractColor.texture &&
           !m.translucencyLevel.texture && !m.translucencyColor.texture && !m.subsurfaceLevel.texture;
}

/// A native material whose only lobe is diffuse: reflection, refraction, translucency and subsurface
/// constant and black (or zero). (A colour is black after its clamp exactly when it is black before.)
bool plainDiffuse(const SurfaceMaterial& m) {
    return otherLobesConstant(m) && isBlackColor(m.reflectColor.constant) && isBlackColor(m.refractColor.constant) &&
           m.translucencyLevel.constantMono() == 0 && m.subsurfaceLevel.constant == Rgb(0, 0, 0);
}

/// Every component +0 (a zero of either sign would be black, yet not the value a new colour holds).
bool positiveZero(const Rgb& c) {
    return (std::bit_cast<std::uint32_t>(c.x) | std::bit_cast<std::uint32_t>(c.y) |
            std::bit_cast<std::uint32_t>(c.z)) == 0;
}

/// A plain diffuse material whose other lobes' colours all come out +0 (as a new Bsdf holds them):
/// reflection and refraction colours, the translucency and subsurface levels +0, a finite translucency
/// colour of no negative component (nor -0: the zero level turns it into +0), none of them mapped.
bool zeroLobes(const SurfaceMaterial& m) {
    return otherLobesConstant(m) && positiveZero(m.reflectColor.constant) && positiveZero(m.refractColor.constant) &&
           std::bit_cast<std::uint32_t>(m.translucencyLevel.constantMono()) == 0 &&
           positiveZero(m.translucencyColor.constant * 0.f) && positiveZero(m.subsurfaceLevel.constant);
}

/// Which set-up a material takes, from its fields.
BsdfPreset::Shape shapeOf(const SurfaceMaterial& m) {
    if (zeroLobes(m)) return BsdfPreset::Shape::ZeroLobes;
    return plainDiffuse(m) ? BsdfPreset::Shape::PlainDiffuse : BsdfPreset::Shape::General;
}

/// The tangent turned by rot (radians) about the normal n.
Dir rotatedTangent(const Dir& tangent, const Dir& n, float rot) {
    if (rot == 0 || !std::isfinite(rot)) return tangent;
    const Frame f0(tangent, n);
    return f0.t * std::cos(rot) + f0.b * std::sin(rot);
}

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

float glossinessToAlpha(float glossiness) {
    const float r = 1.f - std::clamp(glossiness, 0.f, 1.f);
    return std::max(r * r, 0.f);
}

std::array<float, 3> dispersedIor(float ior, float abbe) {
    if (!(abbe > 0) || !(ior > 1.f) || !std::isfinite(abbe) || !std::isfinite(ior)) return {ior, ior, ior};
    // The C (red), d (yellow) and F (blue) lines, in micrometres.
    constexpr float C = 0.6563f, D = 0.5876f, F = 0.4861f;
    const float b = (ior - 1.f) / abbe / (1.f / (F * F) - 1.f / (C * C));
    const float a = ior - b / (D * D);
    return {std::max(1.f, a + b / (C * C)), ior, std::max(1.f, a + b / (F * F))};
}

float reflectionIor(float read) {
    if (!(read > 0) || !std::isfinite(read)) return 1.f;
    return read < 1.f ? 1.f / read : read;
}

Rgb scatterDistances(float radius, const Rgb& tint) {
    const float r = std::isfinite(radius) ? std::max(radius, 0.f) : 0.f;
    const Rgb t = clamp01(tint);
    Rgb d;
    for (int c = 0; c < 3; ++c) d[c] = std::max(r * t[c], 1e-4f * std::max(r, 1e-3f));
    return d;
}

void SubsurfaceProfile::add(const Rgb& distances, float weight) {
    if (count >= int(layers.size()) || !(weight > 0) || !std::isfinite(weight)) return;
    layers[std::size_t(count++)] = {distances, weight};
}

Rgb SubsurfaceProfile::density(float r) const {
    Rgb sum(0, 0, 0);
    float total = 0;
    for (int i = 0; i < count; ++i) {
        const Layer& l = layers[std::size_t(i)];
        total += l.weight;
        for (int c = 0; c < 3; ++c) {
            const float d = l.distances[c];
            // The diffusion profile: a quarter of the light over the distance, three quarters over three times it.
            const float k = shape == SubsurfaceProfileShape::Diffusion
                                ? 0.25f * std::exp(-r / d) / d + 0.75f * std::exp(-r / (3.f * d)) / (3.f * d)
                                : std::exp(-r / d) / d;
            sum[c] += l.weight * k;
        }
    }
    return total > 0 ? sum / total : Rgb(0, 0, 0);
}

float SubsurfaceProfile::sample(float uLayer, float uChannel, float uRadius) const {
    if (count == 0) return 0;
    float total = 0;
    for (int i = 0; i < count; ++i) total += layers[std::size_t(i)].weight;
    int pick = count - 1;
    float acc = 0;
    for (int i = 0; i < count; ++i) {
        acc += layers[std::size_t(i)].weight / total;
        if (uLayer < acc) {
            pick = i;
            break;
        }
    }
    float d = layers[std::size_t(pick)].distances[std::clamp(int(uChannel * 3.f), 0, 2)];
    float u = std::min(uRadius, 0.99999f);
    if (shape == SubsurfaceProfileShape::Diffusion) {
        if (u < 0.25f) {
            u *= 4.f;
        } else {
            u = (u - 0.25f) / 0.75f;
            d *= 3.f;
        }
    }
    return -d * std::log1p(-std::min(u, 0.99999f));
}

float SubsurfaceProfile::reach() const {
    float m = 0;
    for (int i = 0; i < count; ++i) m = std::max(m, maxComponent(layers[std::size_t(i)].distances));
    return shape == SubsurfaceProfileShape::Diffusion ? 3.f * m : m;
}

float Bsdf::coatFresnel(float c, float ior) const {
    if (mDielectricCoat) return fresnelDielectric(c, ior);
    return !mFresnel || ior <= 1.0001f ? 1.f : fresnelDielectric(c, ior);
}

Rgb Bsdf::coatFactor(float cosO) const {
    if (isBlackColor(mCoatColor)) return Rgb(0, 0, 0);
    return mCoatColor * coatFresnel(cosO, mCoatIor);
}

Rgb Bsdf::glossyReflection(const Coat& coat, BsdfLobeType shape, const Frame& frame, const Dir& woW, const Dir& wiW,
                           float& pdf) const {
    pdf = 0;
    const Microfacet g{shape, std::max(coat.ax, DELTA_ALPHA), std::max(coat.ay, DELTA_ALPHA)};
    const Dir ro = frame.toLocal(woW), ri = frame.toLocal(wiW);
    const Dir h = normalize(ro + ri);
    const float oh = dot(ro, h);
    if (!(oh > 0) || !(ro.z > 0)) return Rgb(0, 0, 0);
    const float val = coatFresnel(oh, coat.ior) * g.d(h) * g.g2(ro, ri) / (4.f * ro.z);
    if (!std::isfinite(val)) return Rgb(0, 0, 0);
    pdf = g.pdf(ro, h) / (4.f * oh);
    return coat.color * val;
}

void Bsdf::setupLambert(const ShadePoint& sp) {
    *this = Bsdf();
    mFrame = Frame(sp.bumpedNormal);
    mGeomN = sp.geometryNormal;
    mDiffuse = one();
    mProb = {1, 0, 0, 0, 0};
    mSumWeight = 1;
    mNonDelta = true;
    mDiffuseOnly = true;
}

void Bsdf::setup(const SurfaceMaterial& mtl, ShadePoint& sp) {
    Dir n = sp.shadingNormal;
    if (mtl.bump) {
        const Dir b = mtl.bump->bump(sp);
        const Dir bn = normalize(n + b);
        if (length(bn) > 0.5f && std::isfinite(bn.x)) n = bn;
    }
    // The shading normal may not point away from the viewer.
    if (dot(n, -sp.rayDir) < 1e-4f) n = normalize(n + sp.geometryNormal * (1e-4f - dot(n, -sp.rayDir) + 1e-3f));
    sp.bumpedNormal = n;
    const float rot = mtl.anisoRotation.mono(sp) * DEG_TO_RAD;
    mFrame = Frame(rotatedTangent(sp.dPdu[0], n, rot), n);
    mGeomN = sp.geometryNormal;
    mBackside = sp.backside;
    const BsdfPreset& preset = mtl.bsdfPreset;
    switch (preset.shape == BsdfPreset::Shape::Unprepared ? shapeOf(mtl) : preset.shape) {
    case BsdfPreset::Shape::ConstantDiffuse:
        mFresnel = preset.fresnel;
        mAbbe = preset.abbe;
        mGlass = preset.glass;
        mBsdfType = preset.type;
        // Component by component and the flags from the share, as setupDiffuse stores them: the eval and
        // sample that follow read these fields back at once, in pieces of those sizes.
        mDiffuse = Rgb(preset.diffuse.x, preset.diffuse.y, preset.diffuse.z);
        mSumWeight = preset.sum;
        mProb[0] = preset.share;
        mNonDelta = preset.share > 0;
        mDiffuseOnly = preset.share == 1.f;
        break;
    case BsdfPreset::Shape::ZeroLobes: setupDiffuse(mtl, sp, true); break;
    case BsdfPreset::Shape::PlainDiffuse: setupDiffuse(mtl, sp, false); break;
    default: setupLobes(mtl, sp, rot);
    }
}

void Bsdf::prepare(const SurfaceMaterial& mtl) {
    // Written in place: assigning a preset does not carry it.
    BsdfPreset& p = mtl.bsdfPreset;
    p.shape = shapeOf(mtl);
    if (p.shape == BsdfPreset::Shape::ZeroLobes && mtl.diffuse.isConstant()) {
        // The fields the short set-up writes, as it writes them (a constant colour reads nothing of the point).
        Bsdf b;
        b.setupDiffuse(mtl, ShadePoint(), true);
        p.shape = BsdfPreset::Shape::ConstantDiffuse;
        p.fresnel = b.mFresnel;
        p.abbe = b.mAbbe;
        p.glass = b.mGlass;
        p.type = b.mBsdfType;
        p.diffuse = b.mDiffuse;
        p.sum = b.mSumWeight;
        p.share = b.mProb[0];
    }
}

void prepareBsdfs(const SceneDef& scene) {
    std::unordered_set<const SurfaceMaterial*> seen;
    Stack<const SurfaceMaterial*> todo;
    const auto visit = [&](const SurfaceMaterial* m) {
        if (m && seen.insert(m).second) todo.push_back(m);
    };
    for (const InstanceDef& inst : scene.instances)
        for (const MaterialSlots& slots : inst.materials)
            for (const auto& m : slots.slots) visit(m.get());
    // Layers may refer to each other, and to themselves.
    while (!todo.empty()) {
        const SurfaceMaterial* m = todo.back();
        todo.pop_back();
        Bsdf::prepare(*m);
        visit(m->base.get());
        for (const SurfaceMaterial::Layer& l : m->layers) visit(l.material.get());
    }
}

void Bsdf::setupLobes(const SurfaceMaterial& mtl, const ShadePoint& sp, float rot) {
    const Dir& n = mFrame.n;
    // The anisotropy's direction: a map channel's u direction, or (also for a channel the point lacks) the object's x axis.
    Dir tangent;
    const int channel = mtl.anisoMappingChannel;
    if (mtl.anisoMode == AnisoMode::UVW && channel >= 0 && channel < sp.channelCount) {
        tangent = sp.dPdu[std::size_t(channel)];
    } else {
        tangent = sp.objectToWorld.transformDir(Dir(1, 0, 0));
        if (length(tangent - n * dot(n, tangent)) < 1e-3f * length(tangent))
            tangent = sp.objectToWorld.transformDir(Dir(0, 1, 0));
    }
    mAniso = Frame(rotatedTangent(tangent, n, rot), n);
    if (mtl.kind == SurfaceMaterial::Kind::Skin) {
        setupSkin(mtl, sp);
        return;
    }
    if (mtl.kind == SurfaceMaterial::Kind::ShadowCatcher) {
        setupCatcher(mtl, sp);
        return;
    }
    if (mtl.kind == SurfaceMaterial::Kind::Hair) {
        setupHair(mtl, sp);
        return;
    }

    const Rgb diffuse = clamp01(mtl.diffuse.color(sp));
    const Rgb translColor = clamp01(mtl.translucencyColor.color(sp));
    const float translLevel = std::clamp(mtl.translucencyLevel.mono(sp), 0.f, 1.f);
    const float sssLevel = mtl.subsurfaceLevel.isConstant() && mtl.subsurfaceLevel.constant == Rgb(0, 0, 0)
                               ? 0.f
                               : std::clamp(mtl.subsurfaceLevel.mono(sp), 0.f, 1.f);
    mCoatColor = clamp01(mtl.reflectColor.color(sp));
    mRefract = clamp01(mtl.refractColor.color(sp));
    mCoatIor = std::max(1.f, mtl.reflectIor.mono(sp));
    mRefrIor = std::max(1.f, mtl.refractIor.mono(sp));
    if (!std::isfinite(mCoatIor)) mCoatIor = 1.f;
    if (!std::isfinite(mRefrIor)) mRefrIor = 1.f;
    mFresnel = !(mtl.bsdfFlags & BsdfFlag::NO_FRESNEL);
    mAbbe = mtl.abbe > 0 && std::isfinite(mtl.abbe) ? mtl.abbe : 0.f;
    mChannelIor = dispersedIor(mRefrIor, mAbbe);
    mGlass = mtl.glassMode;
    mBsdfType = mtl.bsdfType;

    const float alpha = glossinessToAlpha(isBlackColor(mCoatColor) ? 1.f : mtl.reflectGlossiness.mono(sp));
    const float aniso = std::clamp(mtl.anisotropy.mono(sp), 0.f, 1.f) * 2.f - 1.f;
    const float aspect = std::sqrt(1.f - 0.9f * std::fabs(aniso));
    mAx = aniso >= 0 ? alpha / aspect : alpha * aspect;
    mAy = aniso >= 0 ? alpha * aspect : alpha / aspect;
    mRefrAlpha = glossinessToAlpha(isBlackColor(mRefract) ? 1.f : mtl.refractGlossiness.mono(sp));
    if (mGlass == GlassMode::Thin) mRefrAlpha = 0;

    const float cosO = std::max(0.f, dot(-sp.rayDir, n));
    const Rgb coat = coatFactor(cosO);
    // Without energy conservation the lobes under the reflection keep all their light. The refraction
    // always takes only what the reflection leaves: glass that kept it all would gain light at every crossing.
    mBaseScale = mtl.bsdfFlags & BsdfFlag::CONSERVE_ENERGY ? sub1(coat) : one();
    mRefract = sub1(coat) * mRefract;
    // A reflect layer is the glass's surface reflection (its colour, glossiness and index are the user's
    // choice), so the refraction reflects no second time on top of it, but for total internal reflection.
    mCoated = !isBlackColor(mCoatColor);
    const Rgb rest = mBaseScale * sub1(clamp01(mtl.refractColor.color(sp)));
    mDiffuse = rest * diffuse * ((1.f - translLevel) * (1.f - sssLevel));
    mTransl = rest * translColor * translLevel;
    mSubsurface = Rgb(0, 0, 0);
    if (sssLevel > 0) {
        mSubsurface = rest * clamp01(mtl.subsurfaceColor.color(sp)) * ((1.f - translLevel) * sssLevel);
        mProfile.add(scatterDistances(mtl.scatterRadius.mono(sp), mtl.scatterColor.color(sp)), 1.f);
    }

    mProb = {luminance(mDiffuse), luminance(mTransl),     luminance(coat),
             luminance(mRefract), luminance(mSubsurface), 0.f};
    mSumWeight = 0;
    for (float p : mProb) mSumWeight += p;
    if (mSumWeight > 0)
        for (float& p : mProb) p /= mSumWeight;
    const bool coatRough = std::max(mAx, mAy) >= DELTA_ALPHA;
    const bool refrRough = mRefrAlpha >= DELTA_ALPHA;
    mNonDelta = mProb[0] > 0 || mProb[1] > 0 || (mProb[2] > 0 && coatRough) || (mProb[3] > 0 && refrRough);
}

void Bsdf::setupDiffuse(const SurfaceMaterial& mtl, const ShadePoint& sp, bool zeros) {
    // What the general set-up gives when every other lobe is black, without the reflection's frame,
    // indices and roughness, which only the other lobes read.
    mFresnel = !(mtl.bsdfFlags & BsdfFlag::NO_FRESNEL);
    mAbbe = mtl.abbe > 0 && std::isfinite(mtl.abbe) ? mtl.abbe : 0.f;
    mGlass = mtl.glassMode;
    mBsdfType = mtl.bsdfType;
    mDiffuse = clamp01(mtl.diffuse.color(sp));
    float diffuse = luminance(mDiffuse);
    if (zeros) {
        // The other shares are +0 as constructed, which leave the general sum at 0 + diffuse.
        mSumWeight = 0.f + diffuse;
        if (mSumWeight > 0) diffuse /= mSumWeight;
        mProb[0] = diffuse;
        mNonDelta = diffuse > 0;
        mDiffuseOnly = diffuse == 1.f;
        return;
    }
    mCoatColor = clamp01(mtl.reflectColor.constant);
    mRefract = clamp01(mtl.refractColor.constant);
    // A zero level is its own clamp.
    mTransl = clamp01(mtl.translucencyColor.constant) * mtl.translucencyLevel.constantMono();
    const float transl = luminance(mTransl), refract = luminance(mRefract);
    // The shares of translucency and refraction are zeros (or not a number), so a positive sum is the
    // diffuse share's, which alone is divided by it.
    mSumWeight = 0.f + diffuse + transl + 0.f + refract + 0.f + 0.f; // the order of the general sum
    if (mSumWeight > 0) diffuse /= mSumWeight;
    mProb = {diffuse, transl, 0.f, refract, 0.f, 0.f};
    mNonDelta = diffuse > 0 || transl > 0;
    mDiffuseOnly = diffuse == 1.f && transl == 0 && refract == 0;
}

Bsdf::Coat Bsdf::dielectricLayer(const Param& color, const Param& ior, const Param& glossiness, const ShadePoint& sp) {
    Coat c;
    c.color = clamp01(color.color(sp));
    c.ior = reflectionIor(ior.mono(sp));
    c.ax = c.ay = glossinessToAlpha(glossiness.mono(sp));
    return c;
}

void Bsdf::normalizeLobes() {
    mSumWeight = 0;
    for (float p : mProb) mSumWeight += p;
    if (mSumWeight > 0)
        for (float& p : mProb) p /= mSumWeight;
    mNonDelta =
        mProb[0] > 0 || (mProb[2] > 0 && mAx >= DELTA_ALPHA) || (mProb[UNDER_REFLECT] > 0 && mUnder.ax >= DELTA_ALPHA);
}

void Bsdf::setupCatcher(const SurfaceMaterial& mtl, const ShadePoint& sp) {
    const Coat c = dielectricLayer(mtl.reflectColor, mtl.reflectIor, mtl.reflectGlossiness, sp);
    mDielectricCoat = true;
    mBsdfType = BsdfLobeType::Ggx;
    mCoatColor = c.color;
    mCoatIor = c.ior;
    mAx = c.ax;
    mAy = c.ay;
    mProb = {0.f, 0.f, luminance(coatFactor(std::max(0.f, dot(-sp.rayDir, mFrame.n)))), 0.f, 0.f, 0.f};
    normalizeLobes();
}

void Bsdf::setupHair(const SurfaceMaterial& mtl, const ShadePoint& sp) {
    // Absorption of the two pigments per unit of fibre radius.
    static const Rgb EUMELANIN(0.419f, 0.697f, 1.37f), PHEOMELANIN(0.187f, 0.4f, 1.05f);
    const SurfaceMaterial::HairInputs& h = mtl.hair;
    const auto unit = [](float v, float fallback) { return std::isnan(v) ? fallback : std::clamp(v, 0.f, 1.f); };
    // Two numbers of the strand, the same wherever it is hit.
    const std::uint64_t strandHash =
        mix64((std::uint64_t(std::uint32_t(sp.group)) << 32) ^ std::uint32_t(sp.primitive) ^ 0x68a1u);
    const float random1 = float(strandHash >> 40) * (1.f / 16777216.f),
                random2 = float((strandHash >> 16) & 0xFFFFFF) * (1.f / 16777216.f);

    FibreParams p;
    float melanin = unit(h.melanin.mono(sp), 0.f);
    const float spread = unit(h.melaninRandomization, 0.f);
    melanin = std::clamp(melanin * (1.f + spread * (2.f * random1 - 1.f)), 0.f, 1.f);
    const float red = unit(h.pheomelanin.mono(sp), 0.f);
    const float concentration = 8.f * melanin * melanin;
    p.absorption = EUMELANIN * (concentration * (1.f - red)) + PHEOMELANIN * (concentration * red);
    // An index below 1 is taken as its reciprocal; none at all (0, negative, not a number) as a hair's.
    float eta = h.ior.mono(sp);
    if (!(eta > 0) || !std::isfinite(eta))
        eta = 1.55f;
    else if (eta < 1)
        eta = 1.f / eta;
    p.eta = eta;
    p.longitudinal = 1.f - unit(h.glossiness.mono(sp), 0.5f);
    p.longitudinalR = p.longitudinal * (1.f - unit(h.colorlessGlossiness.mono(sp), 0.f));
    p.azimuthal = unit(h.softness.mono(sp), 1.f);
    const float shift = h.highlightShift.mono(sp);
    p.tilt = std::isfinite(shift) ? std::clamp(shift, -4.f, 4.f) * 5.f * DEG_TO_RAD : 0.f;
    p.weightR = unit(h.colorlessSpecular.mono(sp), 1.f);
    p.weightTRT = unit(h.coloredSpecular.mono(sp), 1.f);
    p.weightTT = unit(h.transmission.mono(sp), 1.f);
    p.tint = clamp01(h.tint.color(sp));
    p.glint = unit(h.glint.mono(sp), 0.f);
    p.glintOffset = (2.f * random2 - 1.f) * 0.6f;
    p.diffuse = clamp01(h.diffuse.color(sp));
    p.simplification = sp.rayDepth > 0 ? unit(h.giSimplification, 0.5f) : 0.f;
    new (&mFibre) FibreBsdf();
    mHair = true;
    mFibre.setup(p, sp.dPdu[0], sp.bumpedNormal, -sp.rayDir);
    mCoatColor = mFibre.albedo();
    mSumWeight = maxComponent(mCoatColor);
    mNonDelta = mSumWeight > 0;
}

void Bsdf::setupSkin(const SurfaceMaterial& mtl, const ShadePoint& sp) {
    // Two reflection layers, the first on top; what they leave reaches the skin below.
    const auto layer = [&](const ReflectionLayerDef& def) {
        return dielectricLayer(def.color, def.ior, def.glossiness, sp);
    };
    const Coat top = layer(mtl.skinReflection[0]);
    mUnder = layer(mtl.skinReflection[1]);
    mDielectricCoat = true;
    mBsdfType = BsdfLobeType::Ggx;
    mCoatColor = top.color;
    mCoatIor = top.ior;
    mAx = top.ax;
    mAy = top.ay;
    const float cosO = std::max(0.f, dot(-sp.rayDir, mFrame.n));
    const Rgb coat = coatFactor(cosO);
    mUnderScale = sub1(coat);
    const Rgb under = mUnderScale * mUnder.color * coatFresnel(cosO, mUnder.ior);
    const Rgb rest = mUnderScale * sub1(mUnder.color * coatFresnel(cosO, mUnder.ior));

    // Subsurface through every layer that scatters; none of them: the skin is diffuse.
    const float radiusScale = std::isfinite(mtl.skinRadiusScale) ? mtl.skinRadiusScale : 0.f;
    mProfile.shape = mtl.skinProfile;
    for (const ScatterLayerDef& l : mtl.skinScatter) {
        const float radius = l.radius.mono(sp) * radiusScale;
        if (radius > 0 && std::isfinite(radius))
            mProfile.add(scatterDistances(radius, l.color.color(sp)), l.weight.mono(sp));
    }
    const float fractionRead = mtl.sssFraction.mono(sp);
    const float fraction = mProfile.empty() || !(fractionRead > 0) ? 0.f : std::min(fractionRead, 1.f);
    const Rgb skin = clamp01(mtl.skinColor.color(sp));
    mDiffuse = rest * skin * (1.f - fraction);
    mSubsurface = rest * skin * fraction;

    mProb = {luminance(mDiffuse), 0.f, luminance(coat), 0.f, luminance(mSubsurface), luminance(under)};
    normalizeLobes();
}

float Bsdf::refractionFresnel(float cosI, float eta) const {
    const float f = fresnelDielectric(cosI, eta);
    return mCoated && f < 1.f ? 0.f : f;
}

Rgb Bsdf::straightTransmission(const Dir& wo) const {
    if (isBlackColor(mRefract)) return Rgb(0, 0, 0);
    // Thin glass does not bend the light, yet reflects as its sampled paths do.
    const float f = mRefrIor <= 1.0001f ? 0.f : refractionFresnel(std::fabs(dot(wo, mFrame.n)), mRefrIor);
    return mRefract * (1.f - f);
}

Rgb Bsdf::evalLobes(const Dir& woW, const Dir& wiW, float& pdf, LobeColors* lobes) const {
    pdf = 0;
    if (lobes) lobes->fill(Rgb(0, 0, 0));
    if (mHair) {
        const Rgb f = mFibre.eval(woW, wiW, pdf);
        if (lobes) (*lobes)[std::size_t(dot(wiW, mGeomN) < 0 ? Lobe::Translucency : Lobe::Reflect)] = f;
        return f;
    }
    const Dir wo = mFrame.toLocal(woW), wi = mFrame.toLocal(wiW);
    if (wo.z <= 0) return Rgb(0, 0, 0);
    const bool reflectSide = dot(wiW, mGeomN) > 0 && wi.z > 0;
    const bool transmitSide = dot(wiW, mGeomN) < 0 && wi.z < 0;
    Rgb total(0, 0, 0);
    auto add = [&](Lobe l, const Rgb& f, float p) {
        total += f;
        pdf += lobeProbability(l) * p;
        if (lobes) (*lobes)[std::size_t(l)] += f;
    };
    if (reflectSide && mProb[0] > 0) add(Lobe::Diffuse, mDiffuse * (wi.z * INV_PI), wi.z * INV_PI);
    if (transmitSide && mProb[1] > 0) add(Lobe::Translucency, mTransl * (-wi.z * INV_PI), -wi.z * INV_PI);
    if (reflectSide && mProb[2] > 0 && std::max(mAx, mAy) >= DELTA_ALPHA) {
        float p = 0;
        const Rgb f = glossyReflection({mCoatColor, mCoatIor, mAx, mAy}, mBsdfType, mAniso, woW, wiW, p);
        if (p > 0) add(Lobe::Reflect, f, p);
    }
    if (reflectSide && mProb[UNDER_REFLECT] > 0 && mUnder.ax >= DELTA_ALPHA) {
        float p = 0;
        const Rgb f = glossyReflection(mUnder, BsdfLobeType::Ggx, mFrame, woW, wiW, p);
        if (p > 0) {
            total += f * mUnderScale;
            pdf += mProb[UNDER_REFLECT] * p;
            if (lobes) (*lobes)[std::size_t(Lobe::Reflect)] += f * mUnderScale;
        }
    }
    const float ior = refractIor();
    if (mProb[3] > 0 && mRefrAlpha >= DELTA_ALPHA && ior > 1.0001f) {
        const Ggx g{mRefrAlpha, mRefrAlpha};
        const float eta = mBackside ? 1.f / ior : ior;
        if (reflectSide) {
            const Dir h = normalize(wo + wi);
            const float oh = dot(wo, h);
            if (oh > 0) {
                const float f = refractionFresnel(oh, eta);
                const float val = f * g.d(h) * g.g2(wo, wi) / (4.f * wo.z);
                add(Lobe::Refract, mRefract * val, g.pdfVisible(wo, h) / (4.f * oh) * f);
            }
        } else if (transmitSide) {
            Dir h = normalize(wo + wi * eta);
            if (h.z < 0) h = -h;
            const float oh = dot(wo, h), ih = dot(wi, h);
            if (oh > 0 && ih < 0) {
                const float f = refractionFresnel(oh, eta);
                const float denom = oh + eta * ih;
                const float jac = eta * eta * std::fabs(ih) / (denom * denom);
                const float val = (1.f - f) * g.d(h) * g.g2(wo, wi) * oh * jac / wo.z;
                add(Lobe::Refract, mRefract * val, g.pdfVisible(wo, h) * jac * (1.f - f));
            }
        }
    }
    return total;
}

bool Bsdf::sampleLobes(const Dir& woW, float uLobe, Vec2 u, BsdfSample& out, float uChannel) const {
    if (mHair) {
        int lobe = 0;
        if (!mFibre.sample(woW, uLobe, u, out.wi, out.weight, out.pdf, lobe)) return false;
        out.delta = false;
        out.subsurface = false;
        out.channel = mChannel;
        // Light through the fibre leaves on the far side, as translucency does: it enters no medium.
        out.transmission = dot(out.wi, mGeomN) < 0;
        out.lobe = lobe == FibreBsdf::LOBE_ISOTROPIC ? Lobe::Diffuse
                   : out.transmission                ? Lobe::Translucency
                                                     : Lobe::Reflect;
        return true;
    }
    if (!(mSumWeight > 0)) return false;
    const Dir wo = mFrame.toLocal(woW);
    if (wo.z <= 0) return false;
    const int last = int(mProb.size()) - 1;
    int lobe = 0;
    for (float acc = 0; lobe < last; ++lobe) {
        acc += mProb[std::size_t(lobe)];
        if (uLobe < acc) break;
    }
    while (lobe > 0 && mProb[std::size_t(lobe)] <= 0) --lobe;
    while (lobe < last && mProb[std::size_t(lobe)] <= 0) ++lobe;
    const float pl = mProb[std::size_t(lobe)];
    if (!(pl > 0)) return false;
    float start = 0; // where the chosen lobe's share of uLobe begins
    for (int l = 0; l < lobe; ++l) start += mProb[std::size_t(l)];
    out.delta = false;
    out.transmission = false;
    out.subsurface = false;
    out.channel = mChannel;
    if (std::size_t(lobe) == SUBSURFACE) {
        // The light goes in here and comes out near by; the caller finds where.
        out.lobe = Lobe::Diffuse;
        out.subsurface = true;
        out.wi = -mFrame.n;
        out.pdf = pl;
        out.weight = mSubsurface / pl;
        return true;
    }
    if (std::size_t(lobe) == UNDER_REFLECT) {
        out.lobe = Lobe::Reflect;
        if (mUnder.ax < DELTA_ALPHA) {
            out.wi = mFrame.toWorld(Dir(-wo.x, -wo.y, wo.z));
            if (dot(out.wi, mGeomN) <= 0) return false;
            out.delta = true;
            out.pdf = pl;
            out.weight = mUnderScale * mUnder.color * (coatFresnel(wo.z, mUnder.ior) / pl);
            return true;
        }
        out.wi = mFrame.toWorld(reflect(wo, Ggx{mUnder.ax, mUnder.ay}.sampleVisible(wo, u)));
        const Rgb f = eval(woW, out.wi, out.pdf);
        if (!(out.pdf > 0) || isBlackColor(f)) return false;
        out.weight = f / out.pdf;
        return true;
    }
    out.lobe = Lobe(lobe);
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
            out.pdf = pl;
            out.weight = coatFactor(wo.z) / pl;
            return true;
        } else {
            const Microfacet g{mBsdfType, std::max(mAx, DELTA_ALPHA), std::max(mAy, DELTA_ALPHA)};
            const Dir ro = mAniso.toLocal(woW);
            if (ro.z <= 0) return false;
            wi = mFrame.toLocal(mAniso.toWorld(reflect(ro, g.sample(ro, u))));
        }
        break;
    case Lobe::Refract: {
        // A dispersive glass sends each colour its own way: the path follows one channel from here on.
        Rgb channelWeight(1, 1, 1);
        float ior = refractIor();
        if (mAbbe > 0 && mChannel < 0) {
            out.channel = std::clamp(int(uChannel * 3.f), 0, 2);
            ior = mChannelIor[std::size_t(out.channel)];
            channelWeight = Rgb(0, 0, 0);
            channelWeight[out.channel] = 3.f;
        }
        const float eta = mBackside ? 1.f / ior : ior;
        const bool noBend = ior <= 1.0001f || mGlass == GlassMode::Thin;
        const bool smooth = mRefrAlpha < DELTA_ALPHA || noBend;
        const Dir h = smooth ? Dir(0, 0, 1) : Ggx{mRefrAlpha, mRefrAlpha}.sampleVisible(wo, u);
        const float oh = dot(wo, h);
        const float f = noBend && ior <= 1.0001f ? 0.f : refractionFresnel(oh, noBend ? ior : eta);
        // Reflect or transmit by the Fresnel term; the choice reuses the lobe sample's rest.
        const float uSplit = std::clamp((uLobe - start) / pl, 0.f, 1.f);
        if (uSplit < f) {
            wi = reflect(wo, h);
        } else if (noBend) {
            wi = -wo;
            out.transmission = true;
        } else if (!refract(wo, h, eta, wi)) {
            wi = reflect(wo, h);
        } else {
            out.transmission = true;
        }
        if (smooth) {
            out.wi = mFrame.toWorld(wi);
            if ((dot(out.wi, mGeomN) > 0) == out.transmission) return false;
            out.delta = true;
            out.pdf = pl;
            // Choosing reflection with probability f (or transmission with 1 - f) cancels the Fresnel factor.
            out.weight = mRefract * channelWeight / pl;
            return true;
        }
        if (out.channel != mChannel) {
            // Rough dispersive refraction: evaluated with the chosen channel's index.
            Bsdf chosen = *this;
            chosen.mChannel = out.channel;
            out.wi = mFrame.toWorld(normalize(wi));
            const Rgb fc = chosen.eval(woW, out.wi, out.pdf);
            if (!(out.pdf > 0) || isBlackColor(fc)) return false;
            out.weight = fc * channelWeight / out.pdf;
            out.transmission = dot(out.wi, mGeomN) < 0;
            return true;
        }
        break;
    }
    default: return false;
    }
    out.wi = mFrame.toWorld(normalize(wi));
    const Rgb f = eval(woW, out.wi, out.pdf);
    if (!(out.pdf > 0) || isBlackColor(f)) return false;
    out.weight = f / out.pdf;
    out.transmission = dot(out.wi, mGeomN) < 0;
    return true;
}

} // namespace Brivel::Halvet::Render
