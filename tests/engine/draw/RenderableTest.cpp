/*
 * Tests the reference-counted base renderable, the unordered array and the registry that maps
 * class names to creator functions. Renderables here start with one reference owned by the test
 * and end through Release, never delete. Ownership is checked from two sides: the count in
 * m_iRefCount, and a counter that a derived class raises in its destructor. The registry test
 * expects TCamera to be registered before it runs.
 */
#include "engine/draw/Renderable.h"
#include "engine/EngineMath.h"
#include "engine/frame/Camera.h"

#include <gtest/gtest.h>

namespace {

using namespace D3D_Engine;

// Counts its destructions so that releases can be seen.
class Probe : public CRenderable {
public:
    explicit Probe(int* destroyed) : m_destroyed(destroyed) {}
    ~Probe() override { ++*m_destroyed; }

private:
    // Not owned: the test's counter must outlive the probe, because the destructor writes through
    // it.
    int* m_destroyed;
};

TEST(Renderable, FreshObjectHasTheDefaults) {
    CRenderable* r = new CRenderable();
    EXPECT_EQ(r->m_iRefCount, 1);
    EXPECT_EQ(r->GetType(), CRenderable::EUnknow);
    EXPECT_EQ(r->GetQueryFlag(), 0u);
    EXPECT_STREQ(r->GetName(), "");
    D3DXMATRIX m;
    r->GetTransform(&m);
    EXPECT_TRUE(IsIdentity(&m));
    const CBaseParam& p = r->GetBaseParam();
    EXPECT_EQ(p.m_bVisable, 1);
    EXPECT_EQ(p.m_bPickable, 1);
    EXPECT_EQ(p.m_bOcclObj, 0);
    EXPECT_EQ(p.m_fAlpha, 1.0f);
    EXPECT_EQ(p.m_dwColor, 0xFFFFFFFFu);
    EXPECT_EQ(CBaseParam::IDENTITY.m_bUseMaterial, 1);
    EXPECT_EQ(r->GetRenderData().GetCount(), 0u);
    EXPECT_EQ(r->GetDepend(), nullptr);
    EXPECT_EQ(r->Clone(), nullptr);
    for (int selector = RS_ALPHA; selector <= RS_STAGE; ++selector)
        EXPECT_FALSE(r->SetRenderableState(selector, 1));
    EXPECT_TRUE(r->Update(0.1f));
    EXPECT_TRUE(r->Render(nullptr));
    EXPECT_EQ(r->Save(nullptr, nullptr), 0);
    EXPECT_EQ(r->Load(nullptr, nullptr), 0);
    EXPECT_EQ(r->GetStorageSupport(), 0u);

    r->SetName("tank");
    EXPECT_STREQ(r->GetName(), "tank");
    // A null name reads back as an empty string, so callers can compare GetName without a null
    // check.
    r->SetName(nullptr);
    EXPECT_STREQ(r->GetName(), "");
    D3DXMATRIX moved;
    D3DXMatrixIdentity(&moved);
    moved._42 = 3;
    r->SetTransform(&moved);
    r->GetTransform(&m);
    EXPECT_EQ(m._42, 3.0f);
    EXPECT_EQ(r->Release(), 0);
}

TEST(Renderable, SetDependHoldsOneReference) {
    int destroyed = 0;
    Probe* a = new Probe(&destroyed);
    CRenderable* owner = new CRenderable();

    owner->SetDepend(a);
    EXPECT_EQ(a->m_iRefCount, 2);
    // The count goes 2, 3, 2: setting the same object again must not leak a reference.
    owner->SetDepend(a);  // raised twice, released once
    EXPECT_EQ(a->m_iRefCount, 2);
    owner->SetDepend(nullptr);
    EXPECT_EQ(a->m_iRefCount, 1);
    EXPECT_EQ(owner->GetDepend(), nullptr);

    // Swapping dependencies drops the old one; destroying the owner drops the current one.
    Probe* b = new Probe(&destroyed);
    owner->SetDepend(a);
    owner->SetDepend(b);
    EXPECT_EQ(a->m_iRefCount, 1);
    EXPECT_EQ(b->m_iRefCount, 2);
    // The owner's only reference goes, so its destruction takes b from 2 to 1. Both probes survive
    // on the test's own references.
    owner->Release();
    EXPECT_EQ(b->m_iRefCount, 1);
    EXPECT_EQ(destroyed, 0);
    a->Release();
    b->Release();
    EXPECT_EQ(destroyed, 2);
}

TEST(Renderable, UnorderedArrayMovesTheLastIntoTheGap) {
    UnOrderArray<TRenderData> array;
    for (int i = 0; i < 6; ++i) {
        TRenderData item;
        item.PTData.dwPrimitiveCount = static_cast<UINT>(i);
        item.pRenderable = nullptr;
        ASSERT_TRUE(array.Add(item));
    }
    EXPECT_EQ(array.GetCount(), 6u);
    // The values 0 1 2 3 4 5 become 0 5 2 3 4, so indices and order do not survive a removal.
    array.Remove(1);
    EXPECT_EQ(array.GetCount(), 5u);
    EXPECT_EQ(array[1].PTData.dwPrimitiveCount, 5u);
    array.Remove(4);  // the last one: nothing moves
    EXPECT_EQ(array[3].PTData.dwPrimitiveCount, 3u);
    // An index past the end is ignored: the count stays at the 4 left by the previous removal.
    array.Remove(99);
    EXPECT_EQ(array.GetCount(), 4u);
    array.Clear();
    EXPECT_EQ(array.GetCount(), 0u);
    EXPECT_EQ(array.GetCapacity(), 0u);
}

CRenderable* MakeOther() {
    return new CRenderable();
}

TEST(RenderableRegistry, KeepsTheFirstCreatorOfAName) {
    RenderableClassMap& map = GetRenderableClassMap();
    // Must stop the test on failure: operator[] below would insert a null creator for a missing
    // name, and calling it would crash.
    ASSERT_EQ(map.count("TCamera"), 1u);
    const RenderableCreator first = map["TCamera"];
    // The result is 1 even though the name is taken, so it does not tell whether the creator was
    // stored.
    EXPECT_EQ(RegisterRenderableClass(map, "TCamera", &MakeOther), 1);
    EXPECT_EQ(map["TCamera"], first);

    CRenderable* camera = map["TCamera"]();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->GetType(), CRenderable::ECamera);
    EXPECT_NE(dynamic_cast<TCamera*>(camera), nullptr);
    camera->Release();

    RenderableClassMap local;
    EXPECT_EQ(RegisterRenderableClass(local, "Probe", &MakeOther), 1);
    EXPECT_EQ(local.size(), 1u);
}

}  // namespace
