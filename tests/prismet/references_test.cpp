// The shipped reference files, and whole runs over the real engine through the core's self-test
// wrapper: the shipped files pass, damaged copies of them do not.
#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/cloud_logger.h"
#include "diagnose/prismet_wrapper.h"
#include "display/windows.h"
#include "gpu/adapters.h"
#include "media.h"
#include "orvane.h"
#include "prismet/graphics.h"
#include "prismet/log.h"
#include "prismet/ssim.h"
#include "prismet_test_support.h"
#include "recording_event_handler.h"
#include "temp_dir.h"
#include "video/presenter/decoder_capabilities_checker.h"
#include "video/presenter/win32_graphics_checker.h"

namespace {

namespace fs = std::filesystem;
namespace media = nodesim::media;
using CoreTestSupport::readFile;
using CoreTestSupport::writeFile;
using prismet_test::LogCapture;
using prismet_test::ProgramFolder;
using prismet_test::shippedResources;

const char* const kShipped[] = {"1920X1080-1.png",    "1920X1080-2.png",
                                "1920X1080-3.png",    "1920X1080.h264.bin",
                                "1920X1080.h264.indexes.bin", "1920X1080.h265.bin",
                                "1920X1080.h265.indexes.bin"};

// Reads up to the first thing that is not a number; a file that cannot be opened gives an empty
// list.
std::vector<uint64_t> indexOf(const fs::path& path) {
    std::ifstream in(path);
    std::vector<uint64_t> lengths;
    uint64_t length = 0;
    while (in >> length) {
        lengths.push_back(length);
    }
    return lengths;
}

// The engine starts over for every case: its capability checker is process-wide.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override { restart(std::nullopt); }
    void TearDown() override { restart(std::nullopt); }
    // The table is replaced before the checker is reset, so whatever the checker looks up afresh
    // comes from the new table.
    static void restart(std::optional<std::vector<gpu::Adapter>> table) {
        gpu::setAdapterTable(std::move(table));
        orvane::GpuCapabilitiesChecker::instance()->resetForTest();
    }
};

using ShippedFiles = EngineTest;

TEST_F(ShippedFiles, TheBuildWritesThreePicturesAndTwoIndexedStreams) {
    for (const char* name : kShipped) {
        EXPECT_TRUE(fs::is_regular_file(shippedResources() / name)) << name;
    }
    for (int n = 1; n <= 3; ++n) {
        png_image image;
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        const fs::path path = shippedResources() / ("1920X1080-" + std::to_string(n) + ".png");
        ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str()));
        EXPECT_EQ(image.width, 1920u);
        EXPECT_EQ(image.height, 1080u);
        // Only the header has been read, so the reader's state is still allocated and has to be
        // released here.
        png_image_free(&image);
    }
    for (const char* codec : {"h264", "h265"}) {
        SCOPED_TRACE(codec);
        const std::vector<uint64_t> lengths = indexOf(shippedResources() / (std::string("1920X1080.") + codec + ".indexes.bin"));
        // A whole run compares frames 9, 19 and 29, counted from 0, so 30 units are just enough
        // for the last of them.
        EXPECT_EQ(lengths.size(), 30u);
        uint64_t sum = 0;
        for (uint64_t length : lengths) {
            sum += length;
        }
        // The loader accepts a stream longer than its index, so bytes left over at the end would
        // go unnoticed without this sum.
        EXPECT_EQ(sum, fs::file_size(shippedResources() / (std::string("1920X1080.") + codec + ".bin")));
    }
}

TEST_F(ShippedFiles, ThePicturesAreFarApartByTheComparison) {
    diagnose::PrismetImpl loader(nullptr);
    // The program path is put beside the shipped folder, because the loader looks for
    // "sdk_resources" next to the program.
    loader.setProgramPathForTest((shippedResources().parent_path() / "program").string());
    diagnose::PrismetImpl::Frames pictures;
    ASSERT_TRUE(loader.loadPngFiles(1920, 1080, pictures));
    for (size_t a = 0; a < 3; ++a) {
        for (size_t b = a + 1; b < 3; ++b) {
            // One side is BGRA as loaded from the PNG and the other is converted to NV12. The
            // three pairs must stay below 0.5, while a run's frames are expected to reach 0.95
            // against their own picture; that gap is what lets a mixed-up picture be noticed.
            const double s = diagnose::GraphicsCompare::getMSSIM(pictures[a], prismet_test::toNv12(pictures[b], 1920, 1080),
                                                                 1920, 1080)[0];
            EXPECT_LT(s, 0.5) << "pictures " << a + 1 << " and " << b + 1;
        }
    }

}

