#pragma once

// Marks what liblumora.so exports: the factory and the brief version, looked up by name.
#define LUMORA_API __attribute__((visibility("default")))
