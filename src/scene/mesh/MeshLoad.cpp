/*
 * Turns one named mesh entry of a P3D container into a new mesh-data record. ReadMeshData opens
 * the container through OpenP3DFile, looks the entry up by lower-cased name, reads its geometry
 * from the still open file and moves it into the record. The container is a local of ReadMeshData,
 * so the file is closed on every way out.
 */
#include "scene/mesh/MeshLoad.h"

#include "scene/mesh/MeshBuffers.h"

#include "engine/Engine.h"
#include "foundation/FileSystem.h"
#include "foundation/Win32.h"

#include <cstdio>
#include <cstring>
#include <cwctype>

namespace D3D_Engine {

namespace {

// Four bytes are reserved per wide character plus one for the terminator, so a 3-character path
// gets 13; a failed conversion gives an empty string.
std::string Narrow(const std::wstring& wide) {
    std::string out(wide.size() * 4 + 1, '\0');
    // The conversion answers only whether it succeeded, not how many bytes it wrote.
    if (!WideCharToMultiByte(0, 0, wide.c_str(), -1, out.data(), static_cast<int>(out.size()), nullptr, nullptr))
        return std::string();
    out.resize(std::strlen(out.c_str()));
    return out;
}

// A format with a single %s simply ignores `b`; text past 1023 characters is cut.
void Print(const char* format, const std::string& a, const std::string& b = std::string()) {
    char line[1024];
    std::snprintf(line, sizeof line, format, a.c_str(), b.c_str());
    OutputInfo(line);
}

}  // namespace

std::string LowerAscii(const char* text) {
    std::string out = text ? text : "";
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

P3DFile::~P3DFile() {
    // The source reads through `file`, so it must go before the file is closed; left to member
    // destruction it would outlive it.
    source.reset();
    if (file)
        FileClose(file);
}

bool OpenP3DFile(const wchar_t* path, P3DFile* out) {
    out->path = path ? path : L"";
    for (wchar_t& c : out->path)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    out->narrowPath = Narrow(out->path);
    // An object may be opened again: the old source is dropped before the old file it reads from.
    out->source.reset();
    if (out->file)
        FileClose(out->file);
    out->file = path ? FileOpenW(out->path.c_str(), L"rb", FILE_LOCATION_DISK) : nullptr;
    if (!out->file) {
        Print("P3D file %s not found!", out->narrowPath);
        return false;
    }
    out->source = std::make_unique<P3DSource>(out->file);
    switch (ReadP3DDirectory(*out->source, &out->dir)) {
    case P3DStatus::Ok:
        return true;
    case P3DStatus::BadVersion: {
        // The version packs major and minor as tens and units: 25 prints as 2.5. On this failure
        // the file stays open until `out` is destroyed or reopened.
        const int8_t v = static_cast<int8_t>(out->dir.version);
        char line[1024];
        std::snprintf(line, sizeof line, "P3D File %s Version Error! File Version %d.%d Current Version %d.%d",
                      out->narrowPath.c_str(), v / 10, v % 10, kP3DCurrentVersion / 10, kP3DCurrentVersion % 10);
        OutputInfo(line);
        return false;
    }
    default:
        Print("P3D file %s is damaged: its header or directory does not fit the file", out->narrowPath);
        return false;
    }
}

TMeshData* ReadMeshData(const wchar_t* path, const char* meshName, DWORD) {
    P3DFile file;
    if (!OpenP3DFile(path, &file))
        return nullptr;
    const std::string name = LowerAscii(meshName);
    const int at = FindP3DEntry(file.dir, P3DENTRY_MESH, name);
    if (at < 0) {
        char line[1024];
        std::snprintf(line, sizeof line, "Mesh %s not Found in P3D file %s!", name.c_str(), file.narrowPath.c_str());
        OutputInfo(line);
        return nullptr;
    }
    P3DMeshGeometry geometry;
    std::string error;
    if (!ReadP3DMeshGeometry(*file.source, file.dir.entries[static_cast<size_t>(at)].offset, file.dir.compact,
                             &geometry, &error)) {
        char line[1024];
        std::snprintf(line, sizeof line, "Mesh %s in P3D file %s refused: %s", name.c_str(), file.narrowPath.c_str(),
                      error.c_str());
        OutputInfo(line);
        return nullptr;
    }
    return NewMeshData(std::move(geometry), file.path.c_str(), name.c_str());
}

}  // namespace D3D_Engine
