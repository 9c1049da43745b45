/*
 * Keeps the process-wide list of live singletons and searches it by registered type name.
 * Constructors append and destructors remove under one recursive lock, which a thread already
 * holding it through GetRegistryLock may take again. An object is listed before it has a name, and
 * look-ups skip it until SetRegisteredName supplies one.
 */
#include "foundation/Singleton.h"

#include <algorithm>
#include <cstring>

namespace {

struct Registry {
    std::recursive_mutex lock;
    std::vector<ISingleton*> list;
};

// Never destroyed: singletons released during process exit must still find it.
Registry& TheRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

}  // namespace

const char* AssertHandler(const char* file, int, const char*, const char*) {
    return file;
}

ISingleton::ISingleton() {
    Registry& r = TheRegistry();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    r.list.push_back(this);
}

ISingleton::~ISingleton() {
    Registry& r = TheRegistry();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    auto it = std::find(r.list.begin(), r.list.end(), this);
    if (it != r.list.end())
        r.list.erase(it);
}

std::vector<ISingleton*>& ISingleton::GetRegistry() {
    return TheRegistry().list;
}

std::recursive_mutex& ISingleton::GetRegistryLock() {
    return TheRegistry().lock;
}

std::vector<ISingleton*> ISingleton::GetRegistrySnapshot() {
    Registry& r = TheRegistry();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    return r.list;
}

ISingleton* ISingleton::FindByTypeName(const std::vector<ISingleton*>& registry, const char* typeName) {
    if (!typeName)
        return nullptr;
    // The lock is held for the whole search, so no listed object can leave the registry while its
    // name is read. It is released on return and does not keep the result alive.
    Registry& r = TheRegistry();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    for (ISingleton* s : registry) {
        const char* name = s ? s->m_registeredName.load(std::memory_order_acquire) : nullptr;
        if (name && std::strcmp(name, typeName) == 0)
            return s;
    }
    return nullptr;
}

void ISingleton::SetRegisteredName(const char* typeName) {
    Registry& r = TheRegistry();
    std::lock_guard<std::recursive_mutex> guard(r.lock);
    m_registeredName.store(typeName, std::memory_order_release);
}

// GetRegistry passes only a reference here; the list is first read inside the other overload,
// under the lock.
ISingleton* ISingleton::FindByTypeName(const char* typeName) {
    return FindByTypeName(GetRegistry(), typeName);
}
