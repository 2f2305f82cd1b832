#include "gamepad/xinput.h"

#include <cstring>
#include <mutex>

#include "gamepad/evdev.h"

namespace gamepad {
namespace {

std::mutex tableMutex;

std::shared_ptr<const XInputTable>& installedTable() {
    static std::shared_ptr<const XInputTable>* table = new std::shared_ptr<const XInputTable>;
    return *table;
}

}  // namespace

std::shared_ptr<const XInputTable> loadXInput(const char* libraryName) {
    if (!libraryName || (std::strcmp(libraryName, "Xinput1_4.dll") != 0 &&
                         std::strcmp(libraryName, "Xinput9_1_0.dll") != 0)) {
        return nullptr;
    }
    std::shared_ptr<const XInputTable> table;
    {
        std::lock_guard<std::mutex> lock(tableMutex);
        table = installedTable();
    }
    if (!table) {
        table = evdev::table();
    }
    return table->empty() ? nullptr : table;
}

void setXInputTable(std::shared_ptr<const XInputTable> table) {
    std::lock_guard<std::mutex> lock(tableMutex);
    installedTable() = std::move(table);
}

}  // namespace gamepad
