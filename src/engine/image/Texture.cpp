/*
 * Turns image files, frame lists, plain colours and caller pixels into reference-counted textures
 * of one or more frames. LoadTexture chooses between a single image and a frame list by one letter
 * of the name, and the record takes its frames from the Acquire functions and releases them when
 * destroyed. The file loaders read a header first; PVR, DDS, PNG and JPG are then built by D3DX,
 * while BMP and TGA are decoded into a work buffer and copied into a managed texture. A missing
 * picture is looked for as DDS, then as PVR where the platform flag allows. Device and bias
 * settings come from shared globals.
 */
#include "engine/image/Texture.h"

#include "d3d9/D3D9Device.h"
#include "d3d9/D3D9Texture.h"
#include "d3d9/d3dx/D3DX9Tex.h"
#include "engine/EngineResourcePool.h"
#include "engine/LoadStop.h"
#include "engine/frame/PostProcess.h"
#include "engine/image/BmpReader.h"
#include "engine/image/FrameListReader.h"
#include "engine/image/ImageBytes.h"
#include "engine/image/TextureFrameLoaders.h"
#include "engine/image/TgaReader.h"
#include "foundation/FileSystem.h"
#include "foundation/Memory.h"
#include "foundation/ScriptValues.h"
#include "foundation/Win32.h"
#include "foundation/text/StringConvert.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

// Prints a narrow message about a texture file: the path converted to narrow text, formatted into
// 260 bytes, on standard output.
void PrintPathMessage(const char* format, const wchar_t* path) {
    char narrow[MAX_PATH] = "";
    WideCharToMultiByte(CP_ACP, 0, path, -1, narrow, sizeof narrow);
    for (char& c : narrow)
        if (c == '\\')
            c = '/';
    char text[MAX_PATH];
    std::snprintf(text, sizeof text, format, narrow);
    D3D_Engine::OutputInfo(text);
}

// Says why a texture file was refused: "Texture file <path> <what>: <reason>", the path with '/'
// between its folders as the file system has it.
void PrintRefusal(const wchar_t* path, const char* what, const std::string& reason) {
    char narrow[MAX_PATH] = "";
    WideCharToMultiByte(CP_ACP, 0, path, -1, narrow, sizeof narrow);
    std::string name(narrow);
    for (char& c : name)
        if (c == '\\')
            c = '/';
    // The line is joined as a std::string, so a long reason is not cut here at 260 bytes as
    // PrintPathMessage would cut it.
    D3D_Engine::OutputInfo(("Texture file " + name + " " + what + ": " + reason).c_str());
}

// The error form of the engine's wide output: the text and a newline.
void PrintWideError(const std::wstring& text) {
    D3D_Engine::OutputInfoW(text.c_str(), 1);
}

// Gives the text for a result that produced no texture. Failure codes have the top bit set and are
// negative as an HRESULT, so the switch compares them as unsigned values. Codes it does not know,
// and plain success, read as a size error.
const wchar_t* ResultText(HRESULT result) {
    // This code has no top bit and is therefore positive: it must be tested before the check for
    // positive results below, or its own text could never be reached.
    if (result == 0x876086F)
        return L"D3DOK_NOAUTOGEN!";
    if (result > 0)
        return L"Texture size error!";
    switch (static_cast<uint32_t>(result)) {
    case 0x8876017C:
        return L"D3DERR_OUTOFVIDEOMEMORY!";
    case 0x8876021C:
        return L"D3DERR_WASSTILLDRAWING!";
    case 0x88760866:
        return L"D3DERR_NOTFOUND!";
    case 0x88760867:
        return L"D3DERR_MOREDATA!";
    case 0x88760868:
        return L"D3DERR_DEVICELOST!";
    case 0x88760869:
        return L"D3DERR_DEVICENOTRESET!";
    case 0x8876086A:
        return L"D3DERR_NOTAVAILABLE!";
    case 0x8876086B:
        return L"D3DERR_INVALIDDEVICE!";
    case 0x8876086C:
        return L"D3DERR_INVALIDCALL!";
    case 0x8876086D:
        return L"D3DERR_DRIVERINVALIDCALL!";
    default:
        return L"Texture size error!";
    }
}

// The memory comes from MemAlloc with no constructor run, so the fields are set by hand. The frame
// starts with one reference, which belongs to the caller, and with null pointers, so FreeFrame can
// take it at any stage of being filled.
TEXTUREFRAME* NewFrame() {
    auto* frame = static_cast<TEXTUREFRAME*>(MemAlloc(sizeof(TEXTUREFRAME)));
    if (!frame)
        return nullptr;
    frame->iRefCount = 1;
    frame->iIndex = -1;
    frame->lpTexture = nullptr;
    frame->iWidth = 0;
    frame->iHeight = 0;
    frame->iAlphaType = 0;
    frame->iExtValue = 1;
    frame->iLevels = 1;
    frame->lpFileName = nullptr;
    return frame;
}

// Destroys the frame whatever its reference count says, so it suits a frame nobody else holds yet,
// as on the failure path of CreateD3DXFrame.
void FreeFrame(TEXTUREFRAME* frame) {
    if (!frame)
        return;
    if (frame->lpTexture)
        frame->lpTexture->Release();
    MemFree(frame->lpFileName);
    MemFree(frame);
}

// The copy belongs to the caller and goes back through MemFree; null means no memory. The extra
// element is the terminator: a path of 5 characters takes 6.
wchar_t* CopyPath(const wchar_t* path) {
    const size_t length = std::wcslen(path);
    auto* copy = static_cast<wchar_t*>(MemAlloc(static_cast<long long>((length + 1) * sizeof(wchar_t))));
    if (copy)
        std::wmemcpy(copy, path, length + 1);
    return copy;
}

// An open image file: its size is known, every read is checked against it, and it is closed on
// scope exit.
class ImageFile : public D3D_Engine::ImageBytes {
public:
    explicit ImageFile(const wchar_t* path) : m_file(FileOpenW(path, L"rb", FILE_LOCATION_DISK)) {
        // A directory opens for reading too, but is no image file.
        struct stat status;
        // The kind is checked on the opened handle, not on the path, so the answer is about the
        // very file that will be read.
        if (m_file && (fstat(fileno(m_file), &status) != 0 || !S_ISREG(status.st_mode))) {
            FileClose(m_file);
            m_file = nullptr;
        }
        if (m_file && std::fseek(m_file, 0, SEEK_END) == 0) {
            const long end = std::ftell(m_file);
            // A failed ftell gives -1, which becomes size 0, so ReadAt then refuses a read of one
            // byte or more.
            m_size = end > 0 ? static_cast<uint64_t>(end) : 0;
        }
    }
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;
    ~ImageFile() override { FileClose(m_file); }

