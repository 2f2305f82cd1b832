// A library of the SDK's name without its export.
extern "C" __attribute__((visibility("default"))) int NotTheExport() {
    return 0;
}
