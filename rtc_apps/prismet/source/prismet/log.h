#pragma once

#include <string>

#include "common/log_stream.h"

// prismet's log records go through common's log stream; the record's source unit is the file that
// writes it (graphics, ssim, gpu_blacklist) and its function the qualified name.
namespace diagnose {

enum LogLevel : int {
    kLogTrace = 0,
    kLogInfo = 1,
    kLogWarning = 2,
    kLogError = 3,
};

namespace detail {
// "diagnose::PrismetImpl::init" out of "uint8_t diagnose::PrismetImpl::init()".
std::string qualifiedName(const char* prettyFunction);
}  // namespace detail

}  // namespace diagnose

#define PRISMET_LOG(level, ...)                                                                            \
    do {                                                                                                   \
        static const std::string prismetFunction_ = ::diagnose::detail::qualifiedName(__PRETTY_FUNCTION__); \
        ::common::LogStream::push(level, __FILE__, __LINE__, prismetFunction_.c_str(), __VA_ARGS__);        \
    } while (0)

// For lambdas and threads, whose pretty names say nothing: the caller names the function.
#define PRISMET_LOG_AS(function, level, ...) \
    ::common::LogStream::push(level, __FILE__, __LINE__, function, __VA_ARGS__)
