#include "core/Denoiser.h"

#include <algorithm>
#include <cmath>

#include "Brivel/Scheduler.h"

namespace Brivel::Halvet {
namespace {

constexpr int PATCH = 1;               // patch half width
constexpr int TILE = 16;               // noise estimation tile
constexpr float MIN_MODULATOR = 0.02f; // albedo below this divides as this
constexpr float NLM_K2 = 0.45f * 0.45f;
constexpr float ALBEDO_SIGMA2 = 2.f * 0.06f * 0.06f;
constexpr float NORMAL_SIGMA2 = 2.f * 0.25f * 0.25f;
constexpr int FIREFLY_RADIUS = 2;     // neighbourhood half width for the firefly estimate
constexpr float FIREFLY_FACTOR = 4.f; // a pixel above this many times its neighbourhood is taken down

struct Planes {
    int w = 0, h = 0;
    Stack<float> irr;    // colour divided by the modulator, 3 per pixel
    Stack<float> mod;    // the modulator (albedo or 1), 3 per pixel
    Stack<float> alb;    // albedo guide, 3 per pixel (empty without albedo)
    Stack<float> nrm;    // normal guide, 3 per pixel (empty without normals)
    Stack<float> sigma2; // noise variance of irr, 1 per pixel

    std::size_t idx(int x, int y) const { return std::size_t(y) * std::size_t(w) + std::size_t(x); }

