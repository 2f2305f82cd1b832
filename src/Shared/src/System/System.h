#pragma once

#include <QString>
#include <QtGlobal>

namespace System {

enum class NetworkType : qint32 { Ethernet = 3, Wifi = 8 };

// Wired when no Wi-Fi is connected or a physical wired adapter has an address beside it.
NetworkType networkType();
// A wired adapter with an address whose hardware address is not of a virtual-machine vendor.
bool isEthernetConnected();
// A wireless interface or one of its networks is connected.
bool isWifiConnected();

}  // namespace System

// A speed in Mbit/s as the network status shows it: "256KB/s" below 1000 KB/s, else "12.5MB/s".
QString formatSpeedText(double megabitsPerSecond);
