/*
 * Holds the pixels of one GUI texture, as a single device texture or a set of tiles, along with
 * its sizes, texel scale and the memory charged for it to the GUI's budget. A load that needs new
 * storage releases the old, charges the budget and only then creates the device texture;
 * releaseTexture gives back both references and charge. Pixel writes lock the texture and convert
 * row by row into the stored layout. Many failures are logged and leave a texture without a device
 * texture, so methods check for that. Around a device reset, textures outside the managed pool are
 * dropped and made anew.
 */
#include "gui/renderer/Direct3D9Texture.h"

#include "d3d9/d3dx/D3DX9Tex.h"
#include "engine/Engine.h"
#include "gui/budget/GuiMemoryBudget.h"
#include "gui/renderer/Direct3D9GeometryBuffer.h"
#include "gui/renderer/Direct3D9Renderer.h"

#include <CEGUI/DataContainer.h>
#include <CEGUI/Exceptions.h>
#include <CEGUI/ImageCodec.h>
#include <CEGUI/Logger.h>
#include <CEGUI/ResourceProvider.h>
#include <CEGUI/System.h>

#include <cstring>
#include <string>

namespace CEGUI {

namespace {

// The bytes of an RGBA device texture of `size`.
size_t GuiTextureBytes(const Sizef& size) {
    return static_cast<size_t>(size.d_width) * static_cast<size_t>(size.d_height) * 4;
}

void LogError(const String& message) {
    if (Logger* logger = Logger::getSingletonPtr())
        logger->logEvent(message, Errors);
}

// The first image file this thread's textures failed to load since it was last taken.
thread_local std::string t_fileFailure;

// False means the format has no storage here, and *out is then left unset. isPixelFormatSupported
// lists the same three formats and has to stay in step.
bool ToDeviceFormat(Texture::PixelFormat format, D3DFORMAT* out) {
    if (format == Texture::PF_RGB)
        *out = D3DFMT_R8G8B8;
    else if (format == Texture::PF_RGBA)
        *out = D3DFMT_A8R8G8B8;
    else if (format == Direct3D9Texture::PF_LUMINANCE_ALPHA)
        *out = D3DFMT_A8L8;
    else
        return false;
    return true;
}

// Bytes of one source pixel; 0 marks an unsupported format, which checkWrite relies on to refuse
// it.
UINT SourceBytes(Texture::PixelFormat format) {
    if (format == Texture::PF_RGB)
        return 3;
    if (format == Texture::PF_RGBA)
        return 4;
    if (format == Direct3D9Texture::PF_LUMINANCE_ALPHA)
        return 2;
    return 0;
}

// One row from the source layout into the storage layout (3 bytes RGB, 4 bytes RGBA or 2 bytes
// luminance-alpha). Colour sources fill missing alpha with 255 and drop alpha the store lacks.
void ConvertRow(const uint8* src, UINT srcBytes, uint8* dst, UINT dstBytes, UINT width) {
    // Equal pixel sizes mean equal layouts here, so the row is copied whole. What remains for the
    // loop is 3 to 4 or 4 to 3 bytes, since writerMemory's check keeps 2-byte rows away from
    // colour storage.
    if (srcBytes == dstBytes) {
        std::memcpy(dst, src, static_cast<size_t>(width) * srcBytes);
        return;
    }
    for (UINT x = 0; x < width; ++x, src += srcBytes, dst += dstBytes) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
        if (dstBytes == 4)
            dst[3] = 255;
    }
}

}  // namespace

// The swap empties the thread's record, so the next failing file can be noted: loadFromFile writes
// only into an empty one. A failure on another thread is not seen here.
std::string TakeTextureFileFailure() {
    std::string failure;
    failure.swap(t_fileFailure);
    return failure;
}

Direct3D9Texture::Direct3D9Texture(Direct3D9Renderer& owner, const String& name) : d_owner(owner), d_name(name) {
    updateSizes();
}

Direct3D9Texture::Direct3D9Texture(Direct3D9Renderer& owner, const String& name, const String& filename,
                                   const String& resourceGroup)
    : d_owner(owner), d_name(name) {
    updateSizes();
    loadFromFile(filename, resourceGroup);
}

