#pragma once

// Marks what libprismet.so exports.
#define PRISMET_API __attribute__((visibility("default")))
