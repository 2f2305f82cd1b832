#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// The hidapi calls of the Sony pad family, behind a seam: by default hidapi's hidraw back end,
// in tests a scripted set of devices.
namespace gamepad {

// An open device; each implementation derives its own.
struct HidDevice {
    virtual ~HidDevice() = default;
};

// hid_device_info, as far as the core reads it: a list freed with freeEnumeration.
struct HidDeviceInfo {
    std::string path;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    HidDeviceInfo* next = nullptr;
};

class HidApi {
public:
    virtual ~HidApi() = default;
    // 0 on success, -1 on failure, as hidapi's functions of the same names.
    virtual int init() = 0;
    virtual int exit() = 0;
    // Every device when both ids are 0; null when there is none.
    virtual HidDeviceInfo* enumerate(uint16_t vendorId, uint16_t productId) = 0;
    virtual void freeEnumeration(HidDeviceInfo* devices) = 0;
    virtual HidDevice* openPath(const char* path) = 0;
    virtual int setNonblocking(HidDevice* device, int nonblock) = 0;
    // The bytes read (report id first), 0 when none was ready in time, -1 on failure.
    virtual int readTimeout(HidDevice* device, uint8_t* data, size_t length, int milliseconds) = 0;
    // The bytes written, -1 on failure.
    virtual int write(HidDevice* device, const uint8_t* data, size_t length) = 0;
    virtual void close(HidDevice* device) = 0;
    // The device's last error, "Success" when it has none; valid until the next call on it.
    virtual const wchar_t* error(HidDevice* device) = 0;
};

// The installed implementation.
std::shared_ptr<HidApi> hidApi();
// Null restores hidapi's own.
void setHidApi(std::shared_ptr<HidApi> api);

}  // namespace gamepad
