/*
 * Writes a text crash dump from a signal handler and passes its path to the Starwick SDK.
 * Installing prepares fixed buffers, the UTC offset and an alternate stack before it registers the
 * handler. On a fatal signal the filter writes and reports the dump, then the signal is raised
 * again with its default action to end the process. The dump writer works with fixed buffers and
 * system calls, because malloc or a lock could hang in a thread that crashed while holding it. The
 * other functions pass configuration and user ids to the SDK.
 */
#include "Crash/CrashReport.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "Utils/PathHelper.h"
#include "starwick/starwick.h"

namespace CrashReport {

namespace {

std::atomic<bool> crashReportInstalled{false};

// Everything the handler needs, prepared at install: it may not allocate or take locks.
constexpr size_t kPathBytes = 4096;
char g_dumpDir[kPathBytes];
char g_namePrefix[kPathBytes];  // "<dumpDir>/<appName>-<appVersion>-"
char g_appName[256];
char g_appVersion[64];
long g_utcOffsetSeconds = 0;
std::atomic<WallClock> g_wallClock{nullptr};
std::atomic_flag g_handling = ATOMIC_FLAG_INIT;
// Lets the handler run after a stack overflow, when the thread's own stack has no room left. It
// must hold the handler's local buffers, several of which take 4096 bytes.
alignas(16) char g_altStack[64 * 1024];

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kMaxNameSuffix = 99;

// Copies the text with its terminating zero, or leaves an empty string when it does not fit: a
// capacity of 64 takes at most 63 bytes. Reading size + 1 bytes is valid because QByteArray ends
// its data with a zero.
bool copyTo(char* target, size_t capacity, const QByteArray& text) {
    if (static_cast<size_t>(text.size()) >= capacity) {
        target[0] = '\0';
        return false;
    }
    std::memcpy(target, text.constData(), static_cast<size_t>(text.size()) + 1);
    return true;
}

QByteArray indented(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Indented);
}

// POSIX lists clock_gettime as async-signal-safe, so the handler may call it.
int64_t systemWallClock() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec;
}

// A bounded text builder over a fixed buffer; every part is async-signal-safe.
class Text {
public:
    Text(char* buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) { buffer_[0] = '\0'; }
    // Keeps one byte for the terminator and cuts off what does not fit. The overflow mark then
    // stays set, which lets createDumpFile refuse a truncated path.
    Text& add(const char* text) {
        while (*text && length_ + 1 < capacity_) {
            buffer_[length_++] = *text++;
        }
        overflow_ = overflow_ || *text;
        buffer_[length_] = '\0';
        return *this;
    }
    // Collects the digits lowest first and then reverses them. The width pads with zeros, so 7
    // with width 2 gives "07"; it must stay below the 24 bytes of the digit buffer.
    Text& addDecimal(int64_t value, int width = 0) {
        char digits[24];
        int n = 0;
        const bool negative = value < 0;
        // Negating as unsigned also works for the smallest int64_t, whose positive counterpart
        // does not fit the signed type.
        uint64_t rest = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        do {
            digits[n++] = static_cast<char>('0' + rest % 10);
            rest /= 10;
        } while (rest > 0);
        while (n < width) {
            digits[n++] = '0';
        }
        if (negative) {
            digits[n++] = '-';
        }
        char text[25];
        for (int i = 0; i < n; ++i) {
            text[i] = digits[n - 1 - i];
        }
        text[n] = '\0';
        return add(text);
    }
    // Takes four bits at a time from the top, shifting by 60 first and by 0 last, so the value
    // always has 16 digits: 31 gives 0x000000000000001f.
    Text& addHex(uint64_t value) {
        char text[19] = "0x";
        for (int i = 0; i < 16; ++i) {
            text[2 + i] = "0123456789abcdef"[(value >> (60 - 4 * i)) & 0xf];
        }
        text[18] = '\0';
        return add(text);
    }
    const char* str() const { return buffer_; }
    size_t size() const { return length_; }
    bool overflowed() const { return overflow_; }

private:
    char* buffer_;
    size_t capacity_;
    size_t length_ = 0;
    bool overflow_ = false;
};

