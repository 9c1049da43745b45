#pragma once
// Process-wide counts of objects that hold outside resources for their whole life (the graphics
// device): the owner counts itself in and out, and whoever must know that nothing outlived its
// time (a shutdown check, the test harness after each test) asks which are still alive.
#include <string>

namespace LiveObjects {

// `kind` is a string literal naming the class; each Created is matched by one Destroyed.
void Created(const char* kind);
void Destroyed(const char* kind);
// "kind x N" for each kind with objects alive, in the order kinds were first seen, comma-separated;
// empty when none is.
std::string Describe();

}  // namespace LiveObjects
