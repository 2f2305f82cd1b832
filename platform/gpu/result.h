#pragma once

#include <cstdint>

// HRESULT-like results of the layer's calls. The values are the ones the graphics interfaces use
// for the same meaning, so a logged "hr:0x%08lx" reads as it would there.
namespace gpu {

using HResult = int32_t;

constexpr HResult kOk = 0;
constexpr HResult kFalse = 1;
constexpr HResult kNotImplemented = static_cast<HResult>(0x80004001);
constexpr HResult kNoInterface = static_cast<HResult>(0x80004002);
constexpr HResult kFail = static_cast<HResult>(0x80004005);
constexpr HResult kOutOfMemory = static_cast<HResult>(0x8007000E);
constexpr HResult kInvalidArg = static_cast<HResult>(0x80070057);
constexpr HResult kD3dDeviceLost = static_cast<HResult>(0x88760868);
constexpr HResult kD3dNotAvailable = static_cast<HResult>(0x8876086A);
constexpr HResult kD3dInvalidCall = static_cast<HResult>(0x8876086C);
constexpr HResult kDxgiInvalidCall = static_cast<HResult>(0x887A0001);
constexpr HResult kDxgiNotFound = static_cast<HResult>(0x887A0002);
constexpr HResult kDxgiUnsupported = static_cast<HResult>(0x887A0004);
constexpr HResult kDxgiWasStillDrawing = static_cast<HResult>(0x887A000A);

inline bool failed(HResult hr) {
    return hr < 0;
}
inline bool succeeded(HResult hr) {
    return hr >= 0;
}

}  // namespace gpu
