/*
 * Times nested scopes and saves the results as XML. Each ProfileSample opens a node at or below
 * the current one and closes it when the scope ends, so the tree grows along the call paths that
 * were run. The tree and the current position are shared by the whole process under one spin lock,
 * so samples must close in reverse order of opening. ProfileReset stops the profiling and clears
 * the figures but keeps the nodes.
 */
#include "foundation/Profile.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <locale>
#include <sstream>
#include <string>

#include "foundation/Clock.h"
#include "foundation/FileSystem.h"
#include "foundation/SpinLock.h"
#include "foundation/xml/XmlText.h"

namespace {

struct ProfileNode {
    const char* name;
    int calls;
    double total;    // milliseconds
    double squares;  // sum of squared times
    double longest;
    int nesting;
    double start;  // milliseconds
    ProfileNode* parent;
    ProfileNode* child;
    ProfileNode* sibling;
};

const char kRootName[] = "Root";

// The root exists from static initialisation (constant-initialised); nodes are never freed.
ProfileNode g_root = {kRootName, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr};
ProfileNode* g_current = &g_root;
std::atomic<bool> g_profiling{false};

CSpinLock& ProfileLock() {
    static CSpinLock lock;
    return lock;
}

// Both called with the profiler lock held.
void OpenSample(const char* name, int force) {
    // Names are matched and kept as pointers, so a name must outlive the profiler, and equal text
    // at two addresses makes two nodes. A sample with the current node's name nests in it instead
    // of adding a child.
    if (g_current->name != name) {
        ProfileNode* node = g_current->child;
        while (node && node->name != name)
            node = node->sibling;
        if (!node) {
            node = new ProfileNode{name, 0, 0, 0, 0, 0, 0, g_current, nullptr, g_current->child};
            g_current->child = node;
        }
        g_current = node;
    }
    ProfileNode* node = g_current;
    // A sample under an uncounted parent is not counted, even when forced.
    const bool parentCounted = !node->parent || node->parent->calls > 0;
    const bool counted = (g_profiling.load(std::memory_order_relaxed) || force == 1) && parentCounted;
    if (counted)
        ++node->calls;
    // Recursion adds to calls at each level but is timed at the outermost alone: a counted f
    // calling itself once gives 2 calls and one time.
    if (counted && node->nesting == 0)
        node->start = GetMillisecondTimeDouble();
    ++node->nesting;
}

void CloseSample() {
    ProfileNode* node = g_current;
    if (node->nesting <= 0)
        return;  // a close without an open changes nothing
    if (node->nesting == 1 && node->calls > 0 && node->start > 0) {
        double t = GetMillisecondTimeDouble() - node->start;
        node->total += t;
        node->squares += t * t;
        node->longest = std::max(node->longest, t);
    }
    if (--node->nesting == 0 && node->parent)
        g_current = node->parent;  // the root stays current when it closes
}

// Called with the profiler lock held.
void ClearNode(ProfileNode* node) {
    node->calls = 0;
    node->total = node->squares = node->longest = node->start = 0;
    node->nesting = 0;
    for (ProfileNode* c = node->child; c; c = c->sibling)
        ClearNode(c);
}

void WriteNode(std::ostringstream& xml, const ProfileNode* node) {
    const double parentTotal = node->parent ? node->parent->total : 0;
    // A total of 5 ms under a parent of 20 ms gives 25; a parent with next to no time gives 100,
    // which avoids dividing by zero.
    const double percent = parentTotal <= 0.0001 ? 100.0 : node->total * 100.0 / parentTotal;
    xml << "<node"
        << " name=\"" << XmlEscaped(node->name ? node->name : "") << "\""
        << " calls=\"" << node->calls << "\""
        << " time=\"" << node->total << "\""
        << " maxtime=\"" << node->longest << "\""
        << " sstime=\"" << node->squares << "\""
        << " percent=\"" << percent << "\""
        << " >\n";
    for (const ProfileNode* c = node->child; c; c = c->sibling)
        WriteNode(xml, c);
    xml << "</node>\n";
}

}  // namespace

namespace Profile {

ProfileSample::ProfileSample(const char* name, int force) {
    CSpinLock& lock = ProfileLock();
    lock.Lock();
    OpenSample(name, force);
    lock.Unlock();
}

ProfileSample::~ProfileSample() {
    CSpinLock& lock = ProfileLock();
    lock.Lock();
    CloseSample();
    lock.Unlock();
}

}  // namespace Profile

void ProfileStart() {
    g_profiling.store(true);
    CSpinLock& lock = ProfileLock();
    lock.Lock();
    // Opened and closed at once with the root current, this raises the root's call count above 0,
    // which its children need to be counted.
    OpenSample(kRootName, 0);
    CloseSample();
    lock.Unlock();
}

void ProfileReset() {
    g_profiling.store(false);
    CSpinLock& lock = ProfileLock();
    lock.Lock();
    ClearNode(&g_root);
    // A sample still open here later closes on the root, whose nesting is 0, and changes nothing.
    g_current = &g_root;
    lock.Unlock();
}

int ProfileSave(const char* path) {
    std::ostringstream xml;
    // Keeps the decimal point a dot whatever the global locale is.
    xml.imbue(std::locale::classic());
    xml << "<?xml version=\"1.0\" encoding=\"GB2312\"?>\n";
    // The root's name is the GB2312 character for "root".
    xml << "<root author=\"Profile\" name=\"\xB8\xF9\">\n";
    CSpinLock& lock = ProfileLock();
    lock.Lock();
    for (const ProfileNode* c = g_root.child; c; c = c->sibling)
        WriteNode(xml, c);
    lock.Unlock();
    xml << "</root>\n";

    if (!path)
        return 0;
    // Opened after the lock is released, so file work does not hold up samples; the text is
    // appended to what the file holds.
    FILE* file = OpenAppFileA(path, "a+b");
    if (!file)
        return 0;
    const std::string text = xml.str();
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return (FileClose(file) == 0 && written) ? 1 : 0;
}
