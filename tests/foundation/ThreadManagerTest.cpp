/*
 * Tests a base class that runs its virtual svc on a chosen number of threads, and a locked queue
 * that hands pointers and two numbers from thread to thread. activate sets the running flag and
 * starts the threads, stop clears the flag and joins them, and wait joins without touching the
 * flag. The queue owns what it holds and may free it, while a popped object belongs to the caller.
 * A stress test puts the two together, with several producers and one consumer.
 */
#include "foundation/ThreadManager.h"
#include "foundation/LockedQueue.h"
#include "foundation/Memory.h"

#include "AddressSpaceLimit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Counts how often svc ran and spins until the running flag clears.
class CountingWorker : public ThreadManager {
public:
    // Stops in the derived destructor, while svc and the counters still exist. Left to the base
    // destructor, running threads could touch members that are already destroyed.
    ~CountingWorker() override { stop(); }
    int svc() override {
        started.fetch_add(1);
        while (IsRunning())
            std::this_thread::yield();
        finished.fetch_add(1);
        return 0;
    }
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
};

// Allocates with MemAlloc and not new, to match the MemFree with which popped objects are
// released.
int* NewRequest(int v) {
    int* p = static_cast<int*>(MemAlloc(sizeof(int)));
    *p = v;
    return p;
}

}  // namespace

TEST(ThreadManager, ActivateStopAndRepeatsAreHarmless) {
    CountingWorker w;
    // Zero threads is a valid request: it succeeds and sets the flag.
    EXPECT_EQ(w.activate(0), 1);
    EXPECT_TRUE(w.IsRunning());
    EXPECT_EQ(w.GetThreadCount(), 0);
    w.stop();  // joins nothing
    EXPECT_FALSE(w.IsRunning());

    EXPECT_EQ(w.activate(3), 1);
    EXPECT_EQ(w.GetThreadCount(), 3);
    w.stop();
    // stop returns only after the joins, so the count can be compared exactly.
    EXPECT_EQ(w.finished.load(), 3);
    EXPECT_EQ(w.GetThreadCount(), 0);
    w.stop();  // stopping twice does not join again

    EXPECT_EQ(w.activate(2), 1);  // activate after stop starts new threads only
    w.stop();
    // Three threads from the first start and two from the second.
    EXPECT_EQ(w.started.load(), 5);
    EXPECT_EQ(w.finished.load(), 5);
}

