// Linked into the test binaries that draw through Mesa: its drivers keep a little memory for
// the life of the process, so the leak check would only report the driver.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0";
}
