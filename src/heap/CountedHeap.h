#pragma once
// The process's counted heap: the global operator new and delete of every program that links this library
// (whole: CountedNew.cpp defines them), with a count of what the blocks made while counted work runs on their
// thread hold. It knows nothing of who counts or why: the user of the count gives its policy (SetPolicy), which
// names the count in refusals and says where a block must not be refused.
//
// - The count: one number, kept as counted blocks are made and freed (and as charges are taken and given
//   back, for memory the heap does not see), never a walk; and its bound.
// - The head: every block operator new returns has one before it, saying what the block was counted (0: not
//   counted) and where its allocation starts, so that its free gives the count back on whatever thread and
//   whenever that is.
// - The rule for what is counted on this thread: blocks are counted while counted work lives on the thread
//   (CountedWork) and no uncounted work inside it (UncountedWork). A counted block past the bound is refused
//   (operator new throws Refused, the nothrow forms give null), but while an exception unwinds (a destructor's
//   throw there would end the process), inside work that must not fail (NeverRefusedWork) and where the
//   policy says the caller cannot take a refusal: there it is counted past the bound instead.
//
// A test mode refuses the Nth counted block from a point on (RefuseCountedBlock), as if it were past the
// bound: run over a range of N, it tries every place a counted allocation can fail.
#include <cstddef>
#include <new>

namespace heap {

// ---- The count -----------------------------------------------------------------------------------------
size_t InUse();
// The bound in force: the policy's (none without one: the largest size) unless a smaller one was set.
size_t Bound();
// 0, or more than the policy's bound, sets the policy's back.
void SetBound(size_t bytes);
// Takes `bytes` when the count stays within the bound on this thread (the bound, or the floor of the bound
// this thread's work set, if higher); false (nothing taken) otherwise.
bool Take(size_t bytes);
// Takes `bytes` whatever the bound.
void TakePastTheBound(size_t bytes);
// Gives `bytes` back. More than the count holds is a fault of the giver (a charge given back twice): the
// count stays at zero, and the bytes are added to GivenBackPastZero, for tests to see.
void Give(size_t bytes);
size_t GivenBackPastZero();

// ---- What is counted on this thread ---------------------------------------------------------------------
bool Counting();
// Counted work while it lives on this thread (nested, each counts).
class CountedWork {
public:
    CountedWork();
    ~CountedWork();
    CountedWork(const CountedWork&) = delete;
    CountedWork& operator=(const CountedWork&) = delete;
};
// Work inside counted work whose blocks are not counted while it lives on this thread.
class UncountedWork {
public:
    UncountedWork();
    ~UncountedWork();
    UncountedWork(const UncountedWork&) = delete;
    UncountedWork& operator=(const UncountedWork&) = delete;

private:
    int d_counted;
};
// Enter and leave counted work where a scope cannot hold it (a call the caller enters and leaves).
void EnterCountedWork();
void LeaveCountedWork();
// Work that must not fail while it lives on this thread (what a noexcept destructor does): its counted blocks
// are counted past the bound, never refused.
class NeverRefusedWork {
public:
    NeverRefusedWork();
    ~NeverRefusedWork();
    NeverRefusedWork(const NeverRefusedWork&) = delete;
    NeverRefusedWork& operator=(const NeverRefusedWork&) = delete;
};
// The floor of the bound for this thread's blocks: a block is refused only past the higher of the bound and
// the floor (0: none). The previous floor is returned, for the caller to set back.
size_t SetThreadFloor(size_t floor);

// ---- The policy over the count ---------------------------------------------------------------------------
// What the count's user says of it. Until one is given the count has no bound, a refusal (the test mode's)
// reads "a counted block of N bytes is refused: the count holds M of its B bytes", and every block past the
// bound outside the cases above is refused.
struct Policy {
    size_t bound;           // the count's bound, and the largest SetBound takes
    const char* count;      // what the count is called in a refusal ("the count")
    const char* block;      // what a counted block is called ("a counted block")
    const char* testBlock;  // what a block the test mode refuses is called
    // Asked, only where a counted block is about to be refused, whether its caller cannot take the refusal:
    // the block is then counted past the bound instead, the refusal noted all the same. Nothing it does may
    // allocate through operator new. Null: every caller can.
    bool (*cannotBeRefused)();
};
// `policy` lives as long as the process; null sets the ones above back. The bound in force becomes the
// policy's.
void SetPolicy(const Policy* policy);

// ---- Refusals ---------------------------------------------------------------------------------------------
// What a counted block refused throws: std::bad_alloc, its text the refusal (LastRefusal).
class Refused : public std::bad_alloc {
public:
    const char* what() const noexcept override;
};
// "<what> of N bytes is refused: <the count> holds M of its B bytes", written into `text` (of `size`
// bytes), nothing allocated.
void WriteRefusal(char* text, size_t size, const char* what, size_t bytes);
// Counts a refusal on this thread and keeps its text: what a refused block does, and what a refused charge
// does through its policy.
void NoteRefusal(const char* what, size_t bytes);
unsigned long Refusals();
const char* LastRefusal();

// ---- Refusals at every allocation (a test mode) ------------------------------------------------------------
// Counted blocks made in the process so far.
unsigned long CountedBlocks();
// Refuses the `n`th counted block from now (1: the next), once, as one past the bound is (not while an
// exception unwinds, nor inside NeverRefusedWork, nor where the policy says its caller cannot take it: that
// block is counted and the refusal is gone); 0 ends the mode.
void RefuseCountedBlock(unsigned long n);
// Whether the refusal set is still to come.
bool RefusalPending();

// ---- The blocks --------------------------------------------------------------------------------------------
// The usable size of a block operator new returned, as its caller sees it.
size_t BlockSize(const void* block);

// For operator new and delete (CountedNew.cpp): the block of `size` at `align` (at least the default), or null
// where the heap refuses it or the count does (`refused` then true, the refusal noted).
void* AllocateBlock(size_t size, size_t align, bool& refused) noexcept;
void FreeBlock(void* block) noexcept;

}  // namespace heap
