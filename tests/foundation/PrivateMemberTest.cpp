// A member a class keeps private is reached through its tag: each tag its own member, read and written
// in place.
#include "foundation/PrivateMember.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class Sealed {
public:
    int Width() const { return d_width; }

private:
    int d_width = 3;
    int d_height = 4;
    std::string d_name = "sealed";
};

struct WidthOf {};
struct HeightOf {};
struct NameOf {};

}  // namespace

template struct privatemember::Reach<WidthOf, &Sealed::d_width>;
template struct privatemember::Reach<HeightOf, &Sealed::d_height>;
template struct privatemember::Reach<NameOf, &Sealed::d_name>;

namespace {

TEST(PrivateMember, EachTagReachesItsOwnMemberInPlace) {
    Sealed sealed;
    const Sealed& seen = sealed;
    // Two members of one type: a tag handed its neighbour's pointer reads the wrong one.
    EXPECT_EQ(seen.*privatemember::Pointer<WidthOf>(), 3);
    EXPECT_EQ(seen.*privatemember::Pointer<HeightOf>(), 4);
    EXPECT_EQ(seen.*privatemember::Pointer<NameOf>(), "sealed");

    sealed.*privatemember::Pointer<WidthOf>() = 7;
    EXPECT_EQ(sealed.Width(), 7);
    EXPECT_EQ(sealed.*privatemember::Pointer<HeightOf>(), 4);
}

}  // namespace
