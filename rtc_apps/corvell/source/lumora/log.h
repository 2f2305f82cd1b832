#pragma once

// lumora's log records go through common's log stream under the qualified name of the function
// they belong to ("corvell::CorvellImpl::startGame"); cloud action records through SlsLogger.

#include "common/cloud_logger.h"
#include "common/log_stream.h"

namespace corvell {

enum LogType : int {
    kLogDetail = 0,  // high-volume traces
    kLogInfo = 1,
    kLogWarning = 2,
    kLogError = 3,
};

// Action record types of the cloud log.
enum ActionType : int {
    kActionMilestone = 1,
    kActionFailure = 3,
};

}  // namespace corvell

#define LUMORA_LOG(type, function, ...) \
    ::common::LogStream::push(type, __FILE__, __LINE__, function, __VA_ARGS__)
#define LUMORA_DETAIL(function, ...) LUMORA_LOG(::corvell::kLogDetail, function, __VA_ARGS__)
#define LUMORA_INFO(function, ...) LUMORA_LOG(::corvell::kLogInfo, function, __VA_ARGS__)
#define LUMORA_WARN(function, ...) LUMORA_LOG(::corvell::kLogWarning, function, __VA_ARGS__)
#define LUMORA_ERROR(function, ...) LUMORA_LOG(::corvell::kLogError, function, __VA_ARGS__)
#define LUMORA_ACTION(type, ...) ::common::SlsLogger::postActionLog(type, __VA_ARGS__)
