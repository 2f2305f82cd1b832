/*
 * Checks what the installer reports about the machine against made-up input. Memory, adapters and
 * processor come from a double that win::setMachineFacts puts in place for the whole process. The
 * platform readers take a folder, so the tests build small trees of files for them, while the
 * screen and address helpers work on their arguments alone. Disk space is measured on the real
 * file system, so apart from the zero cases only relations between results are checked.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "Tool/PcInfo.h"
#include "win/machine_facts.h"
#include "win/power_status.h"

namespace {

// 1024 x 1024 x 1024 bytes.
const double kGiB = 1073741824.0;

// The values are public fields, so a test can change them between two calls while the double stays
// installed.
class FactsDouble : public win::MachineFacts {
public:
    QString processorName() override { return QStringLiteral("Test CPU @ 3.00GHz"); }
    QString systemManufacturer() override { return QString(); }
    quint64 totalPhysicalMemory() override { return total; }
    quint64 availablePhysicalMemory() override { return available; }
    bool listGraphicsAdapters(std::vector<win::GraphicsAdapter>* list) override {
        *list = adapters;
        return true;
    }
    quint64 total = 0;
    quint64 available = 0;
    std::vector<win::GraphicsAdapter> adapters;
};

// Installs the facts for one test and gives the machine's own back afterwards.
class PcInfoFacts : public ::testing::Test {
protected:
    void SetUp() override { win::setMachineFacts(&facts); }
    // Null must be set before the fixture is destroyed, since the installed pointer refers to its
    // member.
    void TearDown() override { win::setMachineFacts(nullptr); }
    FactsDouble facts;
};

// The parent folders are made first, so callers can name nested files in an empty folder. ASSERT
// returns from this helper alone; the calling test goes on with the failure recorded.
void writeFile(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

TEST_F(PcInfoFacts, MemoryAndAdaptersComeFromTheFacts) {
    struct Memory {
        quint64 available;
        quint64 total;
        // The conversion cuts 7.41 GiB to a whole byte just below it, and the added byte puts the
        // total just above 15.86. Both must still show those figures, so the text is rounded:
        // cutting after two decimals would give 7.40.
        QString text;
    } memories[] = {{quint64(7.41 * kGiB), quint64(15.86 * kGiB + 1), "(7.41 GB / 15.86 GB)"},
                    {0, 0, "(0.00 GB / 0.00 GB)"}};
    for (const Memory& m : memories) {
        facts.available = m.available;
        facts.total = m.total;
        EXPECT_EQ(PcInfo::getMemoryInfo(), m.text);
    }

    struct Adapters {
        std::vector<QString> names;
        QString text;
    } lists[] = {{{"Test GPU"}, "Test GPU"}, {{"First GPU", "Basic Render Driver"}, "First GPU,Basic Render Driver"}};
    for (const Adapters& a : lists) {
        // Names are kept once listed, but not across a change of facts: the second round must
        // report its own adapters after the first round's were kept.
        FactsDouble other;
        for (const QString& name : a.names)
            other.adapters.push_back({name});
        win::setMachineFacts(&other);
        EXPECT_EQ(PcInfo::getGpuInfo(), a.text);
        other.adapters.clear();
        EXPECT_EQ(PcInfo::getGpuInfo(), a.text);  // kept once listed
        // The double ends with this round, so the fixture's facts go back in before its pointer
        // dangles.
        win::setMachineFacts(&facts);
    }
    EXPECT_EQ(PcInfo::getCpuName(), QStringLiteral("Test CPU @ 3.00GHz"));
}

TEST(PcInfoTexts, ScreensAndAddresses) {
    EXPECT_EQ(PcInfo::screenText({QSize(1920, 1080), QSize(1920, 1080), QSize(2560, 1440)}),
              QStringLiteral("(1920 x 1080) x 2,(2560 x 1440) x 1"));
    // Equal sizes are counted together even when they are not neighbours, and the groups keep the
    // order of first appearance.
    EXPECT_EQ(PcInfo::screenText({QSize(2560, 1440), QSize(1920, 1080), QSize(2560, 1440)}),
              QStringLiteral("(2560 x 1440) x 2,(1920 x 1080) x 1"));
    EXPECT_EQ(PcInfo::screenText({}), QString());

    struct Addresses {
        QList<QHostAddress> list;
        QString first;
    } cases[] = {
        {{QHostAddress("::1"), QHostAddress("fe80::1"), QHostAddress("2001:db8::5")}, ""},
        {{QHostAddress("127.0.0.1"), QHostAddress("::1"), QHostAddress("192.168.1.5"), QHostAddress("10.0.0.2")},
         "192.168.1.5"},
        {{}, ""},
    };
    for (const Addresses& c : cases)
        EXPECT_EQ(PcInfo::firstIpv4(c.list), c.first);
}

TEST(PcInfoDisk, SpaceOfTheNearestExistingFolder) {
    QTemporaryDir dir;
    const qint64 total = PcInfo::getDiskSpace(dir.path(), false);
    EXPECT_GT(total, 0);
    EXPECT_GT(PcInfo::getDiskSpace(dir.path(), true), 0);
    // None of these folders exists, so the answer comes from the temporary folder above them. The
    // total is compared because free space can change between two calls.
    EXPECT_EQ(PcInfo::getDiskSpace(dir.filePath("not/yet/made"), false), total);
    // A relative path that does not exist and an empty path give 0, not the space of the working
    // directory.
    EXPECT_EQ(PcInfo::getDiskSpace(QStringLiteral("no/such/folder"), true), 0);
    EXPECT_EQ(PcInfo::getDiskSpace(QString(), true), 0);
}

TEST(PlatformFacts, AvailableMemoryAndPowerStatusFromTheirFiles) {
    QTemporaryDir dir;
    writeFile(dir.filePath("proc/meminfo"), "MemTotal:       16630472 kB\nMemFree:  1 kB\nMemAvailable:    7770000 kB\n");
    // The file counts in units of 1024 bytes, and the line used is MemAvailable, not the MemFree
    // of 1 kB. A missing file gives 0.
    EXPECT_EQ(win::SystemMachineFacts(dir.filePath("proc")).availablePhysicalMemory(), 7770000ULL * 1024);
    EXPECT_EQ(win::SystemMachineFacts(dir.filePath("none")).availablePhysicalMemory(), 0u);

    // Without a battery the flag is 128 and the percentage 255, and a battery with the scope
    // Device counts as none. At 80 percent and charging the flag is 1 | 8 = 9, at 20 percent it is
    // 2. The line value follows AC/online, and is 255 when there is no mains entry.
    struct Power {
        const char* name;
        std::vector<std::pair<QString, QByteArray>> files;
        quint8 batteryFlag;
        quint8 percent;
        quint8 line;
    } cases[] = {
        {"no battery", {{"AC/type", "Mains\n"}, {"AC/online", "1\n"}}, 128, 255, 1},
        {"peripheral battery only", {{"hid/type", "Battery"}, {"hid/scope", "Device"}}, 128, 255, 255},
        {"charging battery", {{"BAT0/type", "Battery\n"}, {"BAT0/capacity", "80\n"}, {"BAT0/status", "Charging\n"},
                              {"AC/type", "Mains"}, {"AC/online", "1"}}, 1 | 8, 80, 1},
        {"low battery on battery", {{"BAT0/type", "Battery"}, {"BAT0/capacity", "20"}, {"AC/type", "Mains"},
                                    {"AC/online", "0"}}, 2, 20, 0},
    };
    for (const Power& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each row keeps the files of earlier rows out.
        QTemporaryDir power;
        QDir().mkpath(power.path());
        for (const auto& file : c.files)
            writeFile(power.filePath(file.first), file.second);
        win::SystemPowerStatus status;
        ASSERT_TRUE(win::systemPowerStatus(&status, power.path()));
        EXPECT_EQ(status.BatteryFlag, c.batteryFlag);
        EXPECT_EQ(status.BatteryLifePercent, c.percent);
        EXPECT_EQ(status.ACLineStatus, c.line);
    }
    // A missing folder is a failure, while a folder without any battery is a valid answer.
    win::SystemPowerStatus status;
    EXPECT_FALSE(win::systemPowerStatus(&status, dir.filePath("absent")));
}

}  // namespace
