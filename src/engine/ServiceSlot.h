#pragma once
// The slot of a service that a lower layer calls in a higher one (engine/SceneServices.h,
// engine/WorldServices.h): the higher layer's implementation is registered once at start-up, and
// until then (or after a null registration) the interface's own do-nothing implementation answers.
// Constant-initialised, so that a registration made while other static objects start is kept.
#include <atomic>

template <class Interface>
class ServiceSlot {
public:
    constexpr ServiceSlot() = default;

    void Set(Interface* service) { m_service.store(service, std::memory_order_release); }
    Interface& Get() {
        Interface* service = m_service.load(std::memory_order_acquire);
        return service ? *service : m_none;
    }

private:
    std::atomic<Interface*> m_service{nullptr};
    Interface m_none;
};
