// A program that links every client library's archive as it stands, none whole and none with its
// third-party libraries, and uses nothing of them but what every C++ program uses (operator new and
// delete). It must link: only the counted heap's archive defines the allocation functions, and it
// needs nothing else, so no archive that needs CEGUI or Lua is pulled in for them (tests/CMakeLists.txt).
// It is built, never run.
#include <memory>

int main() {
    return *std::make_unique<int>(0);
}
