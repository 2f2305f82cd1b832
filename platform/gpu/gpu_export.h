#pragma once

// Marks the names libplatform_gpu.so exports; everything else stays hidden.
#ifndef PLATFORM_GPU_API
#define PLATFORM_GPU_API __attribute__((visibility("default")))
#endif
