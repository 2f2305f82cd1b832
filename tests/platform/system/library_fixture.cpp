// A library the tests load. With UNRESOLVED_SYMBOL it needs a symbol nobody provides, so it loads
// only when binding is lazy.
#ifdef UNRESOLVED_SYMBOL
extern "C" int systemFixtureMissing();
extern "C" __attribute__((visibility("default"))) int systemFixtureValue() { return systemFixtureMissing(); }
#else
extern "C" __attribute__((visibility("default"))) int systemFixtureValue() { return 42; }
#endif
