#pragma once
// The base of every manager singleton. Each live ISingleton is listed in one process-wide
// registry, where the static accessors find an instance by its run-time type name (the
// compiler's form, e.g. "12CGameManager"). SingletonT adds the per-type instance pointer, the
// once-only rule and the "Singleton created:" / "Singleton release:" lines on standard output.
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <typeinfo>
#include <vector>

// The assertion hook of the common library: does nothing and returns the file name.
const char* AssertHandler(const char* file, int line, const char* expression, const char* message);

class ISingleton {
public:
    ISingleton();           // appends the object to the registry
    virtual ~ISingleton();  // removes the object's first entry from the registry
    virtual void ReleaseInstance() = 0;
    virtual const char* GetTypeName() const = 0;

    // The registry, in creation order. The list is shared between threads: read it only while
    // holding GetRegistryLock(), or take a copy with GetRegistrySnapshot().
    static std::vector<ISingleton*>& GetRegistry();
    static std::recursive_mutex& GetRegistryLock();
    static std::vector<ISingleton*> GetRegistrySnapshot();
    // The first object of `registry` whose type name equals `typeName`, or null. Searching takes
    // the registry lock; objects still being constructed or already being destroyed are passed over.
    static ISingleton* FindByTypeName(const std::vector<ISingleton*>& registry, const char* typeName);
    static ISingleton* FindByTypeName(const char* typeName);

protected:
    ISingleton(const ISingleton&) = delete;
    ISingleton& operator=(const ISingleton&) = delete;

    // The type name under which the registry finds this object: set once the object is fully a
    // SingletonT and cleared when its destruction begins, so that a look-up from another thread
    // never calls into an object under construction or destruction.
    void SetRegisteredName(const char* typeName);

private:
    std::atomic<const char*> m_registeredName{nullptr};
};

template <class T, bool onlyOnce = true>
class SingletonT : public ISingleton {
public:
    // The accessor behind each class's own (GetGameManager and the others): the instance; when
    // there is none, one registered under T's type name; else a new T when create is 1, else null.
    static T* GetSingleton(int create) {
        SingletonT* p = s_ready.load(std::memory_order_acquire);
        if (p)
            return static_cast<T*>(p);
        // Creation and look-up are serialised per type, so a second thread waits for the first
        // one's constructor instead of seeing a half-built instance.
        std::lock_guard<std::recursive_mutex> guard(s_createLock);
        p = s_instance.load(std::memory_order_acquire);
        if (!p) {
            if (ISingleton* found = ISingleton::FindByTypeName(typeid(T).name())) {
                p = static_cast<SingletonT*>(found);
                s_instance.store(p, std::memory_order_release);
                s_created.store(true);
            } else if (create == 1) {
                p = new T;  // the constructor stores the instance
            } else {
                return nullptr;
            }
        }
        s_ready.store(p, std::memory_order_release);
        return static_cast<T*>(p);
    }

    void ReleaseInstance() override {
        std::printf("Singleton release:%s\n", GetTypeName());
        std::fflush(stdout);
        if (m_releaseState != 0)
            return;  // already being destroyed
        m_releaseState = 2;
        delete this;
    }

    const char* GetTypeName() const final { return typeid(T).name(); }

protected:
    SingletonT() : m_releaseState(0) {
        if (s_instance.load() != nullptr)
            AssertHandler(__FILE__, __LINE__, "s_instance == nullptr",
                          (std::string(typeid(T).name()) + "单件类只能创建一个实例！").c_str());
        if (onlyOnce && s_created.load())
            AssertHandler(__FILE__, __LINE__, "!s_created",
                          (std::string(typeid(T).name()) +
                           "单件类只能实例化一次，如果想允许单件在释放后再次实例化，请指定模板参数onlyOnce为false！")
                              .c_str());
        s_instance.store(this, std::memory_order_release);
        s_created.store(true);
        SetRegisteredName(typeid(T).name());
        std::printf("Singleton created:%s\n", typeid(T).name());
        std::fflush(stdout);
    }

    ~SingletonT() override {
        SetRegisteredName(nullptr);
        if (m_releaseState == 0) {
            m_releaseState = 1;
            ReleaseInstance();  // only prints the release line now
        }
        // Clear the instance only if it is this object (a second, erroneous instance being
        // destroyed must not orphan the first).
        SingletonT* self = this;
        s_ready.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
        self = this;
        s_instance.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
    }

private:
    int m_releaseState;  // 0 alive, 1 being destroyed, 2 being released through ReleaseInstance

    // Kept as base pointers: the object is not yet (or no longer) a T while they are written.
    static inline std::atomic<SingletonT*> s_instance{nullptr};
    static inline std::atomic<SingletonT*> s_ready{nullptr};  // s_instance once fully constructed
    static inline std::atomic<bool> s_created{false};         // never cleared
    static inline std::recursive_mutex s_createLock;
};
