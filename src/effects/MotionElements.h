#pragma once
// The element kinds that move, trail, link or pose: effect packages, trails, lightning chains and
// animation poses. The factory asks here first; null means another kind.
#include <string>

class CEffectElement;

namespace effects {

// A new default element of that kind name, or null when the name is none of these kinds.
CEffectElement* CreateMotionElement(const std::wstring& typeName);
// A copy made by the element's own kind, or null when it is none of these kinds.
CEffectElement* CloneMotionElement(const CEffectElement& element);

}  // namespace effects
