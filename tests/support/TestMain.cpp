// The main of every test binary: the environment every test expects, set before anything
// starts (an explicit setting from outside wins).
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    // Mesa hands out ES 3.2 when asked for 2.0; the client must see only what ES 2.0 has.
    setenv("MESA_GLES_VERSION_OVERRIDE", "2.0", 0);
    // No sound card on test machines: OpenAL Soft's null backend.
    setenv("ALSOFT_DRIVERS", "null", 0);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