    float guideWeight(std::size_t p, std::size_t q) const {
        float e = 0;
        if (!alb.empty()) {
            float d = 0;
            for (int c = 0; c < 3; ++c) {
                const float v = alb[3 * p + c] - alb[3 * q + c];
                d += v * v;
            }
            e += d / ALBEDO_SIGMA2;
        }
        if (!nrm.empty()) {
            float d = 0;
            for (int c = 0; c < 3; ++c) {
                const float v = nrm[3 * p + c] - nrm[3 * q + c];
                d += v * v;
            }
            e += d / NORMAL_SIGMA2;
        }
        return std::exp(-e);
    }
};

bool finiteRgb(const float* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

float median(Stack<float>& v) {
    if (v.empty()) return 0.f;
    auto mid = v.begin() + std::ptrdiff_t(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

/// Colour with non-finite pixels replaced by the mean of their finite neighbours (0 when none).
Stack<float> sanitisedColor(const Bitmap& color) {
    const int w = color.width, h = color.height;
    Stack<float> out(std::size_t(w) * std::size_t(h) * 3, 0.f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float* o = &out[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 3];
            const float* v = color.at(x, y);
            if (finiteRgb(v)) {
                std::copy(v, v + 3, o);
                continue;
            }
            int n = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int xx = x + dx, yy = y + dy;
                    if (xx < 0 || yy < 0 || xx >= w || yy >= h) continue;
                    const float* q = color.at(xx, yy);
                    if (!finiteRgb(q)) continue;
                    for (int c = 0; c < 3; ++c) o[c] += q[c];
                    ++n;
                }
            if (n > 0)
                for (int c = 0; c < 3; ++c) o[c] /= float(n);
        }
    return out;
}

void guidePlane(const Bitmap* guide, int w, int h, Stack<float>& plane) {
    if (!guide || guide->width != w || guide->height != h) return;
    plane.resize(std::size_t(w) * std::size_t(h) * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float* v = guide->at(x, y);
            for (int c = 0; c < 3; ++c)
                plane[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 3 + std::size_t(c)] =
                    std::isfinite(v[c]) ? v[c] : 0.f;
        }
}

/// Noise of irr per pixel: in each tile the median relative residual of a pixel against its
/// guide-alike neighbours, scaled by the pixel's local level.
void estimateNoise(Planes& pl) {
    const int w = pl.w, h = pl.h;
    const std::size_t n = std::size_t(w) * std::size_t(h);
    Stack<float> local(n * 3, 0.f); // mean of the 3x3 neighbours that look alike
    Stack<float> relative(n * 3, -1.f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t p = pl.idx(x, y);
            float sum[3] = {0, 0, 0};
            float wsum = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int xx = x + dx, yy = y + dy;
                    if ((dx == 0 && dy == 0) || xx < 0 || yy < 0 || xx >= w || yy >= h) continue;
                    const std::size_t q = pl.idx(xx, yy);
                    const float gw = pl.guideWeight(p, q);
                    if (gw < 0.5f) continue;
                    for (int c = 0; c < 3; ++c) sum[c] += pl.irr[3 * q + c];
                    wsum += 1;
                }
            if (wsum < 2) continue;
            for (int c = 0; c < 3; ++c) {
                const float m = sum[c] / wsum;
                local[3 * p + c] = (sum[c] + pl.irr[3 * p + c]) / (wsum + 1);
                relative[3 * p + c] = std::fabs(pl.irr[3 * p + c] - m);
            }
        }

    pl.sigma2.assign(n, 0.f);
    // The residual against the mean of k neighbours has variance sigma^2 (1 + 1/k); k is about 8.
    constexpr float MAD_TO_SIGMA = 1.4826f / 1.0607f;
    Stack<float> samples;
    for (int ty = 0; ty < h; ty += TILE)
        for (int tx = 0; tx < w; tx += TILE) {
            const int x1 = std::min(w, tx + TILE), y1 = std::min(h, ty + TILE);
            float level = 0;
            int count = 0;
            for (int y = ty; y < y1; ++y)
                for (int x = tx; x < x1; ++x)
                    for (int c = 0; c < 3; ++c) {
                        level += std::fabs(local[3 * pl.idx(x, y) + c]);
                        ++count;
                    }
            const float floorLevel = 0.05f * level / float(std::max(1, count)) + 1e-6f;
            samples.clear();
            for (int y = ty; y < y1; ++y)
                for (int x = tx; x < x1; ++x)
                    for (int c = 0; c < 3; ++c) {
                        const std::size_t p = pl.idx(x, y);
                        if (relative[3 * p + c] < 0) continue;
                        samples.push_back(relative[3 * p + c] / (std::fabs(local[3 * p + c]) + floorLevel));
                    }
            const float rel = MAD_TO_SIGMA * median(samples);
            for (int y = ty; y < y1; ++y)
                for (int x = tx; x < x1; ++x) {
                    const std::size_t p = pl.idx(x, y);
                    float lv = 0;
                    for (int c = 0; c < 3; ++c) lv += std::fabs(local[3 * p + c]);
                    const float s = rel * (lv / 3.f + floorLevel);
                    pl.sigma2[p] = s * s;
                }
        }
}

/// Takes lone bright pixels (fireflies) down before the filter averages them into their surroundings:
/// a pixel brighter than FIREFLY_FACTOR times its neighbourhood's robust level (the upper quartile of
/// its guide-alike neighbours, or their mean when that is black) is scaled down to that bound. A
/// neighbourhood that is wholly black has no noise to compare with and leaves the pixel as it is.
void clampFireflies(Planes& pl) {
    const int w = pl.w, h = pl.h;
    const std::size_t n = std::size_t(w) * std::size_t(h);
    Stack<float> level(n);
    for (std::size_t p = 0; p < n; ++p) level[p] = (pl.irr[3 * p] + pl.irr[3 * p + 1] + pl.irr[3 * p + 2]) / 3.f;
    Stack<float> scale(n, 1.f);
    Stack<float> near;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t p = pl.idx(x, y);
            near.clear();
            float sum = 0;
            for (int dy = -FIREFLY_RADIUS; dy <= FIREFLY_RADIUS; ++dy)
                for (int dx = -FIREFLY_RADIUS; dx <= FIREFLY_RADIUS; ++dx) {
                    const int xx = x + dx, yy = y + dy;
                    if ((dx == 0 && dy == 0) || xx < 0 || yy < 0 || xx >= w || yy >= h) continue;
                    const std::size_t q = pl.idx(xx, yy);
                    if (pl.guideWeight(p, q) < 0.5f) continue;
                    near.push_back(level[q]);
                    sum += level[q];
                }
            if (near.size() < 4 || !(sum > 0)) continue;
            auto upper = near.begin() + std::ptrdiff_t(near.size() * 3 / 4);
            std::nth_element(near.begin(), upper, near.end());
            // The mean only where most neighbours are black: it counts the other fireflies too.
            const float bound = FIREFLY_FACTOR * (*upper > 0 ? *upper : sum / float(near.size()));
            if (level[p] > bound) scale[p] = bound / level[p];
        }
    for (std::size_t p = 0; p < n; ++p)
        for (int c = 0; c < 3; ++c) pl.irr[3 * p + std::size_t(c)] *= scale[p];
}

/// Filters the rows [y0, y1) of irr into out (3 per pixel).
void filterRows(const Planes& pl, int radius, int y0, int y1, Stack<float>& out) {
    const int w = pl.w, h = pl.h;
    const int ey0 = std::max(0, y0 - PATCH), ey1 = std::min(h, y1 + PATCH);
    const int rows = ey1 - ey0;
    const std::size_t bandPixels = std::size_t(rows) * std::size_t(w);
    Stack<float> dist(bandPixels), cnt(bandPixels), hd(bandPixels), hc(bandPixels);
    Stack<float> num(std::size_t(y1 - y0) * std::size_t(w) * 3, 0.f), den(std::size_t(y1 - y0) * std::size_t(w), 0.f);

    for (int oy = -radius; oy <= radius; ++oy)
        for (int ox = -radius; ox <= radius; ++ox) {
            // Per-pixel distance to the pixel at the offset, normalised by the noise.
            for (int y = ey0; y < ey1; ++y)
                for (int x = 0; x < w; ++x) {
                    const std::size_t b = std::size_t(y - ey0) * std::size_t(w) + std::size_t(x);
                    const int qx = x + ox, qy = y + oy;
                    if (qx < 0 || qy < 0 || qx >= w || qy >= h) {
                        dist[b] = 0;
                        cnt[b] = 0;
                        continue;
                    }
                    const std::size_t p = pl.idx(x, y), q = pl.idx(qx, qy);
                    const float sp = pl.sigma2[p], sq = pl.sigma2[q];
                    float d = 0;
                    for (int c = 0; c < 3; ++c) {
                        const float v = pl.irr[3 * p + c] - pl.irr[3 * q + c];
                        d += (v * v - (sp + std::min(sp, sq))) / (1e-10f + NLM_K2 * (sp + sq));
                    }
                    dist[b] = d / 3.f;
                    cnt[b] = 1;
                }
            // Patch mean: horizontal then vertical box sums.
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < w; ++x) {
                    float sd = 0, sc = 0;
                    for (int k = std::max(0, x - PATCH); k <= std::min(w - 1, x + PATCH); ++k) {
                        const std::size_t b = std::size_t(y) * std::size_t(w) + std::size_t(k);
                        sd += dist[b];
                        sc += cnt[b];
                    }
                    hd[std::size_t(y) * std::size_t(w) + std::size_t(x)] = sd;
                    hc[std::size_t(y) * std::size_t(w) + std::size_t(x)] = sc;
                }
            for (int y = y0; y < y1; ++y)
                for (int x = 0; x < w; ++x) {
                    const int qx = x + ox, qy = y + oy;
                    if (qx < 0 || qy < 0 || qx >= w || qy >= h) continue;
                    float sd = 0, sc = 0;
                    for (int k = std::max(ey0, y - PATCH); k <= std::min(ey1 - 1, y + PATCH); ++k) {
                        const std::size_t b = std::size_t(k - ey0) * std::size_t(w) + std::size_t(x);
                        sd += hd[b];
                        sc += hc[b];
                    }
                    const std::size_t p = pl.idx(x, y), q = pl.idx(qx, qy);
                    const float patch = sc > 0 ? sd / sc : 0.f;
                    const float wgt = std::exp(-std::max(0.f, patch)) * pl.guideWeight(p, q);
                    if (!(wgt > 1e-6f)) continue;
                    const std::size_t o = std::size_t(y - y0) * std::size_t(w) + std::size_t(x);
                    for (int c = 0; c < 3; ++c) num[3 * o + c] += wgt * pl.irr[3 * q + c];
                    den[o] += wgt;
                }
        }

    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t o = std::size_t(y - y0) * std::size_t(w) + std::size_t(x);
            const std::size_t p = pl.idx(x, y);
            for (int c = 0; c < 3; ++c) out[3 * p + c] = den[o] > 0 ? num[3 * o + c] / den[o] : pl.irr[3 * p + c];
        }
}

} // namespace

