#pragma once

// Marks the names libplatform_display.so exports; everything else stays hidden.
#ifndef PLATFORM_DISPLAY_API
#define PLATFORM_DISPLAY_API __attribute__((visibility("default")))
#endif
