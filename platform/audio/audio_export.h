#pragma once

// Marks the names libplatform_audio.so exports; everything else stays hidden.
#ifndef PLATFORM_AUDIO_API
#define PLATFORM_AUDIO_API __attribute__((visibility("default")))
#endif