    // Ask this before reading: ReadAt seeks on the handle without testing it for null.
    bool IsOpen() const { return m_file != nullptr; }
    uint64_t Size() const override { return m_size; }
    bool ReadAt(uint64_t offset, void* destination, size_t count) override {
        // The first test keeps the subtraction from going below zero, and subtracting instead of
        // adding offset and count keeps the sum from wrapping. With a size of 100, offset 90 and
        // count 20, the check is 20 <= 10 and the read is refused before the file is touched.
        return offset <= m_size && count <= m_size - offset &&
               std::fseek(m_file, static_cast<long>(offset), SEEK_SET) == 0 &&
               std::fread(destination, 1, count, m_file) == count;
    }

private:
    FILE* m_file;
    uint64_t m_size = 0;
};

// The missing-file road shared by the BMP and TGA loaders: the DDS file of the same name, else the
// "not found" message.
TEXTUREFRAME* LoadMissingFile(const wchar_t* path, BOOL mip) {
    const size_t length = std::wcslen(path);
    if (length >= 3) {
        std::wstring dds(path, length - 3);
        dds += L"dds";
        // The last three characters are replaced, so "wall.bmp" is tried as "wall.dds". The final
        // 0 silences the DDS loader's own "not found" line; the message below names the file that
        // was asked for.
        if (TEXTUREFRAME* frame = LoadDDSTextureFrame(dds.c_str(), mip, 0))
            return frame;
    }
    PrintPathMessage("Texture file %s not found!", path);
    return nullptr;
}

// The size after level skipping along one edge.
uint32_t Reduced(uint32_t edge, int skip) {
    // An edge never shrinks to nothing: 300 with a skip of 2 gives 75, while 4 with a skip of 3
    // would give 0 and becomes 1. The skip must stay below 32 for the shift to be defined, which
    // the mask in SkipFor ensures.
    const uint32_t value = edge >> skip;
    return value ? value : 1;
}

int SkipFor(BOOL mip, uint32_t width, uint32_t height) {
    // Only the low five bits count, as in the D3DX mip-filter word.
    return mip ? (D3D_Engine::GetTextureSkipLevels(static_cast<int>(width), static_cast<int>(height)) & 0x1F) : 0;
}

// Creates the managed texture of a decoded frame and copies `pixels` (rows of width x texel bytes)
// into level 0. Prints the size error and gives null on failure.
IDirect3DTexture9* CreateFrameTexture(const wchar_t* path, uint32_t width, uint32_t height, BOOL mip, D3DFORMAT format,
                                      uint32_t texelBytes, const uint8_t* pixels) {
    IDirect3DTexture9* texture = nullptr;
    // Zero levels asks Direct3D for the full chain, 1 for the top level alone. With the autogen
    // usage the lower levels are made from level 0, which is why only that level is written below.
    if (!g_lpD3DDevice ||
        g_lpD3DDevice->CreateTexture(width, height, mip ? 0 : 1, D3DUSAGE_AUTOGENMIPMAP, format, D3DPOOL_MANAGED,
                                     &texture, nullptr) != D3D_OK ||
        !texture) {
        PrintPathMessage("Texture file %s size error!", path);
        return nullptr;
    }
    D3DLOCKED_RECT locked = {};
    // The lock has to describe memory the copy loop fits into: the decoded texel size, a pitch of
    // at least one packed row, and at least `height` rows. A picture 100 texels wide at 4 bytes
    // needs a pitch of 400 or more; with less, one row would overwrite the next.
    if (texture->LockRect(0, &locked, nullptr, D3DLOCK_DISCARD) != D3D_OK || !locked.pBits ||
        locked.BitsPerPixel != texelBytes * 8 || locked.Pitch < static_cast<INT>(width * texelBytes) ||
        static_cast<long long>(locked.Bottom) - locked.Top < static_cast<long long>(height)) {
        // The lock may have succeeded and only its layout been unsuitable, so it is undone before
        // the texture is released.
        if (locked.pBits)
            texture->UnlockRect(0);
        texture->Release();
        PrintPathMessage("Texture file %s size error!", path);
        return nullptr;
    }
    // Rows are copied one at a time because the pitch may be wider than the packed source row. At
    // 100 texels of 4 bytes and a pitch of 512, row 3 is read at byte 1200 and written at byte
    // 1536. The size_t casts come first so the products are not computed in 32 bits.
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch,
                    pixels + static_cast<size_t>(y) * width * texelBytes, static_cast<size_t>(width) * texelBytes);
    texture->UnlockRect(0);
    return texture;
}

// A new frame holding `texture` (null stays null; the texture is released when no frame can be had).
TEXTUREFRAME* FrameOf(IDirect3DTexture9* texture, int32_t width, int32_t height, BOOL mip, int32_t alphaType,
                      int32_t extValue = 1) {
    if (!texture)
        return nullptr;
    TEXTUREFRAME* frame = NewFrame();
    if (!frame) {
        texture->Release();
        return nullptr;
    }
    // The frame takes over the caller's reference to the texture; none is added, so the caller
    // must not release it afterwards.
    frame->lpTexture = texture;
    frame->iWidth = width;
    frame->iHeight = height;
    frame->iAlphaType = alphaType;
    frame->iExtValue = extValue;
    frame->iLevels = mip ? 0 : 1;
    return frame;
}

// The frame of a decoded picture: its texture (see CreateFrameTexture), size and alpha kind.
TEXTUREFRAME* MakeDecodedFrame(const wchar_t* path, uint32_t width, uint32_t height, BOOL mip, D3DFORMAT format,
                               uint32_t texelBytes, const uint8_t* pixels, int32_t alphaType, int32_t extValue) {
    return FrameOf(CreateFrameTexture(path, width, height, mip, format, texelBytes, pixels),
                   static_cast<int32_t>(width), static_cast<int32_t>(height), mip, alphaType, extValue);
}

}  // namespace

