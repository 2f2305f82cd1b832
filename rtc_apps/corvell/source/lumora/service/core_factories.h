#pragma once

#include <functional>
#include <memory>
#include <string>

#include "common/cloud_logger.h"
#include "network_device/win/interface_info_reporter_win.h"
#include "network_device/win/wifi_info_reporter_win.h"
#include "orvane.h"
#include "rivulet/rtc_engine.h"
#include "service/core_settings.h"
#include "util/device_util_win.h"
#include "wirefly/game_data_channel.h"
#include "wirefly/net_engine.h"
#include "wirefly/rtc_data_channel.h"

namespace msg {
class SdkWifiInfo;
}

namespace corvell {

// What the core object makes its engines, channels and cloud log with. The defaults are the real
// ones; tests replace any of them to make it fail or to script it.
struct CoreFactories {
    std::function<wirefly::INetEngine*(wirefly::INetEngineCallback*)> createNetEngine =
        &wirefly::INetEngine::createNetEngine;
    std::function<void(wirefly::INetEngine*)> releaseNetEngine = &wirefly::INetEngine::releaseNetEngine;
    std::function<rivulet::IRtcEngine*()> createRtcEngine = &rivulet::IRtcEngine::create;
    std::function<void(rivulet::IRtcEngine*)> releaseRtcEngine = &rivulet::IRtcEngine::release;
    std::function<std::unique_ptr<wirefly::GameDataChannel>(wirefly::GameDataChannel::Configs)>
        createGameDataChannel = [](wirefly::GameDataChannel::Configs configs) {
            return std::make_unique<wirefly::GameDataChannel>(std::move(configs));
        };
    std::function<std::unique_ptr<wirefly::RtcDataChannel>(wirefly::RtcDataChannel::Configs)>
        createDataChannel = [](wirefly::RtcDataChannel::Configs configs) {
            return std::make_unique<wirefly::RtcDataChannel>(std::move(configs));
        };
    std::function<int(const common::SlsLogConfig&)> startCloudLog = &common::SlsLogger::startAliSlsLog;
    std::function<void()> stopCloudLog = &common::SlsLogger::stopAliSlsLog;
    std::function<CoreSettings()> loadSettings = &CoreSettings::fromDeployment;

    // What the connection handling asks of the machine.

    // The network type ("ethernet", "wifi", "2G" or empty) of the adapter that owns the address.
    std::function<std::string(const std::string& ipv4)> queryNetworkType =
        &InterfaceInfoReporterWin::queryConnectedNetworkType;
    // Fills the Wi-Fi part of the report for the address; false when the link is not described.
    std::function<bool(msg::SdkWifiInfo* report, const std::string& ipv4)> queryWifiInfo =
        &WifiInfoReporterWin::queryWifiInfoProtoBuf;
    std::function<std::string()> defaultPlaybackDeviceName = &DeviceMonitor::getDefaultMultiMediaAudioDeviceName;
    // Whether the video engine decodes H.265 in hardware.
    std::function<bool()> h265DecoderSupported = &orvane::isH265DecoderSupported;
    // The device monitor's processor load, memory and network rates.
    std::function<DeviceStats()> deviceStats = &DeviceMonitor::innerGetDeviceStats;
};

}  // namespace corvell
