/*
 * Keeps a signed count for each kind in a short list searched from the front, under one mutex that
 * creation, destruction and the report all take.
 */
#include "foundation/LiveObjects.h"

#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace LiveObjects {

namespace {

struct Counts {
    std::mutex lock;
    std::vector<std::pair<const char*, long>> kinds;

    long& Of(const char* kind) {
        // The address comparison is the quick case; strcmp joins equal literals that different
        // source files hold at different addresses.
        for (auto& entry : kinds)
            if (entry.first == kind || std::strcmp(entry.first, kind) == 0)
                return entry.second;
        kinds.emplace_back(kind, 0);
        return kinds.back().second;
    }
};

// Never destroyed: objects with static storage may count themselves out at exit.
Counts& Table() {
    static Counts* counts = new Counts();
    return *counts;
}

}  // namespace

void Created(const char* kind) {
    std::lock_guard<std::mutex> guard(Table().lock);
    ++Table().Of(kind);
}

void Destroyed(const char* kind) {
    std::lock_guard<std::mutex> guard(Table().lock);
    --Table().Of(kind);
}

std::string Describe() {
    std::lock_guard<std::mutex> guard(Table().lock);
    std::string out;
    for (const auto& [kind, count] : Table().kinds) {
        // Entries stay in the list at zero, so a kind keeps its place; a negative count is still
        // listed.
        if (count == 0)
            continue;
        if (!out.empty())
            out += ", ";
        out += kind;
        out += " x ";
        out += std::to_string(count);
    }
    return out;
}

}  // namespace LiveObjects