namespace D3D_Engine {

// Counts the top levels to leave out: the shorter edge is halved until the bias is used up or the
// next half would fall below the minimum size. With a bias of 2 and a minimum of 64, 1024 x 512
// goes 256, 128 and gives 2, while 256 x 128 reaches 64, would next reach 32, and gives 1.
int GetTextureSkipLevels(int width, int height) {
    const int bias = g_DeviceCaps.iTextureBias;
    const int minimum = g_DeviceCaps.iMinTextureBiasSize;
    // Without a minimum size the bias is returned as it stands, whatever the picture's size.
    // Callers here mask the result to five bits before they use it.
    if (minimum <= 0)
        return bias;
    if (bias <= 0)
        return 0;
    int size = width < height ? width : height;
    int skip = 0;
    // The loop ends even with a large bias: the minimum is at least 1 here, and repeated halving
    // brings the size to 0.
    for (;;) {
        size /= 2;
        if (size < minimum)
            return skip;
        if (++skip == bias)
            return skip;
    }
}

DWORD GetTextureMipFilter(int width, int height) {
    const auto skip = static_cast<DWORD>(GetTextureSkipLevels(width, height));
    // The skip count goes into bits 26 to 30 beside the filter kind, so a skip of 2 adds
    // 0x08000000. The mask drops a count's higher bits, which would otherwise spill into bit 31.
    return ((skip << D3DX_SKIP_DDS_MIP_LEVELS_SHIFT) & 0x7C000000u) | D3DX_FILTER_LINEAR;
}

}  // namespace D3D_Engine

namespace {

// The path with its last three characters replaced (null when it has fewer than three).
bool ReplaceExtension(const wchar_t* path, const wchar_t* extension, std::wstring& out) {
    // No dot is looked for: the path is expected to end in a three-letter extension. When the
    // result is false, `out` is left as it was.
    const size_t length = std::wcslen(path);
    if (length < 3)
        return false;
    out.assign(path, length - 3);
    out += extension;
    return true;
}

// The per-format facts that let four file types share ReadD3DXInfo and CreateD3DXFrame.
struct D3DXLoader {
    const wchar_t* name;              // for messages
    D3DXIMAGE_FILEFORMAT fileFormat;  // what the file must be
    bool levelsFromFile;              // PVR and DDS: -3 levels and format from the file
};

// The frame of a file the D3DX functions read; `info` holds its accepted header.
TEXTUREFRAME* CreateD3DXFrame(const D3DXLoader& loader, const wchar_t* path, BOOL mip, const D3DXIMAGE_INFO& info,
                              int alphaType) {
    TEXTUREFRAME* frame = NewFrame();
    if (!frame)
        return nullptr;
    frame->iWidth = static_cast<int32_t>(info.Width);
    frame->iHeight = static_cast<int32_t>(info.Height);
    frame->iAlphaType = alphaType;
    // With mips, a PVR or DDS file supplies its own number of levels (-3 is D3DX's "from file"
    // value), whereas a PNG or JPG asks for a full chain with 0. Without mips each kind gets a
    // single level.
    frame->iLevels = mip ? (loader.levelsFromFile ? -3 : 0) : 1;
    frame->lpFileName = CopyPath(path);
    // A single-level frame gets the plain filter, so the texture bias does not shrink it; the bias
    // applies only where there is a chain to skip levels from.
    const DWORD mipFilter =
        frame->iLevels != 1 ? D3D_Engine::GetTextureMipFilter(frame->iWidth, frame->iHeight) : D3DX_FILTER_LINEAR;
    // This value stands when the path copy or the device is missing: creation is then skipped and
    // the failure branch below reports an invalid call.
    HRESULT result = D3DERR_INVALIDCALL;
    if (frame->lpFileName && g_lpD3DDevice)
        result = D3DXCreateTextureFromFileExW(
            g_lpD3DDevice, path, D3DX_DEFAULT, D3DX_DEFAULT, static_cast<UINT>(frame->iLevels), 0,
            loader.levelsFromFile ? D3DFMT_FROM_FILE : D3DFMT_UNKNOWN, D3DPOOL_DEFAULT, D3DX_FILTER_LINEAR, mipFilter,
            0, nullptr, nullptr, &frame->lpTexture);
    if (result == D3D_OK && frame->lpTexture) {
        // A PNG's alpha shows in the texture it became (grey with alpha included).
        D3DSURFACE_DESC desc = {};
        // When the level's description cannot be had, the alpha kind judged from the header stays
        // in place.
        if (loader.fileFormat == D3DXIFF_PNG && frame->lpTexture->GetLevelDesc(0, &desc) == D3D_OK)
            frame->iAlphaType = desc.Format == D3DFMT_A8R8G8B8 ? 1 : 0;
        return frame;
    }
    // D3DX's own refusal text is preferred, as it says more than a result code. A success code
    // that came without a texture is turned into an invalid call, since ResultText would otherwise
    // name it a size error.
    if (*D3DXGetLastRefusal())
        PrintRefusal(path, "error", D3DXGetLastRefusal());
    else
        PrintWideError(std::wstring(loader.name) + L" " + ResultText(result == D3D_OK ? D3DERR_INVALIDCALL : result));
    // The pointer is cleared first so that FreeFrame does not release a value left behind by a
    // failed creation call.
    frame->lpTexture = nullptr;
    FreeFrame(frame);
    return nullptr;
}

// Reads the header; true when the file is there, of the loader's format, and (PVR data) holds a
// level chain its picture can have. A broken header is treated as no file of that name.
bool ReadD3DXInfo(const D3DXLoader& loader, const wchar_t* path, D3DXIMAGE_INFO& info) {
    // The order matters: `info` is meaningful only once the header has been read. D3DX tells the
    // format from the file's content, not from its name, so a PNG saved under a jpg name fails the
    // format test and takes the same road as a missing file.
    return path && D3DXGetImageInfoFromFileW(path, &info) == D3D_OK && info.ImageFileFormat == loader.fileFormat &&
           D3D_Engine::ImageChainFits(info);
}

const D3DXLoader kPVR = {L"LoadPVRTextureFrame", D3DXIFF_PVR, true};
const D3DXLoader kDDS = {L"LoadDDSTextureFrame", D3DXIFF_DDS, true};
const D3DXLoader kPNG = {L"LoadPNGTextureFrame", D3DXIFF_PNG, false};
const D3DXLoader kJPG = {L"LoadJPGTextureFrame", D3DXIFF_JPG, false};

// PNG and JPG: a file that is missing (or not of its format) is looked for as DDS.
TEXTUREFRAME* LoadPictureFrame(const D3DXLoader& loader, const wchar_t* path, BOOL mip) {
    if (!path)
        return nullptr;
    D3DXIMAGE_INFO info = {};
    if (!ReadD3DXInfo(loader, path, info)) {
        // Copied at once, because the DDS attempt below goes through D3DX again and may replace
        // the text that explains this file.
        const std::string refusal = D3DXGetLastRefusal();
        std::wstring dds;
        if (ReplaceExtension(path, L"dds", dds))
            if (TEXTUREFRAME* frame = LoadDDSTextureFrame(dds.c_str(), mip, 0))
                return frame;
        // Reached only after the DDS attempt failed too. A file that was there but refused is
        // reported with its reason, otherwise it counts as not found.
        if (!refusal.empty())
            PrintRefusal(path, "error", refusal);
        else
            PrintPathMessage("Texture file %s not found!", path);
        return nullptr;
    }
    // The last argument is a first judgement of the alpha, 1 for a PNG whose header gives A8R8G8B8
    // and 0 otherwise. CreateD3DXFrame corrects it for a PNG from the texture actually made.
    return CreateD3DXFrame(loader, path, mip, info, loader.fileFormat == D3DXIFF_PNG && info.Format == D3DFMT_A8R8G8B8);
}

}  // namespace

