#pragma once

// Inside libwirefly: log records through the common log stream.

#include "common/log_stream.h"

#define WF_LOG(type, function, ...) ::common::LogStream::push(type, __FILE__, __LINE__, function, __VA_ARGS__)
#define WF_DEBUG(function, ...) WF_LOG(0, function, __VA_ARGS__)
#define WF_INFO(function, ...) WF_LOG(1, function, __VA_ARGS__)
#define WF_WARN(function, ...) WF_LOG(2, function, __VA_ARGS__)
#define WF_ERROR(function, ...) WF_LOG(3, function, __VA_ARGS__)
