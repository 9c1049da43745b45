/*
 * Produces pseudo-random numbers from one process-wide generator and from four shuffled bags built
 * out of its draws. Callers reach both through Draw and NextBagValue, which take a single mutex;
 * the functions with Locked in their names expect it to be held already, since it is not
 * recursive. Narrow integer ranges take their values from a bag, wide ones and floats straight
 * from the generator. A bag is filled on its first use, and its order then repeats cycle after
 * cycle.
 */
#include "foundation/RandomUtility.h"

#include <memory>
#include <mutex>

#include "foundation/Clock.h"

namespace RandomUtility {
namespace {

constexpr int kStateSize = 624;
constexpr int kShift = 397;

std::mutex& GeneratorLock() {
    static std::mutex lock;
    return lock;
}

struct Generator {
    uint32_t state[kStateSize];
    int position;

    Generator() {
        // The initial state is the first 624 primes (2 .. 4621), not a seeded state.
        int found = 0;
        for (uint32_t candidate = 2; found < kStateSize; ++candidate) {
            bool prime = true;
            for (uint32_t d = 2; d * d <= candidate; ++d)
                if (candidate % d == 0) {
                    prime = false;
                    break;
                }
            if (prime)
                state[found++] = candidate;
        }
        // The position is 0..623, so the first block is used from a time-dependent place to its
        // end. Regenerate runs before any draw, so the primes themselves are never handed out.
        position = static_cast<int>(GetMillisecondTime() % kStateSize);
        Regenerate();
    }

    // Renews the block in place, so wrapped indexes read words that are already new: from i = 227
    // on, (i + 397) % 624 starts again at 0, and i = 623 takes its low bits from the new state[0].
    // Writing to a second array would change the sequence.
    void Regenerate() {
        for (int i = 0; i < kStateSize; ++i) {
            uint32_t y = (state[i] & 0x80000000u) | (state[(i + 1) % kStateSize] & 0x7FFFFFFFu);
            uint32_t v = state[(i + kShift) % kStateSize] ^ (y >> 1);
            if (y & 1)
                v ^= 0x9908B0DFu;
            state[i] = v;
        }
    }

    uint32_t Next() {
        if (position >= kStateSize) {
            position = 0;
            Regenerate();
        }
        uint32_t y = state[position++];
        y ^= y >> 11;
        y ^= (y << 7) & 0x9D2C5680u;
        y ^= (y << 15) & 0xEFC60000u;
        y ^= y >> 18;
        return y;
    }
};

// Called with the generator lock held.
Generator& TheGenerator() {
    static Generator* generator = new Generator;  // lives until the process ends
    return *generator;
}

uint32_t DrawLocked() {
    return TheGenerator().Next();
}

struct Bag {
    int n = 0;
    int lastIndex = 0;
    bool initialised = false;
    std::unique_ptr<int[]> values;

    // Fills the bag with 1..n in the order given by successive draws: draw i picks, by its
    // remainder modulo the count left, one of the values not yet placed (in ascending order).
    void Fill(int size) {
        n = size;
        // This draw comes before those of the shuffle; moving it would change the order of the
        // values. The first Next returns the entry after this index, wrapping to 0.
        lastIndex = static_cast<int>(DrawLocked() % static_cast<uint32_t>(n));
        values.reset(new int[n]);
        // A Fenwick tree over "still in the list" finds the k-th remaining value in log time.
        std::unique_ptr<int[]> tree(new int[n + 1]());
        // Each node passes its finished total to its parent, which builds the tree in one linear
        // pass.
        for (int i = 1; i <= n; ++i) {
            tree[i] += 1;
            int parent = i + (i & -i);
            if (parent <= n)
                tree[parent] += tree[i];
        }
        int topBit = 1;
        while (topBit * 2 <= n)
            topBit *= 2;
        for (int i = 0; i < n; ++i) {
            int k = static_cast<int>(DrawLocked() % static_cast<uint32_t>(n - i));  // 0-based
            // Descends to the largest pos whose prefix holds fewer than k + 1 remaining values, so
            // the value wanted is pos + 1. With n = 100, nothing taken and k = 5, remaining is 6:
            // step 4 is accepted (pos 4, remaining 2), step 2 is refused, step 1 is accepted (pos
            // 5), and the value is 6.
            int pos = 0, remaining = k + 1;
            for (int bit = topBit; bit; bit >>= 1) {
                int next = pos + bit;
                if (next <= n && tree[next] < remaining) {
                    pos = next;
                    remaining -= tree[next];
                }
            }
            int value = pos + 1;
            values[i] = value;
            for (int j = value; j <= n; j += j & -j)
                tree[j] -= 1;
        }
        initialised = true;
    }

