// The model catalogue's RigidBodyAni field: an int after the mesh list, read from tables that
// carry it and never from the text data of tables written before it.
#include "ResourceFixture.h"
#include "resources/ModelPool.h"
#include "resources/RoleModelInfo.h"

#include <gtest/gtest.h>

namespace {

class ModelMetaRecord : public restest::ResourceBundle {
protected:
    void TearDown() override {
        models.ReleaseAll();
        restest::ResourceBundle::TearDown();
    }
    bool Rigid(int id) {
        const TPoolMember* member = models.FindMember(id);
        const auto* model = member ? dynamic_cast<const CRoleModelInfo*>(member->pResouce) : nullptr;
        EXPECT_NE(model, nullptr) << "model " << id;
        return model && model->GetRigidBodyAni();
    }
    CModelPool models;
};

TEST_F(ModelMetaRecord, RigidBodyAniIsTheIntAfterTheMeshList) {
    using metatables::RecordWriter;
    // The writers put the field right after the mesh list: the reader's offset.
    ASSERT_EQ(RecordWriter::Main(0).String("").Int(0).String("").Offset(), 56);
    Catalogue(0, {
                     // Written before the field: the path's text lies where the field would be.
                     ModelRecord(1, "models\\a.p3d", "hull;turret"),
                     ModelRecord(2, "models\\b.p3d"),
                     RecordWriter::Main(3).String("models\\c.p3d").Int(0).String("hull").Int(1),
                     RecordWriter::Main(4).String("models\\d.p3d").Int(0).String("").Int(0),
                     RecordWriter::Main(5).String("models\\e.p3d").Int(1).String("").Int(-7),
                 });
    LoadCatalogues();
    ASSERT_TRUE(models.LoadAll(0));
    EXPECT_FALSE(Rigid(1));
    EXPECT_FALSE(Rigid(2));
    EXPECT_TRUE(Rigid(3));
    EXPECT_FALSE(Rigid(4));
    EXPECT_TRUE(Rigid(5));
}

}  // namespace
