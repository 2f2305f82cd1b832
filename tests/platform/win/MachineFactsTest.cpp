/*
 * Checks how facts about the machine are read from /proc, /sys and a PCI id list, and how two of
 * them are served as Windows registry values. The first tests build small imitations of those
 * folders and read them through SystemMachineFacts. The registry test installs scripted facts in
 * their place, so the lookup can be checked without depending on the real machine.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "win/machine_facts.h"

namespace {

bool writeFile(const QString& path, const QByteArray& text) {
    // The parent folder is made first because QFile does not create missing folders. A short write
    // counts as a failure.
    QDir().mkpath(path.left(path.lastIndexOf('/')));
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

// A /proc and /sys of the test's making.
class SystemFolders : public ::testing::Test {
protected:
    QString proc() const { return dir.filePath("proc"); }
    QString sys() const { return dir.filePath("sys"); }
    QString pciIds() const { return dir.filePath("pci.ids"); }
    win::SystemMachineFacts facts() const {
        // A new object is built on each call, so files written between two calls are seen. The
        // first list path does not exist, so the lookup has to go on to the second.
        return win::SystemMachineFacts(proc(), sys(), {dir.filePath("none"), pciIds()});
    }
    // An empty vendor makes a card that has a device folder but no id files. A failed ASSERT in
    // here leaves just this helper; the calling test carries on.
    void addCard(const QString& name, const QByteArray& vendor, const QByteArray& device) {
        const QString folder = sys() + "/class/drm/" + name + "/device";
        ASSERT_TRUE(QDir().mkpath(folder));
        if (!vendor.isEmpty()) {
            ASSERT_TRUE(writeFile(folder + "/vendor", vendor + "\n"));
            ASSERT_TRUE(writeFile(folder + "/device", device + "\n"));
        }
    }

    QTemporaryDir dir;
};

TEST_F(SystemFolders, TheProcessorAndTheMakerAsTheSystemTellsThem) {
    // Nothing has been written yet, and missing files must give empty text.
    EXPECT_EQ(facts().processorName(), "");
    EXPECT_EQ(facts().systemManufacturer(), "");
    // Two processors with different model names show that the first one is taken. The spaces
    // around the maker below must be trimmed.
    ASSERT_TRUE(writeFile(
        proc() + "/cpuinfo",
        "processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Core(TM) i7 CPU @ 2.60GHz\n"
        "\nprocessor\t: 1\nmodel name\t: second\n"));
    ASSERT_TRUE(writeFile(sys() + "/class/dmi/id/sys_vendor", "  LENOVO  \n"));
    EXPECT_EQ(facts().processorName(), "Intel(R) Core(TM) i7 CPU @ 2.60GHz");
    EXPECT_EQ(facts().systemManufacturer(), "LENOVO");
    // Without a "model name" line the answer is empty; the Hardware line is not used as a
    // substitute.
    ASSERT_TRUE(writeFile(proc() + "/cpuinfo", "processor\t: 0\nHardware\t: some board\n"));
    EXPECT_EQ(facts().processorName(), "");
    EXPECT_GT(win::SystemMachineFacts().totalPhysicalMemory(), 0u);
}

TEST_F(SystemFolders, AdaptersAreTheDrmCardsInNumberOrderNamedAfterThePciList) {
    // Starts with a stale entry to show that the call replaces the list instead of adding to it. A
    // missing DRM folder still counts as success with no adapters.
    std::vector<win::GraphicsAdapter> adapters{{"left over"}};
    ASSERT_TRUE(facts().listGraphicsAdapters(&adapters));
    EXPECT_TRUE(adapters.empty());  // no DRM at all

    // Vendors start at the margin, their devices follow after one tab, and subsystem lines have
    // two tabs and must not be taken for devices.
    ASSERT_TRUE(writeFile(pciIds(),
                          "# the PCI id list\n"
                          "10de  NVIDIA Corporation\n"
                          "\t1b80  GP104 [GeForce GTX 1080]\n"
                          "\t\t1043 8591  a subsystem\n"
                          "8086  Intel Corporation\n"
                          "\t3e92  CoffeeLake-S GT2 [UHD Graphics 630]\n"));
    // Added out of order on purpose: sorted as text, card10 would come before card2, but by number
    // it comes last. Its device id is not in the list, so it is named by its vendor alone.
    addCard("card10", "0x10de", "0xffff");
    addCard("card1", "0x10de", "0x1b80");
    addCard("card0", "0x8086", "0x3e92");
    addCard("card2", "", "");
    // This card has no ids, so its name comes from the last part of the driver link's target. The
    // target itself does not exist and need not.
    ASSERT_TRUE(QFile::link(dir.filePath("drivers/virtio_gpu"), sys() + "/class/drm/card2/device/driver"));
    // The vendor is not in the list and there is no driver link, so the card's own folder name is
    // what remains.
    addCard("card3", "0x1af4", "0x1050");
    // Connectors and render nodes lie in the same folder as the cards and must be left out, even
    // with a device folder of their own.
    ASSERT_TRUE(QDir().mkpath(sys() + "/class/drm/card0-HDMI-A-1/device"));
    ASSERT_TRUE(QDir().mkpath(sys() + "/class/drm/renderD128/device"));
    ASSERT_TRUE(QDir().mkpath(sys() + "/class/drm/card4"));  // no device behind it

    ASSERT_TRUE(facts().listGraphicsAdapters(&adapters));
    std::vector<QString> names;
    for (const win::GraphicsAdapter& adapter : adapters) {
        names.push_back(adapter.description);
    }
    EXPECT_EQ(names, (std::vector<QString>{"Intel Corporation CoffeeLake-S GT2 [UHD Graphics 630]",
                                           "NVIDIA Corporation GP104 [GeForce GTX 1080]", "virtio_gpu",
                                           "card3", "NVIDIA Corporation"}));
}

// Facts the test sets.
class ScriptedFacts : public win::MachineFacts {
public:
    QString processorName() override { return processor; }
    QString systemManufacturer() override { return maker; }
    quint64 totalPhysicalMemory() override { return 0; }
    bool listGraphicsAdapters(std::vector<win::GraphicsAdapter>*) override { return false; }
    QString processor = "scripted cpu";
    QString maker = "scripted maker";
};

TEST(MachineRegistry, TheTwoMachineValuesComeFromTheFactsInUse) {
    ScriptedFacts scripted;
    const quint64 before = win::machineFactsGeneration();
    // The object lives on this test's stack, so it has to be taken out of use before the test
    // returns.
    win::setMachineFacts(&scripted);
    EXPECT_NE(win::machineFactsGeneration(), before);
    EXPECT_EQ(win::machineFacts(), &scripted);
    // Keys and names match in any letter case, with either slash and with a trailing slash.
    // Another processor number, value name or root key is not found.
    const struct {
        const char* key;
        const char* name;
        bool found;
        const char* value;
    } table[] = {
        {"HKEY_LOCAL_MACHINE\\HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", "ProcessorNameString",
         true, "scripted cpu"},
        {"hkey_local_machine/hardware/description/system/centralprocessor/0/", "processornamestring", true,
         "scripted cpu"},
        {"HKEY_LOCAL_MACHINE\\HARDWARE\\DESCRIPTION\\System\\BIOS", "SystemManufacturer", true,
         "scripted maker"},
        {"HKEY_LOCAL_MACHINE\\HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\1", "ProcessorNameString",
         false, ""},
        {"HKEY_LOCAL_MACHINE\\HARDWARE\\DESCRIPTION\\System\\BIOS", "BIOSVendor", false, ""},
        {"HKEY_CURRENT_USER\\HARDWARE\\DESCRIPTION\\System\\BIOS", "SystemManufacturer", false, ""},
    };
    for (const auto& row : table) {
        // A lookup that fails must leave the caller's text as it was, which the preset word makes
        // visible.
        QString value = "untouched";
        EXPECT_EQ(win::readMachineRegistryString(row.key, row.name, &value), row.found) << row.key;
        EXPECT_EQ(value, row.found ? QString(row.value) : QString("untouched")) << row.key;
    }
    // An empty fact counts as a value that is not there, even though the key and name match.
    scripted.maker.clear();
    QString value;
    EXPECT_FALSE(win::readMachineRegistryString("HKEY_LOCAL_MACHINE\\HARDWARE\\DESCRIPTION\\System\\BIOS",
                                                "SystemManufacturer", &value));
    win::setMachineFacts(nullptr);
    EXPECT_NE(win::machineFacts(), &scripted);
}

}  // namespace
