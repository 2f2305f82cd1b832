#pragma once

// The crash-report library. It keeps its configuration (starwick.json) and the list of dumps
// handed to it (starwick_dumps.txt, one path a line) in the dump folder given to Starwick_Init.
// Every call returns 0 on success and a negative number on failure.

#if defined(STARWICK_BUILDING)
#define STARWICK_API extern "C" __attribute__((visibility("default")))
#else
#define STARWICK_API extern "C"
#endif

inline constexpr char kStarwickConfigFile[] = "starwick.json";
inline constexpr char kStarwickDumpIndexFile[] = "starwick_dumps.txt";

// Starts a fresh configuration for the dump folder; the numbers are recorded as given.
STARWICK_API int Starwick_Init(const char* dumpDir, int mode, int retainedReports, int timeoutMs);
// Sets the keys of a JSON object; keys not named keep their values.
STARWICK_API int Starwick_SetConfig(const char* json);
STARWICK_API int Starwick_InstallCrashReport(const char* json);
STARWICK_API int Starwick_Start(void);
// Adds a dump to the index. Async-signal-safe: it may be called from a crash handler.
STARWICK_API int Starwick_CrashReport(const char* dumpPath, int flags);
