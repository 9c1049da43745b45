#pragma once
// The GUI's sounds (window show and hide, button and list sounds, effect sounds). CEGUI 0.8.7 has
// no sound interface: SoundProvider is the client's own, owned by the GUI manager, and
// PlayGuiSound stands for the library's single entry to it.
namespace CEGUI {

class SoundProvider {
public:
    SoundProvider() = default;
    virtual ~SoundProvider() = default;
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

// The sound provider of the running GUI (set by the GUI manager) with the same arguments; false
// without one and for the id -1.
bool PlayGuiSound(int soundId, int flag);
void SetGuiSoundProvider(SoundProvider* provider);

}  // namespace CEGUI