Direct3D9Texture::Direct3D9Texture(Direct3D9Renderer& owner, const String& name, const Sizef& size, PixelFormat format)
    : d_owner(owner), d_name(name) {
    D3DFORMAT deviceFormat;
    // Checked here because createBlank ignores the outcome of the same conversion and would go on
    // with an unset format.
    if (!ToDeviceFormat(format, &deviceFormat))
        CEGUI_THROW(
            RendererException("Direct3D9Texture::Direct3D9Texture failed: Invalid PixelFormat value specified."));
    // d_dataSize keeps the size asked for, while updateSizes takes d_size from the device: 300 x
    // 200 on power-of-two hardware gives a d_size of 512 x 256. If creation failed with only a log
    // entry, d_size falls back to the size asked for.
    d_dataSize = size;
    createBlank(size, format,
                "Direct3D9Texture - Failed to create texture of specified size: D3D Texture creation failed.");
    updateSizes();
}

Direct3D9Texture::Direct3D9Texture(Direct3D9Renderer& owner, const String& name, IDirect3DTexture9* texture)
    : d_owner(owner), d_name(name) {
    setDeviceTexture(texture);
}

Direct3D9Texture::~Direct3D9Texture() {
    // The geometry buffers are told first, while the texture still exists.
    Direct3D9GeometryBuffer::ForgetActiveTexture(*this);
    releaseTexture();
}

// Must be entered with no charge held, because d_charged is overwritten and not added to; the
// loaders call releaseTexture beforehand. A 256 x 256 texture is charged 262144 * 2 = 524288
// bytes.
bool Direct3D9Texture::chargeTexture(const Sizef& size, const char* what) {
    // A managed texture is kept twice: the device's copy and the one kept to restore it.
    const size_t bytes = GuiTextureBytes(size) * 2;
    if (gui::ChargeGuiMemory(bytes, gui::GuiCharge::kDroppable, what)) {
        d_charged = bytes;
        return true;
    }
    // Inside a script's call a refusal becomes an exception, so the call fails with the budget's
    // reason. Elsewhere the caller gets false and carries on without a device texture.
    if (gui::InsideScriptEntry())
        CEGUI_THROW(RendererException(gui::LastGuiMemoryRefusal()));
    return false;
}

// Expects the old texture to be released already, and reports the outcome through d_texture: still
// null means it failed.
void Direct3D9Texture::createBlank(const Sizef& size, PixelFormat format, const char* failure) {
    D3DFORMAT deviceFormat;
    ToDeviceFormat(format, &deviceFormat);
    const Sizef adjusted = d_owner.getAdjustedSize(size);
    // A side under one pixel would turn into 0 in the conversion to UINT below.
    if (adjusted.d_width < 1.0f || adjusted.d_height < 1.0f) {
        LogError(failure);
        return;
    }
    const std::string what = "the texture '" + std::string(d_name.c_str()) + "' of " +
                             std::to_string(static_cast<unsigned>(adjusted.d_width)) + " x " +
                             std::to_string(static_cast<unsigned>(adjusted.d_height));
    // Charged before creation, so a refused size never reaches the device.
    if (!chargeTexture(adjusted, what.c_str()))
        return;
    IDirect3DTexture9* texture = nullptr;
    // One mip level in the managed pool: the runtime restores such a texture after a device reset,
    // which is why preD3DReset leaves it alone.
    if (FAILED(D3DXCreateTexture(d_owner.getDevice(), static_cast<UINT>(adjusted.d_width),
                                 static_cast<UINT>(adjusted.d_height), 1, 0, deviceFormat, D3DPOOL_MANAGED,
                                 &texture)) ||
        !texture) {
        // No device texture has been stored yet, so this only gives the charge back.
        releaseTexture();
        LogError(failure);
        return;
    }
    d_texture = texture;
}

// Works in any state, and a second call finds nothing left to release or give back. The sizes are
// not touched; callers set them to suit what follows.
void Direct3D9Texture::releaseTexture() {
    if (d_texture) {
        d_texture->Release();
        d_texture = nullptr;
    }
    for (const Tile& tile : d_tiles)
        tile.texture->Release();
    d_tiles.clear();
    gui::GiveGuiMemory(d_charged);
    d_charged = 0;
}

