#pragma once

#include <cstdint>
#include <vector>

namespace orvane {

// The compute shaders of the Direct3D 11 renderer.
const std::vector<uint8_t>& simpleShaderBytes();
const std::vector<uint8_t>& ostrel2xPass1ShaderBytes();
const std::vector<uint8_t>& ostrel2xPass2ShaderBytes();

// The older pipeline's vertex and pixel shaders.
extern const std::vector<uint8_t> g_deprecatedVertexShader;
extern const std::vector<uint8_t> g_deprecatedPixelShader;

}  // namespace orvane
