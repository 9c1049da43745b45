/*
 * Passes a GUI sound from PlayGuiSound to the set provider, and from CGuiSoundProvider to the
 * game's player; a missing link gives false.
 */
#include "gui/GuiSoundProvider.h"

#include <atomic>

namespace CEGUI {

namespace {
std::atomic<GuiAudioPlayer> g_player{nullptr};
SoundProvider* g_provider = nullptr;  // main thread only
}  // namespace

void CGuiSoundProvider::setAudioPlayer(GuiAudioPlayer player) {
    g_player.store(player);
}

bool CGuiSoundProvider::playSound(int soundId, int flag) {
    // Loaded once, so the pointer tested is the one called even if setAudioPlayer runs meanwhile.
    const GuiAudioPlayer player = g_player.load();
    if (soundId < 0 || !player)
        return false;
    return player(soundId, flag, 0);
}

bool PlayGuiSound(int soundId, int flag) {
    if (soundId == -1 || !g_provider)
        return false;
    return g_provider->playSound(soundId, flag);
}

void SetGuiSoundProvider(SoundProvider* provider) {
    g_provider = provider;
}

}  // namespace CEGUI
