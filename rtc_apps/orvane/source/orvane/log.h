#pragma once

#include <cstdint>
#include <string>

#include "common/log_stream.h"

// orvane's log records go through common's log stream with the qualified name of the function
// that writes them ("orvane::D3d9Render::render").
namespace orvane {

enum LogType : int {
    kLogDebug = 0,
    kLogInfo = 1,
    kLogWarning = 2,
    kLogError = 3,
};

namespace detail {
// "orvane::D3d9Render::render" out of "bool orvane::D3d9Render::render(void*, ...)".
std::string qualifiedName(const char* prettyFunction);
}  // namespace detail

// Graphics results as the "hr:0x%08lx" lines print them.
inline unsigned long hrValue(int32_t hr) {
    return static_cast<unsigned long>(static_cast<uint32_t>(hr));
}

}  // namespace orvane

#define ORVANE_LOG(type, ...)                                                                            \
    do {                                                                                                 \
        static const std::string orvaneFunction_ = ::orvane::detail::qualifiedName(__PRETTY_FUNCTION__); \
        ::common::LogStream::push(type, __FILE__, __LINE__, orvaneFunction_.c_str(), __VA_ARGS__);       \
    } while (0)

// For code shared by two classes: the caller names the function the record belongs to.
#define ORVANE_LOG_AS(function, type, ...) \
    ::common::LogStream::push(type, __FILE__, __LINE__, function, __VA_ARGS__)
