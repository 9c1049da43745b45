#pragma once
// The pixel-shader linker: composes one pixel-shader assembly text from up to twenty elements
// (engine/shader/PSParser.h), keeping the element lines whose conditions hold for a set of link flags,
// expanding each "SampleTex destination, source" line with the slot's sampling texts and freshly
// numbered sampler registers, and numbering the layer constants (TexFactor) and layer colours
// (TexOutput) of the textured elements. The text is then assembled and handed to the device.
//
// A linker is a plain value: filled, linked one or more times and copied to link variants. The
// register placeholders T0..T2 of an element are replaced in the element itself at its first
// link, so later links of the same linker see the replaced lines. One thread at a time.
#include "d3d9/D3D9Types.h"
#include "engine/shader/PSParser.h"

#include <vector>

class ID3DXBuffer;

namespace D3D_Engine {

class PSLinker {
public:
    static constexpr int kElementSlots = 20;

    struct _DataInfo {
        String strText;
    };
    struct Element {
        PSParser Parser;
        std::vector<_DataInfo> Data;       // sampling texts, expanded at every SampleTex line
        int32_t iRegister[3] = {0, 1, 2};  // "T0".."T2" become t<n>; -3 "R", -2 "tNL", else "tVN"
        uint8_t bUsed = 0;
    };

    PSLinker() = default;
    PSLinker(const PSLinker&) = default;
    PSLinker& operator=(const PSLinker&) = default;
    ~PSLinker() = default;

    // The text inserted once before the version line (the register names). Always 1.
    int SetInclude(const char* text);
    // Parses `text` into `slot` (0..19). 0 for a null text, a slot out of range or a slot already
    // used (the highest slot grows even then). `file` is always 0 (text).
    int AddElement(int slot, const char* text, int file);
    // Adds a sampling text to a used slot, emptying its list first when `clear` is 1. 0 for a
    // slot out of range or unused; a null text adds nothing.
    int AddElementData(int slot, const char* text, int file, int clear);
    // Sets register `which` (0..2; other values change nothing) of a used slot. 0 for a slot out
    // of range or unused, or a value above 7.
    int SetElementRegister(int slot, int which, int value);
    // Composes the output text for link flags `flags`; the flag 0x4000 is hidden from the
    // elements in slots 1..`maskFreeLimit`. Always 1.
    int Link(DWORD flags, int maskFreeLimit);
    // Assembles the output and creates the pixel shader on the engine's device. `shader`
    // receives what the device stores (null when the text does not assemble); true when it is
    // not null. `errors` receives the assembler's error buffer, if any, for the caller to print
    // and release.
    bool CreateShader(IDirect3DPixelShader9** shader, ID3DXBuffer** errors);
    // Writes the output text to `path` (the file layer's disk location, mode "w+b"); false when
    // the file cannot be opened or written.
    bool WriteLog(const char* path);

    const String& GetOutput() const { return strOutput; }
    const Element& GetElement(int slot) const { return Elements[slot]; }
    int GetHighestSlot() const { return iHighestSlot; }

private:
    Element Elements[kElementSlots];
    int32_t iHighestSlot = 0;
    String strOutput;
    String strInclude;
};

// The register name of a linker register value ("t%d", "R", "tNL" or "tVN").
String PSLinkerRegisterName(int value);

}  // namespace D3D_Engine
