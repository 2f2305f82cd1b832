#pragma once

#include <QByteArray>
#include <QString>

#include <signal.h>

#include <cstdint>

#include "Config/ServerEnvironment.h"

// Crash capture: a fatal signal writes a dump into the per-user crash-dumps folder and hands it
// to the crash-report library, which is told the client's identity.
namespace CrashReport {

void initSdk(QString dumpDir, QString version, QString appName, QString appId, QString channel, QString area);
// From here on SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT write a dump, then end the process
// by the same signal.
void install(QString appName, QString version);
void setUserId(QString id);
void setUserDeviceId(QString id);
void start();

// The configuration object handed to the crash-report library, as indented JSON.
QByteArray configurationJson(const QString& version, const QString& appName, const QString& appId,
                             const QString& channel, const QString& area, ServerEnvironment env);

enum FilterVerdict { EXCEPTION_CONTINUE_SEARCH = 0, EXCEPTION_EXECUTE_HANDLER = 1 };
// Runs on the crashing thread: leaves the crash to an attached debugger, else writes the dump.
FilterVerdict topLevelExceptionFilter(int signal, siginfo_t* info, void* context);

// The wall clock the dump is named after, in seconds since the epoch; must be async-signal-safe.
using WallClock = int64_t (*)();
void setWallClock(WallClock clock);

}  // namespace CrashReport
