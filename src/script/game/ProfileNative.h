#pragma once
// Shims of the profiler entries: sample names from scripts live as long as the profiler's tree.
#include "foundation/ClientFiles.h"
#include "foundation/Profile.h"

#include <tolua++.h>

#include <cstdio>
#include <set>
#include <string>

// The package's copy of a sample name: one per distinct text, never freed (the profiler's tree
// keeps the address). A nil name is the empty text.
static inline const char* ScriptProfileName(const char* name) {
    static std::set<std::string> names;
    return names.insert(name != nullptr ? name : "").first->c_str();
}

static inline Profile::ProfileSample* ScriptProfileSampleNew(const char* name, int flag) {
    return new Profile::ProfileSample(ScriptProfileName(name), flag);
}

// Pushed here and given to the collector; the wrapper then pushes the same box again.
static inline Profile::ProfileSample* ScriptProfileSampleNewLocal(lua_State* L, const char* name, int flag) {
    Profile::ProfileSample* sample = new Profile::ProfileSample(ScriptProfileName(name), flag);
    tolua_pushusertype(L, sample, "Profile::ProfileSample");
    tolua_register_gc(L, lua_gettop(L));
    return sample;
}

// Appends the profile to a file named as io.open names it; never one of the client's own.
static inline void ScriptProfileSave(const char* file) {
    if (const char* own = clientfiles::WriteReachesClientFile(file)) {
        std::printf("ProfileSave: %s: the client's own file %s is out of the scripts' reach\n", file, own);
        std::fflush(stdout);
        return;
    }
    ProfileSave(file);
}
