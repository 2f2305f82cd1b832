#pragma once

// Marks the names librivulet.so exports; everything else stays hidden.
#ifndef RIVULET_API
#define RIVULET_API __attribute__((visibility("default")))
#endif
