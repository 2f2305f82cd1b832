#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "gpu/d3d11.h"

// Steps the Direct3D 11 renderer and its older sibling share. Each takes the qualified name of the
// renderer's function it belongs to, for the log records.
namespace orvane::d3d11 {

using SliceViews = std::vector<std::pair<gpu::ShaderResourceView*, gpu::ShaderResourceView*>>;

bool createFactory(const char* function, gpu::DxgiFactory** factory);
// The display's refresh rate from DWM, 60 when unknown; logs "display 0 fps: %d".
int32_t dwmRefreshRate(const char* function);
bool findTargetAdapter(const char* function, gpu::DxgiFactory* factory, uint64_t pos, uint64_t luid,
                       gpu::DxgiAdapter** adapter);
// The device info text of the adapter; logs "init d3d11 on %s".
std::string describeAdapter(const char* function, gpu::DxgiAdapter* adapter, gpu::AdapterDesc1* desc);
// Creates the device and its immediate context on the adapter and releases the adapter.
bool prepareD3d11(const char* function, gpu::DxgiAdapter* adapter, const gpu::AdapterDesc1& desc,
                  uint64_t pos, gpu::Device11** device, gpu::Context11** context);
// One R8 (luma) and one R8G8 (chroma) view per texture array slice: views[i] reads slice i of
// textures[i]. The old views are released first.
bool makeSliceViews(const char* function, gpu::Device11* device, const std::vector<gpu::Texture2D*>& textures,
                    SliceViews* views);
void releaseSliceViews(SliceViews* views);

}  // namespace orvane::d3d11
