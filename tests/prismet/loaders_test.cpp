// The reference loaders: the stream cut by its index file, and the pictures read from PNG files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "prismet/graphics.h"
#include "prismet/log.h"
#include "prismet_test_support.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using CoreTestSupport::writeFile;
using prismet_test::LogCapture;
using prismet_test::ProgramFolder;

// Letters run a to z and start again, so a unit cut at a wrong offset shows wrong text unless the
// error is a multiple of 26. Offset 10 begins with 'k', offset 30 with 'e'.
std::string bytes(size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += char('a' + i % 26);
    }
    return out;
}

// Every case gets its own folder, stream and index. The loader appends each unit as it cuts it, so
// after a failure the units cut before it are still in the output, and the table lists those as
// well.
TEST(Loaders, TheIndexCutsTheStreamIntoAccessUnits) {
    struct Case {
        const char* index;
        size_t streamBytes;
        bool loads;
        std::vector<size_t> units;  // also what stays appended after a failure
        bool unknownError;
    };
    // Three outcomes are told apart. A length that is zero, does not fit the rest of the stream or
    // is too large for 64 bits fails with one error line: "10 20\n5" over 34 bytes leaves 4 for a
    // unit of 5. An index that does not begin with a usable number fails silently. Text after at
    // least one good number merely ends the list, so "10 20x 5" loads two units.
    const Case cases[] = {
        {"10 20\n5", 35, true, {10, 20, 5}, false},
        {"10 20\n5", 34, false, {10, 20}, true},
        {"10 20\n5", 40, true, {10, 20, 5}, false},  // the rest is never read
        {"10\t20\r\n5 \n\t ", 35, true, {10, 20, 5}, false},
        {"10 20 5 end 7", 42, true, {10, 20, 5}, false},
        {"10 20x 5", 35, true, {10, 20}, false},
        {"10 0 5", 35, false, {10}, true},
        {"0", 35, false, {}, true},
        {"18446744073709551615", 35, false, {}, true},
        {"99999999999999999999999999", 35, false, {}, true},
        {"", 35, false, {}, false},
        {" \n", 35, false, {}, false},
        {"end 10", 35, false, {}, false},
        {"-5 10", 35, false, {}, false},
        {"35", 0, false, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << '"' << c.index << "\" over " << c.streamBytes);
        ProgramFolder folder;
        const std::string stream = bytes(c.streamBytes);
        writeFile(folder.file("1920X1080.h264.bin"), stream);
        writeFile(folder.file("1920X1080.h264.indexes.bin"), c.index);
        // The loaders are called directly and no run is started, so no observer is needed.
        diagnose::PrismetImpl prismet(nullptr);
        // The loader finds its files through this path, so it has to be set before the load.
        prismet.setProgramPathForTest(folder.programPath());
        LogCapture log;
        diagnose::PrismetImpl::Frames frames;
        EXPECT_EQ(prismet.loadH264Files(1920, 1080, frames), c.loads);
        // Stops the test on a wrong count, since the loop below indexes the expected units by the
        // position of the loaded ones.
        ASSERT_EQ(frames.size(), c.units.size());
        // The offset is the sum of the lengths so far: for 10, 20 and 5 the units are compared
        // with the stream at 0, 10 and 30.
        size_t offset = 0;
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(std::string(frames[i].begin(), frames[i].end()), stream.substr(offset, c.units[i]));
            offset += c.units[i];
        }
        const auto lines = log.matching("unknown error");
        // A failing unit is logged once, not once for each unit left in the index; a successful
        // load and an index without numbers log no such line.
        EXPECT_EQ(lines.size(), c.unknownError ? 1u : 0u);
        if (!lines.empty()) {
            EXPECT_EQ(lines[0].type, diagnose::kLogError);
            EXPECT_EQ(lines[0].function, "diagnose::PrismetImpl::loadH264Files");
            EXPECT_EQ(lines[0].file, "graphics.cpp");
        }
    }
}