void Direct3D9Texture::updateSizes() {
    D3DSURFACE_DESC desc;
    // The size of a tiled texture was given to setDeviceTiles and cannot be read from a single
    // device texture.
    if (!d_tiles.empty())
        return;
    // d_size follows the real device texture, which can be larger than the data in it. Without
    // one, the data size stands in.
    if (d_texture && SUCCEEDED(d_texture->GetLevelDesc(0, &desc)))
        d_size = Sizef(static_cast<float>(desc.Width), static_cast<float>(desc.Height));
    else
        d_size = d_dataSize;
    updateTexelScaling();
}

// The factor turns a pixel position into a texture coordinate: at 256 pixels wide it is
// 0.00390625, so pixel 128 maps to 0.5. It uses d_size because coordinates span the whole device
// texture, and an empty side gives 0 instead of a division by zero.
void Direct3D9Texture::updateTexelScaling() {
    d_texelScaling = Vector2f(d_size.d_width > 0 ? 1.0f / d_size.d_width : 0.0f,
                              d_size.d_height > 0 ? 1.0f / d_size.d_height : 0.0f);
}

// Takes a reference of its own, so the caller keeps and releases its own. Setting the texture
// already held adds no second reference. A texture wrapped this way is not charged to the GUI's
// budget.
void Direct3D9Texture::setDeviceTexture(IDirect3DTexture9* texture) {
    if (texture != d_texture || !d_tiles.empty()) {
        releaseTexture();
        // Cleared so that a null texture ends with both sizes at zero, as updateSizes falls back
        // on this value.
        d_dataSize = Sizef(0, 0);
        d_texture = texture;
        if (d_texture)
            d_texture->AddRef();
    }
    updateSizes();
    d_dataSize = d_size;
    updateTexelScaling();
}

void Direct3D9Texture::setDeviceTiles(const std::vector<Tile>& tiles, const Sizef& size) {
    // The new tiles are referenced before the old ones are released, so a tile found in both sets
    // cannot drop to zero references in between.
    for (const Tile& tile : tiles)
        tile.texture->AddRef();
    releaseTexture();
    d_tiles = tiles;
    d_size = d_dataSize = size;
    updateTexelScaling();
}

// Leaves the device texture and d_size as they are. loadFromMemory compares its size with this
// value when it decides whether the storage can be used again.
void Direct3D9Texture::setDataSize(const Sizef& size) {
    d_dataSize = size;
    updateTexelScaling();
}

// The code 1 covers the remaining formats as well as having no single device texture, as with
// tiles. Renderer::getTotalMemory picks its bytes per pixel from these codes, so a change here
// needs one there.
int Direct3D9Texture::getFormatCode() const {
    D3DSURFACE_DESC desc;
    if (!d_texture || FAILED(d_texture->GetLevelDesc(0, &desc)))
        return 1;
    switch (desc.Format) {
    case D3DFMT_R5G6B5:
        return 0;
    case D3DFMT_A8L8:
        return 2;
    case D3DFMT_DXT1:
        return 3;
    case D3DFMT_DXT3:
        return 4;
    case D3DFMT_DXT5:
        return 5;
    default:
        return 1;
    }
}

// Bytes of one stored pixel, or 0 when there is no texture or its format, such as a compressed
// one, cannot be read or written by the row code here. Callers take 0 as a refusal.
UINT Direct3D9Texture::storageBytes() const {
    D3DSURFACE_DESC desc;
    if (!d_texture || FAILED(d_texture->GetLevelDesc(0, &desc)))
        return 0;
    switch (desc.Format) {
    case D3DFMT_R8G8B8:
        return 3;
    case D3DFMT_A8R8G8B8:
        return 4;
    case D3DFMT_A8L8:
        return 2;
    default:
        return 0;
    }
}

