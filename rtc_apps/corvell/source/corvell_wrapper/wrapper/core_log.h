#pragma once

#include <ctime>

#include "api/corvell.h"

namespace corvell {

// corvell's own logger. Writes "[type][local time][thread id](file:line): message " to the
// client's logger, or the line and a line break to standard output while none is set, when the
// type passes the filter that setCallbackLogTypes last set. The function name is not printed.
void coreLogWrite(IClientLogger::Type type, const char* file, int line, const char* function, const char* format,
                  ...) __attribute__((format(printf, 5, 6)));

// Where the logger takes the time and the thread id from; null restores the real source.
using LocalTimeSource = bool (*)(std::tm* out);
using ThreadIdSource = unsigned long long (*)();
void setLogSources(LocalTimeSource localTime, ThreadIdSource threadId);

}  // namespace corvell

#define CORVELL_LOG(type, ...) ::corvell::coreLogWrite(type, __FILE__, __LINE__, __PRETTY_FUNCTION__, __VA_ARGS__)
#define CORVELL_LOG_DEBUG(...) CORVELL_LOG(::corvell::IClientLogger::Debug, __VA_ARGS__)
#define CORVELL_LOG_INFO(...) CORVELL_LOG(::corvell::IClientLogger::Info, __VA_ARGS__)
#define CORVELL_LOG_WARNING(...) CORVELL_LOG(::corvell::IClientLogger::Warning, __VA_ARGS__)
#define CORVELL_LOG_ERROR(...) CORVELL_LOG(::corvell::IClientLogger::Error, __VA_ARGS__)
