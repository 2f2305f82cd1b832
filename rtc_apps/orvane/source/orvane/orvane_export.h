#pragma once

// Marks the names liborvane.so exports; everything else stays hidden.
#ifndef ORVANE_API
#define ORVANE_API __attribute__((visibility("default")))
#endif
