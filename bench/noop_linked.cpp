// Does nothing, but is linked to the same shared libraries as ltm-provision
// (libcurl, OpenSSL, expat, zlib, the C++ runtime): its start-up time less
// that of `true` is what the dynamic loader alone pays for them.
int main() { return 0; }
