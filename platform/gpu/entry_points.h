#pragma once

// The two exports a caller finds by name after loading "dxgi.dll" and "d3d11.dll" (both are this
// library): CreateDXGIFactory2 over DxgiFactory::create and D3D11CreateDevice over createDevice11.

#include <cstdint>

#include "gpu/d3d11.h"
#include "gpu/guid.h"

extern "C" {
// `iid` is not read: the factory is always a DxgiFactory.
PLATFORM_GPU_API gpu::HResult CreateDXGIFactory2(uint32_t flags, const gpu::Guid* iid, void** factory);
PLATFORM_GPU_API gpu::HResult D3D11CreateDevice(gpu::DxgiAdapter* adapter, gpu::DriverType driverType,
                                                void* software, uint32_t flags,
                                                const gpu::FeatureLevel* featureLevels, uint32_t featureLevelCount,
                                                uint32_t sdkVersion, gpu::Device11** device,
                                                gpu::FeatureLevel* featureLevel, gpu::Context11** context);
}

namespace gpu {
using CreateDxgiFactory2Function = decltype(&::CreateDXGIFactory2);
using D3d11CreateDeviceFunction = decltype(&::D3D11CreateDevice);
}  // namespace gpu
