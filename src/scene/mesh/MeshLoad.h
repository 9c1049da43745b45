#pragma once
// Opening P3D containers through the engine file layer: the whole file is read, then handed to
// the reader (scene/mesh/P3DReader.h). Loaders print their one-line messages through OutputInfo.
#include "scene/SceneContent.h"
#include "scene/mesh/P3DReader.h"

#include <cstdint>
#include <string>
#include <vector>

namespace D3D_Engine {

struct P3DFile {
    std::wstring path;  // lower-cased
    std::string narrowPath;
    std::vector<uint8_t> bytes;
    P3DDirectory dir;
};

// Reads the file and its directory; prints "P3D file %s not found!" or the version message and
// returns false on failure. A directory whose entries do not fit the file is refused with a message.
bool OpenP3DFile(const wchar_t* path, P3DFile* out);

// The mesh data of the mesh entry `meshName` (lower-cased here) of the P3D file, or null with a
// one-line message (file not found, version, mesh not found, entry refused). The body of the
// engine core's LoadMeshData seam.
TMeshData* ReadMeshData(const wchar_t* path, const char* meshName, DWORD flags);

// ASCII lower case.
std::string LowerAscii(const char* text);

}  // namespace D3D_Engine
