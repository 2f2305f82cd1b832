#pragma once

// Marks what libplatform_gpuenc.so exports to its runtime libraries and to tests.
#define PLATFORM_GPUENC_API __attribute__((visibility("default")))
