#pragma once

// Inside librivulet: log records through the common log stream.

#include "common/log_stream.h"

#define RV_LOG(type, function, ...) ::common::LogStream::push(type, __FILE__, __LINE__, function, __VA_ARGS__)
#define RV_DEBUG(function, ...) RV_LOG(0, function, __VA_ARGS__)
#define RV_INFO(function, ...) RV_LOG(1, function, __VA_ARGS__)
#define RV_WARN(function, ...) RV_LOG(2, function, __VA_ARGS__)
#define RV_ERROR(function, ...) RV_LOG(3, function, __VA_ARGS__)
