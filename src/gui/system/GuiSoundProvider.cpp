/*
 * Passes a GUI sound request from PlayGuiSound through the running ClientSystem and its provider
 * to a player function the game registers. A layer with nothing behind it answers false, so a
 * sound may be requested before the audio or the GUI exists. The player is one pointer shared by
 * all CGuiSoundProvider objects, so it can be set before or after the system is made.
 */
#include "gui/system/GuiSoundProvider.h"

#include <atomic>
#include <memory>

namespace CEGUI {

namespace {
std::atomic<GuiAudioPlayer> g_player{nullptr};
}  // namespace

void CGuiSoundProvider::setAudioPlayer(GuiAudioPlayer player) {
    g_player.store(player);
}

bool CGuiSoundProvider::playSound(int soundId, int flag) {
    // Loaded once, so that the pointer tested is the pointer called even if another store comes
    // between.
    const GuiAudioPlayer player = g_player.load();
    if (soundId < 0 || !player)
        return false;
    return player(soundId, flag, 0);
}

ClientSystem::ClientSystem(Renderer& renderer, ResourceProvider* resourceProvider, XMLParser* xmlParser,
                           ImageCodec* imageCodec, ScriptModule* scriptModule, SoundProvider* soundProvider,
                           const String& configFile, const String& logFile)
    : System(renderer, resourceProvider, xmlParser, imageCodec, scriptModule, configFile, logFile),
      d_soundProvider(soundProvider) {}

ClientSystem::~ClientSystem() {
    delete d_soundProvider;
}

ClientSystem& ClientSystem::create(Renderer& renderer, ResourceProvider* resourceProvider, XMLParser* xmlParser,
                                   ImageCodec* imageCodec, ScriptModule* scriptModule, SoundProvider* soundProvider,
                                   const String& configFile, const String& logFile) {
    // Holds the provider while construction can throw: ~ClientSystem does not run for an object
    // whose constructor failed. The release must follow the construction, or both owners would
    // delete it.
    std::unique_ptr<SoundProvider> owned(soundProvider);
    ClientSystem* system = new ClientSystem(renderer, resourceProvider, xmlParser, imageCodec, scriptModule,
                                            soundProvider, configFile, logFile);
    (void)owned.release();  // the system's now
    return *system;
}

ClientSystem* ClientSystem::getClientSystem() {
    return dynamic_cast<ClientSystem*>(System::getSingletonPtr());
}

bool ClientSystem::playSound(int soundId, int flag) {
    return d_soundProvider && d_soundProvider->playSound(soundId, flag);
}

bool PlayGuiSound(int soundId, int flag) {
    // Other negative ids still go to the provider, and CGuiSoundProvider refuses them.
    ClientSystem* system = soundId == -1 ? nullptr : ClientSystem::getClientSystem();
    return system && system->playSound(soundId, flag);
}

}  // namespace CEGUI
