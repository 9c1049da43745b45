#include "foundation/Profile.h"
#include "foundation/FileSystem.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Samples are matched by the address of their name text.
const char kIdle[] = "IdleBeforeStart";
const char kFrame[] = "RunOnce";
const char kInner[] = "m_pTerrain->Update";

class ProfileFile : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/profile_test_XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
        SetDocumentsDirectory(m_dir.c_str());
        ProfileReset();
    }
    void TearDown() override {
        ProfileReset();
        std::remove((m_dir + "/profile.xml").c_str());
        rmdir(m_dir.c_str());
        SetDocumentsDirectory(nullptr);
    }
    std::string Read() {
        std::ifstream in(m_dir + "/profile.xml", std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // The start tag of the node named `name`.
    static std::string Tag(const std::string& xml, const std::string& name) {
        size_t at = xml.find("<node name=\"" + name + "\"");
        if (at == std::string::npos)
            return "";
        return xml.substr(at, xml.find('\n', at) - at);
    }

    std::string m_dir;
};

// Each test starts with profiling off and the tree clear.
TEST_F(ProfileFile, TreeCountsSamplesAndAppendsXml) {
    { Profile::ProfileSample idle(kIdle); }  // off and the root not counted: no call counted

    ProfileStart();
    for (int i = 0; i < 3; ++i) {
        Profile::ProfileSample frame(kFrame);
        Profile::ProfileSample inner(kInner);
        Profile::ProfileSample again(kInner);  // nested open of the same node
    }
    ASSERT_EQ(ProfileSave("profile.xml"), 1);
    ASSERT_EQ(ProfileSave("profile.xml"), 1);
    const std::string both = Read();
    const std::string xml = both.substr(0, both.size() / 2);
    EXPECT_EQ(both, xml + xml);  // appended: two equal dumps

    const std::string header =
        "<?xml version=\"1.0\" encoding=\"GB2312\"?>\n<root author=\"Profile\" name=\"\xB8\xF9\">\n";
    ASSERT_EQ(xml.compare(0, header.size(), header), 0);

    EXPECT_NE(Tag(xml, kIdle).find(" calls=\"0\""), std::string::npos) << Tag(xml, kIdle);
    EXPECT_NE(Tag(xml, kFrame).find(" calls=\"3\""), std::string::npos) << Tag(xml, kFrame);
    // One node for the same text under the same parent; nested opens count as calls.
    const std::string inner = Tag(xml, "m_pTerrain-&gt;Update");
    EXPECT_NE(inner.find(" calls=\"6\""), std::string::npos) << inner;
    EXPECT_EQ(xml.find("m_pTerrain-&gt;Update", xml.find(inner) + inner.size()), std::string::npos);
    // Attribute order and the start tag's end.
    const std::string frame = Tag(xml, kFrame);
    size_t n = frame.find(" name="), c = frame.find(" calls="), t = frame.find(" time="), m = frame.find(" maxtime="),
           s = frame.find(" sstime="), p = frame.find(" percent=");
    EXPECT_TRUE(n < c && c < t && t < m && m < s && s < p) << frame;
    EXPECT_EQ(frame.substr(frame.size() - 2), " >");
    // The inner node is nested inside the frame node.
    size_t frameAt = xml.find(frame), innerAt = xml.find(inner), frameEnd = xml.find("</node>", innerAt);
    EXPECT_LT(frameAt, innerAt);
    EXPECT_NE(frameEnd, std::string::npos);
    EXPECT_EQ(xml.substr(xml.size() - 8), "</root>\n");
}

TEST_F(ProfileFile, RefusedPathReportsFailure) {
    EXPECT_EQ(ProfileSave(nullptr), 0);
    EXPECT_EQ(ProfileSave("../outside.xml"), 0);
}

}  // namespace
