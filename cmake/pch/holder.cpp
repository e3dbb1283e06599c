// Compiled only to produce the shared precompiled header (cmake/Common.cmake).
int hdl_pch_holder() { return 0; }
