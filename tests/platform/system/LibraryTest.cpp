/*
 * Checks the library loader built over dlopen-style shared objects: loading, symbol lookup,
 * unloading, and the error number and text that come with a failure. A small fixture library with
 * a function returning 42 shows that a handle really leads to working code. The last test covers
 * Windows-style names, which are first turned into a shared object name and then looked for in a
 * folder that a test can replace.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "system/library.h"
#include "temp_dir.h"

namespace {

const std::string kFixture = SYSTEM_FIXTURE;
const std::string kUnresolvedFixture = SYSTEM_UNRESOLVED_FIXTURE;

using ValueFunction = int (*)();

TEST(SystemLibraryTest, LoadsLooksUpAndUnloads) {
    sys::LibraryError error;
    sys::LibraryHandle library = sys::loadLibrary(kFixture.c_str(), &error);
    ASSERT_NE(library, nullptr) << error.text;

    auto value = reinterpret_cast<ValueFunction>(sys::getProcAddress(library, "systemFixtureValue"));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value(), 42);
    // Loaded locally: its symbols do not join the process's global scope.
    EXPECT_EQ(dlsym(RTLD_DEFAULT, "systemFixtureValue"), nullptr);

    EXPECT_EQ(sys::getProcAddress(library, "noSuchFunction", &error), nullptr);
    EXPECT_NE(error.text.find("noSuchFunction"), std::string::npos) << error.text;

    EXPECT_TRUE(sys::freeLibrary(library));
    // RTLD_NOLOAD gives a handle only for a library that is already mapped and does not load it,
    // so null here shows that the one free dropped the last reference.
    EXPECT_EQ(dlopen(kFixture.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "still mapped after the last free";
}

TEST(SystemLibraryTest, FailuresCarryTheErrorNumberAndTheLoadersText) {
    CoreTestSupport::TempDir dir;
    const std::string missing = (dir.path() / "libmissing.so").string();
    const std::string garbage = (dir.path() / "libgarbage.so").string();
    // The file has to exist, so that the load fails over its content (ENOEXEC) and not over its
    // absence (ENOENT).
    CoreTestSupport::writeFile(garbage, "this is no shared object");

    struct Case {
        std::string path;
        unsigned long code;
        std::string textPart;
    } cases[] = {
        {missing, ENOENT, "libmissing.so"},
        {"libnimbra-no-such-library.so", ENOENT, "libnimbra-no-such-library.so"},
        {garbage, ENOEXEC, "libgarbage.so"},
        {dir.path().string(), EISDIR, dir.path().string()},
        // Every symbol is bound at load time, so a missing one fails the load itself.
        {kUnresolvedFixture, ENOEXEC, "systemFixtureMissing"},
    };
    // A case must fail in three ways at once: a null handle, the expected errno value, and a text
    // that names the path or symbol at fault.
    for (const Case& c : cases) {
        sys::LibraryError error;
        EXPECT_EQ(sys::loadLibrary(c.path.c_str(), &error), nullptr) << c.path;
        EXPECT_EQ(error.code, c.code) << c.path << ": " << error.text;
        EXPECT_NE(error.text.find(c.textPart), std::string::npos) << error.text;
    }
}

TEST(SystemLibraryTest, NullArgumentsFailWithoutCallingTheLoader) {
    sys::LibraryError error;
    // A null name is reported as ENOENT, the same code as a file that does not exist. The next
    // call leaves out the error argument, which is optional.
    EXPECT_EQ(sys::loadLibrary(nullptr, &error), nullptr);
    EXPECT_EQ(error.code, static_cast<unsigned long>(ENOENT));
    EXPECT_EQ(sys::loadLibrary(""), nullptr);
    EXPECT_EQ(sys::getProcAddress(nullptr, "systemFixtureValue"), nullptr);
    EXPECT_FALSE(sys::freeLibrary(nullptr));
}

}  // namespace

namespace {

// A Windows library name is the "lib….so" beside the caller, or in the folder a test names.
TEST(SystemLibraryTest, AWindowsNameIsLookedForBesideTheCaller) {
    struct Case {
        const char* name;
        const char* file;
    };
    const Case names[] = {{"nvEncodeAPI64.dll", "libnvEncodeAPI64.so"}, {"amfrt64.DLL", "libamfrt64.so"},
                          {"liblumora.so", ""},  {"dxgi.dll", "libplatform_gpu.so"},
                          {"D3D11.dll", "libplatform_gpu.so"}, {"dir/x.dll", ""}, {"x\\y.dll", ""}, {".dll", ""}};
    // The .dll ending is matched in either case and swapped for .so with "lib" put in front, so
    // "amfrt64.DLL" gives "libamfrt64.so". The two graphics names are exceptions that share one
    // library, "libplatform_gpu.so".
    for (const Case& c : names) {
        EXPECT_EQ(sys::sharedObjectName(c.name), c.file) << c.name;
    }
    // The fixture lies beside this test program.
    sys::LibraryHandle library = sys::loadLibrary("system_windows_name_fixture.dll");
    ASSERT_NE(library, nullptr);
    auto value = reinterpret_cast<ValueFunction>(sys::getProcAddress(library, "systemFixtureValue"));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value(), 42);
    sys::freeLibrary(library);

    CoreTestSupport::TempDir elsewhere;
    // Replaces the folder that Windows names are looked up in. The name that loaded a moment ago
    // must now fail, which shows that the program's own folder is no longer searched.
    sys::setLibraryFolderForTest(elsewhere.path().string());
    sys::LibraryError error;
    EXPECT_EQ(sys::loadLibrary("system_windows_name_fixture.dll", &error), nullptr) << "not in that folder";
    EXPECT_EQ(error.code, static_cast<unsigned long>(ENOENT));
    // "copied_fixture.dll" becomes "libcopied_fixture.so", so the copy needs exactly this file
    // name to be found.
    std::filesystem::copy_file(std::filesystem::path(kFixture), elsewhere.path() / "libcopied_fixture.so");
    library = sys::loadLibrary("copied_fixture.dll");
    EXPECT_NE(library, nullptr);
    sys::freeLibrary(library);
    // The folder setting outlives the test, so the temporary folder must not stay in force for
    // later loads.
    sys::setLibraryFolderForTest(std::string());
}

}  // namespace
