/*
 * Serves animations from a table of records keyed by id and logs how they are used.
 * DefineAnimation fills the table, GetAnimate makes an object from a record, the bone queries read
 * that object, and PutAnimate frees it. Table, log and resources object are static and shared by
 * the whole process, so a test calls Reset to start clean.
 */
#include "support/FakeGameResources.h"

namespace fakeres {
namespace {

// The double's animation resource; the game layer holds it as an opaque CRoleAnimateInfo pointer.
struct FakeAnimation {
    int id = 0;
    AnimationRecord record;
};

// Valid only for pointers that came from GetAnimate, as they really point to a FakeAnimation.
FakeAnimation* AsFake(CRoleAnimateInfo* animation) {
    return reinterpret_cast<FakeAnimation*>(animation);
}

std::map<int, AnimationRecord>& Records() {
    static std::map<int, AnimationRecord> records;
    return records;
}

class FakeResources : public game::IGameResources {
public:
    CRoleAnimateInfo* GetAnimate(int id, int mode, bool async) override {
        PoolLog& log = Log();
        // Counted before the lookup, while live counts only successes: one known and one unknown
        // id give gets 2 and live 1.
        ++log.gets;
        log.lastGetID = id;
        log.lastGetMode = mode;
        log.lastGetAsync = async;
        auto it = Records().find(id);
        if (it == Records().end())
            return nullptr;
        // Each get makes its own object, even for the same id, and each needs its own PutAnimate.
        auto* animation = new FakeAnimation();
        animation->id = id;
        // A copy, so a later DefineAnimation or Reset does not change animations already handed
        // out.
        animation->record = it->second;
        ++log.live;
        return reinterpret_cast<CRoleAnimateInfo*>(animation);
    }
    void PutAnimate(CRoleAnimateInfo* animation) override {
        if (!animation)
            return;
        ++Log().puts;
        --Log().live;
        delete AsFake(animation);
    }
    int GetAnimateID(CRoleAnimateInfo* animation) override { return AsFake(animation)->id; }
    void SetBoneFrame(CRoleAnimateInfo*, int frame) override { Log().lastBoneFrame = frame; }
    int GetCurrentBonePos(CRoleAnimateInfo* animation, const char* boneName, D3D_Engine::_POINT3* out) override {
        const auto& bones = AsFake(animation)->record.bones;
        auto it = bones.find(boneName ? boneName : "");
        // The position is left untouched for an unknown bone, whereas GetCurrentBoneMatrix writes
        // the identity matrix.
        if (it == bones.end())
            return 0;
        *out = it->second.position;
        return 1;
    }
    int GetCurrentBoneMatrix(CRoleAnimateInfo* animation, const char* boneName, D3DXMATRIX* out) override {
        const auto& bones = AsFake(animation)->record.bones;
        auto it = bones.find(boneName ? boneName : "");
        if (it == bones.end()) {
            D3DXMatrixIdentity(out);
            return 0;
        }
        *out = it->second.matrix;
        return 1;
    }
    void SetModelAni(CRoleAnimateInfo*, int value) override { Log().lastModelAni = value; }
    void SetKeyBoneUpdate(CRoleAnimateInfo*, bool update) override { Log().keyBoneUpdate = update ? 1 : 0; }
};

}  // namespace

void Reset() {
    Records().clear();
    // Sets live to 0 even if animations are still out; putting one back afterwards would take it
    // to -1.
    Log() = PoolLog();
}

void DefineAnimation(int id, const AnimationRecord& record) {
    Records()[id] = record;
}

PoolLog& Log() {
    static PoolLog log;
    return log;
}

game::IGameResources* Accessor() {
    static FakeResources resources;
    return &resources;
}

}  // namespace fakeres