// Fetches the file's bytes from the resource provider and hands them to the image codec along with
// this texture, which the codec is to fill. Failure to read the image is logged and recorded, not
// thrown from here.
void Direct3D9Texture::loadFromFile(const String& filename, const String& resourceGroup) {
    System* system = System::getSingletonPtr();
    if (!system)
        CEGUI_THROW(RendererException("Direct3D9Texture::loadFromFile - CEGUI::System object has not been created!"));
    RawDataContainer data;
    system->getResourceProvider()->loadRawDataContainer(filename, data, resourceGroup);
    ImageCodec& codec = system->getImageCodec();
    Texture* result = codec.load(data, this);
    system->getResourceProvider()->unloadRawDataContainer(data);
    // The load methods return nothing and log their own failures, so a codec's result alone does
    // not prove success; the device texture must exist as well.
    if (!result || !d_texture) {
        // The image reader's cause when it gave one (the codec reads on this thread).
        const String cause = *D3DXGetLastRefusal() ? String(": ") + D3DXGetLastRefusal() : String();
        const String failure = "Direct3D9Texture::loadFromFile - " + codec.getIdentifierString() +
                               " failed to load image '" + filename + "'" + cause + ".";
        LogError(failure);
        if (t_fileFailure.empty())
            t_fileFailure = failure.c_str();
        // And on the output, as the engine's texture loaders say it: a modder sees it where the
        // client runs, not only in cegui.log.
        D3D_Engine::OutputInfo(("Texture file " + filename + " refused" + cause).c_str());
    }
}

void Direct3D9Texture::loadFromFileInMemory(const void* data, uint byteCount) {
    // Released first, so the old charge is given back before the new one is made. The former image
    // is therefore gone even when the new data proves unreadable.
    releaseTexture();
    D3DXIMAGE_INFO info = {};
    // Only the image's description is read at this point, so its size is known before anything is
    // charged or created.
    if (!data || byteCount == 0 || FAILED(D3DXGetImageInfoFromFileInMemory(data, byteCount, &info))) {
        d_dataSize = Sizef(0, 0);
        LogError("Direct3D9Texture::loadFromFileInMemory failed: Direct3D9 texture creation failed.");
        updateSizes();
        return;
    }
    // The image's own size is kept as the data size, while the device texture may have to be
    // larger: 300 x 200 becomes 512 x 256 where only powers of two are allowed.
    d_dataSize = Sizef(static_cast<float>(info.Width), static_cast<float>(info.Height));
    const Sizef adjusted = d_owner.getAdjustedSize(d_dataSize);
    const std::string what = "the texture '" + std::string(d_name.c_str()) + "' of " + std::to_string(info.Width) +
                             " x " + std::to_string(info.Height);
    if (!chargeTexture(adjusted, what.c_str())) {
        d_dataSize = Sizef(0, 0);
        updateSizes();
        return;
    }
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(D3DXCreateTextureFromFileInMemoryEx(
            d_owner.getDevice(), data, byteCount, static_cast<UINT>(adjusted.d_width),
            static_cast<UINT>(adjusted.d_height), 1, 0, D3DFMT_FROM_FILE, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT,
            0, nullptr, nullptr, &texture)) ||
        !texture) {
        // Gives the charge back; the sizes are then set to zero, so a failed load does not report
        // the dimensions of an image it lacks.
        releaseTexture();
        LogError("Direct3D9Texture::loadFromFileInMemory failed: Direct3D9 texture creation failed.");
        d_dataSize = Sizef(0, 0);
        updateSizes();
        return;
    }
    d_texture = texture;
    updateSizes();
}