using StandInEngine = EngineTest;

// The engine lists each of the stand-in's adapters once, so the block list names it once, though
// Direct3D 9 and DXGI both see it; both of its H.265 abilities still go.
TEST_F(StandInEngine, EachAdapterIsOneRecordAndOneBlockListEntry) {
    gpu::Adapter second;
    second.description = "Second Video Adapter";
    second.luid = 0x2000;
    second.deviceId = 0x1051;
    for (const std::vector<gpu::Adapter>& table : {gpu::adapterTable(), std::vector<gpu::Adapter>{gpu::Adapter{}, second}}) {
        SCOPED_TRACE(table.size());
        // Must come before init, which has to meet the new table and a checker without the
        // previous case's state.
        restart(table);
        LogCapture log;
        diagnose::PrismetImpl prismet(nullptr);
        EXPECT_EQ(prismet.init(), 0);
        const std::vector<orvane::GpuIdentity> identities = orvane::getGpuIdentities();
        ASSERT_EQ(identities.size(), table.size());
        for (size_t i = 0; i < identities.size(); ++i) {
            EXPECT_EQ(identities[i].index, i);
            EXPECT_EQ(identities[i].luid, table[i].luid);
            EXPECT_EQ(log.count("add bad gpu[index: " + std::to_string(i) + ",codec :2,"), 1u);
        }
        EXPECT_EQ(log.count("add bad gpu["), table.size());
        EXPECT_EQ(log.count("Unknown vendor id: 0x1af4", diagnose::kLogError), table.size());
        // With one adapter this is 2 lines, with two adapters 3.
        EXPECT_EQ(log.count("ignore ability["), 1 + table.size()) << "H.265 through Direct3D 9 and each DXGI adapter";
        EXPECT_FALSE(orvane::isH265DecoderSupported());
    }
}

// A run as the client makes it: the core's wrapper over the real self-test and engine.
class WrapperRunTest : public EngineTest {
protected:
    void SetUp() override {
        // The logger is reset before the capture is installed, and TearDown goes the opposite way,
        // so a capture is never in place while the logger is being reset.
        EngineTest::SetUp();
        common::SlsLogger::resetForTest();
        log_ = std::make_unique<LogCapture>();
    }
    void TearDown() override {
        log_.reset();
        common::SlsLogger::resetForTest();
        EngineTest::TearDown();
    }

    // The prismet code the wrapper logged, and what the client got.
    struct Outcome {
        int initEnv = 0;
        // Stays -1 when no result line was logged, which no expected code matches.
        int prismet = -1;
        std::vector<int> client;
    };

    // Makes one complete run: initEnv, start, wait for the result line, stop. The default factory
    // uses the shipped files; a test with its own folder passes fixture(folder).
    Outcome run(const corvell::PrismetWrapper::Factory& factory = &diagnose::Prismet::create) {
        CoreTestSupport::RecordingPrismetObserver client;
        Outcome outcome;
        {
            corvell::PrismetWrapper wrapper(&client, factory);
            outcome.initEnv = wrapper.initEnv();
            // Drops the lines of initEnv, so that what is counted and searched afterwards belongs
            // to the run alone.
            log_->clear();
            wrapper.startDiagnose();
            // Waits for the result before stopping, so that the stop does not cut the run short.
            EXPECT_TRUE(log_->waitFor("diagnose result "));
            wrapper.stopDiagnose();
        }
        const auto lines = log_->matching("diagnose result ");
        if (!lines.empty()) {
            outcome.prismet = std::stoi(lines[0].message.substr(std::strlen("diagnose result ")));
        }
        // Read after the wrapper is gone, so a result delivered as late as its destruction is
        // included. The client is declared before the wrapper because it has to outlive it.
        outcome.client = client.results();
        return outcome;
    }

    static corvell::PrismetWrapper::Factory fixture(const ProgramFolder& folder) {
        // The lambda keeps its own copy of the path, not a reference to the folder object. The
        // files are still needed on disk until the run is over.
        const std::string program = folder.programPath();
        return [program](diagnose::Observer* observer) {
            auto prismet = std::make_shared<diagnose::PrismetImpl>(observer);
            // Set before the object is handed out, so init and the run already see the test's
            // folder.
            prismet->setProgramPathForTest(program);
            return prismet;
        };
    }