TEST(Loaders, EachCodecReadsItsOwnFilesAndAMissingOneFailsWithoutALine) {
    ProgramFolder folder;
    // With lengths 2 and 4 the six bytes split into "ab" and "cdef".
    writeFile(folder.file("1920X1080.h265.bin"), "abcdef");
    writeFile(folder.file("1920X1080.h265.indexes.bin"), "2 4");
    writeFile(folder.file("640X360.h264.bin"), "xyz");
    writeFile(folder.file("640X360.h264.indexes.bin"), "3");
    diagnose::PrismetImpl prismet(nullptr);
    prismet.setProgramPathForTest(folder.programPath());
    LogCapture log;
    diagnose::PrismetImpl::Frames frames;
    EXPECT_TRUE(prismet.loadH265Files(1920, 1080, frames));
    EXPECT_EQ(frames, (diagnose::PrismetImpl::Frames{{'a', 'b'}, {'c', 'd', 'e', 'f'}}));
    // The loaders append and do not empty the vector themselves; without this the count below
    // would be 3 instead of 1.
    frames.clear();
    EXPECT_TRUE(prismet.loadH264Files(640, 360, frames)) << "the names carry the size asked for";
    EXPECT_EQ(frames.size(), 1u);
    frames.clear();
    EXPECT_FALSE(prismet.loadH264Files(1920, 1080, frames)) << "no H.264 files of that size";
    // The two removals cover both halves of the pair: here the stream is left without its index,
    // further down the index without its stream.
    fs::remove(folder.file("1920X1080.h265.indexes.bin"));
    EXPECT_FALSE(prismet.loadH265Files(1920, 1080, frames));
    fs::remove(folder.file("640X360.h264.bin"));
    EXPECT_FALSE(prismet.loadH264Files(640, 360, frames));
    EXPECT_TRUE(frames.empty());
    // The capture has been on since before the first load, so this covers the successful loads as
    // well as the three failures.
    EXPECT_TRUE(log.records().empty());
}

TEST(Loaders, TheResourceFolderLiesBesideTheProgramOrInTheWorkingFolder) {
    diagnose::PrismetImpl prismet(nullptr);
    EXPECT_EQ(prismet.resourceFolder(), fs::path("sdk_resources")) << "before any init";
    // Only the folder of the path counts: the last component is dropped and the resource folder's
    // name takes its place.
    prismet.setProgramPathForTest("/opt/veyra/Nimbra");
    EXPECT_EQ(prismet.resourceFolder(), fs::path("/opt/veyra/sdk_resources"));
}

