/*
 * Turns billboards into textured quads and queues them in batch pools picked by render type. A
 * billboard keeps its matrix, drawn size, atlas cell and textures as plain state, and
 * BillBoardQuadWriter::Write reads that state to compute four corners, texture coordinates and a
 * colour. The writer keeps an open run of room in one pool and opens another when the pool or
 * texture changes or the room is used up, so Finish has to return what was not written. Render
 * does the same for a single quad. Objects live in pool storage: CreateNew constructs them in
 * place and Release destroys them and hands the storage back. The text block functions save the
 * settings or load them through ApplyBlock.
 */
#include "scene/particles/BillBoard.h"

#include "d3d9/D3D9Texture.h"
#include "engine/Engine.h"
#include "engine/PointMath.h"
#include "engine/draw/DynamicDPPool.h"
#include "engine/frame/Camera.h"
#include "engine/frame/PostProcess.h"
#include "foundation/text/StringConvert.h"
#include "scene/particles/ParticleSystem.h"
#include "scene/shape/GeometryHelpers.h"

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace D3D_Engine {

namespace {

// Room for up to `wanted` quads in pool T (see DynamicDPPoolEx::AllocQuads).
template <class T>
int TakeQuads(DWORD wanted, IDirect3DBaseTexture9* texture, BYTE** vertices, WORD** indices, DWORD* base) {
    // The typed vertex pointer is handed on as bytes, so the writer can keep one pointer for both
    // vertex sizes.
    T* first = nullptr;
    const int taken = DynamicDPPoolEx<T>::GetInstance()->AllocQuads(wanted, texture, &first, indices, base);
    *vertices = reinterpret_cast<BYTE*>(first);
    return taken;
}

// Pools 0-7: the render types; 8-13: the depth-faded pools of render types 0-5.
int TakeBillBoardQuads(int pool, DWORD wanted, IDirect3DBaseTexture9* texture, BYTE** vertices, WORD** indices,
                       DWORD* base) {
    // Turns a run-time number into a compile-time pool type. The numbering must agree with
    // GiveBackBillBoardQuads and with Write, which adds 8 for depth-faded quads. Types 6 and 7
    // have no depth-faded pool, which is why Write limits fading to types 0 to 5. An unknown pool
    // yields 0 quads, and Write treats that as failure.
    switch (pool) {
    case 0:
        return TakeQuads<_BB_NR>(wanted, texture, vertices, indices, base);
    case 1:
        return TakeQuads<_BB_NRNZW>(wanted, texture, vertices, indices, base);
    case 2:
        return TakeQuads<_BB_SCZW>(wanted, texture, vertices, indices, base);
    case 3:
        return TakeQuads<_BB_SCNZW>(wanted, texture, vertices, indices, base);
    case 4:
        return TakeQuads<_BB_MLZW>(wanted, texture, vertices, indices, base);
    case 5:
        return TakeQuads<_BB_MLNZW>(wanted, texture, vertices, indices, base);
    case 6:
        return TakeQuads<_BB_RNZW>(wanted, texture, vertices, indices, base);
    case 7:
        return TakeQuads<_BB_RNNZW>(wanted, texture, vertices, indices, base);
    case 8:
        return TakeQuads<_BB_NR_D>(wanted, texture, vertices, indices, base);
    case 9:
        return TakeQuads<_BB_NRNZW_D>(wanted, texture, vertices, indices, base);
    case 10:
        return TakeQuads<_BB_SCZW_D>(wanted, texture, vertices, indices, base);
    case 11:
        return TakeQuads<_BB_SCNZW_D>(wanted, texture, vertices, indices, base);
    case 12:
        return TakeQuads<_BB_MLZW_D>(wanted, texture, vertices, indices, base);
    case 13:
        return TakeQuads<_BB_MLNZW_D>(wanted, texture, vertices, indices, base);
    default:
        return 0;
    }
}

// The case order repeats that of TakeBillBoardQuads: a mismatch would return room to a pool it was
// not taken from.
void GiveBackBillBoardQuads(int pool, DWORD count) {
    switch (pool) {
    case 0:
        return DynamicDPPoolEx<_BB_NR>::GetInstance()->GiveBackQuads(count);
    case 1:
        return DynamicDPPoolEx<_BB_NRNZW>::GetInstance()->GiveBackQuads(count);
    case 2:
        return DynamicDPPoolEx<_BB_SCZW>::GetInstance()->GiveBackQuads(count);
    case 3:
        return DynamicDPPoolEx<_BB_SCNZW>::GetInstance()->GiveBackQuads(count);
    case 4:
        return DynamicDPPoolEx<_BB_MLZW>::GetInstance()->GiveBackQuads(count);
    case 5:
        return DynamicDPPoolEx<_BB_MLNZW>::GetInstance()->GiveBackQuads(count);
    case 6:
        return DynamicDPPoolEx<_BB_RNZW>::GetInstance()->GiveBackQuads(count);
    case 7:
        return DynamicDPPoolEx<_BB_RNNZW>::GetInstance()->GiveBackQuads(count);
    case 8:
        return DynamicDPPoolEx<_BB_NR_D>::GetInstance()->GiveBackQuads(count);
    case 9:
        return DynamicDPPoolEx<_BB_NRNZW_D>::GetInstance()->GiveBackQuads(count);
    case 10:
        return DynamicDPPoolEx<_BB_SCZW_D>::GetInstance()->GiveBackQuads(count);
    case 11:
        return DynamicDPPoolEx<_BB_SCNZW_D>::GetInstance()->GiveBackQuads(count);
    case 12:
        return DynamicDPPoolEx<_BB_MLZW_D>::GetInstance()->GiveBackQuads(count);
    case 13:
        return DynamicDPPoolEx<_BB_MLNZW_D>::GetInstance()->GiveBackQuads(count);
    default:
        return;
    }
}

// One quad's four vertices of layout V (24 bytes, or 28 with the inverse depth), from values
// rather than arrays: arrays on the stack are read back wider than they were written, which stalls.
template <class V>
void PutQuadVertices(BYTE* at, const _POINT3& c0, const _POINT3& c1, const _POINT3& c2, const _POINT3& c3, float uL,
                     float uR, float vT, float vB, DWORD colour, float inverseDepth) {
    // V has to be the vertex layout of the pool the room came from, as nothing here checks it;
    // Write picks it by the same flag that picks the pool.
    V* vertices = reinterpret_cast<V*>(at);
    const auto put = [=](V& v, const _POINT3& c, float u, float t) {
        v.vPos = c;
        v.dwColor = colour;
        v.tu = u;
        v.tv = t;
        // The layouts are told apart by size at compile time, so the branch is dropped for the
        // smaller one, which therefore needs no member m.
        if constexpr (sizeof(V) == sizeof(VBXYZCT1D1))
            v.m = inverseDepth;
    };
    // Corner order is bottom left, top left, bottom right, top right, with vT at the top edge. The
    // index table in Write relies on this order.
    put(vertices[0], c0, uL, vB);
    put(vertices[1], c1, uL, vT);
    put(vertices[2], c2, uR, vB);
    put(vertices[3], c3, uR, vT);
}

// A null or empty path means no texture and gives null without calling the loader.
Texture* LoadOptionalTexture(const wchar_t* path) {
    return path && path[0] ? LoadTexture(path, 0, 1) : nullptr;
}

std::string TextureName(const Texture* texture, const wchar_t* baseDirectory) {
    // A missing or unnamed texture is written as the word NULL, so the saved line still has a
    // value.
    if (!texture || !texture->lpName || !texture->lpName[0])
        return "NULL";
    std::wstring name = texture->lpName;
    for (wchar_t& c : name)
        if (c >= L'A' && c <= L'Z')
            c = static_cast<wchar_t>(c - L'A' + L'a');
    // Both strings are lowered for A to Z only, so the prefix match ignores the case of those
    // letters; the saved name is lower case as a result. A positive match length is the number of
    // leading characters cut off, and otherwise the whole path is kept.
    if (baseDirectory && baseDirectory[0]) {
        std::wstring base = baseDirectory;
        for (wchar_t& c : base)
            if (c >= L'A' && c <= L'Z')
                c = static_cast<wchar_t>(c - L'A' + L'a');
        const int length = MatchPathPrefix(name.c_str(), base.c_str());
        if (length > 0)
            name.erase(0, static_cast<size_t>(length));
    }
    std::string out;
    WideToUtf8String(name.c_str(), out);
    return out;
}

}  // namespace

BillBoard::BillBoard() {
    m_dwType = EBillBoard;
    m_dwQueryFlag = EBillBoard;
}

// Called explicitly by Release, since the storage belongs to a pool and is not freed with delete.
// Each texture pointer held accounts for one ReleaseTexture call.
BillBoard::~BillBoard() {
    ReleaseTexture(m_pTexture);
    ReleaseTexture(m_pNormalTexture);
    m_pTexture = nullptr;
    m_pNormalTexture = nullptr;
}

CRenderable* BillBoard::CreateNew() {
    ClassPool<BillBoard>* pool = GetBillBoardPool();
    if (!pool)
        return nullptr;
    BillBoard* storage = pool->Alloc();
    if (!storage)
        return nullptr;
    // Alloc returns raw storage, so the constructor has to run here before anyone uses the object.
    return new (storage) BillBoard();
}

int32_t BillBoard::Release() {
    const int32_t count = --m_iRefCount;
    if (count != 0)
        return count;
    // Storage of a pool released since (see ReleaseParticle) stays valid but is not reused.
    ClassPool<BillBoard>* pool = GetBillBoardPool();
    // The destructor must finish before Free: once the storage is back on the pool's stack,
    // another thread's Alloc may hand it out. Owns compares addresses only, so it can still be
    // asked about the destroyed object.
    this->~BillBoard();
    if (pool && pool->Owns(this))
        pool->Free(this);
    return 0;
}

bool BillBoard::SetRenderableState(int selector, DWORD value) {
    if (selector == RS_ALPHA) {
        float alpha;
        // The DWORD carries the bit pattern of a float, not a number to convert: 0x3F800000 sets
        // alpha 1.0.
        std::memcpy(&alpha, &value, sizeof(alpha));
        m_BaseParam.m_fAlpha = alpha;
        return true;
    }
    if (selector == RS_DIFFUSE) {
        m_BaseParam.m_dwColor = value;
        return true;
    }
    return false;
}

void BillBoard::SetTransform(const D3DXMATRIX* matrix) {
    if (!matrix)
        return;
    // The position comes from the matrix's last row, and the drawn size from the first two
    // diagonal entries alone: width 2 with _11 = 3 draws 6 wide. The sizes are computed once here,
    // so a later change of m_fWidth or m_fHeight needs the matrix applied again.
    m_Transform = *matrix;
    m_vPosition = _POINT3(matrix->_41, matrix->_42, matrix->_43);
    m_fDrawnWidth = m_fWidth * matrix->_11;
    m_fDrawnHeight = m_fHeight * matrix->_22;
}

void BillBoard::Transform(const D3DXMATRIX*) {}

void BillBoard::SwapLook(BillBoard& other) {
    // Swapping the whole base means a field added to BillBoardLook is exchanged without a change
    // here. The texture pointers trade places, so no reference count has to move.
    std::swap(static_cast<BillBoardLook&>(*this), static_cast<BillBoardLook&>(other));
    std::swap(m_Transform, other.m_Transform);
    std::swap(m_BaseParam, other.m_BaseParam);
}

void BillBoard::GetTransform(D3DXMATRIX* matrix) {
    if (matrix)
        *matrix = m_Transform;
}

CRenderable* BillBoard::Clone() {
    auto* copy = static_cast<BillBoard*>(CreateNew());
    if (!copy)
        return nullptr;
    // Each shared texture is paired with a CloneTexture call because the destructors of both
    // billboards will pass it to ReleaseTexture.
    copy->m_pTexture = m_pTexture;
    CloneTexture(m_pTexture);
    copy->m_pNormalTexture = m_pNormalTexture;
    CloneTexture(m_pNormalTexture);
    copy->m_fWidth = m_fWidth;
    copy->m_fHeight = m_fHeight;
    copy->m_fDepth = m_fDepth;
    copy->m_iCameraBoard = m_iCameraBoard;
    copy->m_iRows = m_iRows;
    copy->m_iColumns = m_iColumns;
    copy->m_iTotal = m_iTotal;
    copy->m_vAxis1 = m_vAxis1;
    copy->m_vAxis2 = m_vAxis2;
    copy->m_vAxis3 = m_vAxis3;
    copy->m_TexRect = m_TexRect;
    copy->m_bUseTexRect = m_bUseTexRect;
    copy->m_fRotation = m_fRotation;
    copy->m_iRenderType = m_iRenderType;
    copy->m_fCenterX = m_fCenterX;
    copy->m_fCenterY = m_fCenterY;
    copy->m_iTexFrame = m_iTexFrame;
    copy->m_bHMirror = m_bHMirror;
    copy->m_bVMirror = m_bVMirror;
    // Runs after the width and height are copied, since it derives the copy's drawn size from them
    // as well as its position from the matrix.
    copy->SetTransform(&m_Transform);
    copy->m_iCurFrame = m_iCurFrame % copy->m_iTotal;
    return copy;
}

bool BillBoard::Update(float) {
    return true;
}

// Write takes axis1 as the axis of rotation, axis2 as up and axis3 as right. An axis1 of exactly
// zero selects the camera's axes, and the other two are then ignored.
void BillBoard::SetAxis(const _POINT3& axis1, const _POINT3& axis2, const _POINT3& axis3) {
    m_vAxis1 = axis1;
    m_vAxis2 = axis2;
    m_vAxis3 = axis3;
}

void BillBoard::SetCenter(float x, float y) {
    m_fCenterX = x;
    m_fCenterY = y;
}

// SetFrameGrid keeps the total at 1 or more, so the remainder never divides by zero. With a total
// of 8, n = 10 gives cell 2 and n = -3 gives -3.
int BillBoard::SetCurFrame(int n) {
    if (m_iTotal == 1) {
        m_iCurFrame = 0;
        return 1;
    }
    // Truncating division's remainder: a negative n gives a negative or zero cell, whose atlas
    // coordinates wrap round to the cell counted from the end of its row.
    m_iCurFrame = n % m_iTotal;
    return 1;
}

// Stored unwrapped: the number of frames belongs to the texture, so Write wraps the value when it
// draws.
int BillBoard::SetTexFrame(int n) {
    m_iTexFrame = n;
    return 1;
}

int BillBoard::SetHMirror(bool on) {
    m_bHMirror = on;
    return 1;
}

int BillBoard::SetVMirror(bool on) {
    m_bVMirror = on;
    return 1;
}

// Null only switches the rectangle off; the last one stays stored.
void BillBoard::SetTexRect(const Rect* rect) {
    if (rect) {
        m_TexRect = *rect;
        m_bUseTexRect = true;
    } else {
        m_bUseTexRect = false;
    }
}

void BillBoard::SetFrameGrid(int rows, int columns, int total) {
    // A grid of no rows or columns is one: the frame's cell divides by both (0 would divide by zero).
    m_iRows = rows > 0 ? rows : 1;
    m_iColumns = columns > 0 ? columns : 1;
    m_iTotal = total > 0 ? total : 1;
    // A cell outside the new total restarts at 0 instead of wrapping: cell 7 with a new total of 4
    // becomes 0, not 3.
    if (m_iCurFrame >= m_iTotal || m_iCurFrame < 0)
        m_iCurFrame = 0;
}

int BillBoard::SetParameters(float width, float height, float depth, int cameraBoard, const wchar_t* texture,
                             const wchar_t* normalTexture, int rows, int columns, int total) {
    m_fWidth = width;
    m_fHeight = height;
    m_fDrawnWidth = width;
    m_fDrawnHeight = height;
    m_fDepth = depth;
    m_iCameraBoard = cameraBoard;
    SetFrameGrid(rows, columns, total);
    // Both new textures are loaded while the old ones are still held. If the loader returns a
    // texture this billboard already shows, its reference count does not pass through zero in
    // between.
    Texture* newTexture = LoadOptionalTexture(texture);
    Texture* newNormal = LoadOptionalTexture(normalTexture);
    ReleaseTexture(m_pTexture);
    ReleaseTexture(m_pNormalTexture);
    m_pTexture = newTexture;
    m_pNormalTexture = newNormal;
    // Applying the current matrix again scales the new size, replacing the unscaled values set
    // above: width 4 under _11 = 0.5 draws 2 wide. The copy keeps SetTransform from reading the
    // member it is writing.
    const D3DXMATRIX own = m_Transform;
    SetTransform(&own);
    return 1;
}

void BillBoard::ApplyBlock(const TBillBoardBlock& block) {
    const std::wstring base = ParticleBaseDirectory();
    const std::wstring texture = ResolveParticlePath(base, block.strTexture);
    const std::wstring normal = ResolveParticlePath(base, block.strNormalTexture);
    SetParameters(block.fWidth, block.fHeight, block.fDepth, block.iCameraBoard, texture.c_str(), normal.c_str(),
                  block.iRows, block.iColumns, block.iTotal);
    // Kept as read from the block, without a range check; Write queues nothing for a type outside
    // 0 to 7.
    m_iRenderType = block.iRenderType;
    SetCenter(block.fCenterX, block.fCenterY);
}

int BillBoard::SaveToStream(FILE* file, DWORD flags, const wchar_t* baseDirectory) {
    if (!file || !(flags & 2))
        return 0;
    // The key texts are the saved format, so they are kept as spelled. %f writes six decimals, so
    // a value such as 0.0000001 is saved as 0.000000.
    std::fprintf(file, "BillWidth = %f\n", m_fWidth);
    std::fprintf(file, "BillHeight = %f\n", m_fHeight);
    std::fprintf(file, "BillCameraBoard = %d\n", m_iCameraBoard);
    std::fprintf(file, "BillTex = %s\n", TextureName(m_pTexture, baseDirectory).c_str());
    std::fprintf(file, "NorTex = %s\n", TextureName(m_pNormalTexture, baseDirectory).c_str());
    std::fprintf(file, "BillTexCol = %d\n", m_iColumns);
    std::fprintf(file, "BillTexRow = %d\n", m_iRows);
    std::fprintf(file, "BillTexTotle = %d\n", m_iTotal);
    std::fprintf(file, "BillRenderType = %d\n", m_iRenderType);
    std::fprintf(file, "BillCenterX = %f\n", m_fCenterX);
    std::fprintf(file, "BillCenterY = %f\n", m_fCenterY);
    std::fprintf(file, "BillDepth = %f\n", m_fDepth);
    return 1;
}

int BillBoard::LoadFromStream(FILE* file, DWORD flags) {
    if (!file || !(flags & 2))
        return 0;
    // The block is at most twelve bounded lines: read a bounded window, parse it, and put the file
    // position just after what the block consumed.
    const long start = std::ftell(file);
    std::vector<char> window(16 * 1024);
    const size_t got = std::fread(window.data(), 1, window.size(), file);
    ParticleTextCursor cursor(window.data(), got);
    TBillBoardBlock block;
    ReadBillBoardBlock(cursor, &block);
    // The read usually runs past the block, so the position is set from the bytes the cursor
    // consumed: a block of 300 bytes starting at 1000 leaves the file at 1300. When ftell failed,
    // start is negative and the position stays where the read left it.
    if (start >= 0)
        std::fseek(file, start + static_cast<long>(cursor.Position()), SEEK_SET);
    ApplyBlock(block);
    return 1;
}

// The args pointer is never dereferenced: its value is the flags, here and in Load. The null base
// directory keeps texture paths whole.
int BillBoard::Save(FILE* file, void* args) {
    return SaveToStream(file, static_cast<DWORD>(reinterpret_cast<uintptr_t>(args)), nullptr);
}

int BillBoard::Load(FILE* file, void* args) {
    return LoadFromStream(file, static_cast<DWORD>(reinterpret_cast<uintptr_t>(args)));
}

bool BillBoard::Render(void*, float value) {
    // Asking for one quad means no room is left over after a successful write. The writer lives
    // for this call only, so consecutive Render calls do not share a run.
    BillBoardQuadWriter writer(value);
    return writer.Write(*this, 1);
}

// With billboards switched off or no camera, m_pCamera stays null and every Write returns false.
BillBoardQuadWriter::BillBoardQuadWriter(float value) : m_fValue(value) {
    TCamera* camera = g_Viewport.lpCamera;
    if (!GetRenderBillBoard() || !camera)
        return;
    m_pCamera = camera;
    m_bSoftPossible = g_Effect3D.lpEffectDepthSurf && g_Effect3D.bEffectDepth && (g_DeviceCaps.dwParticalEffect & 1) &&
                      g_DeviceCaps.dwShaderVersion >= 2;
    // The columns of a view matrix are the camera's axes in world space; the third is negated to
    // point back at the viewer. They are read once, so the writer has to be created after the
    // camera is set for the frame.
    const D3DXMATRIX& v = camera->MatrixCamera;
    m_vRight = _POINT3(v._11, v._21, v._31);
    m_vUp = _POINT3(v._12, v._22, v._32);
    m_vAxis = _POINT3(-v._13, -v._23, -v._33);
}

// Calling it again does nothing, as m_dwLeft is then 0. Pool -1 matches no render type, so the
// next Write opens a new run.
void BillBoardQuadWriter::Finish() {
    if (m_dwLeft != 0)
        GiveBackBillBoardQuads(m_iPool, m_dwLeft);
    m_dwLeft = 0;
    m_iPool = -1;
}

// The checks for a camera and a valid render type come before any room is taken, so those failures
// leave the open run as it was.
bool BillBoardQuadWriter::Write(const BillBoard& board, size_t upcoming) {
    const TCamera* camera = m_pCamera;
    if (!camera)
        return false;
    IDirect3DBaseTexture9* texture = nullptr;
    const Texture* own = board.m_pTexture;
    if (own && own->iFrameNum > 0 && own->lpFrames) {
        // Divisions are dear at one quad per particle per frame; most textures and grids have one frame.
        const int count = own->iFrameNum;
        // Taking the remainder twice also brings negative frames into range: -1 of 4 gives -1,
        // then 3, then 3. A texture without frames leaves the pointer null, and the quad is queued
        // with no texture.
        const int frame = count == 1 ? 0 : ((board.m_iTexFrame % count) + count) % count;
        const TEXTUREFRAME* f = own->lpFrames[frame];
        texture = f ? f->lpTexture : nullptr;
    }
    const int renderType = board.m_iRenderType;
    if (renderType < 0 || renderType > 7)
        return false;
    const bool soft = m_bSoftPossible && board.m_fDepth > 0.0f && renderType <= 5;

    const _POINT3& p = board.m_vPosition;
    const float w = board.m_fDrawnWidth;
    const float h = board.m_fDrawnHeight;
    _POINT3 up, right, axis;
    const bool turning = board.m_iCameraBoard == 1;
    // Mode 1 keeps the quad upright along its turn axis and swings it round that axis to face the
    // camera, with right perpendicular to both the axis and the line of sight. The rotation axis
    // is left unset, which is why the rotation below is skipped in this mode.
    if (turning) {
        up = Normalised(board.m_vTurnAxis);
        const _POINT3 d = Normalised(p - camera->Body);
        right = Normalised(Cross(d, up));
    } else if (board.m_vAxis1.x == 0.0f && board.m_vAxis1.y == 0.0f && board.m_vAxis1.z == 0.0f) {
        right = m_vRight;
        up = m_vUp;
        axis = m_vAxis;
    } else {
        up = board.m_vAxis2;
        right = board.m_vAxis3;
        axis = board.m_vAxis1;
    }
    // The centre is the fraction of the size that lies on the billboard's position, counted from
    // the left and the bottom. Width 4 with cx = 0.5 puts the sides at -2 and +2; cx = 0 puts them
    // at 0 and 4.
    const float cx = board.m_fCenterX;
    const float cy = board.m_fCenterY;
    // Four values, not an array: an array lives on the stack, and reading it back wider than it
    // was written stalls on every quad.
    _POINT3 o0 = right * (-w * cx) - up * (h * cy);
    _POINT3 o1 = right * (-w * cx) + up * (h * (1.0f - cy));
    _POINT3 o2 = right * (w * (1.0f - cx)) - up * (h * cy);
    _POINT3 o3 = right * (w * (1.0f - cx)) + up * (h * (1.0f - cy));
    const float rotation = board.m_fRotation;
    // Whole turns are removed from the integer part and the fraction is added back: 725.5 becomes
    // 5 + 0.5 = 5.5 degrees.
    if (!turning && rotation != 0.0f) {
        const float whole = std::trunc(rotation);
        const float angle = std::fmod(whole, 360.0f) + (rotation - whole);
        float s = 0.0f, c = 1.0f;
        // A quaternion holds the sine and cosine of half the angle, so a turn of 90 degrees looks
        // up 45.
        LookupSinCos(angle * 0.5f, &s, &c);
        const _POINT3 n = Normalised(axis);
        _POINT4 q(n.x * s, n.y * s, n.z * s, c);
        D3DXMATRIX turn;
        QuaternionToMatrix(&q, &turn);
        const auto apply = [&turn](_POINT3& o) {
            const _POINT3 in = o;
            _POINT3 turned;
            Vector3_X_Matrix3(&in, &turn, &turned);
            o = turned;
        };
        apply(o0);
        apply(o1);
        apply(o2);
        apply(o3);
    }
    // The position is added only after the rotation, so the quad turns about its centre point and
    // not about the world origin.
    const _POINT3 c0 = p + o0, c1 = p + o1, c2 = p + o2, c3 = p + o3;

    // A 1 x 1 grid (most billboards) is the whole texture: the divisions give exactly 0 and 1.
    float uL = 0.0f, uR = 1.0f, vT = 0.0f, vB = 1.0f;
    const int columns = board.m_iColumns;
    const int rows = board.m_iRows;
    // Cells run left to right, then down. With 4 columns and 2 rows, cell 5 is column 1 of row 1,
    // giving u from 0.25 to 0.5 and v from 0.5 to 1.
    if (columns != 1 || rows != 1) {
        const int column = columns == 1 ? 0 : board.m_iCurFrame % columns;
        const int row = rows == 1 ? 0 : (board.m_iCurFrame / columns) % rows;
        uL = static_cast<float>(column) / static_cast<float>(columns);
        uR = uL + 1.0f / static_cast<float>(columns);
        vT = static_cast<float>(row) / static_cast<float>(rows);
        vB = vT + 1.0f / static_cast<float>(rows);
    }
    // Mirroring swaps texture coordinates and leaves the corners alone, so the triangles keep
    // their winding.
    if (board.m_bHMirror)
        std::swap(uL, uR);
    if (board.m_bVMirror)
        std::swap(vT, vB);

    const float a = board.m_BaseParam.m_fAlpha * m_fValue;
    const DWORD argb = board.m_BaseParam.m_dwColor;
    BYTE r = static_cast<BYTE>((argb >> 16) & 0xFF);
    BYTE g = static_cast<BYTE>((argb >> 8) & 0xFF);
    BYTE b = static_cast<BYTE>(argb & 0xFF);
    BYTE alpha = 255;
    // Held to 0..1: past it the truncation to a byte would wrap (alpha 1.5 would write 127, not 255).
    const float clamped = a < 0.0f ? 0.0f : (a > 1.0f ? 1.0f : a);
    // Types 2 and 3 fade by darkening the colour and keep the alpha byte at 255: red 200 at alpha
    // 0.5 is written as 100. The other types leave the colour alone and write 0.5 as alpha 127.
    if (renderType == 2 || renderType == 3) {
        r = static_cast<BYTE>(r * clamped);
        g = static_cast<BYTE>(g * clamped);
        b = static_cast<BYTE>(b * clamped);
    } else {
        alpha = static_cast<BYTE>(clamped * 255.0f);
    }
    // Bytes in memory: red, green, blue, alpha.
    const DWORD colour = static_cast<DWORD>(r) | (static_cast<DWORD>(g) << 8) | (static_cast<DWORD>(b) << 16) |
                         (static_cast<DWORD>(alpha) << 24);

    // Consecutive quads of one pool and texture share a run of room.
    const int pool = soft ? renderType + 8 : renderType;
    // Finish runs before the new request because the unwritten room has to go back to the old
    // pool, and it needs the old pool number for that. If no room is granted, the run stays closed
    // and a later Write can try again.
    if (m_dwLeft == 0 || pool != m_iPool || texture != m_pTexture) {
        Finish();
        // A run is capped at 100 quads: with 250 still to come, 100 are requested, and the next
        // request follows once the granted room is used up.
        const DWORD wanted = upcoming > 100 ? 100u : static_cast<DWORD>(upcoming);
        const int taken = TakeBillBoardQuads(pool, wanted, texture, &m_pVertices, &m_pIndices, &m_dwBase);
        if (taken <= 0)
            return false;
        m_iPool = pool;
        m_pTexture = texture;
        m_dwLeft = static_cast<DWORD>(taken);
    }
    // The same flag chose the pool, so the vertex size written here matches the room taken. It
    // also implies a depth above zero, so the division holds: depth 4 writes 0.25.
    if (soft) {
        PutQuadVertices<VBXYZCT1D1>(m_pVertices, c0, c1, c2, c3, uL, uR, vT, vB, colour, 1.0f / board.m_fDepth);
        m_pVertices += 4 * sizeof(VBXYZCT1D1);
    } else {
        PutQuadVertices<VBXYZCT1>(m_pVertices, c0, c1, c2, c3, uL, uR, vT, vB, colour, 0.0f);
        m_pVertices += 4 * sizeof(VBXYZCT1);
    }
    // A constant table: one built on the stack per quad is read back wider than it was written,
    // which stalls.
    static constexpr WORD kOrder[6] = {0, 1, 2, 2, 1, 3};
    // Indices count from the quad's first vertex in the pool: base 8 gives 8, 9, 10 and 10, 9, 11,
    // two triangles that share the edge between the second and third corners.
    const WORD base = static_cast<WORD>(m_dwBase);
    for (int i = 0; i < 6; ++i)
        m_pIndices[i] = static_cast<WORD>(base + kOrder[i]);
    m_pIndices += 6;
    // The vertex base, both pointers and the remaining count advance together, once per quad; the
    // next Write on this run depends on all of them agreeing.
    m_dwBase += 4;
    --m_dwLeft;
    ++g_PerformanceMeter.m_iRenderBillboardNum;
    return true;
}

}  // namespace D3D_Engine
