#pragma once
// Shader assembler: Direct3D 9 vertex and pixel shader assembly text to shader tokens.
//
// It assembles the subset the engine's pixel-shader linker and mesh vertex shaders write: 35
// mnemonics, "_sat", write masks, swizzles, source negation, "#define", and relative reads of
// vertex shader float constants ("c[a0.x + 14]", "c14[a0.x]", "c[al + 2]" from 2.0 on; only
// a0.x below 2.0, which has no relative-address token). Constant definitions, flow control
// and every other instruction are skipped; nothing is ever reported but success or failure.
#include "d3d9/shader/D3DXBuffer.h"
#include "foundation/Win32Types.h"

// The published D3DX shader-macro record and include handler. The assembler takes them only
// to keep D3DXAssembleShader's signature; it never reads them.
struct D3DXMACRO {
    LPCSTR Name;
    LPCSTR Definition;
};
typedef D3DXMACRO* LPD3DXMACRO;

class ID3DXInclude;
typedef ID3DXInclude* LPD3DXINCLUDE;

// Assembles at most `length` characters of `text` (stopping early at a NUL). Returns the size
// of the token stream in bytes and stores a new malloc'ed token array (the caller frees it with
// free) in *tokens, or returns 0 and leaves *tokens alone when the text does not assemble.
UINT AssembleShaderText(const char* text, UINT length, DWORD** tokens);

// Wraps AssembleShaderText. Returns 1 with a new buffer (one reference) in *ppShader, or 0 with
// *ppShader untouched. The defines, include handler, flags and error buffer are ignored; no
// error text is ever produced. Callers that test the result as a status must also test the
// buffer pointer: neither value is negative.
HRESULT D3DXAssembleShader(LPCSTR pSrcData, UINT SrcDataLen, const D3DXMACRO* pDefines, LPD3DXINCLUDE pInclude,
                           DWORD Flags, LPD3DXBUFFER* ppShader, LPD3DXBUFFER* ppErrorMsgs);