TEXTUREFRAME* LoadPVRTextureFrame(const wchar_t* path, BOOL mip, BOOL message) {
    if (!path)
        return nullptr;
    D3DXIMAGE_INFO info = {};
    if (!ReadD3DXInfo(kPVR, path, info)) {
        // The `message` flag silences only the "not found" line. A refusal is printed even for
        // callers that pass 0, such as the DDS loader trying the PVR file of the same name.
        if (*D3DXGetLastRefusal())
            PrintRefusal(path, "error", D3DXGetLastRefusal());
        else if (message)
            PrintPathMessage("Texture file %s not found!", path);
        return nullptr;
    }
    // PVRTC with alpha (4 and 2 bits per texel).
    const int alphaType = info.Format == static_cast<D3DFORMAT>(201) || info.Format == static_cast<D3DFORMAT>(203);
    return CreateD3DXFrame(kPVR, path, mip, info, alphaType);
}

// This is also the fallback of the BMP, TGA, PNG and JPG loaders, so a request for "wall.png" can
// end up served by "wall.dds" or, one step further, "wall.pvr". Those callers pass 0 for `message`
// and print their own line.
TEXTUREFRAME* LoadDDSTextureFrame(const wchar_t* path, BOOL mip, BOOL message) {
    if (!path)
        return nullptr;
    D3DXIMAGE_INFO info = {};
    if (!ReadD3DXInfo(kDDS, path, info)) {
        std::wstring pvr;
        // The name's PVR file is there but refused: that file, and why, rather than "not found".
        if (*D3DXGetLastRefusal() && ReplaceExtension(path, L"pvr", pvr)) {
            PrintRefusal(pvr.c_str(), "error", D3DXGetLastRefusal());
            return nullptr;
        }
        // PVR files are looked for only on platforms that carry this flag; elsewhere a missing DDS
        // ends the search here.
        if (!(g_DeviceCaps.dwPlatformFlags & D3D_Engine::PF_PVRFILE))
            return nullptr;
        if (ReplaceExtension(path, L"pvr", pvr))
            if (TEXTUREFRAME* frame = LoadPVRTextureFrame(pvr.c_str(), mip, 0))
                return frame;
        if (message)
            PrintPathMessage("Texture file %s not found!", path);
        return nullptr;
    }
    // Three alpha kinds are told apart: 0 for none, 1 for formats with graded alpha, and 2 for
    // those whose alpha is a single on-or-off bit, as in DXT1 and A1R5G5B5.
    int alphaType = 0;
    switch (info.Format) {
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5:
    case D3DFMT_A8R8G8B8:
    case D3DFMT_R5G6B5:  // counted as translucent, as stored data expect (A4R4G4B4 is not)
        alphaType = 1;
        break;
    case D3DFMT_DXT1:
    case D3DFMT_A1R5G5B5:
        alphaType = 2;
        break;
    default:
        break;
    }
    return CreateD3DXFrame(kDDS, path, mip, info, alphaType);
}

TEXTUREFRAME* LoadPNGTextureFrame(const wchar_t* path, BOOL mip) {
    return LoadPictureFrame(kPNG, path, mip);
}

TEXTUREFRAME* LoadJPGTextureFrame(const wchar_t* path, BOOL mip) {
    return LoadPictureFrame(kJPG, path, mip);
}

namespace {

// The steps after a BMP or TGA header: the picture decoded at the size the texture bias leaves
// (`decode(outWidth, outHeight, pixels)` into texelBytes-byte texels), then made a frame by
// `makeFrame(outWidth, outHeight, pixels)`. Prints the decode error and gives null on failure.
template <class Decode, class MakeFrame>
TEXTUREFRAME* DecodeFileFrame(const wchar_t* path, BOOL mip, uint32_t width, uint32_t height, uint32_t texelBytes,
                              Decode decode, MakeFrame makeFrame) {
    // The picture is decoded directly at the reduced size, so skipped levels cost no work memory,
    // and the frame later records the reduced size, not the one in the header.
    const int skip = SkipFor(mip, width, height);
    const uint32_t outWidth = Reduced(width, skip);
    const uint32_t outHeight = Reduced(height, skip);
    // The first factor is widened, so the whole product is computed in 64 bits. A 1024 x 512
    // picture with a skip of 1 and 4-byte texels needs 512 * 256 * 4 = 524288 bytes.
    MemBlock pixels(MemAlloc(static_cast<long long>(outWidth) * outHeight * texelBytes));
    // Without a buffer the decoder is not called at all, and the failure joins the decoder's own
    // results so that one branch reports them.
    const D3D_Engine::ImageDecodeResult decoded = pixels.data
                                                      ? decode(outWidth, outHeight, static_cast<uint8_t*>(pixels.data))
                                                      : D3D_Engine::IMAGE_DECODE_NO_MEMORY;
    if (decoded != D3D_Engine::IMAGE_DECODE_OK) {
        if (decoded == D3D_Engine::IMAGE_DECODE_NO_MEMORY)
            PrintRefusal(path, "size error",
                         "no memory for " + std::to_string(outWidth) + " x " + std::to_string(outHeight) + " texels");
        else if (decoded == D3D_Engine::IMAGE_DECODE_STOPPED)
            PrintRefusal(path, "not loaded", "its load was given up while the picture decoded");
        else
            PrintRefusal(path, "error", "a palette index past the palette or a row past the end of the file");
        return nullptr;
    }
    // Nor is a texture made (and uploaded) for a load given up after the last row.
    if (D3D_Engine::LoadGivenUp()) {
        PrintRefusal(path, "not loaded", "its load was given up while the picture decoded");
        return nullptr;
    }
    return makeFrame(outWidth, outHeight, static_cast<const uint8_t*>(pixels.data));
}

}  // namespace

