#pragma once
// The host package: the plain script functions of the client that belong to no class.
//   T_MD5UTF8(s)  the MD5 digest of the bytes of s as 32 lower-case hexadecimal digits
//   T_Encode(s)   the keyed 16-bit word transform of the bytes of s, as lower-case hexadecimal
//   T_Decode(s)   the inverse of T_Encode
//   Log(text)     one line in "lua_log.txt"
// Each takes exactly one string (a number is taken as its text); any other argument list raises
// the error the generated bindings raise ("error in function 'T_MD5UTF8'." and the argument).
struct lua_State;

// The key of T_Encode / T_Decode (16 bits, fixed by the build).
extern const unsigned int kHostWordTransformKey;

int tolua_HostFunctions_open(lua_State* state);
