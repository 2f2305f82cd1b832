/*
 * Forwards HID calls to hidapi, translating its handles and device lists into the program's own
 * types, and lets another implementation take its place. hidApi() returns the installed
 * implementation, or one shared hidapi wrapper when there is none. Callers hold a shared_ptr, so
 * an implementation replaced in mid-use lives until they let go; devices should be used with the
 * implementation that opened them.
 */
#include "gamepad/hid_api.h"

#include <hidapi.h>

#include <mutex>

namespace gamepad {
namespace {

struct HidrawDevice final : HidDevice {
    explicit HidrawDevice(hid_device* handle) : handle(handle) {}
    hid_device* handle;
};

// Null, or a device of another implementation, yields null, which the read, write and nonblocking
// calls turn into -1.
hid_device* handleOf(HidDevice* device) {
    auto* hidraw = dynamic_cast<HidrawDevice*>(device);
    return hidraw ? hidraw->handle : nullptr;
}

class Hidraw final : public HidApi {
public:
    int init() override { return hid_init(); }
    int exit() override { return hid_exit(); }

    HidDeviceInfo* enumerate(uint16_t vendorId, uint16_t productId) override {
        hid_device_info* found = hid_enumerate(vendorId, productId);
        HidDeviceInfo* head = nullptr;
        // tail points at the link to fill next, so the copy keeps hidapi's order and the first
        // entry needs no special case.
        HidDeviceInfo** tail = &head;
        for (hid_device_info* info = found; info; info = info->next) {
            auto* copy = new HidDeviceInfo;
            copy->path = info->path ? info->path : "";
            copy->vendorId = info->vendor_id;
            copy->productId = info->product_id;
            *tail = copy;
            tail = &copy->next;
        }
        // The paths were copied into strings, so hidapi's list can go before the copy is returned.
        hid_free_enumeration(found);
        return head;
    }

    void freeEnumeration(HidDeviceInfo* devices) override {
        while (devices) {
            HidDeviceInfo* next = devices->next;
            delete devices;
            devices = next;
        }
    }

    HidDevice* openPath(const char* path) override {
        hid_device* handle = path ? hid_open_path(path) : nullptr;
        return handle ? new HidrawDevice(handle) : nullptr;
    }

    int setNonblocking(HidDevice* device, int nonblock) override {
        hid_device* handle = handleOf(device);
        return handle ? hid_set_nonblocking(handle, nonblock) : -1;
    }

    int readTimeout(HidDevice* device, uint8_t* data, size_t length, int milliseconds) override {
        hid_device* handle = handleOf(device);
        return handle ? hid_read_timeout(handle, data, length, milliseconds) : -1;
    }

    int write(HidDevice* device, const uint8_t* data, size_t length) override {
        hid_device* handle = handleOf(device);
        return handle ? hid_write(handle, data, length) : -1;
    }

    void close(HidDevice* device) override {
        if (hid_device* handle = handleOf(device)) {
            hid_close(handle);
        }
        delete device;
    }

    const wchar_t* error(HidDevice* device) override {
        // With a null handle, hidapi reports its last error that belongs to no device.
        const wchar_t* text = hid_error(handleOf(device));
        return text ? text : L"Success";
    }
};

std::mutex apiMutex;

// Never destroyed, so it stays usable during static destruction. The reference is unprotected:
// callers hold apiMutex while using it.
std::shared_ptr<HidApi>& installed() {
    static std::shared_ptr<HidApi>* api = new std::shared_ptr<HidApi>;
    return *api;
}

}  // namespace

std::shared_ptr<HidApi> hidApi() {
    static const std::shared_ptr<HidApi> hidraw = std::make_shared<Hidraw>();
    std::lock_guard<std::mutex> lock(apiMutex);
    return installed() ? installed() : hidraw;
}

void setHidApi(std::shared_ptr<HidApi> api) {
    std::lock_guard<std::mutex> lock(apiMutex);
    installed() = std::move(api);
}

}  // namespace gamepad