TEXTUREFRAME* LoadBMPTextureFrame(const wchar_t* path, BOOL mip) {
    if (!path)
        return nullptr;
    ImageFile file(path);
    if (!file.IsOpen())
        return LoadMissingFile(path, mip);
    D3D_Engine::BmpHeader header;
    switch (D3D_Engine::ReadBmpHeader(file, header)) {
    case D3D_Engine::IMAGE_HEADER_OK:
        break;
    case D3D_Engine::IMAGE_HEADER_UNSUPPORTED:
        // A picture of an unsupported kind is reported only when the reader gave a reason, while a
        // broken header prints a line in every case.
        if (!header.reason.empty())
            PrintRefusal(path, "is not read", header.reason);
        return nullptr;
    default:
        PrintRefusal(path, "error", header.reason);
        return nullptr;
    }
    // Both lambdas hold the open file and the header by reference, which works because
    // DecodeFileFrame runs them before it returns. Buffer, decoder and texture take the texel size
    // from the same header, so they agree on the row length.
    return DecodeFileFrame(
        path, mip, header.width, header.height, header.texelBytes,
        [&](uint32_t outWidth, uint32_t outHeight, uint8_t* pixels) {
            return D3D_Engine::DecodeBmp(file, header, outWidth, outHeight, pixels);
        },
        [&](uint32_t outWidth, uint32_t outHeight, const uint8_t* pixels) {
            return MakeDecodedFrame(path, outWidth, outHeight, mip, header.format, header.texelBytes, pixels,
                                    header.alphaType, 1);
        });
}

TEXTUREFRAME* LoadTGATextureFrame(const wchar_t* path, BOOL mip) {
    if (!path)
        return nullptr;
    ImageFile file(path);
    if (!file.IsOpen())
        return LoadMissingFile(path, mip);
    const size_t length = std::wcslen(path);
    // The third letter from the end separates "ncm" from "tga". It changes how the header is read
    // and, further down, whether the frame's extra value comes from the header or is 1.
    const bool ncm = length >= 3 && (path[length - 3] == L'n' || path[length - 3] == L'N');
    D3D_Engine::TgaHeader header;
    switch (D3D_Engine::ReadTgaHeader(file, ncm, header)) {
    case D3D_Engine::IMAGE_HEADER_OK:
        break;
    case D3D_Engine::IMAGE_HEADER_BAD_DEPTH:
        PrintRefusal(path, "bit error", header.reason);
        return nullptr;
    default:
        PrintRefusal(path, "error", header.reason);
        return nullptr;
    }
    // Shared by the two lambdas: the decoder is handed it while it works through the pixels, and
    // the frame is made from it afterwards. It is final only once the decode has finished, so it
    // must be captured by reference.
    int32_t alphaType = 0;
    return DecodeFileFrame(
        path, mip, header.width, header.height, 4,
        [&](uint32_t outWidth, uint32_t outHeight, uint8_t* pixels) {
            return D3D_Engine::DecodeTga(file, header, outWidth, outHeight, pixels, alphaType);
        },
        [&](uint32_t outWidth, uint32_t outHeight, const uint8_t* pixels) {
            return MakeDecodedFrame(path, outWidth, outHeight, mip, D3DFMT_A8R8G8B8, 4, pixels, alphaType,
                                    ncm ? header.extra : 1);
        });
}

// ---------------------------------------------------------------------------------------------
// Frames by file type, colour frames, caller-pixel frames
// ---------------------------------------------------------------------------------------------

namespace {

// Changes A to Z alone, so the comparison of extensions does not depend on the locale.
wchar_t LowerAscii(wchar_t c) {
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + (L'a' - L'A')) : c;
}

// Accepts "/art/a.png", "C:\a.png" and "\\host\a.png". A single leading backslash followed by a
// letter counts as relative. The length test comes first because the second character is read.
bool IsAbsoluteTexturePath(const wchar_t* path, size_t length) {
    return length >= 2 &&
           (path[0] == L'/' || path[1] == L':' || (path[0] == L'\\' && (path[1] == L'/' || path[1] == L'\\')));
}

void PrintFrameError(HRESULT result) {
    const wchar_t* text = L"Texture size error!";
    // Running out of system memory (E_OUTOFMEMORY) and out of video memory share one text.
    if (result == static_cast<HRESULT>(0x8007000E) || result == static_cast<HRESULT>(0x8876017C))
        text = L"D3DERR_OUTOFVIDEOMEMORY!";
    else if (result == D3DERR_INVALIDCALL)
        text = L"D3DERR_INVALIDCALL!";
    PrintWideError(std::wstring(L"CreateTextureFrame ") + text);
}

// Creates the managed RGBA texture of a colour or pixel frame and hands level 0 to `fill` (rows of
// width x 4 bytes at the lock's pitch). Null (and the message printed) on failure.
template <typename Fill>
IDirect3DTexture9* CreateFilledTexture(int width, int height, BOOL mip, Fill fill) {
    // The limits are checked before the device is asked, and they also keep the later arithmetic
    // in range: the largest row is 16384 * 4 = 65536 bytes, well inside an int.
    if (!g_lpD3DDevice || width <= 0 || height <= 0 || width > static_cast<int>(D3D_Engine::kMaxImageEdge) ||
        height > static_cast<int>(D3D_Engine::kMaxImageEdge)) {
        PrintFrameError(D3DERR_INVALIDCALL);
        return nullptr;
    }
    IDirect3DTexture9* texture = nullptr;
    HRESULT result =
        g_lpD3DDevice->CreateTexture(static_cast<UINT>(width), static_cast<UINT>(height), mip ? 0 : 1,
                                     D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
    if (result != D3D_OK || !texture) {
        PrintFrameError(result == D3D_OK ? D3DERR_INVALIDCALL : result);
        return nullptr;
    }
    D3DLOCKED_RECT locked = {};
    result = texture->LockRect(0, &locked, nullptr, 0);
    if (result != D3D_OK || !locked.pBits || locked.BitsPerPixel != 32 || locked.Pitch < width * 4) {
        if (result == D3D_OK)
            texture->UnlockRect(0);
        texture->Release();
        PrintFrameError(result == D3D_OK ? D3DERR_INVALIDCALL : result);
        return nullptr;
    }
    // `fill` is called once for each row, from the top down. It may write width * 4 bytes only;
    // whatever the pitch adds after that is padding.
    for (int y = 0; y < height; ++y)
        fill(y, static_cast<uint8_t*>(locked.pBits) + static_cast<size_t>(y) * static_cast<size_t>(locked.Pitch));
    texture->UnlockRect(0);
    return texture;
}

}  // namespace