// write may take only part of the data or be interrupted by a signal, so the loop goes on from
// where it stopped. Any other error ends it silently and leaves a shorter dump.
void writeAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
}

// Reads until nothing more comes instead of asking for the size, because files in /proc report a
// size of 0.
void copyFile(const char* path, int toFd) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    char chunk[1024];
    ssize_t n;
    while ((n = ::read(fd, chunk, sizeof chunk)) > 0) {
        writeAll(toFd, chunk, static_cast<size_t>(n));
    }
    ::close(fd);
}

// Linux gives the id of the tracing process in the TracerPid line of this file, and 0 when there
// is none. Any digit from 1 to 9 in that line therefore means a debugger: 0 gives false, 120 gives
// true at its first digit. An unreadable file counts as no debugger.
bool debuggerAttached() {
    const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char status[4096];
    size_t length = 0;
    ssize_t n;
    while (length + 1 < sizeof status && (n = ::read(fd, status + length, sizeof status - 1 - length)) > 0) {
        length += static_cast<size_t>(n);
    }
    ::close(fd);
    status[length] = '\0';
    static const char kKey[] = "TracerPid:";
    for (size_t i = 0; i + sizeof kKey - 1 <= length; ++i) {
        if (std::memcmp(status + i, kKey, sizeof kKey - 1) != 0) {
            continue;
        }
        for (size_t j = i + sizeof kKey - 1; j < length && status[j] != '\n'; ++j) {
            if (status[j] >= '1' && status[j] <= '9') {
                return true;
            }
        }
        return false;
    }
    return false;
}

// Cuts the path at each slash to create the parents first: "/a/b" creates "/a", then "/a/b". The
// loop starts behind the first character to skip the root slash. Results are ignored because
// existing folders also give an error; a folder that is really missing shows when the dump file
// cannot be created.
void makeDumpDir() {
    char path[kPathBytes];
    std::memcpy(path, g_dumpDir, sizeof path);
    for (char* p = path + 1; *p; ++p) {
        if (*p == '/') {
            *p = '\0';
            ::mkdir(path, 0700);
            *p = '/';
        }
    }
    ::mkdir(path, 0700);
}

// The local time as "yyyyMMdd-HHmmss", by the UTC offset taken at install.
void addLocalTime(Text& text, int64_t secondsSinceEpoch) {
    const int64_t local = secondsSinceEpoch + g_utcOffsetSeconds;
    int64_t days = local / 86400;
    int64_t secondOfDay = local % 86400;
    // Division rounds toward zero, so a time before 1970 leaves a negative remainder. A local time
    // of -1 gives day 0 and second -1, corrected to day -1 and second 86399.
    if (secondOfDay < 0) {
        secondOfDay += 86400;
        --days;
    }
    // Civil date from days since 1970-01-01 (proleptic Gregorian calendar).
    const int64_t z = days + 719468;
    // An era is a block of 400 years or 146097 days, and years start on 1 March so that the leap
    // day comes last. For 1970-01-01, z is 719468, which gives era 4, dayOfEra 135080, yearOfEra
    // 369 and dayOfYear 306.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t dayOfEra = z - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // mp counts months from March as 0. Day 306 gives mp 10, hence day 1 and month 1. January and
    // February belong to the next calendar year, so the year is 369 + 1600 + 1 = 1970.
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    text.addDecimal(year, 4).addDecimal(month, 2).addDecimal(day, 2).add("-");
    text.addDecimal(secondOfDay / 3600, 2)
        .addDecimal(secondOfDay / 60 % 60, 2)
        .addDecimal(secondOfDay % 60, 2);
}