Bitmap denoise(const Bitmap& color, const Bitmap* albedo, const Bitmap* normal, const DenoiseOptions& options) {
    Bitmap result = color;
    const int w = color.width, h = color.height;
    const float amount = std::isfinite(options.amount) ? std::clamp(options.amount, 0.f, 1.f) : 0.f;
    if (w <= 0 || h <= 0 || color.pixels.size() != std::size_t(w) * std::size_t(h) * 4) return result;

    Planes pl;
    pl.w = w;
    pl.h = h;
    const Stack<float> clean = sanitisedColor(color);
    guidePlane(albedo, w, h, pl.alb);
    guidePlane(normal, w, h, pl.nrm);
    const std::size_t n = std::size_t(w) * std::size_t(h);
    pl.mod.assign(n * 3, 1.f);
    if (!pl.alb.empty())
        for (std::size_t i = 0; i < n * 3; ++i) pl.mod[i] = std::max(pl.alb[i], MIN_MODULATOR);
    pl.irr.resize(n * 3);
    for (std::size_t i = 0; i < n * 3; ++i) pl.irr[i] = clean[i] / pl.mod[i];

    Stack<float> filtered(n * 3, 0.f);
    if (amount > 0) {
        clampFireflies(pl);
        estimateNoise(pl);
        const int radius = std::clamp(options.radius, 0, 32);
        int bands = options.threads > 0 ? options.threads : Scheduler::threadCount();
        bands = std::clamp(bands, 1, std::max(1, h / 4));
        // On the scheduler's workers, which are running already: no thread has to start now, when the
        // render may have taken the room a thread needs.
        const int band = (h + bands - 1) / bands;
        parallelForEach(std::size_t(bands), [&pl, radius, band, h, &filtered](std::size_t t) {
            const int y0 = int(t) * band, y1 = std::min(h, y0 + band);
            if (y0 < y1) filterRows(pl, radius, y0, y1, filtered);
        });
    }

    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::size_t p = pl.idx(x, y);
            float* o = result.at(x, y);
            for (int c = 0; c < 3; ++c) {
                const float in = clean[3 * p + c];
                const float den = filtered[3 * p + c] * pl.mod[3 * p + c];
                o[c] = amount > 0 ? in + (den - in) * amount : in;
            }
        }
    return result;
}

} // namespace Brivel::Halvet
