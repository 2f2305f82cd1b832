#pragma once

// Marks the names libwirefly.so exports. The build defines it for the library and for every
// user, because the generated message headers use it too.
#ifndef WIREFLY_API
#define WIREFLY_API __attribute__((visibility("default")))
#endif