    // The lines of the frames 9, 19 and 29, each frame at least 0.95 against its own picture by the
    // comparison, and "diagnose finished, ret:0" after them.
    void expectThreeComparedFramesThenFinished() const {
        const auto records = log_->records();
        std::vector<size_t> frames;
        // The record count stands for "not found"; a real position is always smaller, which the
        // assertion after the loop relies on.
        size_t finished = records.size();
        for (size_t i = 0; i < records.size(); ++i) {
            const size_t at = records[i].message.find(", ssim[R(Y):");
            if (records[i].message.rfind("psnr: ", 0) == 0 && at != std::string::npos) {
                frames.push_back(i);
                EXPECT_GE(std::stod(records[i].message.substr(at + std::strlen(", ssim[R(Y):"))), 0.95)
                    << records[i].message;
            }
            if (records[i].message == "diagnose finished, ret:0") {
                finished = i;
            }
        }
        // Must stop the test here, since frames.back() below needs a frame that exists.
        ASSERT_EQ(frames.size(), 3u);
        ASSERT_LT(finished, records.size());
        EXPECT_GT(finished, frames.back());
    }

    std::unique_ptr<LogCapture> log_;
};

TEST_F(WrapperRunTest, TheShippedH264StreamPassesOnTheStandInsAdapter) {
    const Outcome outcome = run();
    EXPECT_EQ(outcome.initEnv, 1);
    EXPECT_EQ(outcome.prismet, 0);
    // Prismet code 0 reaches the client as a single 1; failed runs reach it as negative codes.
    EXPECT_EQ(outcome.client, std::vector<int>{1});
    EXPECT_EQ(log_->count("d3d11 video decoder initialized, 1920 * 1080, codec:1"), 1u)
        << "vendor 0x1AF4 is unknown to the block list: no H.265";
    expectThreeComparedFramesThenFinished();
}

TEST_F(WrapperRunTest, TheShippedH265StreamPassesOnAnAdapterOffTheBlockList) {
    gpu::Adapter adapter;
    adapter.vendorId = 0x10DE;
    // The block list passes this vendor and device, so H.265 stays available and the run picks
    // codec 2 instead of 1.
    adapter.deviceId = 0x2000;
    restart(std::vector<gpu::Adapter>{adapter});
    const Outcome outcome = run();
    EXPECT_EQ(outcome.initEnv, 1);
    EXPECT_EQ(outcome.prismet, 0);
    EXPECT_EQ(outcome.client, std::vector<int>{1});
    EXPECT_EQ(log_->count("d3d11 video decoder initialized, 1920 * 1080, codec:2"), 1u);
    expectThreeComparedFramesThenFinished();
}

// The units of the H.264 stream, and writing them back with their index.
struct Stream {
    std::vector<std::vector<uint8_t>> units;

    // Trusts the index: the lengths must not add up to more than the stream holds, or the
    // iterators run past its end. Copies of the shipped files meet this.
    static Stream read(const ProgramFolder& folder) {
        Stream stream;
        const std::string bytes = readFile(folder.file("1920X1080.h264.bin"));
        size_t offset = 0;
        for (uint64_t length : indexOf(folder.file("1920X1080.h264.indexes.bin"))) {
            stream.units.emplace_back(bytes.begin() + long(offset), bytes.begin() + long(offset + length));
            offset += length;
        }
        return stream;
    }
    void write(const ProgramFolder& folder) const {
        std::string bytes;
        std::string index;
        for (const auto& unit : units) {
            bytes.append(unit.begin(), unit.end());
            // The index is rebuilt from the units as they now are, so a test may change their
            // lengths and the files still load. The failure then comes from the content and not
            // from the loader.
            index += std::to_string(unit.size()) + "\n";
        }
        writeFile(folder.file("1920X1080.h264.bin"), bytes);
        writeFile(folder.file("1920X1080.h264.indexes.bin"), index);
    }
};

struct Damage {
    const char* name;
    std::function<void(ProgramFolder&)> damage;
    std::vector<int> prismet;  // either of these
    int client;
    // A function because some lines contain the path of the test's own folder. An empty result
    // means that no line is checked.
    std::function<std::string(const ProgramFolder&)> line;
};

