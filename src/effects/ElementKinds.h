#pragma once
// The element kinds built on the base element: the factory makes and copies them by kind name.
#include <string>

class CEffectElement;

namespace effects {

// A new element of the kind named `typeName`, or null when the name is not one of these kinds.
CEffectElement* CreateElementKind(const std::wstring& typeName);
// A copy of an element of one of these kinds (its own class), or null for other kinds.
CEffectElement* CloneElementKind(const CEffectElement& element);

}  // namespace effects