    int Next() {
        lastIndex = lastIndex + 1 >= n ? 0 : lastIndex + 1;
        return values[lastIndex];
    }
};

Bag g_bags[4];

int BagSlot(int n) {
    switch (n) {
    case 100:
        return 0;
    case 1000:
        return 1;
    case 10000:
        return 2;
    case 100000:
        return 3;
    default:
        return -1;
    }
}

// A size without a bag gives 0, which no bag contains, and draws nothing.
int NextBagValueLocked(int n) {
    int slot = BagSlot(n);
    if (slot < 0)
        return 0;
    Bag& bag = g_bags[slot];
    if (!bag.initialised)
        bag.Fill(n);
    return bag.Next();
}

}  // namespace

uint32_t Draw() {
    std::lock_guard<std::mutex> guard(GeneratorLock());
    return DrawLocked();
}

int NextBagValue(int n) {
    std::lock_guard<std::mutex> guard(GeneratorLock());
    return NextBagValueLocked(n);
}

int RandRange(int a, int b) {
    const int lo = a < b ? a : b, hi = a < b ? b : a;
    if (lo == hi)
        return lo;
    const int64_t span = static_cast<int64_t>(hi) - lo;  // may exceed the int range
    int64_t offset;
    if (span <= 99999) {
        // The smallest bag covering the span is chosen, and all ranges of that size advance the
        // same bag. For 1..6 the span is 5, so a bag value of 100 gives 100 % 6 = 4 and the result
        // 5.
        int n = span <= 99 ? 100 : span <= 999 ? 1000 : span <= 9999 ? 10000 : 100000;
        offset = NextBagValue(n) % (span + 1);
    } else {
        // The full int range makes span + 1 equal to 2^32, which needs the 64-bit divisor; in 32
        // bits it would become 0.
        offset = static_cast<int64_t>(Draw() % static_cast<uint64_t>(span + 1));
    }
    return static_cast<int>(lo + offset);
}

int RandPercent() {
    return RandFixedRange<1, 100, 1>();
}

float RandFloat(float a, float b) {
    // The product wraps modulo 2^32 and the shift keeps the upper 16 bits, so x is 0..65535 and u
    // reaches 1 at the top.
    uint32_t x = (Draw() * 214013u + 2531011u) >> 16;
    float u = static_cast<float>(x) * (1.0f / 65535.0f);
    return a + (b - a) * u;
}

int RandWeightedSelect(int count, const std::vector<std::pair<int, float>>& pairs, std::vector<int>& out) {
    if (count >= static_cast<int>(pairs.size())) {
        for (const auto& p : pairs)
            out.push_back(p.first);
        return static_cast<int>(out.size());
    }
    std::vector<std::pair<int, float>> left(pairs);
    float sum = 0;
    for (const auto& p : left)
        sum += p.second;
    for (int i = 0; i < count && !left.empty(); ++i) {
        size_t pick = 0;
        if (sum > 0) {
            // r lies above 0 and at most 1, matching intervals open below and closed above, so a
            // zero weight matches none. With weights 1 and 3, r up to 0.25 takes the first and
            // anything higher the second. If no interval matches, the first remaining entry is
            // taken.
            float r = static_cast<float>(RandRange(1, 10000000)) / 10000000.0f;
            float before = 0;
            for (size_t j = 0; j < left.size(); ++j) {
                float after = before + left[j].second;
                if (r > before / sum && r <= after / sum) {
                    pick = j;
                    break;
                }
                before = after;
            }
        }
        out.push_back(left[pick].first);
        sum -= left[pick].second;
        left.erase(left.begin() + static_cast<std::ptrdiff_t>(pick));
    }
    return static_cast<int>(out.size());
}

}  // namespace RandomUtility
