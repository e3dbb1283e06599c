// A tiny library for the dynamic-loading tests.
extern "C" int plugin_answer() { return 42; }
