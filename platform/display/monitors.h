#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "display/display_export.h"
#include "display/window_handle.h"

// Monitors and DPI: XRandR outputs when an X display is open, else one virtual monitor of
// 1920x1080 at 60 Hz and 96 DPI.
namespace display {

struct Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
};

struct MonitorInfo {
    std::string adapterName;         // the display device name
    std::string adapterDescription;  // the adapter's description text
    std::string monitorName;         // the monitor's device name, equal to its adapter's name
    Rect rect;                       // in desktop coordinates
    uint32_t refreshHz = 60;         // 60 when the display does not tell
    uint32_t bitsPerPixel = 32;
    uint32_t effectiveDpi = 96;  // the desktop's scaling (Xft.dpi), 96 when unset
    uint32_t rawDpi = 96;        // from the physical size, 96 when unknown
    bool primary = false;
};

// Every monitor, the primary one first. Never empty.
PLATFORM_DISPLAY_API std::vector<MonitorInfo> monitors();

// MonitorFromWindow with nearest: the monitor that holds most of the window, else the nearest one.
// Registry windows have no position and lie on the primary monitor.
PLATFORM_DISPLAY_API MonitorInfo monitorFromWindow(WindowHandle window);

// GetSystemMetrics(SM_CYSCREEN): the primary monitor's height.
PLATFORM_DISPLAY_API int32_t primaryScreenHeight();

// A monitor's current mode (EnumDisplaySettings with the current settings).
struct DisplayMode {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t refreshHz = 0;
};

// The mode of the monitor whose adapter name is given; an empty name is the primary display. None
// when no monitor has that name.
PLATFORM_DISPLAY_API std::optional<DisplayMode> displayMode(const std::string& adapterName = std::string());

// GetSystemMetrics(SM_CMONITORS).
PLATFORM_DISPLAY_API int32_t monitorCount();

// GetWindowRect(GetDesktopWindow()): the primary monitor's rectangle.
PLATFORM_DISPLAY_API Rect desktopWindowRect();

// Replaces what monitors() reports until called again with no value. An empty list counts as
// no value.
PLATFORM_DISPLAY_API void setMonitorsForTest(std::optional<std::vector<MonitorInfo>> list);

}  // namespace display