// Expects tightly packed rows. An unsupported format, a null buffer or a size under one pixel
// returns before anything is released, so the present content stays.
void Direct3D9Texture::loadFromMemory(const void* buffer, const Sizef& size, PixelFormat format) {
    D3DFORMAT deviceFormat;
    if (!ToDeviceFormat(format, &deviceFormat)) {
        LogError("Direct3D9Texture::loadFromMemory failed: Invalid PixelFormat value specified.");
        return;
    }
    if (!buffer || size.d_width < 1.0f || size.d_height < 1.0f)
        return;
    D3DSURFACE_DESC desc = {};
    // Storage of the same format and size is written over in place, which needs no new charge and
    // no new device texture. Anything else goes through release and createBlank.
    const bool sameStore =
        d_texture && SUCCEEDED(d_texture->GetLevelDesc(0, &desc)) && desc.Format == deviceFormat && size == d_dataSize;
    if (!sameStore) {
        releaseTexture();
        createBlank(size, format, "Direct3D9Texture::loadFromMemory failed: Direct3D9 texture creation failed.");
        if (!d_texture)
            return;
        d_dataSize = size;
        updateSizes();
    }
    const UINT width = static_cast<UINT>(size.d_width);
    const UINT height = static_cast<UINT>(size.d_height);
    D3DLOCKED_RECT locked;
    if (FAILED(d_texture->LockRect(0, &locked, nullptr, 0))) {
        // The texture is dropped when it cannot be locked, so it ends up without content instead
        // of showing pixels of an earlier load.
        releaseTexture();
        LogError("Direct3D9Texture::loadFromMemory failed: IDirect3DTexture9::LockRect failed.");
        updateSizes();
        return;
    }
    const UINT srcBytes = SourceBytes(format);
    const UINT dstBytes = storageBytes();
    const uint8* src = static_cast<const uint8*>(buffer);
    uint8* dst = static_cast<uint8*>(locked.pBits);
    // Source rows lie width * srcBytes apart, stored rows Pitch apart, and the pitch can be
    // larger: 100 RGB pixels are 300 bytes in the source, while the store may space its rows
    // wider. When the size was rounded up, only the top left part is written.
    for (UINT y = 0; y < height; ++y)
        ConvertRow(src + static_cast<size_t>(y) * width * srcBytes, srcBytes,
                   dst + static_cast<size_t>(y) * locked.Pitch, dstBytes, width);
    d_texture->UnlockRect(0);
}

bool Direct3D9Texture::checkWrite(const void* buffer, const Vector2f& position, const Sizef& size,
                                  PixelFormat format) const {
    // A tiled texture has no d_texture either, so writes to it are refused.
    if (!d_texture || !buffer)
        return false;
    // The area must lie wholly inside the device texture; nothing is cut to fit. In one 64 pixels
    // wide, a write of 8 at x = 60 would end at 68 and is refused.
    if (position.d_x < 0 || position.d_y < 0 || position.d_x + size.d_width > d_size.d_width ||
        position.d_y + size.d_height > d_size.d_height)
        return false;
    // Luminance-alpha goes only into luminance-alpha storage, colour only into colour storage.
    const UINT dst = storageBytes();
    const UINT src = SourceBytes(format);
    if (dst == 0 || src == 0)
        return false;
    return (src == 2) == (dst == 2);
}

// For tightly packed rows: the pitch is worked out as width * bytes per pixel, and the other
// overload does the writing.
bool Direct3D9Texture::writerMemory(const void* buffer, const Vector2f& position, const Sizef& size,
                                    PixelFormat format) {
    if (!checkWrite(buffer, position, size, format))
        return false;
    // An empty area counts as written, and it must not reach LockRect as an empty rectangle.
    if (size.d_width < 1.0f || size.d_height < 1.0f)
        return true;
    const UINT srcBytes = SourceBytes(format);
    return writerMemory(buffer, static_cast<int>(static_cast<UINT>(size.d_width) * srcBytes), position, size, format);
}

bool Direct3D9Texture::writerMemory(const void* buffer, int sourcePitch, const Vector2f& position, const Sizef& size,
                                    PixelFormat format) {
    if (!checkWrite(buffer, position, size, format))
        return false;
    if (size.d_width < 1.0f || size.d_height < 1.0f)
        return true;
    const UINT width = static_cast<UINT>(size.d_width);
    const UINT height = static_cast<UINT>(size.d_height);
    const UINT srcBytes = SourceBytes(format);
    // A pitch shorter than one row would make rows overlap, and a negative one is refused by the
    // same signed comparison. Ten RGBA pixels need at least 40.
    if (sourcePitch < static_cast<int>(width * srcBytes))
        return false;
    // Only this area is locked, and pBits then points at its top left pixel. That is why the copy
    // below starts at row 0 without adding the position again.
    const RECT area = {static_cast<LONG>(position.d_x), static_cast<LONG>(position.d_y),
                       static_cast<LONG>(position.d_x) + static_cast<LONG>(width),
                       static_cast<LONG>(position.d_y) + static_cast<LONG>(height)};
    D3DLOCKED_RECT locked;
    if (FAILED(d_texture->LockRect(0, &locked, &area, 0))) {
        LogError("Direct3D9Texture::writerMemory failed: IDirect3DTexture9::LockRect failed.");
        return false;
    }
    const UINT dstBytes = storageBytes();
    const uint8* src = static_cast<const uint8*>(buffer);
    uint8* dst = static_cast<uint8*>(locked.pBits);
    for (UINT y = 0; y < height; ++y)
        ConvertRow(src + static_cast<size_t>(y) * sourcePitch, srcBytes, dst + static_cast<size_t>(y) * locked.Pitch,
                   dstBytes, width);
    d_texture->UnlockRect(0);
    return true;
}

