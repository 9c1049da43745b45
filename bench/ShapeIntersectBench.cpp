// Shape pair tests per second through IntersectShapes (kind dispatch and class checks) against
// the same arithmetic written inline on plain floats: box-box, box-sphere, sphere-sphere and
// ray-oriented-box pairs drawn from one table.
#include "scene/shape/ShapeIntersect.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using namespace D3D_Engine;

// Entries in each vector of the table. The pairing below, j = (i * 7 + 1) % 1024, relies on it: 7
// shares no factor with 1024, so j takes each index once, and 6 * i + 1 is odd, so a shape never
// meets itself.
constexpr int kCount = 1024;

struct Shapes {
    std::vector<ShapeAABB> boxes;
    std::vector<ShapeSphere> spheres;
    std::vector<ShapeRay> rays;
    std::vector<ShapeOBB> oriented;
};

// Built on the first call, which both benchmarks make ahead of their timed loop, and shared after
// that, so both test the same pairs.
const Shapes& Table() {
    static const Shapes shapes = [] {
        Shapes s;
        std::mt19937 random(3);
        std::uniform_real_distribution<float> pos(-5, 5), size(0.2f, 3), angle(0, 6.28f);
        for (int i = 0; i < kCount; ++i) {
            const _POINT3 p(pos(random), pos(random), pos(random));
            // The upper corner goes first: p is the lower one, since a size is at least 0.2.
            s.boxes.emplace_back(_POINT3(p.x + size(random), p.y + size(random), p.z + size(random)), p);
            s.spheres.emplace_back(size(random), _POINT3(pos(random), pos(random), pos(random)));
            ShapeRay ray;
            _POINT3 d(pos(random), pos(random), pos(random));
            Vector3_ReduceToUnit(&d);
            ray.SetLocal(_POINT3(pos(random), pos(random), pos(random)), d);
            s.rays.push_back(ray);
            ShapeOBB box;
            // A quaternion holds half the angle: 3.14 gives a = 1.57 and about (0, 0, 1, 0), a
            // half turn about z.
            const float a = angle(random) / 2;
            box.SetLocal(_POINT3(0, 0, 0), _POINT3(size(random), size(random), size(random)),
                         _POINT4(0, 0, std::sin(a), std::cos(a)));
            box.SetWorldPos(_POINT3(pos(random), pos(random), pos(random)));
            box.SetNull(false);
            s.oriented.push_back(box);
        }
        return s;
    }();
    return shapes;
}

void BM_IntersectShapes(benchmark::State& state) {
    const Shapes& s = Table();
    int hits = 0;
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) {
            const int j = (i * 7 + 1) % kCount;
            hits += IntersectShapes(&s.boxes[i], &s.boxes[j]);
            hits += IntersectShapes(&s.boxes[i], &s.spheres[j]);
            hits += IntersectShapes(&s.spheres[i], &s.spheres[j]);
            hits += IntersectShapes(&s.rays[i], &s.oriented[j]);
        }
        // Keeps the sum in use, so the compiler can't drop the tests.
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * kCount * 4);
}
BENCHMARK(BM_IntersectShapes);

// The same four tests on the shapes' fields, inline.
void BM_InlineArithmetic(benchmark::State& state) {
    const Shapes& s = Table();
    int hits = 0;
    for (auto _ : state) {
        for (int i = 0; i < kCount; ++i) {
            const int j = (i * 7 + 1) % kCount;
            const ShapeAABB& a = s.boxes[i];
            const ShapeAABB& b = s.boxes[j];
            // Boxes that only touch count as a hit.
            hits += a.m_vMax.x >= b.m_vMin.x && a.m_vMin.x <= b.m_vMax.x && a.m_vMax.y >= b.m_vMin.y &&
                    a.m_vMin.y <= b.m_vMax.y && a.m_vMax.z >= b.m_vMin.z && a.m_vMin.z <= b.m_vMax.z;
            const ShapeSphere& sp = s.spheres[j];
            float sum = 0;
            const float c[3] = {sp.m_vCenter.x, sp.m_vCenter.y, sp.m_vCenter.z};
            const float mn[3] = {a.m_vMin.x, a.m_vMin.y, a.m_vMin.z};
            const float mx[3] = {a.m_vMax.x, a.m_vMax.y, a.m_vMax.z};
            for (int k = 0; k < 3; ++k) {
                // Per axis, the sphere's centre relative to the box's, and half the box's size;
                // only the part beyond a face adds to the squared distance. A box from 0 to 2 and
                // a centre at 3 give d = 2, h = 1 and add 1; a centre within adds nothing.
                const float d = c[k] - (mn[k] + mx[k]) * 0.5f, h = (mx[k] - mn[k]) * 0.5f;
                if (d + h < 0)
                    sum += (d + h) * (d + h);
                else if (d - h > 0)
                    sum += (d - h) * (d - h);
            }
            hits += sum <= sp.m_fRadius * sp.m_fRadius;
            const ShapeSphere& s1 = s.spheres[i];
            const float dx = s1.m_vCenter.x - sp.m_vCenter.x, dy = s1.m_vCenter.y - sp.m_vCenter.y,
                        dz = s1.m_vCenter.z - sp.m_vCenter.z, r = s1.m_fRadius + sp.m_fRadius;
            // Strict, unlike the box-sphere test above: spheres that only touch don't count.
            hits += dx * dx + dy * dy + dz * dz < r * r;
            const ShapeRay& ray = s.rays[i];
            const ShapeOBB& box = s.oriented[j];
            _POINT3 axes[3];
            Quaternion_ToAxes(box.m_Quaternion, axes);
            const float w[3] = {ray.m_vOri.x - box.m_vCenter.x, ray.m_vOri.y - box.m_vCenter.y,
                                ray.m_vOri.z - box.m_vCenter.z};
            const float e[3] = {box.m_vExtents.x, box.m_vExtents.y, box.m_vExtents.z};
            float tmin = 0, tmax = 0;
            bool hit = true;
            for (int k = 0; k < 3 && hit; ++k) {
                const float p = w[0] * axes[k].x + w[1] * axes[k].y + w[2] * axes[k].z;
                const float q = ray.m_vDir.x * axes[k].x + ray.m_vDir.y * axes[k].y + ray.m_vDir.z * axes[k].z;
                // Where the ray crosses the two faces of this axis; the extents are full lengths,
                // hence the halves. With e = 2, p = -3, q = 1 the crossings are at 4 and 2. A
                // parallel ray (q = 0) gives equal infinities outside the faces, a miss, and
                // opposite ones between them, which set no limit.
                const float t1 = (e[k] * 0.5f - p) / q, t2 = (-e[k] * 0.5f - p) / q;
                if (t1 == t2) {
                    hit = false;
                    break;
                }
                const float lo = std::fmin(t1, t2), hi = std::fmax(t1, t2);
                // The first axis sets the interval, as the starting zeros would cut it; later axes
                // narrow it, and an empty one is a miss.
                tmin = k == 0 ? lo : std::fmax(tmin, lo);
                tmax = k == 0 ? hi : std::fmin(tmax, hi);
                if (k > 0 && tmax < tmin)
                    hit = false;
            }
            // A box wholly behind the origin has both ends negative and is missed; an origin
            // inside the box hits through tmax.
            hits += hit && (tmax >= 0 || tmin >= 0);
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * kCount * 4);
}
BENCHMARK(BM_InlineArithmetic);

}  // namespace

BENCHMARK_MAIN();