TEST(ThreadManager, FailedStartIsReportedAndNotRecorded) {
    if (!kAddressSpaceLimitWorks)
        GTEST_SKIP() << "the sanitizer runtime cannot work under an address-space limit";
    // The block runs in a child process, so a limit set there does not reach later tests, and
    // _exit carries the verdict out as the exit code. A start that fails part way gives 0, yet the
    // threads that did start are recorded and must all finish once stop is called.
    EXPECT_EXIT(
        {
            LimitAddressSpace();
            CountingWorker w;
            int result = w.activate(1000);
            int recorded = w.GetThreadCount();
            w.stop();  // joins only the threads that started
            bool ok = result == 0 && recorded < 1000 && w.finished.load() == recorded;
            _exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(ThreadManager, WaitLeavesTheRunningFlag) {
    class OneShot : public ThreadManager {
    public:
        int svc() override {
            ran.store(true);
            return 0;
        }
        std::atomic<bool> ran{false};
    } w;
    w.activate(1);
    w.wait();
    EXPECT_TRUE(w.ran.load());
    // wait relies on svc returning by itself. A svc that loops on IsRunning would keep it blocked
    // until something else cleared the flag.
    EXPECT_TRUE(w.IsRunning());
    w.stop();
}

TEST(LockedQueue, FrontBackPeekAndEmpty) {
    CLockedQueue q;
    int* a = NewRequest(1);
    int* b = NewRequest(2);
    EXPECT_EQ(q.Push(a, 10, 11, 1), 1);
    // The last argument picks the end: 1 appends, 0 puts the entry first, so b comes out before a
    // although it was pushed later.
    EXPECT_EQ(q.Push(b, 20, 21, 0), 1);  // at the front
    // Null is refused, since a null from Pop means that it has nothing to deliver.
    EXPECT_EQ(q.Push(nullptr, 0, 0, 1), 0);
    EXPECT_EQ(q.GetCount(), 2);

    DWORD value = 0, param = 0;
    float time = 0;
    // The fourth argument decides whether the entry is removed; with 0 it stays and the count does
    // not change.
    EXPECT_EQ(q.Pop(&value, &param, &time, 0, 0), b);  // peek
    EXPECT_EQ(q.GetCount(), 2);
    EXPECT_EQ(value, 20u);
    EXPECT_EQ(param, 21u);
    EXPECT_EQ(time, -1.0f);  // time stamps off

    EXPECT_EQ(q.Pop(nullptr, nullptr, nullptr, 1, 0), b);
    EXPECT_EQ(q.Pop(&value, nullptr, nullptr, 1, 0), a);
    EXPECT_EQ(value, 10u);
    EXPECT_EQ(q.Pop(nullptr, nullptr, nullptr, 1, 0), nullptr);
    EXPECT_EQ(q.GetCount(), 0);
    MemFree(a);
    MemFree(b);

    q.SetOptions(CLockedQueue::OPTION_TIMESTAMP);
    q.Push(NewRequest(3), 0, 0, 1);
    void* c = q.Pop(nullptr, nullptr, &time, 1, 0);
    // With the option set the reported time is zero or more, so -1 remains the mark of an entry
    // without a stamp.
    EXPECT_GE(time, 0.0f);
    MemFree(c);
}

TEST(LockedQueue, GenerationCheck) {
    // The last argument of Pop turns on the generation check. An entry is held back while the
    // queue still has the generation it was pushed under, delivered when the queue is one further,
    // and dropped when it is beyond that: 5 against 6 is delivered, 6 against 9 is not.
    CLockedQueue q;
    q.SetGeneration(5);
    q.Push(NewRequest(1), 0, 0, 1);                              // generation 5
    EXPECT_EQ(q.Pop(nullptr, nullptr, nullptr, 1, 1), nullptr);  // current generation: not due
    EXPECT_EQ(q.GetCount(), 1);
    q.SetGeneration(6);
    void* due = q.Pop(nullptr, nullptr, nullptr, 1, 1);  // previous generation: delivered
    EXPECT_NE(due, nullptr);
    MemFree(due);

    q.Push(NewRequest(2), 0, 0, 1);  // generation 6
    q.SetGeneration(9);
    EXPECT_EQ(q.Pop(nullptr, nullptr, nullptr, 1, 1), nullptr);  // stale: dropped and freed
    // Pop gives null both for an entry that is not yet due and for one it dropped; the count tells
    // them apart.
    EXPECT_EQ(q.GetCount(), 0);
}

TEST(LockedQueue, ClearAndDestructionFreeWhatTheyHold) {
    int* kept = NewRequest(1);
    {
        CLockedQueue q;
        q.SetGeneration(4);
        q.Push(kept, 0, 0, 1);
        // With 0 only the entries go, so kept is still valid and is freed after the queue is gone.
        // With 1, as below, the objects are freed as well.
        q.Clear(0);  // objects stay the caller's
        EXPECT_EQ(q.GetCount(), 0);
        // Clearing also sets the generation back to 0.
        EXPECT_EQ(q.GetGeneration(), 0u);
        q.Push(NewRequest(2), 0, 0, 1);
        q.Push(NewRequest(3), 0, 0, 1);
        q.Clear(1);
        q.Push(NewRequest(4), 0, 0, 1);
        q.Push(NewRequest(5), 0, 0, 0);
    }  // the leak checker catches objects the destructor would leave behind
    MemFree(kept);
}

TEST(LockedQueue, ProducersAndConsumerThreadUnderStress) {
    constexpr int kProducers = 4, kPerProducer = 5000;
    // Declared before the consumer and so destroyed after it: the consumer's destructor stops its
    // thread while the queue still exists.
    CLockedQueue q;

    class Consumer : public ThreadManager {
    public:
        explicit Consumer(CLockedQueue& queue) : m_queue(queue) {}
        ~Consumer() override { stop(); }
        int svc() override {
            for (;;) {
                DWORD value = 0;
                void* p = m_queue.Pop(&value, nullptr, nullptr, 1, 0);
                if (p) {
                    int v = *static_cast<int*>(p);
                    sum.fetch_add(v);
                    // The number travels beside the pointer and must equal what the object holds;
                    // a difference would mean that the fields of two entries got mixed.
                    if (static_cast<DWORD>(v) != value)
                        mismatches.fetch_add(1);
                    count.fetch_add(1);
                    MemFree(p);
                } else if (!IsRunning()) {
                    return 0;
                } else {
                    std::this_thread::yield();
                }
            }
        }
        std::atomic<long long> sum{0};
        std::atomic<int> count{0};
        std::atomic<int> mismatches{0};

    private:
        CLockedQueue& m_queue;
    } consumer(q);
    ASSERT_EQ(consumer.activate(1), 1);

    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&q, p] {
            for (int i = 1; i <= kPerProducer; ++i) {
                // Producer p makes p * 5000 + 1 to p * 5000 + 5000, so the four ranges join to 1
                // to 20000 without overlap.
                int v = p * kPerProducer + i;
                // Every third value goes to the front, which puts both ends of the queue under
                // contention.
                while (q.Push(NewRequest(v), static_cast<DWORD>(v), 0, i % 3 ? 1 : 0) != 1) {
                }
            }
        });
    for (auto& t : producers)
        t.join();
    consumer.stop();  // drains the rest before leaving
    consumer.stop();

    const long long n = static_cast<long long>(kProducers) * kPerProducer;
    EXPECT_EQ(consumer.count.load(), n);
    // The values 1 to 20000 add up to 20000 * 20001 / 2 = 200010000. Together with the count this
    // exposes an entry that was lost or delivered twice.
    EXPECT_EQ(consumer.sum.load(), n * (n + 1) / 2);
    EXPECT_EQ(consumer.mismatches.load(), 0);
    EXPECT_EQ(q.GetCount(), 0);
}