// The source is taken as tightly packed RGBA. The interface returns nothing, so a write that
// checkWrite refuses passes without notice.
void Direct3D9Texture::blitFromMemory(const void* sourceData, const Rectf& area) {
    writerMemory(sourceData, area.getPosition(), area.getSize(), PF_RGBA);
}

// Writes 4 bytes for each pixel of d_size, whatever the stored format, so the target must have
// room for that: 256 x 128 needs 131072 bytes.
void Direct3D9Texture::blitToMemory(void* targetData) {
    // A missing device texture also gives 0 here, so d_texture is not null at the lock below.
    const UINT bytes = storageBytes();
    if (!targetData || bytes == 0)
        return;
    D3DLOCKED_RECT locked;
    if (FAILED(d_texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY)))
        return;
    const UINT width = static_cast<UINT>(d_size.d_width);
    const UINT height = static_cast<UINT>(d_size.d_height);
    uint8* out = static_cast<uint8*>(targetData);
    const uint8* in = static_cast<const uint8*>(locked.pBits);
    for (UINT y = 0; y < height; ++y) {
        const uint8* row = in + static_cast<size_t>(y) * locked.Pitch;
        for (UINT x = 0; x < width; ++x, out += 4, row += bytes) {
            if (bytes == 2) {
                // Luminance is repeated in the three colour bytes and the second stored byte
                // becomes alpha. RGB storage has no alpha and is read as opaque, 255.
                out[0] = out[1] = out[2] = row[0];
                out[3] = row[1];
            } else {
                out[0] = row[0];
                out[1] = row[1];
                out[2] = row[2];
                out[3] = bytes == 4 ? row[3] : 255;
            }
        }
    }
    d_texture->UnlockRect(0);
}

bool Direct3D9Texture::isPixelFormatSupported(const PixelFormat fmt) const {
    return fmt == PF_RGB || fmt == PF_RGBA || fmt == PF_LUMINANCE_ALPHA;
}

// A null area locks the whole texture. A null result means no lock is held and *pitch was not
// written; otherwise unlockRect must follow before the texture is drawn with.
void* Direct3D9Texture::lockRect(const RECT* area, int* pitch, bool readOnly) {
    if (!d_texture)
        return nullptr;
    D3DLOCKED_RECT locked;
    if (FAILED(d_texture->LockRect(0, &locked, area, readOnly ? D3DLOCK_READONLY : 0)))
        return nullptr;
    if (pitch)
        *pitch = locked.Pitch;
    return locked.pBits;
}

void Direct3D9Texture::unlockRect() {
    if (d_texture)
        d_texture->UnlockRect(0);
}

void Direct3D9Texture::preD3DReset() {
    // A description saved by an earlier call is still waiting for postD3DReset and is kept.
    if (d_savedDescValid || !d_texture)
        return;
    if (FAILED(d_texture->GetLevelDesc(0, &d_savedDesc)))
        return;
    // The runtime brings managed textures back by itself. The others must be released before the
    // reset, so only their description is kept.
    if (d_savedDesc.Pool != D3DPOOL_MANAGED) {
        releaseTexture();
        d_savedDescValid = true;
    }
}

// Makes the dropped texture again with the same size, usage, format and pool. Its pixels are not
// restored here, so what was in it has to be drawn or written again.
void Direct3D9Texture::postD3DReset() {
    if (!d_savedDescValid)
        return;
    IDirect3DTexture9* texture = nullptr;
    if (SUCCEEDED(d_owner.getDevice()->CreateTexture(d_savedDesc.Width, d_savedDesc.Height, 1, d_savedDesc.Usage,
                                                     d_savedDesc.Format, d_savedDesc.Pool, &texture, nullptr)))
        d_texture = texture;
    // Cleared whether or not creation succeeded, so this description is used for one reset only.
    d_savedDescValid = false;
}

}  // namespace CEGUI
