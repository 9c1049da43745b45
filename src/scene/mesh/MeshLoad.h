#pragma once
// Opening P3D containers through the engine file layer: the header and directory are read, and a
// loader then reads only the entry it wants (scene/mesh/P3DReader.h), from the open file. Loaders
// print their one-line messages through OutputInfo.
#include "scene/SceneContent.h"
#include "scene/mesh/P3DReader.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace D3D_Engine {

// An open container: its directory, and the file from which its entries are read. Closed with it.
struct P3DFile {
    P3DFile() = default;
    ~P3DFile();
    P3DFile(const P3DFile&) = delete;
    P3DFile& operator=(const P3DFile&) = delete;

    std::wstring path;  // lower-cased
    std::string narrowPath;
    P3DDirectory dir;
    FILE* file = nullptr;
    std::unique_ptr<P3DSource> source;  // reads from `file`
};

// Opens the file and reads its header and directory; prints "P3D file %s not found!" or the
// version message and returns false on failure. A directory whose entries do not fit the file is
// refused with a message.
bool OpenP3DFile(const wchar_t* path, P3DFile* out);

// The mesh data of the mesh entry `meshName` (lower-cased here) of the P3D file, or null with a
// one-line message (file not found, version, mesh not found, entry refused). The body of the
// engine core's LoadMeshData seam.
TMeshData* ReadMeshData(const wchar_t* path, const char* meshName, DWORD flags);

// ASCII lower case.
std::string LowerAscii(const char* text);

}  // namespace D3D_Engine
