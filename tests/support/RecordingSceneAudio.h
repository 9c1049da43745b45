/*
 * Each sound handed out by Get is the key to its own State record, which the later calls update
 * and a test reads back through Of. Only Play and Stop also write to the shared log, so it shows
 * their order across sounds, while volume, category and 3D calls show in the record alone. Get and
 * Put keep the live set and the two counters, from which a test can tell whether sounds were given
 * back. The public switches, the missing ids and the listener position are set by the test to
 * steer the answers.
 */
#pragma once
// A scene audio double: hands out sounds it owns (one per Get, as the pool's shared clones are),
// records every call per sound, plays a sound for a set number of Logic frames (Finish ends it at
// once) and places the listener where the test says. Header-only.
#include "gameworld/SceneAudio.h"
#include "resources/AudioInfo.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace scenetest {

class RecordingSceneAudio : public ISceneAudio {
public:
    struct State {
        // Stays -1 for a pointer Get never handed out: looking it up creates a default record, so
        // GetID answers -1 for it.
        int id = -1;
        bool playing = false;
        bool loop = false;
        int volume = 0;
        int plays = 0;
        int volumeCalls = 0;
        int stops = 0;
        int category = -1;
        bool is3D = false;
        D3DXVECTOR3 position = D3DXVECTOR3(0, 0, 0);
        float maxDistance = 0, minDistance = 0;
        float playTime = 0;
    };

    ~RecordingSceneAudio() override = default;

    bool HaveMusic() override { return music; }
    bool HaveSoundEffect() override { return soundEffects; }
    bool HaveNpcVoice() override { return npcVoice; }
    void UpdatePlayTime(CAudioInfo* sound, float dt) override { states[sound].playTime += dt; }
    CAudioInfo* Get(int audioId) override {
        // A missing id answers null before anything is recorded, so gets counts only the sounds
        // really handed out.
        if (missing.count(audioId))
            return nullptr;
        // Held by pointer so that a sound's address, the key of its record, survives the vector
        // growing.
        sounds.push_back(std::make_unique<CAudioInfo>());
        CAudioInfo* sound = sounds.back().get();
        State& s = states[sound];
        s.id = audioId;
        s.is3D = threeD;
        live.insert(sound);
        ++gets;
        return sound;
    }
    void Put(CAudioInfo* sound) override {
        // Neither the sound nor its record is destroyed here, so a test can still inspect it
        // through Of after it was put back.
        live.erase(sound);
        ++puts;
    }
    int GetID(CAudioInfo* sound) override { return states[sound].id; }
    void Play(CAudioInfo* sound, bool loop) override {
        State& s = states[sound];
        s.playing = true;
        s.loop = loop;
        ++s.plays;
        log.push_back("play " + std::to_string(s.id) + (loop ? " loop" : " once"));
    }
    void Stop(CAudioInfo* sound) override {
        State& s = states[sound];
        s.playing = false;
        ++s.stops;
        log.push_back("stop " + std::to_string(s.id));
    }
    void SetVolume(CAudioInfo* sound, int volume) override {
        State& s = states[sound];
        s.volume = volume;
        ++s.volumeCalls;
    }
    bool IsPlaying(CAudioInfo* sound) override { return states[sound].playing; }
    bool Is3DSound(CAudioInfo* sound) override { return states[sound].is3D; }
    void SetCategory(CAudioInfo* sound, int category) override { states[sound].category = category; }
    void Set3DAttributes(CAudioInfo* sound, const D3DXVECTOR3& position, const D3DXVECTOR3&) override {
        states[sound].position = position;
    }
    void Set3DMaxDistance(CAudioInfo* sound, float d) override { states[sound].maxDistance = d; }
    void Set3DMinDistance(CAudioInfo* sound, float d) override { states[sound].minDistance = d; }
    D3DXVECTOR3 GetListenerPosition() override { return listener; }

    // A non-looping play ends (as the sound reaching its end).
    void Finish(CAudioInfo* sound) {
        State& s = states[sound];
        // A looping play goes on until Stop; an ended one adds neither to stops nor to the log.
        if (!s.loop)
            s.playing = false;
    }
    State& Of(CAudioInfo* sound) { return states[sound]; }

    bool music = true;
    bool soundEffects = true;
    bool npcVoice = true;
    // Copied into the record by Get, so a change affects only sounds handed out afterwards.
    bool threeD = false;
    std::set<int> missing;
    D3DXVECTOR3 listener = D3DXVECTOR3(0, 0, 0);
    std::vector<std::string> log;
    std::set<CAudioInfo*> live;
    int gets = 0, puts = 0;

private:
    std::vector<std::unique_ptr<CAudioInfo>> sounds;
    std::map<CAudioInfo*, State> states;
};

}  // namespace scenetest
