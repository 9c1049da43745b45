// Feeds arbitrary bytes to the scene sound table as a whole file: every row read becomes a source
// whose settings (radii, volumes, pauses of any value, also infinite or not a number) give a
// volume within its two table volumes at any distance and a pause without undefined conversions.
#include "FuzzCheck.h"
#include "gameworld/SceneSound.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;  // the row messages
    (void)quiet;
    if (size > 1 << 16)
        return 0;
    CSceneSoundManager manager;
    if (!manager.LoadMemory(data, size, "SceneSound_0.txt"))
        return 0;
    const float distances[] = {
        0.0f, 1.0f, 7.5f, 1e30f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
    for (CSceneSoundEffect* sound : manager.GetSounds()) {
        const int low = sound->m_iMinVolume < sound->m_iMaxVolume ? sound->m_iMinVolume : sound->m_iMaxVolume;
        const int high = sound->m_iMinVolume < sound->m_iMaxVolume ? sound->m_iMaxVolume : sound->m_iMinVolume;
        for (float d : distances) {
            sound->SetDistance(d);
            const int volume = sound->GetVolumeByDistance();
            check(volume >= low && volume <= high);
        }
        (void)sound->GetRandomCycle();
    }
    return 0;
}