// A new file "<prefix><time>[_n].dmp"; an existing dump of the same second is never replaced.
int createDumpFile(char* pathBuffer, int64_t when) {
    // Tries the plain name first, then "_1" to "_99". The path is built anew each time and stays
    // in pathBuffer, where the caller finds the name of the created file.
    for (int suffix = 0; suffix <= kMaxNameSuffix; ++suffix) {
        Text path(pathBuffer, kPathBytes);
        path.add(g_namePrefix);
        addLocalTime(path, when);
        if (suffix > 0) {
            path.add("_").addDecimal(suffix);
        }
        path.add(".dmp");
        if (path.overflowed()) {
            return -1;
        }
        // O_EXCL makes the call fail with EEXIST when the name is taken, and only that error leads
        // to the next suffix. Others, such as missing permission, would recur with every name and
        // are returned at once.
        const int fd = ::open(pathBuffer, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

void writeRegisters(int fd, void* context) {
#if defined(__x86_64__)
    if (!context) {
        return;
    }
    static const struct {
        const char* name;
        int index;
    } kRegisters[] = {
        {"rip", REG_RIP}, {"rsp", REG_RSP}, {"rbp", REG_RBP},    {"rax", REG_RAX}, {"rbx", REG_RBX},
        {"rcx", REG_RCX}, {"rdx", REG_RDX}, {"rsi", REG_RSI},    {"rdi", REG_RDI}, {"r8", REG_R8},
        {"r9", REG_R9},   {"r10", REG_R10}, {"r11", REG_R11},    {"r12", REG_R12}, {"r13", REG_R13},
        {"r14", REG_R14}, {"r15", REG_R15}, {"eflags", REG_EFL},
    };
    // The context holds the registers as they were when the signal interrupted the thread, not
    // those of the handler.
    const auto* uc = static_cast<const ucontext_t*>(context);
    char buffer[128];
    writeAll(fd, "registers:\n", 11);
    for (const auto& reg : kRegisters) {
        Text line(buffer, sizeof buffer);
        line.add(reg.name).add(" ").addHex(static_cast<uint64_t>(uc->uc_mcontext.gregs[reg.index])).add("\n");
        writeAll(fd, line.str(), line.size());
    }
#else
    (void)fd;
    (void)context;
#endif
}

// The dump: what crashed and where, the crashing thread's registers and the memory map.
bool writeDump(int signal, siginfo_t* info, void* context, char* pathBuffer) {
    // The clock is read once, so the file name and the header carry the same time.
    const WallClock clock = g_wallClock.load();
    const int64_t when = clock ? clock() : systemWallClock();
    makeDumpDir();
    const int fd = createDumpFile(pathBuffer, when);
    if (fd < 0) {
        return false;
    }
    char buffer[1024];
    Text header(buffer, sizeof buffer);
    header.add("crash dump\napp: ").add(g_appName).add("\nversion: ").add(g_appVersion).add("\ntime: ");
    addLocalTime(header, when);
    header.add("\npid: ").addDecimal(getpid()).add("\ntid: ").addDecimal(syscall(SYS_gettid));
    header.add("\nsignal: ").addDecimal(signal);
    if (info) {
        header.add("\ncode: ").addDecimal(info->si_code);
        header.add("\naddress: ").addHex(reinterpret_cast<uint64_t>(info->si_addr));
    }
    header.add("\n");
    writeAll(fd, header.str(), header.size());
    writeRegisters(fd, context);
    writeAll(fd, "maps:\n", 6);
    // With the map, an address among the registers can be matched to its library and offset,
    // although load addresses may differ in each run.
    copyFile("/proc/self/maps", fd);
    ::close(fd);
    return true;
}

void onFatalSignal(int signal, siginfo_t* info, void* context) {
    // The first crashing thread sets the flag for good. A later one must not return, as it would
    // run its faulting instruction again.
    if (g_handling.test_and_set()) {
        // Another thread is writing the dump; it ends the process.
        for (;;) {
            pause();
        }
    }
    topLevelExceptionFilter(signal, info, context);
    // Without the default action restored, the raised signal would enter this handler again and
    // wait in pause for good.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    // Delivered as the handler returns, so the process ends by its own signal.
    raise(signal);
}

}  // namespace

// Only Dev counts as "debug"; Sandbox and Pts are reported as "release" like production.
QByteArray configurationJson(const QString& version, const QString& appName, const QString& appId,
                             const QString& channel, const QString& area, ServerEnvironment env) {
    return indented(QJsonObject{
        {QStringLiteral("app_version"), version},
        {QStringLiteral("package_name"), appName},
        {QStringLiteral("channel"), channel},
        {QStringLiteral("app_id"), appId},
        {QStringLiteral("area"), area},
        {QStringLiteral("compile_type"),
         env == ServerEnvironment::Dev ? QStringLiteral("debug") : QStringLiteral("release")},
    });
}

void initSdk(QString dumpDir, QString version, QString appName, QString appId, QString channel,
             QString area) {
    // The encoded path is a temporary, so the pointer passed here is valid only until this
    // statement ends.
    Starwick_Init(QFile::encodeName(dumpDir).constData(), 0, 3, 2000);
    Starwick_SetConfig(
        configurationJson(version, appName, appId, channel, area, currentServerEnvironment()).constData());
}

void install(QString appName, QString appVersion) {
    const QString dumpDir = PathHelper::crashDumpsDir(appName);

    const QByteArray folder = QFile::encodeName(dumpDir);
    const bool usable =
        copyTo(g_dumpDir, sizeof g_dumpDir, folder) &&
        copyTo(g_namePrefix, sizeof g_namePrefix,
               folder + '/' + QFile::encodeName(appName) + '-' + QFile::encodeName(appVersion) + '-');
    // A folder or prefix too long for its buffer leaves the prefix empty, which the filter takes
    // as the sign to write no dump.
    if (!usable) {
        g_namePrefix[0] = '\0';
    }
    // Cut to the buffer size beforehand, because copyTo would otherwise drop a long name entirely.
    copyTo(g_appName, sizeof g_appName, appName.toUtf8().left(sizeof g_appName - 1));
    copyTo(g_appVersion, sizeof g_appVersion, appVersion.toUtf8().left(sizeof g_appVersion - 1));
    // localtime_r may take a lock, so the handler cannot call it. The offset stays fixed from here
    // on: a daylight saving change during the run does not shift the dump times.
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    g_utcOffsetSeconds = local.tm_gmtoff;

    // sigaltstack applies to the calling thread only; other threads run the handler on the stack
    // they have.
    stack_t altStack{};
    altStack.ss_sp = g_altStack;
    altStack.ss_size = sizeof g_altStack;
    sigaltstack(&altStack, nullptr);

    struct sigaction action {};
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    // Blocks all the handled signals while the handler runs. A second fault inside it then ends
    // the process, where re-entering would leave the thread waiting on g_handling.
    for (int signal : kSignals) {
        sigaddset(&action.sa_mask, signal);
    }
    for (int signal : kSignals) {
        sigaction(signal, &action, nullptr);
    }

    Starwick_InstallCrashReport(indented(QJsonObject{
                                             {QStringLiteral("dump_path"), dumpDir},
                                             {QStringLiteral("is_launch_report"), false},
                                             {QStringLiteral("enable_catch_exception"), false},
                                         })
                                    .constData());
    // Set last, so a crash during the SDK's installation is still dumped but not passed to the
    // SDK.
    crashReportInstalled = true;
}

void setUserId(QString id) {
    Starwick_SetConfig(indented(QJsonObject{{QStringLiteral("user_id"), id}}).constData());
}

void setUserDeviceId(QString id) {
    Starwick_SetConfig(indented(QJsonObject{{QStringLiteral("user_device_id"), id}}).constData());
}

void start() {
    Starwick_Start();
}

// Null brings the system clock back. The function runs inside the signal handler, so it must not
// allocate or lock.
void setWallClock(WallClock clock) {
    g_wallClock = clock;
}

// With a debugger attached nothing is written or reported. Otherwise the verdict is
// EXCEPTION_EXECUTE_HANDLER even when no dump could be written; onFatalSignal ignores it and ends
// the process in both cases.
FilterVerdict topLevelExceptionFilter(int signal, siginfo_t* info, void* context) {
    if (debuggerAttached()) {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    char dumpPath[kPathBytes];
    // The order matters: writeDump needs a usable prefix, and dumpPath names a finished dump only
    // after writeDump has succeeded.
    if (g_namePrefix[0] && writeDump(signal, info, context, dumpPath) && crashReportInstalled.load()) {
        Starwick_CrashReport(dumpPath, 0);
    }
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace CrashReport