namespace D3D_Engine {

TEXTUREFRAME* LoadTextureFrameByType(const wchar_t* path, BOOL mip) {
    if (!path)
        return nullptr;
    size_t length = std::wcslen(path);
    std::wstring full;
    if (IsAbsoluteTexturePath(path, length)) {
        full = path;
    } else {
        wchar_t directory[MAX_PATH] = L"";
        GetCurrentDirectoryW(MAX_PATH, directory);
        full = directory;
        // A separator is added only where the directory lacks one: "C:\game" and "art\a.png" give
        // "C:\game\art\a.png", while a root such as "C:\" gets no second backslash. If the
        // directory comes back empty, the path stays as given.
        if (!full.empty() && full.back() != L'/' && full.back() != L'\\')
            full += L'\\';
        full += path;
    }
    // A cut path would name another file: refuse it instead.
    if (full.size() >= MAX_PATH) {
        PrintPathMessage("Texture file %s not found!", path);
        return nullptr;
    }
    length = full.size();
    // The zeroed fourth element terminates the text. A path shorter than three characters leaves
    // it empty, matches no type below and ends in the type error.
    wchar_t extension[4] = L"";
    if (length >= 3)
        for (int i = 0; i < 3; ++i)
            extension[i] = LowerAscii(full[length - 3 + static_cast<size_t>(i)]);
    const wchar_t* absolute = full.c_str();
    if (std::wcscmp(extension, L"jpg") == 0)
        return LoadJPGTextureFrame(absolute, mip);
    if (std::wcscmp(extension, L"png") == 0)
        return LoadPNGTextureFrame(absolute, mip);
    if (std::wcscmp(extension, L"dds") == 0)
        return LoadDDSTextureFrame(absolute, mip, 1);
    if (std::wcscmp(extension, L"pvr") == 0)
        return LoadPVRTextureFrame(absolute, mip, 1);
    if (std::wcscmp(extension, L"bmp") == 0)
        return LoadBMPTextureFrame(absolute, mip);
    if (std::wcscmp(extension, L"tga") == 0 || std::wcscmp(extension, L"ncm") == 0)
        return LoadTGATextureFrame(absolute, mip);
    PrintPathMessage("%s Error file type!", path);
    return nullptr;
}

TEXTUREFRAME* CreateColorTextureFrame(DWORD argb, int width, int height, BOOL mip) {
    // Sizes below 3, zero and negative ones included, become 2, so a request for 1 x 1 makes a 2 x
    // 2 texture and the device is never handed an empty size.
    if (width < 3)
        width = 2;
    if (height < 3)
        height = 2;
    // The value is packed as alpha, red, green, blue from the top byte down, but the texture's
    // memory holds red, green, blue, alpha. 0x80102030 is therefore stored as the bytes 10 20 30
    // 80.
    const uint8_t texel[4] = {static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 8),
                              static_cast<uint8_t>(argb), static_cast<uint8_t>(argb >> 24)};
    IDirect3DTexture9* texture = CreateFilledTexture(width, height, mip, [&](int, uint8_t* row) {
        for (int x = 0; x < width; ++x)
            std::memcpy(row + static_cast<size_t>(x) * 4, texel, 4);
    });
    // Any alpha below 255 gives kind 1 here, a fully transparent colour included, whereas
    // CreateDataTextureFrame gives kind 2 to pixels that are only transparent or opaque.
    return FrameOf(texture, width, height, mip, texel[3] < 255 ? 1 : 0);
}

TEXTUREFRAME* CreateDataTextureFrame(const DWORD* pixels, int width, int height, BOOL mip) {
    // Collected while the rows are filled: 0 while every texel is opaque, 2 once a fully
    // transparent one is met, and 1 as soon as one lies in between, which nothing later undoes.
    // Alphas of 255, 0, 128, 0 take it through 0, 2, 1, 1.
    int alphaType = 0;
    IDirect3DTexture9* texture = CreateFilledTexture(width, height, mip, [&](int y, uint8_t* row) {
        for (int x = 0; x < width; ++x, row += 4) {
            // The caller's pixels are packed rows with no padding, width * height values in total.
            // A null pointer paints the whole texture opaque magenta.
            const DWORD value =
                pixels ? pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]
                       : 0xFFFF00FFu;
            row[0] = static_cast<uint8_t>(value >> 16);
            row[1] = static_cast<uint8_t>(value >> 8);
            row[2] = static_cast<uint8_t>(value);
            row[3] = static_cast<uint8_t>(value >> 24);
            if (row[3] > 0 && row[3] < 255)
                alphaType = 1;
            else if (row[3] == 0 && alphaType == 0)
                alphaType = 2;
        }
    });
    return FrameOf(texture, width, height, mip, alphaType);
}

// ---------------------------------------------------------------------------------------------
// Textures
// ---------------------------------------------------------------------------------------------

Texture* Texture::CreateNew() {
    return new (std::nothrow) Texture();
}

Texture::~Texture() {
    // The effect code and the scripts are told first, while the record and its frames still exist,
    // so neither is left holding a texture whose parts are already gone.
    ForgetEffectTexture(this);
    ScriptValues::Gone(this);
    // Half-built records are deleted too, by NewTexture and by loaders that fail midway, so the
    // array and single slots may be null. Each filled slot owns one reference and gives back
    // exactly one.
    for (int32_t i = 0; lpFrames && i < iFrameNum; ++i)
        if (lpFrames[i])
            ReleaseTextureFrame(lpFrames[i]);
    MemFree(lpFrames);
    MemFree(lpFrameWeights);
    MemFree(lpName);
}