const Damage kDamages[] = {
    {"PicturesOneAndThreeSwapped",
     [](ProgramFolder& f) {
         // Goes through a third name, since renaming straight onto picture 1 or 3 would replace
         // it. All three files still load, so only the comparison can notice the swap.
         fs::rename(f.file("1920X1080-1.png"), f.file("swap.png"));
         fs::rename(f.file("1920X1080-3.png"), f.file("1920X1080-1.png"));
         fs::rename(f.file("swap.png"), f.file("1920X1080-3.png"));
     },
     {6}, -1029, [](const ProgramFolder&) { return "psnr: "; }},
    {"TheKeyFramesSlicesOverwrittenWithNoise",
     [](ProgramFolder& f) {
         Stream stream = Stream::read(f);
         std::vector<uint8_t>& key = stream.units[0];
         // A fixed seed gives the same noise on every run.
         std::mt19937 random(7);
         for (const media::NalUnit& nal : media::nalUnits(key.data(), key.size(), media::Codec::H264)) {
             // Type 5 is a slice of an H.264 key frame. Other units, such as parameter sets, are
             // left alone, and so are the first four bytes of each slice.
             if (nal.type == 5) {
                 for (size_t i = nal.offset + 4; i < nal.offset + nal.size; ++i) {
                     key[i] = uint8_t(1 + random() % 255);  // no zero byte: no start code appears
                 }
             }
         }
         stream.write(f);
     },
     {4, 6}, -1029, [](const ProgramFolder&) { return ""; }},
    {"EveryAccessUnitCut",
     [](ProgramFolder& f) {
         Stream stream = Stream::read(f);
         for (auto& unit : stream.units) {
             // Each unit is replaced by its cut form and written with a matching index, so loading
             // succeeds and it is decoding that fails.
             unit = media::cutAccessUnit(unit, media::Codec::H264);
         }
         stream.write(f);
     },
     {4}, -1029, [](const ProgramFolder&) { return "failed to decode"; }},
    {"TheStreamFileCutShort",
     [](ProgramFolder& f) {
         const std::string bytes = readFile(f.file("1920X1080.h264.bin"));
         // The index is left as it was, so the lengths now ask for 100 bytes more than the stream
         // has.
         writeFile(f.file("1920X1080.h264.bin"), bytes.substr(0, bytes.size() - 100));
     },
     {2}, -1028, [](const ProgramFolder&) { return "unknown error"; }},
    {"APictureWithDamagedBytes",
     [](ProgramFolder& f) {
         std::string png = readFile(f.file("1920X1080-2.png"));
         // Inverting a byte always changes it. Picture 2 is the one damaged, so picture 1 loads
         // first and the logged path has to name the second.
         for (size_t i = 100; i < png.size(); i += 5) {
             png[i] = char(~png[i]);
         }
         writeFile(f.file("1920X1080-2.png"), png);
     },
     {2}, -1028, [](const ProgramFolder& f) { return "failed to load image:" + f.file("1920X1080-2.png").string(); }},
    {"PictureTwoMissing", [](ProgramFolder& f) { fs::remove(f.file("1920X1080-2.png")); }, {2}, -1028,
     [](const ProgramFolder& f) { return "failed to load image:" + f.file("1920X1080-2.png").string(); }},
    {"TheIndexFileMissing", [](ProgramFolder& f) { fs::remove(f.file("1920X1080.h264.indexes.bin")); }, {2}, -1028,
     [](const ProgramFolder&) { return "failed to load h264 files"; }},
};

class DamagedReferences : public WrapperRunTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedReferences, NeverPass) {
    const Damage& c = GetParam();
    ProgramFolder folder;
    // The order matters: the damage functions rename, remove or rewrite files that this copy puts
    // there.
    folder.copyShipped();
    c.damage(folder);
    const Outcome outcome = run(fixture(folder));
    EXPECT_EQ(outcome.initEnv, 1);
    EXPECT_NE(std::find(c.prismet.begin(), c.prismet.end(), outcome.prismet), c.prismet.end()) << outcome.prismet;
    // Compares the whole list, so a second result to the client would fail the test just as a
    // wrong code would.
    EXPECT_EQ(outcome.client, std::vector<int>{c.client});
    const std::string line = c.line(folder);
    if (!line.empty()) {
        // At least one, because a line such as "psnr: " may be logged for more than one frame.
        EXPECT_GE(log_->count(line), 1u) << line;
    }
}

// The names become part of the test names, so each must be unique and made of letters, digits and
// underscores only.
INSTANTIATE_TEST_SUITE_P(Shipped, DamagedReferences, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& info) { return std::string(info.param.name); });

}  // namespace
