// Compiled only to produce the shared precompiled header (cmake/Common.cmake).
int main() { return 0; }
