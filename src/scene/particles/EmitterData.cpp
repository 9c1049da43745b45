/*
 * Turns emitter text files into definitions that own a source box and a template object, and frees
 * them again. Loading reads the text, parses it into a record, then builds the definition while
 * the file's key sits on a per-thread stack. That stack is how a nested emitter is checked against
 * the files enclosing it. A refusal raises a thread-wide flag that each enclosing load sees after
 * its build, so the whole chain fails together.
 */
#include "scene/particles/EmitterData.h"

#include "engine/Engine.h"
#include "scene/particles/BillBoard.h"
#include "scene/particles/PEmitter.h"
#include "scene/shape/Shape.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace D3D_Engine {

namespace {

// The emitter files being loaded on this thread, as lower-cased keys, outermost first. A nested
// file already on the stack would make the pool wait for its own load; such files are refused.
thread_local std::vector<std::wstring> t_LoadStack;
// Stays raised while the nested loads unwind, and is cleared only once the stack is empty again.
thread_local bool t_CycleFound = false;

// Folds ASCII letter case and slash direction so that two spellings of one path compare equal:
// "FX/Fire.txt" and "fx\fire.txt" both give "fx\fire.txt". Other characters are kept as they are.
std::wstring PathKey(const std::wstring& path) {
    std::wstring key = path;
    for (wchar_t& c : key) {
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
        if (c == L'/')
            c = L'\\';
    }
    return key;
}

CRenderable* MakeNestedEmitter(const std::string& name) {
    CRenderable* object = CreatePEmitter();
    if (!object)
        return nullptr;
    auto* emitter = static_cast<PEmitter*>(object);
    const std::wstring path = name.empty() ? std::wstring() : ResolveParticlePath(ParticleBaseDirectory(), name);
    if (!path.empty()) {
        const std::wstring key = PathKey(path);
        const bool onStack = std::find(t_LoadStack.begin(), t_LoadStack.end(), key) != t_LoadStack.end();
        // The stack holds the enclosing files, so with eight already on it a ninth level is
        // refused in the same way as a repeat.
        if (onStack || t_LoadStack.size() >= static_cast<size_t>(kMaxEmitterNesting)) {
            t_CycleFound = true;
            emitter->Release();
            return nullptr;
        }
    }
    emitter->SetEmitterFile(path.c_str());
    return emitter;
}

}  // namespace

TEmitterData* BuildEmitterData(const TEmitterFileRecord& record) {
    auto* data = new (std::nothrow) TEmitterData;
    if (!data)
        return nullptr;
    data->P = record.Params;
    // Said once for every line that named a kind this engine does not have.
    for (int i = 0; i < record.iBadSourceTypes; ++i)
        OutputInfoW(L"Unsupport Emitter Type", 1);
    for (int i = 0; i < record.iBadObjectTypes; ++i)
        OutputInfoW(L"Unsupport Partical Type", 1);
    if (record.iSourceKind == 1) {
        ShapeAABB* box = ShapeAABB::CreateNew();
        box->SetLocal(_POINT3(record.BoxMin[0], record.BoxMin[1], record.BoxMin[2]),
                      _POINT3(record.BoxMax[0], record.BoxMax[1], record.BoxMax[2]));
        data->pSource = box;
    }
    if (record.iObjectKind == 64) {
        CRenderable* board = BillBoard::CreateNew();
        if (board)
            static_cast<BillBoard*>(board)->ApplyBlock(record.Board);
        data->pObject = board;
    } else if (record.iObjectKind == 128) {
        data->pObject = MakeNestedEmitter(record.strEmitterFile);
    }
    // The type is asked of the object itself, so a refused or failed template gives 0 even when
    // the record named a kind.
    data->iObjectType = data->pObject ? static_cast<int32_t>(data->pObject->GetQueryFlag()) : 0;
    return data;
}

TEmitterData* CreateEmitterData() {
    auto* data = new (std::nothrow) TEmitterData;
    if (!data)
        return nullptr;
    ShapeAABB* box = ShapeAABB::CreateNew();
    box->SetLocal(_POINT3(-0.5f, -0.5f, -0.5f), _POINT3(0.5f, 0.5f, 0.5f));
    data->pSource = box;
    data->pObject = BillBoard::CreateNew();
    data->iObjectType = data->pObject ? static_cast<int32_t>(data->pObject->GetQueryFlag()) : 0;
    return data;
}

TEmitterData* LoadEmitterData(const wchar_t* path) {
    std::string text;
    if (!ReadParticleTextFile(path, &text))
        return nullptr;
    const std::wstring key = PathKey(path);
    if (std::find(t_LoadStack.begin(), t_LoadStack.end(), key) != t_LoadStack.end()) {
        t_CycleFound = true;
        return nullptr;
    }
    TEmitterFileRecord record;
    ReadEmitterFile(text.data(), text.size(), &record);
    // The key must be on the stack before the build, because the build is what checks nested names
    // against it.
    t_LoadStack.push_back(key);
    TEmitterData* data = BuildEmitterData(record);
    t_LoadStack.pop_back();
    // A file that reaches itself through its nested emitters is refused as a whole, at every level
    // of the chain.
    if (t_CycleFound) {
        // Frees even a definition that was built, since its nested template was refused somewhere
        // below; null is accepted here.
        FreeEmitterData(data);
        data = nullptr;
        OutputInfoW((std::wstring(L"Emitter file refers to itself: ") + path).c_str(), 1);
    }
    // Only the outermost load clears the flag. Clearing it earlier would let the enclosing files
    // succeed with a part of the chain missing.
    if (t_LoadStack.empty())
        t_CycleFound = false;
    return data;
}

void FreeEmitterData(TEmitterData* data) {
    if (!data)
        return;
    if (data->pObject)
        data->pObject->Release();
    if (data->pSource)
        data->pSource->Release();
    delete data;
}

}  // namespace D3D_Engine
