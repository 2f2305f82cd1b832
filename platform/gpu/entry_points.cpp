/*
 * Gives the factory and device constructors unmangled C names, so they can be looked up by name,
 * and passes the results through.
 */
#include "gpu/entry_points.h"

extern "C" {

gpu::HResult CreateDXGIFactory2(uint32_t /*flags*/, const gpu::Guid* /*iid*/, void** factory) {
    if (!factory) {
        return gpu::kInvalidArg;
    }
    // Starts null and is stored whatever the result, so a create that fails without setting it
    // leaves the caller a null factory.
    gpu::DxgiFactory* made = nullptr;
    const gpu::HResult result = gpu::DxgiFactory::create(&made);
    *factory = made;
    return result;
}

gpu::HResult D3D11CreateDevice(gpu::DxgiAdapter* adapter, gpu::DriverType driverType, void* software, uint32_t flags,
                               const gpu::FeatureLevel* featureLevels, uint32_t featureLevelCount,
                               uint32_t sdkVersion, gpu::Device11** device, gpu::FeatureLevel* featureLevel,
                               gpu::Context11** context) {
    return gpu::createDevice11(adapter, driverType, software, flags, featureLevels, featureLevelCount, sdkVersion,
                               device, featureLevel, context);
}

}  // extern "C"
