// Prints the two ages the frame-time line can count from: "image SECONDS pid SECONDS". A test
// runs it from a shell that waits before it replaces itself with this program.
#include "platform/FrameTimes.h"

#include <cstdio>

int main() {
    std::printf("image %.3f pid %.3f\n", platform::FrameTimes::ProcessAgeSeconds(),
                platform::FrameTimes::ProcessIdAgeSeconds());
    return 0;
}
