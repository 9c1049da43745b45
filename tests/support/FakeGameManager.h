#pragma once
// A stand-in for the game manager as the application shell drives it, until the game core exists:
// records every call in order, with its arguments, and lets a test hook into the frame.
#include <functional>
#include <string>
#include <vector>

#include "platform/IGameManager.h"

namespace testsupport {

class FakeGameManager : public platform::IGameManager {
public:
    struct Call {
        std::string name;
        float args[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        int width = 0;
        int height = 0;
        void* controller = nullptr;
        std::string text;
    };

    FakeGameManager();
    ~FakeGameManager() override;

    // The instance the accessor hands out (the last one constructed that is still alive).
    static FakeGameManager* Current();
    // The accessor the shell is given: the current instance, whatever the create flag.
    static platform::IGameManager* Accessor(int create);

    void SetViewController(void* viewController) override;
    int CreateDevice(void* viewController, int width, int height, const RECT* viewport) override;
    void ReleaseDevice() override;
    void RunOnce() override;
    void Render() override;
    void FingerBegin(float x, float y) override;
    void FingerMove(float x, float y, float previousX, float previousY) override;
    void FingerEnd(float x, float y, float previousX, float previousY) override;
    void FingerCancel() override;
    void PointerHover(float x, float y) override;
    void PointerLeave() override;
    void MouseWheel(float x, float y, float steps) override;
    void OnBecomeActive(int flag) override;
    int OnMemoryWarning() override;
    void HandleOpenURL(const char* url) override;
    float GetTranslateY() const override { return translateY; }
    void SetTranslateY(float y) override { translateY = y; }

    // Calls named `name`, in order.
    std::vector<Call> CallsNamed(const std::string& name) const;
    int Count(const std::string& name) const;
    // The names of all calls, in order, except those in `skip`.
    std::vector<std::string> Names(const std::vector<std::string>& skip = {}) const;

    std::vector<Call> calls;
    // What CreateDevice returns (1 success, 0 failure).
    int createDeviceResult = 1;
    // Hooks run inside CreateDevice and RunOnce (after the call is recorded).
    std::function<void()> onCreateDevice;
    std::function<void()> onRunOnce;
    float translateY = 0.0f;
    // The view controller last stored.
    void* viewController = nullptr;
    bool deviceCreated = false;

private:
    Call& Record(const char* name);
    FakeGameManager* m_previous = nullptr;
};

}  // namespace testsupport