namespace {

// A texture record with room for `count` frames (all null, weights 1.0) and a copy of `name`.
Texture* NewTexture(const wchar_t* name, int32_t count) {
    if (count <= 0)
        return nullptr;
    Texture* texture = Texture::CreateNew();
    if (!texture)
        return nullptr;
    texture->lpName = CopyPath(name);
    texture->lpFrames = static_cast<TEXTUREFRAME**>(
        MemAlloc(static_cast<long long>(count) * static_cast<long long>(sizeof(TEXTUREFRAME*))));
    texture->lpFrameWeights =
        static_cast<float*>(MemAlloc(static_cast<long long>(count) * static_cast<long long>(sizeof(float))));
    if (!texture->lpName || !texture->lpFrames || !texture->lpFrameWeights) {
        delete texture;
        return nullptr;
    }
    texture->iFrameNum = count;
    // The slots are cleared before the record is handed out: the destructor releases whatever is
    // not null, and a caller may delete the record when only some slots are filled.
    for (int32_t i = 0; i < count; ++i) {
        texture->lpFrames[i] = nullptr;
        texture->lpFrameWeights[i] = 1.0f;
    }
    return texture;
}

// The frame of an image, or the opaque magenta placeholder when it cannot be loaded.
TEXTUREFRAME* AcquireImageOrPlaceholder(const wchar_t* path, BOOL mip) {
    if (TEXTUREFRAME* frame = AcquireTextureFrame(path, mip))
        return frame;
    return AcquireColorTextureFrame(0xFFFF00FFu, 1, 1, mip);
}

// Reads a frame list through the file layer; false when the file cannot be opened. Over-long
// lines and a list claiming too many frames are reported.
bool ReadFrameList(const wchar_t* path, D3D_Engine::FrameListReader& reader) {
    FILE* file = FileOpenW(path, L"r", FILE_LOCATION_DISK);
    if (!file)
        return false;
    char buffer[4096];
    // Blocks end wherever the buffer is full, so a line may be split between two of them; the
    // reader joins the parts, and the loop does not look for line ends.
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        reader.Feed(buffer, got);
    reader.Finish();
    FileClose(file);
    for (int i = 0; i < reader.OverlongLines(); ++i)
        PrintPathMessage("Texture list %s has an over-long line!", path);
    if (reader.TooManyFrames())
        PrintPathMessage("Texture list %s claims too many frames!", path);
    return true;
}

Texture* LoadFrameList(const wchar_t* path, BOOL mip) {
    D3D_Engine::FrameListReader reader;
    // The result is not needed: a list that could not be opened leaves the reader without lines,
    // as do an empty list and one refused for its frame count, and the branch below serves these
    // cases alike.
    ReadFrameList(path, reader);
    const std::vector<D3D_Engine::FrameListLine>& lines = reader.Lines();
    const int64_t total = reader.TotalFrames();
    if (lines.empty()) {
        // Nothing usable: one placeholder frame.
        Texture* texture = NewTexture(path, 1);
        if (!texture)
            return nullptr;
        texture->lpFrames[0] = AcquireColorTextureFrame(0xFFFF00FFu, 1, 1, mip);
        if (!texture->lpFrames[0]) {
            delete texture;
            return nullptr;
        }
        return texture;
    }
    // The cast loses nothing, since a list with lines left has at most kMaxFrameListFrames, 65536,
    // frames. The total is the sum of the counts, so the slots made here are exactly those the
    // loop below fills.
    Texture* texture = NewTexture(path, static_cast<int32_t>(total));
    if (!texture)
        return nullptr;

    // The images sit beside the list.
    std::wstring directory(path);
    // For "art/fire.ifl" the directory becomes "art" and its images "art\name". A list named
    // without a separator leaves the directory empty, and its image names are used alone.
    const size_t cut = directory.find_last_of(L"\\/");
    directory.resize(cut == std::wstring::npos ? 0 : cut);
    int32_t at = 0;
    for (const D3D_Engine::FrameListLine& line : lines) {
        wchar_t name[MAX_PATH] = L"";
        std::wstring image;
        // A name may be up to 1024 characters long, more than the buffer takes. The conversion
        // then fails with 0, `image` stays empty, and the line is reported below instead of being
        // looked up under a cut name.
        if (MultiByteToWideChar(CP_ACP, 0, line.name.c_str(), -1, name, MAX_PATH))
            image = directory.empty() ? std::wstring(name) : directory + L"\\" + name;
        TEXTUREFRAME* frame = nullptr;
        if (!image.empty() && image.size() < MAX_PATH)
            frame = AcquireTextureFrame(image.c_str(), mip);
        else
            PrintPathMessage("Texture list %s names a file it cannot hold!", path);
        // A line whose image fails keeps its place with the placeholder, so the frames after it
        // stay at their intended positions.
        if (!frame)
            frame = AcquireColorTextureFrame(0xFFFF00FFu, 1, 1, mip);
        if (!frame) {
            // Deleting the record also releases the frames that earlier lines stored in it.
            delete texture;
            return nullptr;
        }
        // The first repeat takes over the reference gained above and each further repeat adds its
        // own, so the destructor's single release per slot balances.
        for (int32_t n = 0; n < line.iCount; ++n, ++at) {
            texture->lpFrames[at] = n == 0 ? frame : AddRefTextureFrame(frame);
            // The weights run evenly from start to end: a count of 5 from 0 to 1 gives 0, 0.25,
            // 0.5, 0.75 and 1. The first repeat is handled apart, because a count of 1 would
            // otherwise divide by zero.
            texture->lpFrameWeights[at] = n == 0 ? line.fStart
                                                 : line.fStart + (line.fEnd - line.fStart) * static_cast<float>(n) /
                                                                     static_cast<float>(line.iCount - 1);
        }
    }
    return texture;
}

DWORD ColorKey(float r, float g, float b, float a) {
    // The fraction is cut, not rounded: 0.5 gives 127. Values are not clamped either, so channels
    // should lie between 0 and 1; 2.0 becomes 510 and wraps to 254.
    auto byte = [](float value) { return static_cast<DWORD>(static_cast<int>(value * 255.0f)) & 0xFF; };
    return byte(a) << 24 | byte(r) << 16 | byte(g) << 8 | byte(b);
}

}  // namespace

Texture* LoadTexture(const wchar_t* path, BOOL setDirectory, BOOL mip) {
    if (!path)
        return nullptr;
    // This moves the working directory of the whole process and does not put it back. Relative
    // paths are resolved against it in LoadTextureFrameByType, so it has to happen before a frame
    // is asked for.
    if (setDirectory && g_szEngineWorkDir[0])
        SetCurrentDirectoryW(g_szEngineWorkDir);
    const size_t length = std::wcslen(path);
    // One letter decides, the first of the last three characters. "bmp", "dds", "jpg", "ncm",
    // "png", "pvr" and "tga" are covered, but another ending with the same first letter, such as
    // "txt", gets through this test as well.
    const wchar_t kind = length >= 3 ? LowerAscii(path[length - 3]) : L'\0';
    switch (kind) {
    case L'b':
    case L'd':
    case L'j':
    case L'n':
    case L'p':
    case L't': {
        Texture* texture = NewTexture(path, 1);
        if (!texture)
            return nullptr;
        texture->lpFrames[0] = AcquireImageOrPlaceholder(path, mip);
        if (!texture->lpFrames[0]) {
            delete texture;
            return nullptr;
        }
        return texture;
    }
    case L'i':
        return LoadFrameList(path, mip);
    default:
        // An unknown type gives no texture at all, unlike a picture that fails to load, which is
        // replaced by the magenta placeholder.
        PrintPathMessage("%s Error file type!", path);
        return nullptr;
    }
}

