#pragma once
// The effect definition reader: the bytes of an XML effect file into a prototype effect, without
// the device. A file that does not parse, has no root element or has a key frame without its
// StartTime or DurationTime is refused with a message naming the file and the element.
#include <cstddef>
#include <string>

class CEffect;

namespace effects {

// Reads `bytes` into `out` (a fresh prototype); false with `error` set on refusal (`out` may then
// hold the groups read before the fault: discard it).
bool ReadEffectDefinition(const char* bytes, size_t size, const std::string& name, CEffect* out, std::string* error);
// Reads a file through the file layer (Documents first, then the bundle) into a new prototype;
// null with `error` set when it cannot be read or is refused.
CEffect* LoadEffectDefinition(const std::string& path, std::string* error);

}  // namespace effects
