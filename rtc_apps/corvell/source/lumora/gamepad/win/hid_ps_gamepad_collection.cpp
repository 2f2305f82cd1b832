/*
 * Keeps the set of open PS4 and PS5 pads in step with the HID devices present. The poll thread
 * calls getValidDeviceList, which now and then enumerates, drops pads whose path is gone and opens
 * a new one; between enumerations it returns the current set. getNewKeyList then reads each open
 * pad, while rumble and haptics go to the same pads under the same mutex. The HID library's start
 * and shutdown are tracked by a process-wide flag with its own mutex.
 */
#include "gamepad/win/hid_ps_gamepad_collection.h"

#include <algorithm>
#include <map>

#include "common/time.h"
#include "log.h"

namespace corvell {
namespace {

std::mutex hidInitMutex;
bool hidInitialised = false;

}  // namespace

HidPsGamepadCollection::HidPsGamepadCollection() : hid_(gamepad::hidApi()) {
    int result = 0;
    {
        std::lock_guard<std::mutex> lock(hidInitMutex);
        if (!hidInitialised) {
            // A failed init leaves the flag down, so the next collection to be constructed tries
            // again.
            hidInitialised = hid_->init() == 0;
        }
        result = hidInitialised ? 0 : -1;
    }
    LUMORA_INFO("corvell::HidPsGamepadCollection::HidPsGamepadCollection", "hid_init:%d", result);
}

HidPsGamepadCollection::~HidPsGamepadCollection() {
    // The pads are closed before hidapi is shut down, not after.
    std::vector<std::pair<std::string, std::shared_ptr<PsGamepadInstance>>> pads;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        pads.swap(pads_);
    }
    // Cleared after the lock is released; dropping the last reference to a pad runs its
    // destructor, which closes its device.
    pads.clear();
    std::lock_guard<std::mutex> lock(hidInitMutex);
    hid_->exit();
    hidInitialised = false;
}

// The caller must hold mutex_; locking it here again would deadlock. The returned list shares
// ownership, so a pad in it outlives its removal from pads_.
GamepadList HidPsGamepadCollection::copyPads() const {
    GamepadList list;
    for (const auto& entry : pads_) {
        list.push_back(entry.second);
    }
    return list;
}

GamepadList HidPsGamepadCollection::getValidDeviceList() {
    constexpr const char* fn = "corvell::HidPsGamepadCollection::getValidDeviceList";
    const int64_t now = common::Timestamp::now(common::Timestamp::kMicroseconds);
    // Polling every 2 ms would otherwise enumerate about 250 times in each half second. The time
    // stamp is used outside the lock, so only one thread may call this method.
    if (now - lastEnumeration_ < kEnumerationIntervalUs) {
        std::lock_guard<std::mutex> lock(mutex_);
        return copyPads();
    }
    lastEnumeration_ = now;
    // Zero for both ids matches every device. This runs before the lock is taken, so feedback
    // calls do not wait for it. An empty result closes the pads that are open.
    gamepad::HidDeviceInfo* devices = hid_->enumerate(0, 0);
    std::map<std::string, std::pair<uint16_t, uint16_t>> found;  // by path, byte by byte
    for (const gamepad::HidDeviceInfo* device = devices; device; device = device->next) {
        if (isPsGamepad(device->vendorId, device->productId)) {
            found[device->path] = {device->vendorId, device->productId};
        }
    }

    GamepadList result;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto it = pads_.begin(); it != pads_.end();) {
            if (found.count(it->first)) {
                ++it;
                continue;
            }
            LUMORA_INFO(fn, "remove PS gamepad:[0x%04x-0x%04x]", unsigned(it->second->vendorId()),
                        unsigned(it->second->productId()));
            // A PS5 pad replaces the shared haptic renderer as it goes, under the lock.
            it = pads_.erase(it);
        }
        // The map is sorted by path, so when several new pads compete for a slot, the lowest path
        // goes first. With three new pads, one opens now, one at the next enumeration, and the
        // third waits until a slot is free.
        for (const auto& [path, ids] : found) {
            if (pads_.size() >= kMaxPads) {
                break;
            }
            const auto& wanted = path;  // a lambda may not capture a structured binding before C++20
            const bool held = std::any_of(pads_.begin(), pads_.end(),
                                          [&](const auto& entry) { return entry.first == wanted; });
            if (held) {
                continue;
            }
            std::shared_ptr<PsGamepadInstance> pad;
            const uint8_t type = controllerType(ids.first, ids.second);
            if (type == kGamepadPs5) {
                pad = std::make_shared<HidGamepadPS5>(ids.first, ids.second, hid_);
            } else {
                pad = std::make_shared<HidGamepadPS4>(ids.first, ids.second, hid_);
            }
            if (!pad->init(path)) {
                // A pad that fails to open does not use up this round; the next path is tried, and
                // this one again at the next enumeration.
                continue;
            }
            pads_.emplace_back(path, pad);
            LUMORA_INFO(fn, "new PS gamepad:[0x%04x-0x%04x]", unsigned(ids.first), unsigned(ids.second));
            break;  // one new pad per enumeration
        }
        hid_->freeEnumeration(devices);
        result = copyPads();
    }
    return result;
}

GamepadList HidPsGamepadCollection::getNewKeyList() {
    // The lock is held across the reads, so rumble and haptics wait until they finish.
    std::lock_guard<std::mutex> lock(mutex_);
    GamepadList changed;
    for (const auto& entry : pads_) {
        if (entry.second->readState()) {
            changed.push_back(entry.second);
        }
    }
    return changed;
}

void HidPsGamepadCollection::vibrate(uint16_t left, uint16_t right) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& entry : pads_) {
        entry.second->vibrate(left, right);
    }
}

void HidPsGamepadCollection::playHaptics(const std::vector<uint16_t>& packet) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& entry : pads_) {
        if (entry.second->typeCode() == kGamepadPs5) {
            entry.second->playHaptics(packet);
            // Pads stay in the order they were added, so the PS5 pad held longest takes the
            // packet.
            return;
        }
    }
}

}  // namespace corvell
