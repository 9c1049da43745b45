// Feeds arbitrary bytes to the BON reader and the animation table reader. Every group the reader
// accepts becomes a bone group that is played, advanced and asked for matrices and keys; parents
// must come before their children, and nothing may read outside the records.
#include "FuzzCheck.h"
#include "scene/anim/AnimateTableReader.h"
#include "scene/anim/BoneGroup.h"

#include <cstdint>
#include <cstdlib>

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace D3D_Engine;
    ParseAnimateTable(reinterpret_cast<const char*>(data), size);
    std::vector<BonDirectoryEntry> directory;
    std::string error;
    if (!ReadBonDirectory(data, size, &directory, &error))
        return 0;
    for (size_t g = 0; g < directory.size() && g < 4; ++g) {
        BonGroupRecord record;
        if (!ReadBonGroup(data, size, static_cast<int32_t>(g), &record, &error))
            continue;
        std::unique_ptr<CBoneGroup> group = CBoneGroup::FromRecord(record, L"fuzz.bon");
        check(group->GetBoneNum() == static_cast<int32_t>(record.bones.size()));
        for (int32_t b = 0; b < group->GetBoneNum(); ++b)
            check(group->GetBone(b)->iParentBoneID < b);
        const int32_t i = group->CreateInstance();
        group->SetInstanceFlag(i, 1);
        group->AddFrameCallback(i, 0, 1.0f);
        group->PlayAnimate(i, 0, 0, 1, 0, 0.5f, 0, 1, 1, 0.25f, 1.0f, 1);
        group->PlayAnimate(i, -1, 0, 0, 1, 2.5f, 0, 1, 1, 0.25f, -3.0f, 0);
        group->UpdateInstance(i, 7.25f, 0.1f);
        group->ComputeBone(i);
        D3DXMATRIX m;
        const int32_t frames = group->GetFrameNum();
        for (int32_t b = 0; b < group->GetBoneNum() && b < 8; ++b) {
            group->GetAnimateBoneMatrix(0, 1.5f, b, &m);
            for (int32_t t = 0; t < 3; ++t)
                for (int32_t f : {0, frames / 2, frames, frames + 1})
                    group->GetKeyIndex(b, f, t, ~0u, ~0u);
        }
    }
    return 0;
}
