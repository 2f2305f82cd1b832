// Stands in for the installer: writes its arguments, one a line, to the file named by
// NIMBRA_PROBE_ARGS_FILE (complete before the file appears).
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const char* path = std::getenv("NIMBRA_PROBE_ARGS_FILE");
    if (!path) {
        return 2;
    }
    const std::string partial = std::string(path) + ".part";
    FILE* out = std::fopen(partial.c_str(), "w");
    if (!out) {
        return 3;
    }
    for (int i = 1; i < argc; ++i) {
        std::fprintf(out, "%s\n", argv[i]);
    }
    std::fclose(out);
    return std::rename(partial.c_str(), path) == 0 ? 0 : 4;
}
