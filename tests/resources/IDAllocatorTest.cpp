// Fresh ids first, freed ids reused in order once more than the threshold wait or the range is
// used up, and -1 at exhaustion.
#include "resources/IDAllocator.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(IDAllocator, ReusesFreedIdsOnlyPastTheThresholdOrAtExhaustion) {
    CIDAllocator ids;
    ids.Initialize(-1, 10000, 10);
    EXPECT_EQ(ids.AllocID(), 0);
    EXPECT_EQ(ids.AllocID(), 1);
    ids.FreeID(5);
    EXPECT_EQ(ids.AllocID(), 2);  // one waiting id: a fresh one is preferred

    ids.Initialize(-1, 10000, 10);
    const std::vector<int> freed = {3, 7, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    for (int id : freed)
        ids.FreeID(id);
    EXPECT_EQ(ids.AllocID(), 3);
    EXPECT_EQ(ids.GetFreeCount(), 10);
    EXPECT_EQ(ids.AllocID(), 0);  // ten waiting: fresh again

    ids.Initialize(-1, 10000, 10);
    for (int i = 0; i <= 10000; ++i)
        ASSERT_EQ(ids.AllocID(), i);
    EXPECT_EQ(ids.AllocID(), -1);
    ids.FreeID(42);
    ids.FreeID(8);
    EXPECT_EQ(ids.AllocID(), 42);
    EXPECT_EQ(ids.AllocID(), 8);
    EXPECT_EQ(ids.AllocID(), -1);
}

}  // namespace
