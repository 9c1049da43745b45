// Feeds arbitrary bytes to the effect package reader. Every accepted file is loaded into a package
// (its element files do not exist, so every element is a resource without an object) and played on
// a clock that seeks, loops, wraps and stops: counts, lengths and parameters must stay within the
// file, and no event, attachment or command may read outside the package.
//
// The input is also the bundle's fx/fuzz.epk and n.epk, loaded from there: nested-package resources
// that name those files (in any spelling) load the input inside itself, so nesting, cycles and the
// bound on nested loads are fuzzed as well.
#include "FuzzBundle.h"
#include "FuzzCheck.h"
#include "scene/effectpackage/EffectPackage.h"
#include "scene/effectpackage/EffectPackageReader.h"

#include <cstdint>
#include <filesystem>

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace D3D_Engine;
    TEffectPackageRecord record;
    std::string error;
    if (!ReadEffectPackage(data, size, &record, &error)) {
        check(!error.empty());
        return 0;
    }
    check(record.strDescription.size() <= size);
    for (const TPackageResourceRecord& r : record.Resources)
        check(r.strPath.size() <= kMaxEffectString && r.strName.size() <= kMaxEffectString &&
              r.strPath2.size() <= kMaxEffectString);
    for (const TPackageEventRecord& e : record.Events) {
        check(e.Params.size() <= kMaxEffectParams);
        for (const TPackageParamRecord& p : e.Params)
            check(p.strText.size() <= kMaxEffectString);
    }
    static FuzzBundle bundle;
    std::filesystem::create_directories(bundle.Bundle() + "/fx");
    bundle.Write("fx/fuzz.epk", data, size);
    bundle.Write("n.epk", data, size);
    if (CEffectPackage* nested = CreateEffectPackage(L"fx/fuzz.epk")) {
        nested->Play(1, 0.0f);
        nested->Update(0.5f, 0);
        FreeEffectPackage(nested);
    }

    CEffectPackage* package = CreateEffectPackage(nullptr);
    if (!package)
        return 0;
    if (package->LoadMemory(L"fuzz.epk", data, size)) {
        check(package->GetResources().size() <= record.Resources.size());
        check(package->GetEvents().size() == record.Events.size());
        package->Play(1, 0.0f);
        for (float step : {0.1f, 0.5f, 2.0f, 0.0f, 7.25f})
            package->Update(step, 0);
        package->Stop(0);
        package->Update(1.0f, 0);
        package->Play(0, 0.3f);
        package->Update(100.0f, 0);
        package->Stop(1);
        CEffectPackage* copy = package->Clone();
        if (copy) {
            copy->Play(0, 1.0f);
            copy->Update(0.5f, 0);
            FreeEffectPackage(copy);
        }
    }
    FreeEffectPackage(package);
    return 0;
}
