/*
 * Chooses the XInput entry points the program will call: an installed table first, then functions
 * exported by the process, then the evdev back end. The choice is made afresh on each loadXInput()
 * call, so a table installed later affects only later loads, while earlier callers keep the one
 * they hold.
 */
#include "gamepad/xinput.h"

#include <dlfcn.h>

#include <cstring>
#include <mutex>

#include "gamepad/evdev.h"

namespace gamepad {
namespace {

std::mutex tableMutex;

// Callers must hold tableMutex while they use the reference.
std::shared_ptr<const XInputTable>& installedTable() {
    static std::shared_ptr<const XInputTable>* table = new std::shared_ptr<const XInputTable>;
    return *table;
}

// The XInput entry points of a library already mapped into the process, by their C names (as
// GetModuleHandle and GetProcAddress find them); empty when the process has none.
std::shared_ptr<const XInputTable> processTable() {
    using Enable = void (*)(int);
    using GetState = uint32_t (*)(uint32_t, XInputState*);
    using SetState = uint32_t (*)(uint32_t, XInputVibration*);
    using GetCapabilities = uint32_t (*)(uint32_t, uint32_t, XInputCapabilities*);
    auto* getState = reinterpret_cast<GetState>(dlsym(RTLD_DEFAULT, "XInputGetState"));
    auto* getCapabilities = reinterpret_cast<GetCapabilities>(dlsym(RTLD_DEFAULT, "XInputGetCapabilities"));
    // Both functions are required; enable and setState may be missing and then stay empty, so
    // callers must test them before calling.
    if (getState == nullptr || getCapabilities == nullptr) {
        return nullptr;
    }
    auto table = std::make_shared<XInputTable>();
    table->getState = getState;
    table->getCapabilities = getCapabilities;
    if (auto* enable = reinterpret_cast<Enable>(dlsym(RTLD_DEFAULT, "XInputEnable"))) {
        table->enable = enable;
    }
    if (auto* setState = reinterpret_cast<SetState>(dlsym(RTLD_DEFAULT, "XInputSetState"))) {
        table->setState = setState;
    }
    return table;
}

}  // namespace

std::shared_ptr<const XInputTable> loadXInput(const char* libraryName) {
    if (!libraryName || (std::strcmp(libraryName, "Xinput1_4.dll") != 0 &&
                         std::strcmp(libraryName, "Xinput9_1_0.dll") != 0)) {
        return nullptr;
    }
    std::shared_ptr<const XInputTable> table;
    {
        // The lock covers only the copy of the pointer; symbol lookup and evdev setup run without
        // it.
        std::lock_guard<std::mutex> lock(tableMutex);
        table = installedTable();
    }
    if (!table) {
        table = processTable();
    }
    if (!table) {
        table = evdev::table();
    }
    // Installing a table without entries thus makes the library appear not to load.
    return table->empty() ? nullptr : table;
}

void setXInputTable(std::shared_ptr<const XInputTable> table) {
    std::lock_guard<std::mutex> lock(tableMutex);
    installedTable() = std::move(table);
}

}  // namespace gamepad
