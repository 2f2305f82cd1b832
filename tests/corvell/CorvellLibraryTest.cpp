// The build rules of libcorvell.so, read from the built file.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "process.h"

namespace {

const std::string kLibrary = LIBCORVELL;

// Runs a tool and splits its output into lines without their line breaks. A failing exit code
// marks the test as failed but does not stop it, so callers still get the lines there are. That
// check matters to callers that just loop over the lines, since no output would otherwise pass.
std::vector<std::string> outputLines(const std::string& program, const std::vector<std::string>& arguments) {
    const auto result = CoreTestSupport::runProgram(program, arguments);
    EXPECT_EQ(result.exitCode, 0) << program;
    std::vector<std::string> lines;
    std::istringstream in(result.output);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// A text shorter than the prefix compares as different and does not throw: "std" does not start
// with "std::".
bool startsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

TEST(CorvellLibraryTest, ItsNameIsItsSonameAndItSearchesItsOwnFolderAlongTheLoaderChain) {
    std::string dynamic;
    for (const auto& line : outputLines("/usr/bin/readelf", {"-d", kLibrary})) {
        dynamic += line + "\n";
    }
    // The match includes the column spacing readelf prints between tag and value.
    EXPECT_NE(dynamic.find("(SONAME)             Library soname: [libcorvell.so]"), std::string::npos) << dynamic;
    // The loader expands $ORIGIN to the folder that holds the library. It also uses an RPATH when
    // it looks up what the library's own dependencies need, while a RUNPATH covers direct
    // dependencies only and makes the loader ignore the RPATH. That is why the test insists on one
    // and forbids the other.
    EXPECT_NE(dynamic.find("(RPATH)              Library rpath: [$ORIGIN]"), std::string::npos) << dynamic;
    EXPECT_EQ(dynamic.find("RUNPATH"), std::string::npos) << dynamic;
}

TEST(CorvellLibraryTest, ItHasNoUniqueSymbolsThatWouldPinItInMemory) {
    // The GNU loader never unloads a library once one of its unique symbols is in use, so dlclose
    // would leave it in memory. The -W option keeps long lines from being cut, and the spaces
    // around UNIQUE match the binding column and not a part of a symbol name.
    for (const auto& line : outputLines("/usr/bin/readelf", {"--dyn-syms", "-W", kLibrary})) {
        EXPECT_EQ(line.find(" UNIQUE "), std::string::npos) << line;
    }
}

TEST(CorvellLibraryTest, ItExportsTheCoreInterfaceAndNothingOfItsOwnBesides) {
    std::vector<std::string> exported;
    // The -C option prints C++ names in readable form, which the comparisons below depend on;
    // --defined-only leaves out what the library imports.
    for (const auto& line : outputLines("/usr/bin/nm", {"-D", "--defined-only", "-C", kLibrary})) {
        // "<address> <kind> <name>"
        const std::size_t kind = line.find(' ');
        if (kind == std::string::npos || line.size() < kind + 3) {
            continue;
        }
        // The name starts three characters after the first space: in "0000000000001139 T foo" the
        // space is at 16, the kind at 17 and the name at 19.
        const std::string name = line.substr(kind + 3);
        if (startsWith(name, "std::") || name.find(" std::") != std::string::npos ||
            startsWith(name, "__gnu_cxx::") || name.find(" __gnu_cxx::") != std::string::npos || startsWith(name, "_") ||
            name.find("for std::") != std::string::npos) {
            continue;  // the standard library's templates keep their own visibility
        }
        exported.push_back(name);
    }
    for (const auto& name : exported) {
        // Members match by prefix, but tables and type information by full name, so those of
        // another corvell class fail, as would an exported corvell::coreLogWrite.
        const bool ours = startsWith(name, "corvell::ICorvell::") || startsWith(name, "corvell::Win32Prismet::") ||
                          name == "vtable for corvell::ICorvell" || name == "vtable for corvell::Win32Prismet" ||
                          name == "typeinfo for corvell::ICorvell" || name == "typeinfo for corvell::Win32Prismet" ||
                          name == "typeinfo name for corvell::ICorvell" ||
                          name == "typeinfo name for corvell::Win32Prismet";
        EXPECT_TRUE(ours) << "exported: " << name;
    }
    // The loop above would accept a library that exports nothing, so the needed names are checked
    // too. They must equal the printed form to the letter, such as "char const*", and a changed
    // parameter type needs a change here.
    for (const char* required :
         {"corvell::ICorvell::loadSdk(char const*, char**, corvell::ICorvell::Configuration const&)",
          "corvell::ICorvell::updateSdk(char const*, char const*)", "corvell::ICorvell::rollbackSdk(char const*)",
          "corvell::ICorvell::getSdkVersion()", "corvell::ICorvell::setCallbackLog(corvell::IClientLogger*)",
          "corvell::ICorvell::setCallbackLogTypes(corvell::IClientLogger::Type*, unsigned int)",
          "corvell::ICorvell::createCorvell(corvell::IEventHandler*, corvell::ICorvell::Configuration const&)",
          "corvell::ICorvell::releaseCorvell(corvell::ICorvell*)", "corvell::ICorvell::setUtcTime(bool)",
          "corvell::ICorvell::createWin32Prismet(corvell::Win32PrismetObserver*)", "vtable for corvell::ICorvell",
          "vtable for corvell::Win32Prismet"}) {
        EXPECT_NE(std::find(exported.begin(), exported.end(), required), exported.end()) << "missing: " << required;
    }
}

}  // namespace
