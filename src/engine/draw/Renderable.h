#pragma once
// The base of every drawable engine object, its prepared draw records, and the registry that
// creates shapes, billboards, emitters and cameras by class name.
#include "d3d9/d3dx/D3DX9Math.h"
#include "engine/RefCount.h"
#include "engine/draw/RenderState.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <utility>

namespace D3D_Engine {

class CRenderable;

// An array whose removal moves the last element into the gap, so order is not kept.
template <typename T>
class UnOrderArray {
public:
    UnOrderArray() = default;
    UnOrderArray(const UnOrderArray&) = delete;
    UnOrderArray& operator=(const UnOrderArray&) = delete;
    ~UnOrderArray() { Clear(); }

    UINT GetCount() const { return m_dwCount; }
    UINT GetCapacity() const { return m_dwCapacity; }
    T& operator[](UINT i) { return m_pData[i]; }
    const T& operator[](UINT i) const { return m_pData[i]; }

    // Appends a copy; false when memory runs out.
    bool Add(const T& item) {
        if (m_dwCount == m_dwCapacity && !Grow())
            return false;
        new (&m_pData[m_dwCount]) T(item);
        ++m_dwCount;
        return true;
    }

    // Removes element i; the last element takes its place.
    void Remove(UINT i) {
        if (i >= m_dwCount)
            return;
        --m_dwCount;
        if (i != m_dwCount)
            m_pData[i] = m_pData[m_dwCount];
        m_pData[m_dwCount].~T();
    }

    // Destroys every element, frees the array and zeroes capacity and count.
    void Clear() {
        for (UINT i = 0; i < m_dwCount; ++i)
            m_pData[i].~T();
        std::free(m_pData);
        m_pData = nullptr;
        m_dwCapacity = 0;
        m_dwCount = 0;
    }

private:
    bool Grow() {
        const UINT capacity = m_dwCapacity ? m_dwCapacity * 2 : 4;
        T* data = static_cast<T*>(std::malloc(sizeof(T) * capacity));
        if (!data)
            return false;
        for (UINT i = 0; i < m_dwCount; ++i) {
            new (&data[i]) T(std::move(m_pData[i]));
            m_pData[i].~T();
        }
        std::free(m_pData);
        m_pData = data;
        m_dwCapacity = capacity;
        return true;
    }

    UINT m_dwCapacity = 0;
    UINT m_dwCount = 0;
    T* m_pData = nullptr;
};

// One prepared draw of a renderable.
struct TRenderData {
    TRenderData() { D3DXMatrixIdentity(&TM); }

    PrimitiveData PTData;
    D3DXMATRIX TM;
    CRenderable* pRenderable = nullptr;  // the owner; no reference held
};

// The display parameters every renderable has.
struct CBaseParam {
    BYTE m_bVisable = 1;
    BYTE m_bPickable = 1;
    BYTE m_bOcclObj = 0;
    BYTE m_bUseMaterial = 1;
    BYTE m_bShader = 1;
    float m_fAlpha = 1.0f;
    BYTE m_bVsbUpdate = 1;
    BYTE m_bUnVsUpdate = 0;
    float m_fUnVsbUpTime = 0.0f;
    DWORD m_dwColor = 0xFFFFFFFF;

    // The class-wide default record. Scripts read and assign it (a whole record is copied in), so
    // it lives in writable memory.
    static CBaseParam IDENTITY;
};

struct RenderableState {
    DWORD dwStage = 0;
};

// Selectors of SetRenderableState.
enum { RS_ALPHA = 0, RS_DIFFUSE = 1, RS_SHADER = 2, RS_MATERIAL = 3, RS_STAGE = 4 };

class CRenderable : public RefCount {
public:
    enum : DWORD {
        EUnknow = 0,
        ECamera = 1,
        ELight = 2,
        EObject = 4,
        EMesh = 8,
        ETerrain = 16,
        EBillBoard = 64,
        EPEmitter = 128,
        EBlade = 256,
    };

    CRenderable();
    CRenderable(const CRenderable&) = delete;
    CRenderable& operator=(const CRenderable&) = delete;
    ~CRenderable() override;

    virtual bool SetRenderableState(int selector, DWORD value);
    virtual void SetTransform(const D3DXMATRIX* matrix);
    virtual void Transform(const D3DXMATRIX* matrix);
    virtual void GetTransform(D3DXMATRIX* matrix);
    virtual CRenderable* Clone();
    virtual bool Update(float timeStep);
    virtual bool Render(void* param, float value = 1.0f);
    virtual int Save(FILE* file, void* args);
    virtual int Load(FILE* file, void* args);
    virtual UINT GetStorageSupport();

    // Null stores the empty name.
    void SetName(const char* name);
    const char* GetName() const { return m_strName.c_str(); }
    DWORD GetType() const { return m_dwType; }
    DWORD GetQueryFlag() const { return m_dwQueryFlag; }
    void SetQueryFlag(DWORD flag) { m_dwQueryFlag = flag; }
    CRenderable* GetDepend() const { return m_pDepend; }
    // Takes a reference on the new dependency and drops the one on the old.
    void SetDepend(CRenderable* depend);
    CBaseParam& GetBaseParam() { return m_BaseParam; }
    UnOrderArray<TRenderData>& GetRenderData() { return m_RenderData; }

protected:
    DWORD m_dwType = EUnknow;
    DWORD m_dwQueryFlag = 0;
    std::string m_strName;
    DWORD m_dwReserved[2] = {0, 0};
    D3DXMATRIX m_Transform;
    CBaseParam m_BaseParam;
    UnOrderArray<TRenderData> m_RenderData;
    CRenderable* m_pDepend = nullptr;
};

typedef CRenderable* (*RenderableCreator)();
typedef std::map<std::string, RenderableCreator> RenderableClassMap;

// The one process-wide class map, created empty on first use.
RenderableClassMap& GetRenderableClassMap();
// Registers a creator under a class name; a name already present keeps its first creator.
// Returns 1.
int RegisterRenderableClass(RenderableClassMap& map, const char* name, RenderableCreator creator);

}  // namespace D3D_Engine
