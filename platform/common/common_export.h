#pragma once

// Marks the names libcommon.so exports; everything else stays hidden.
#ifndef COMMON_API
#define COMMON_API __attribute__((visibility("default")))
#endif
