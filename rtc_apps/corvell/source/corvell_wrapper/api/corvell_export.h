#pragma once

// Marks what libcorvell.so exports: the core interface's classes (virtual tables, type
// information, out-of-line members) and its static functions. Everything else is hidden.
#define CORVELL_API __attribute__((visibility("default")))
