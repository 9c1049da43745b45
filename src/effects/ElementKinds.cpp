/*
 * Makes and copies elements through one table that ties a kind's name to its create and clone
 * functions. Both lookups compare names exactly, case included, and return an object allocated
 * with new, or null when no row matches.
 */
#include "effects/ElementKinds.h"

#include "effects/CameraShakeElement.h"
#include "effects/FishElement.h"
#include "effects/ScreenBlurElement.h"
#include "effects/ScreenTexElement.h"
#include "effects/TerrainTexElement.h"

namespace {

struct Kind {
    const wchar_t* name;
    CEffectElement* (*create)();
    CEffectElement* (*clone)(const CEffectElement&);
};

template <typename T>
CEffectElement* Create() {
    return new T();
}

template <typename T>
CEffectElement* Clone(const CEffectElement& element) {
    // The cast is unchecked: it relies on the element whose TypeName matched the row really being
    // a T.
    return new T(static_cast<const T&>(element));
}

template <typename T>
constexpr Kind KindOf(const wchar_t* name) {
    return Kind{name, &Create<T>, &Clone<T>};
}

// Each name must equal the TypeName of its class, or CloneElementKind will not find the row.
const Kind kKinds[] = {
    KindOf<CTerrainTexElement>(L"TerrainTexture"),
    KindOf<CCameraShakeElement>(L"CameraShake"),
    KindOf<CSreenBlurElement>(L"ScreenBlur"),
    KindOf<CScreenTexElement>(L"ScreenTex"),
    KindOf<CFishElement>(L"Fish"),
};

}  // namespace

namespace effects {

CEffectElement* CreateElementKind(const std::wstring& typeName) {
    for (const Kind& kind : kKinds)
        if (typeName == kind.name)
            return kind.create();
    return nullptr;
}

CEffectElement* CloneElementKind(const CEffectElement& element) {
    const std::wstring name = element.TypeName();
    for (const Kind& kind : kKinds)
        if (name == kind.name)
            return kind.clone(element);
    return nullptr;
}

}  // namespace effects
