// The counted heap under the GUI's memory for scripts: where a block past the bound is counted rather
// than refused (an exception unwinding, work that must not fail), the test mode that refuses the Nth
// counted block, and a charge given back twice, which the count alone cannot show.
#include "heap/CountedHeap.h"
#include "gui/budget/GuiMemoryBudget.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <new>
#include <string>

namespace {

class CountedHeapTest : public testing::Test {
protected:
    void TearDown() override {
        heap::RefuseCountedBlock(0);
        heap::SetBound(0);
    }
};

// Allocates as it is destroyed, as a destructor that rereads or logs does.
struct AllocatesWhenDestroyed {
    std::unique_ptr<char[]>* kept;
    ~AllocatesWhenDestroyed() { kept->reset(new char[8192]); }
};

TEST_F(CountedHeapTest, PastTheBoundABlockIsCountedNotRefusedWhileAnExceptionUnwindsOrWorkMustNotFail) {
    std::unique_ptr<char[]> unwinding;
    std::unique_ptr<char[]> mustNotFail;
    char refused[200] = "";  // written where nothing may be allocated
    const size_t before = heap::InUse();
    {
        heap::CountedWork work;
        heap::SetBound(heap::InUse() + 4096);
        // A throw from the destructor while the exception unwinds would end the process.
        // (An exception object comes from malloc, not from the count.)
        try {
            AllocatesWhenDestroyed allocates{&unwinding};
            throw 1;
        } catch (int) {
        }
        {
            heap::NeverRefusedWork never;
            mustNotFail.reset(new char[8192]);
        }
        try {
            std::unique_ptr<char[]> past(new char[8192]);
        } catch (const heap::Refused& e) {
            std::snprintf(refused, sizeof refused, "%s", e.what());
        }
    }
    ASSERT_NE(unwinding, nullptr);
    ASSERT_NE(mustNotFail, nullptr);
    // Both counted, past the bound, and the refusals noted; elsewhere the same block is refused.
    EXPECT_GT(heap::InUse(), heap::Bound());
    EXPECT_GE(heap::InUse() - before, 2u * 8192);
    EXPECT_EQ(std::string(refused).rfind("a block of the GUI's heap of 8224 bytes is refused", 0), 0u) << refused;
    heap::SetBound(0);
    unwinding.reset();
    mustNotFail.reset();
    EXPECT_EQ(heap::InUse(), before);
}

TEST_F(CountedHeapTest, TheTestModeRefusesTheNthCountedBlockOnce) {
    for (unsigned long n : {1ul, 2ul, 5ul}) {
        SCOPED_TRACE(n);
        std::unique_ptr<char> uncounted;
        heap::RefuseCountedBlock(n);
        // Blocks made outside counted work are not numbered.
        uncounted.reset(new char('u'));
        EXPECT_TRUE(heap::RefusalPending());
        unsigned long refusedAt = 0;
        std::string refusal;
        {
            heap::CountedWork work;
            for (unsigned long i = 1; i <= 8; ++i) {
                try {
                    std::unique_ptr<char> block(new char('c'));
                } catch (const std::bad_alloc& e) {
                    EXPECT_EQ(refusedAt, 0u) << "refused twice";
                    refusedAt = i;
                    refusal = e.what();
                }
            }
            // The nothrow forms give null for the refused block.
            heap::RefuseCountedBlock(1);
            EXPECT_EQ(new (std::nothrow) char[16], nullptr);
        }
        EXPECT_EQ(refusedAt, n);
        EXPECT_NE(refusal.find("refused by the test mode of refusals at every allocation"), std::string::npos)
            << refusal;
        EXPECT_FALSE(heap::RefusalPending());
    }
}

TEST_F(CountedHeapTest, ARefusalTheTestModeSetsIsGoneWhereABlockMustNotFail) {
    std::unique_ptr<char> block;
    {
        heap::CountedWork work;
        heap::NeverRefusedWork never;
        heap::RefuseCountedBlock(1);
        block.reset(new char('n'));
    }
    EXPECT_NE(block, nullptr);
    EXPECT_FALSE(heap::RefusalPending());
}

// The count stays at zero when more is given back than it holds, so a charge given back twice does not
// show in it while nothing else is counted; what was given back past zero does.
TEST_F(CountedHeapTest, AChargeGivenBackTwiceShowsAsGivenBackPastZero) {
    const size_t held = heap::InUse();
    const size_t past = heap::GivenBackPastZero();
    ASSERT_TRUE(gui::ChargeGuiMemory(100, gui::GuiCharge::kDroppable, "a test's charge"));
    gui::GiveGuiMemory(100);
    EXPECT_EQ(gui::GuiMemoryGivenBackPastZero(), past);
    // Given back again, with whatever else the count holds given back too: the count at zero, the excess seen.
    gui::GiveGuiMemory(held + 100);
    EXPECT_EQ(heap::InUse(), 0u);
    EXPECT_EQ(gui::GuiMemoryGivenBackPastZero(), past + 100);
    heap::TakePastTheBound(held);
}

}  // namespace
