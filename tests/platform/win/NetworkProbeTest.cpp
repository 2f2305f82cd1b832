/*
 * Runs the network probe against the real machine, then against folders handed to its constructor.
 * The fixture builds a sysfs-like tree in a temporary folder, so adapter types, hardware addresses
 * and wireless state come from files the test controls. The probe's calls return 0 on success and
 * fill the caller's vector; wireless use goes from opening, to listing interfaces, to asking one
 * interface for its networks.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

#include "System/System.h"
#include "win/network_probe.h"

namespace {

TEST(NetworkProbe, TheMachineProbeAnswersWithoutError) {
    win::SystemNetworkProbe probe;
    std::vector<win::NetworkAdapter> adapters;
    ASSERT_EQ(probe.listAdapters(&adapters), 0);
    EXPECT_FALSE(adapters.empty());
    for (const win::NetworkAdapter& a : adapters) {
        EXPECT_FALSE(a.description.isEmpty());
        EXPECT_FALSE(a.ipAddress.isEmpty());
    }
    ASSERT_EQ(probe.openWireless(), 0);
    std::vector<win::WirelessInterface> interfaces;
    ASSERT_EQ(probe.listWirelessInterfaces(&interfaces), 0);
    for (const win::WirelessInterface& w : interfaces) {
        std::vector<win::WirelessNetwork> networks;
        // The result is left unchecked because it depends on the radio and connection of the
        // machine at hand.
        probe.listWirelessNetworks(w, &networks);
    }
    const System::NetworkType type = System::networkType();
    // Any other type fails, so this test needs a machine with a wired or Wi-Fi network.
    EXPECT_TRUE(type == System::NetworkType::Ethernet || type == System::NetworkType::Wifi);
}

// A sysfs net folder of a laptop: a wired card, a Wi-Fi card, a bridge and the loopback.
class FakeSysfs : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        add("enp3s0", "1", "up", "3c:7c:3f:a1:b2:c3", true, false);
        add("wlp2s0", "1", "up", "a4:c3:f0:11:22:33", true, true);
        // In state dormant the card must still be listed, but as not connected.
        add("wlp4s0", "1", "dormant", "a4:c3:f0:11:22:34", true, true);
        // Type 1 and state up as for enp3s0, but without a device folder: that must keep the
        // bridge out of the wired list.
        add("docker0", "1", "up", "02:42:ac:11:00:01", false, false);
        add("lo", "772", "unknown", "00:00:00:00:00:00", false, false);
    }

    void add(const QString& name, const char* type, const char* operstate, const char* address, bool device,
             bool wireless) {
        const QString path = dir.path() + "/" + name;
        QDir().mkpath(path);
        write(path + "/type", type);
        write(path + "/operstate", operstate);
        write(path + "/address", address);
        if (device) {
            QDir().mkpath(path + "/device");
        }
        if (wireless) {
            // This folder is all that sets a Wi-Fi card apart from a wired one in the tree, as
            // both have type 1 and a device folder.
            QDir().mkpath(path + "/phy80211");
        }
    }

    static void write(const QString& path, const char* text) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
        // Sysfs attributes end in a newline, so the probe has to cope with it when it compares
        // states and parses addresses.
        f.write("\n");
    }

    QTemporaryDir dir;
};

TEST_F(FakeSysfs, OnlyHardwareEthernetCountsAsWired) {
    win::SystemNetworkProbe probe(dir.path());
    std::vector<win::NetworkAdapter> adapters;
    ASSERT_EQ(probe.listAdapters(&adapters), 0);
    // The bridge and the loopback are listed too; only their type keeps them from counting as
    // wired.
    ASSERT_EQ(adapters.size(), 5u);
    QStringList wired;
    for (const win::NetworkAdapter& a : adapters) {
        if (a.type == win::AdapterType::Ethernet) {
            wired << a.description;
        }
        if (a.description == "enp3s0") {
            EXPECT_EQ(a.hardwareAddress.toHex(), QByteArray("3c7c3fa1b2c3"));
        }
        // Addresses are the machine's own: of these names only the loopback exists here.
        EXPECT_EQ(a.ipAddress, a.description == "lo" ? QString("127.0.0.1") : QString("0.0.0.0"));
    }
    EXPECT_EQ(wired, QStringList{"enp3s0"});
}

TEST_F(FakeSysfs, WirelessInterfacesAndTheirState) {
    win::SystemNetworkProbe probe(dir.path());
    std::vector<win::WirelessInterface> interfaces;
    ASSERT_EQ(probe.openWireless(), 0);
    ASSERT_EQ(probe.listWirelessInterfaces(&interfaces), 0);
    ASSERT_EQ(interfaces.size(), 2u);
    EXPECT_EQ(interfaces[0].name, QString("wlp2s0"));
    EXPECT_TRUE(interfaces[0].connected);
    EXPECT_EQ(interfaces[1].name, QString("wlp4s0"));
    EXPECT_FALSE(interfaces[1].connected);
    // Starts with an old entry to prove that the call empties the list for an unconnected
    // interface instead of leaving it as it was.
    std::vector<win::WirelessNetwork> networks{{true, "stale"}};
    EXPECT_EQ(probe.listWirelessNetworks(interfaces[1], &networks), 0);
    EXPECT_TRUE(networks.empty());
    // The connected one has no such device here: the SSID query fails with an error code.
    EXPECT_NE(probe.listWirelessNetworks(interfaces[0], &networks), 0);
}

TEST(NetworkProbe, AMissingFolderIsAnError) {
    win::SystemNetworkProbe probe(QStringLiteral("/nonexistent/sys/class/net"));
    std::vector<win::NetworkAdapter> adapters;
    std::vector<win::WirelessInterface> interfaces;
    EXPECT_NE(probe.listAdapters(&adapters), 0);
    EXPECT_NE(probe.openWireless(), 0);
    EXPECT_NE(probe.listWirelessInterfaces(&interfaces), 0);
}

}  // namespace
