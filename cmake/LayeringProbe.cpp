// The program each layering probe links a library into whole (client_check_layering in
// cmake/Client.cmake). It is built, never run.
int main() {
    return 0;
}
