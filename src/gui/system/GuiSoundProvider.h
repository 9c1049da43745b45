#pragma once
// The GUI's sounds (window show and hide, button and list sounds, effect sounds). CEGUI 0.8.7 has
// no sound interface: SoundProvider is the client's own, and the GUI system that owns one is the
// client's ClientSystem, a System made with it (System::create has no place for one). The system
// deletes its provider when System::destroy deletes the system, and playSound is the GUI's single
// entry to it.
#include <CEGUI/System.h>

namespace CEGUI {

class SoundProvider {
public:
    SoundProvider() = default;
    virtual ~SoundProvider() = default;
    SoundProvider(const SoundProvider&) = delete;
    SoundProvider& operator=(const SoundProvider&) = delete;
    // Plays one GUI sound; -1 is no sound. flag 1 restarts an instance of the same sound that is
    // already playing instead of starting a second one.
    virtual bool playSound(int soundId, int flag) = 0;
};

// The game's audio: (sound id, restart flag, play argument) -> played.
typedef bool (*GuiAudioPlayer)(int soundId, int restart, int playArgument);

class CGuiSoundProvider : public SoundProvider {
public:
    // The game's audio player; null (the default) plays nothing.
    static void setAudioPlayer(GuiAudioPlayer player);
    // The player with (soundId, flag, 0); false for a negative id or without a player.
    bool playSound(int soundId, int flag) override;
};

// The GUI system with a sound provider, which it owns (null: no GUI sounds).
class ClientSystem : public System {
public:
    // System::create's work with the sound provider after the script module. The provider is the
    // system's from the call on: deleted with it, or at once when the system cannot be made.
    static ClientSystem& create(Renderer& renderer, ResourceProvider* resourceProvider, XMLParser* xmlParser,
                                ImageCodec* imageCodec, ScriptModule* scriptModule, SoundProvider* soundProvider,
                                const String& configFile, const String& logFile);
    // The running system when it is a ClientSystem, or null.
    static ClientSystem* getClientSystem();

    // The provider's playSound with the same arguments; false without a provider.
    bool playSound(int soundId, int flag);
    SoundProvider* getSoundProvider() const { return d_soundProvider; }

protected:
    ClientSystem(Renderer& renderer, ResourceProvider* resourceProvider, XMLParser* xmlParser, ImageCodec* imageCodec,
                 ScriptModule* scriptModule, SoundProvider* soundProvider, const String& configFile,
                 const String& logFile);
    ~ClientSystem() override;

private:
    SoundProvider* d_soundProvider;
};

// The running GUI system's sound with the same arguments; false without a ClientSystem or a
// provider, and for the id -1 (callers need not skip it).
bool PlayGuiSound(int soundId, int flag);

}  // namespace CEGUI
