#pragma once
// FreeType's memory on the process's counted heap (heap/CountedHeap.h). The library's FreeType fonts share
// one FreeType library, which its font class makes with FT_Init_FreeType as its first font is made and
// frees with FT_Done_FreeType as its last goes; FreeType allocates a font's face, its sizes and its glyph
// slot with malloc, out of the count's sight. The client defines both functions (the executable's
// definitions, which every library binds to before FreeType's own): each FreeType library of the process
// is made with FT_New_Library on this memory, whose blocks are the counted heap's. What FreeType makes in
// counted work is then counted as operator new's blocks are, and past the bound refused: FreeType answers
// FT_Err_Out_Of_Memory, which the call that asked reports.
#include <ft2build.h>
#include FT_FREETYPE_H

namespace gui {

// The memory every FreeType library of the process allocates with.
FT_Memory CountedFreeTypeMemory();

}  // namespace gui
