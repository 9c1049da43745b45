/*
 * Creates and copies four element kinds, by type name and by run-time type. Both functions must
 * cover the same kinds: one missing from the second could be created but not cloned here. The
 * caller receives a plain new object, and nothing here keeps hold of it.
 */
#include "effects/MotionElements.h"

#include "effects/AnimPoseElement.h"
#include "effects/EffectPackElement.h"
#include "effects/LightningChainElement.h"
#include "effects/TrailElement.h"

namespace effects {

CEffectElement* CreateMotionElement(const std::wstring& typeName) {
    if (typeName == L"EffectPack")
        return new CEffectPackElement();
    if (typeName == L"Trail")
        return new CTrailElement();
    if (typeName == L"LightningChain")
        return new CLightningChainElement();
    if (typeName == L"AnimPose")
        return new CAnimPoseElement();
    return nullptr;
}

// Each cast picks the concrete copy constructor, since copying through the base reference would
// lose the kind's own fields. A cast also matches derived classes, so a subclass of a listed kind
// must be tested before it.
CEffectElement* CloneMotionElement(const CEffectElement& element) {
    if (const auto* pack = dynamic_cast<const CEffectPackElement*>(&element))
        return new CEffectPackElement(*pack);
    if (const auto* trail = dynamic_cast<const CTrailElement*>(&element))
        return new CTrailElement(*trail);
    if (const auto* chain = dynamic_cast<const CLightningChainElement*>(&element))
        return new CLightningChainElement(*chain);
    if (const auto* pose = dynamic_cast<const CAnimPoseElement*>(&element))
        return new CAnimPoseElement(*pose);
    return nullptr;
}

}  // namespace effects