Texture* LoadTexture(const char* path, BOOL setDirectory, BOOL mip) {
    if (!path)
        return nullptr;
    wchar_t wide[MAX_PATH] = L"";
    // The conversion fails for a path that does not fit MAX_PATH with its terminator; the load
    // then ends silently with null instead of trying a shortened name.
    if (!MultiByteToWideChar(CP_ACP, 1, path, -1, wide, MAX_PATH))
        return nullptr;
    return LoadTexture(wide, setDirectory, mip);
}

TEXTUREFRAME* CreateTextureFrame(int width, int height, float r, float g, float b, float a, BOOL mip) {
    return AcquireColorTextureFrame(ColorKey(r, g, b, a), width, height, mip);
}

TEXTUREFRAME* CreateTextureFrame(const wchar_t* name, int width, int height, const DWORD* pixels, BOOL mip) {
    return AcquireDataTextureFrame(name, pixels, width, height, mip);
}

Texture* CreateTexture(int width, int height, float r, float g, float b, float a, BOOL mip) {
    wchar_t name[96];
    // The name is a label made from the colour, for example "r:1.000|g:0.500|b:0.000". Alpha and
    // size are not part of it, so different textures can carry the same name.
    std::swprintf(name, 96, L"r:%.3f|g:%.3f|b:%.3f", static_cast<double>(r), static_cast<double>(g),
                  static_cast<double>(b));
    Texture* texture = NewTexture(name, 1);
    if (!texture)
        return nullptr;
    texture->lpFrames[0] = CreateTextureFrame(width, height, r, g, b, a, mip);
    if (!texture->lpFrames[0]) {
        delete texture;
        return nullptr;
    }
    return texture;
}

Texture* CreateTexture(const wchar_t* name, int width, int height, const DWORD* pixels, BOOL mip) {
    // The name is required because NewTexture measures and copies it.
    if (!name)
        return nullptr;
    Texture* texture = NewTexture(name, 1);
    if (!texture)
        return nullptr;
    texture->lpFrames[0] = CreateTextureFrame(name, width, height, pixels, mip);
    if (!texture->lpFrames[0]) {
        delete texture;
        return nullptr;
    }
    return texture;
}

IDirect3DTexture9* GetDeviceTexture(const Texture* texture) {
    if (!texture || texture->iFrameNum <= 0 || !texture->lpFrames || !texture->lpFrames[0])
        return nullptr;
    // The pointer is lent: no reference is added, so it is good only while the texture holds its
    // frame. For an animated texture this is the first frame.
    return texture->lpFrames[0]->lpTexture;
}

void CloneTexture(Texture* texture) {
    // Nothing is copied; the same record gains a holder, and each call needs a ReleaseTexture of
    // its own.
    if (texture)
        ++texture->m_iRefCount;
}

void ReleaseTexture(Texture* texture) {
    if (texture && --texture->m_iRefCount == 0)
        delete texture;
}

// A surface holding `texture`'s reference; null (and the reference given back) when there is no
// texture or no memory for the surface.
static SURFACE* SurfaceHolding(Texture* texture) {
    if (!texture)
        return nullptr;
    auto* surface = new (std::nothrow) SURFACE;
    if (!surface) {
        ReleaseTexture(texture);
        return nullptr;
    }
    surface->lpTex = texture;
    return surface;
}

SURFACE* CreateSurface(int width, int height, float r, float g, float b, float a) {
    return SurfaceHolding(CreateTexture(width, height, r, g, b, a, 0));
}

SURFACE* CreateSurfaceFromFile(const wchar_t* path) {
    // The file is looked for from the engine's work directory, which stays set afterwards. Mips
    // are off, so the picture is wanted at full size whatever the texture bias.
    return SurfaceHolding(LoadTexture(path, 1, 0));
}

int ReleaseSurface(SURFACE* surface) {
    if (!surface)
        return 0;
    // Gives back the one reference the surface held. The texture itself lives on while others
    // still hold it.
    ReleaseTexture(surface->lpTex);
    // A script may hold the surface (one a holder lent it): its value goes dead with it.
    ScriptValues::Gone(surface);
    delete surface;
    return 1;
}

bool ImageChainFits(const D3DXIMAGE_INFO& info) {
    if (info.ImageFileFormat != D3DXIFF_PVR && info.ImageFileFormat != D3DXIFF_DDS)
        return true;
    // The longer edge is halved down to 1 to count the levels of a full chain: 256 x 64 goes
    // through 256, 128 and so on to 1, which makes 9. An edge of 0 or 1 counts as one level.
    uint32_t edge = info.Width > info.Height ? info.Width : info.Height;
    uint64_t fullChain = 1;
    for (; edge > 1; edge >>= 1)
        ++fullChain;
    // For that 256 x 64 picture a MipLevels of 8 passes and 9 is refused. The sum is done in 64
    // bits, because a header claiming the largest 32-bit count would otherwise wrap to 0 and pass.
    return static_cast<uint64_t>(info.MipLevels) + 1 <= fullChain;
}

HRESULT CreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, LPCVOID data, UINT size, UINT width, UINT height,
                                        UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                        DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* info, PALETTEENTRY* palette,
                                        IDirect3DTexture9** texture) {
    D3DXIMAGE_INFO header = {};
    // Only a header that was read and claims too long a chain is refused here. One that cannot be
    // read goes on to D3DX, whose own error the caller then gets.
    if (D3DXGetImageInfoFromFileInMemory(data, size, &header) == D3D_OK && !ImageChainFits(header))
        return D3DERR_REFUSED;
    return D3DXCreateTextureFromFileInMemoryEx(device, data, size, width, height, levels, usage, format, pool, filter,
                                               mipFilter, colorKey, info, palette, texture);
}

HRESULT CreateTextureFromFileEx(IDirect3DDevice9* device, LPCWSTR path, UINT width, UINT height, UINT levels,
                                DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                D3DCOLOR colorKey, D3DXIMAGE_INFO* info, PALETTEENTRY* palette,
                                IDirect3DTexture9** texture) {
    D3DXIMAGE_INFO header = {};
    // A null path skips the header check and is left to D3DX to answer, just like a file whose
    // header cannot be read.
    if (path && D3DXGetImageInfoFromFileW(path, &header) == D3D_OK && !ImageChainFits(header))
        return D3DERR_REFUSED;
    return D3DXCreateTextureFromFileExW(device, path, width, height, levels, usage, format, pool, filter, mipFilter,
                                        colorKey, info, palette, texture);
}

}  // namespace D3D_Engine
