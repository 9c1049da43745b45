/*
 * Checks random helpers by properties that hold for any seed: no repeats within a cycle, results
 * inside their bounds, and weighted picks in the right order.
 */
#include "foundation/RandomUtility.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

using namespace RandomUtility;

TEST(RandomUtility, BagsHandOutEveryValueOncePerCycle) {
    struct Case {
        int n;
        int (*next)();
    } cases[] = {{100, RandPercent}, {1000, RandFixedRange<1, 1000, 1>}, {100000, RandFixedRange<1, 100000, 1>}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        // n draws within 1..n and without a repeat must cover every value. The seen list starts
        // empty for each cycle, so the bag has to be at a cycle's start here.
        for (int cycle = 0; cycle < 2; ++cycle) {
            std::vector<bool> seen(c.n + 1, false);
            for (int i = 0; i < c.n; ++i) {
                int v = c.next();
                ASSERT_GE(v, 1);
                ASSERT_LE(v, c.n);
                ASSERT_FALSE(seen[v]) << v << " twice in one cycle";
                seen[v] = true;
            }
        }
    }
}

TEST(RandomUtility, RandRangeStaysInsideBothBounds) {
    // Bounds may come reversed, as in 5, 2. The last row spans 4294967295, more than an int can
    // hold, and its minimum is written as a subtraction because 2147483648 is no int literal.
    struct Case {
        int a, b;
    } cases[] = {{5, 2}, {0, 99}, {-50, 50}, {1, 12345}, {0, 99999}, {-7, 1000000}, {-2147483647 - 1, 2147483647}};
    for (const Case& c : cases) {
        const int lo = std::min(c.a, c.b), hi = std::max(c.a, c.b);
        std::set<int> values;
        for (int i = 0; i < 400; ++i) {
            int v = RandRange(c.a, c.b);
            ASSERT_GE(v, lo) << c.a << ".." << c.b;
            ASSERT_LE(v, hi) << c.a << ".." << c.b;
            values.insert(v);
        }
        EXPECT_GT(values.size(), 1u) << c.a << ".." << c.b;
    }
    // The small range covers all its values.
    std::set<int> small;
    // With even, independent draws, a given value is missed with probability 0.75^100, about
    // 3e-13.
    for (int i = 0; i < 100; ++i)
        small.insert(RandRange(5, 2));
    EXPECT_EQ(small, (std::set<int>{2, 3, 4, 5}));
    EXPECT_EQ(RandRange(7, 7), 7);
}

TEST(RandomUtility, RandFloatRange) {
    EXPECT_EQ(RandFloat(1.0f, 1.0f), 1.0f);
    for (int i = 0; i < 1000; ++i) {
        float f = RandFloat(-180.0f, 180.0f);
        ASSERT_GE(f, -180.0f);
        ASSERT_LE(f, 180.0f);
    }
}

TEST(RandomUtility, WeightedSelect) {
    // The 99 shows that earlier contents are kept.
    std::vector<int> out{99};
    EXPECT_EQ(RandWeightedSelect(3, {{1, 0.5f}, {2, 0.5f}}, out), 3);  // all, in order, appended
    EXPECT_EQ(out, (std::vector<int>{99, 1, 2}));

    out.clear();
    EXPECT_EQ(RandWeightedSelect(2, {{7, 0.0f}, {8, 0.0f}, {9, 0.0f}}, out), 2);
    EXPECT_EQ(out, (std::vector<int>{7, 8}));  // no weight: the first remaining each time

    // Repeated because the draw is random: 2 and 4 share the weight 5 to 1, and the zero-weight
    // ids 1 and 3 must not come first.
    for (int i = 0; i < 50; ++i) {
        out.clear();
        RandWeightedSelect(2, {{1, 0.0f}, {2, 5.0f}, {3, 0.0f}, {4, 1.0f}}, out);
        ASSERT_EQ(out.size(), 2u);
        EXPECT_NE(out[0], out[1]);
        EXPECT_EQ(out[0] == 2 || out[0] == 4, true);  // weighted ids come first
    }
}