TEST(Loaders, PicturesAreTheTopLeftRectangleInBgraOrder) {
    struct Case {
        uint32_t width;
        uint32_t height;
        bool loads;
    };
    // The size asked for is 64 by 32 in each case. A larger picture is cropped to it, while one
    // that is a single pixel short in either direction is refused.
    const Case cases[] = {{64, 32, true}, {65, 40, true}, {63, 32, false}, {64, 31, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
        ProgramFolder folder;
        // Pixel (x, y) has blue x, green y and red 7 + n for picture n.
        std::vector<std::vector<uint8_t>> written;
        for (int n = 1; n <= 3; ++n) {
            std::vector<uint8_t> bgra(size_t(c.width) * c.height * 4);
            for (uint32_t y = 0; y < c.height; ++y) {
                for (uint32_t x = 0; x < c.width; ++x) {
                    uint8_t* p = &bgra[(size_t(y) * c.width + x) * 4];
                    p[0] = uint8_t(x);
                    p[1] = uint8_t(y);
                    p[2] = uint8_t(7 + n);
                    p[3] = 255;
                }
            }
            // The file name says 64X32 whatever size the picture really has, so the loader finds
            // the file by name and has to judge the size from the picture itself.
            ASSERT_TRUE(prismet_test::writePng(folder.file("64X32-" + std::to_string(n) + ".png"), bgra, c.width,
                                               c.height));
        }
        diagnose::PrismetImpl prismet(nullptr);
        prismet.setProgramPathForTest(folder.programPath());
        LogCapture log;
        diagnose::PrismetImpl::Frames pictures;
        ASSERT_EQ(prismet.loadPngFiles(64, 32, pictures), c.loads);
        // All three pictures are too small here, so the first one fails and loading stops there:
        // nothing is kept and only picture 1 is named.
        if (!c.loads) {
            EXPECT_TRUE(pictures.empty());
            const auto lines = log.matching("failed to load image:");
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].message, "failed to load image:" + folder.file("64X32-1.png").string());
            EXPECT_EQ(lines[0].type, diagnose::kLogError);
            EXPECT_EQ(lines[0].function, "diagnose::PrismetImpl::loadPngFiles");
            continue;
        }
        ASSERT_EQ(pictures.size(), 3u);
        for (int n = 1; n <= 3; ++n) {
            const std::vector<uint8_t>& picture = pictures[size_t(n - 1)];
            // The result has the size asked for, not that of the file: 8192 bytes, where a picture
            // of 65 by 40 holds 10400.
            ASSERT_EQ(picture.size(), 64u * 32 * 4);
            // The second corner row shows whether rows were taken with the file's own width.
            // Copying a picture 65 wide as if it were 64 wide would put source pixel (64, 0) at
            // (0, 1), with blue 64 and green 0 instead of 0 and 1.
            for (uint32_t y : {0u, 31u}) {
                for (uint32_t x : {0u, 1u, 63u}) {
                    const uint8_t* p = &picture[(size_t(y) * 64 + x) * 4];
                    EXPECT_EQ(std::vector<int>(p, p + 4), (std::vector<int>{int(x), int(y), 7 + n, 255}));
                }
            }
        }
        EXPECT_TRUE(log.records().empty());
    }
}

TEST(Loaders, ABrokenOrMissingPictureFailsNamingItsPath) {
    struct Case {
        const char* name;
        int picture;  // the one damaged
        bool remove;
    };
    // Damaging picture 2 shows that picture 1 is kept, and damaging picture 1 that nothing is.
    const Case cases[] = {{"damaged bytes", 2, false}, {"missing", 2, true}, {"damaged first", 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolder folder;
        // A folder name that is not ASCII is logged as UTF-8.
        const fs::path program = fs::path(folder.programPath()).parent_path() / "\xe7\x94\xbb\xe9\x9d\xa2" / "program";
        // The loader needs only the folder around the program path, so no file named "program" is
        // ever created.
        const fs::path resources = program.parent_path() / "sdk_resources";
        fs::create_directories(resources);
        const std::vector<uint8_t> picture = prismet_test::flatPicture(64, 32, 1, 2, 3);
        for (int n = 1; n <= 3; ++n) {
            ASSERT_TRUE(prismet_test::writePng(resources / ("64X32-" + std::to_string(n) + ".png"), picture, 64, 32));
        }
        const fs::path damaged = resources / ("64X32-" + std::to_string(c.picture) + ".png");
        if (c.remove) {
            fs::remove(damaged);
        } else {
            std::string png = CoreTestSupport::readFile(damaged);
            // The signature and header chunk of a PNG fill its first 33 bytes, so the damage
            // starts behind them and the file still announces a picture of the right size. The XOR
            // with a non-zero value changes each byte it touches.
            for (size_t i = 40; i < png.size(); i += 7) {
                png[i] = char(png[i] ^ 0x5A);
            }
            writeFile(damaged, png);
        }
        diagnose::PrismetImpl prismet(nullptr);
        prismet.setProgramPathForTest(program.string());
        LogCapture log;
        diagnose::PrismetImpl::Frames pictures;
        EXPECT_FALSE(prismet.loadPngFiles(64, 32, pictures));
        // Picture n fails after n - 1 have been appended: one is left when picture 2 is bad, none
        // when picture 1 is.
        EXPECT_EQ(pictures.size(), size_t(c.picture - 1)) << "the pictures before it stay";
        const auto lines = log.matching("failed to load image:");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].message, "failed to load image:" + damaged.string());
    }
}

}  // namespace
