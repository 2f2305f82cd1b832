// Sets up crash capture as the client does, then crashes the way its first argument says.
// A second argument fixes the wall clock (seconds since the epoch) the dump is named after.
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "Config/ConfigHeader.h"
#include "Crash/CrashReport.h"
#include "Utils/PathHelper.h"

namespace {

constexpr int kCannotTrace = 77;
int64_t g_fixedClock = 0;

// Forks a tracer that attaches to this process and passes every signal on, as a debugger would.
bool attachTracer() {
    prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY);
    int ready[2];
    if (pipe(ready) != 0) {
        return false;
    }
    const pid_t tracee = getpid();
    const pid_t tracer = fork();
    if (tracer < 0) {
        return false;
    }
    if (tracer == 0) {
        close(ready[0]);
        close(STDOUT_FILENO);
        close(STDERR_FILENO);
        const char ok = ptrace(PTRACE_SEIZE, tracee, nullptr, nullptr) == 0 ? 1 : 0;
        (void)!write(ready[1], &ok, 1);
        if (!ok) {
            _exit(1);
        }
        for (;;) {
            int status = 0;
            if (waitpid(tracee, &status, __WALL) < 0 || WIFEXITED(status) || WIFSIGNALED(status)) {
                _exit(0);
            }
            const bool eventStop = (status >> 16) != 0;
            ptrace(PTRACE_CONT, tracee, nullptr, eventStop ? 0 : WSTOPSIG(status));
        }
    }
    close(ready[1]);
    char ok = 0;
    const bool attached = read(ready[0], &ok, 1) == 1 && ok == 1;
    close(ready[0]);
    return attached;
}

// Deep enough to overflow any stack; the handler runs on its own.
__attribute__((noinline)) int recurse(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    const int below = depth < (1 << 30) ? recurse(depth + 1) : 0;
    return frame[0] + below;
}

// A volatile store is an access the compiler must make; the page makes it fault. (A store through
// a null pointer is undefined, and an optimising compiler removed it.)
void writeToNoAccessPage() {
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page != MAP_FAILED) {
        *static_cast<volatile int*>(page) = 1;
    }
    raise(SIGSEGV);
}

// Volatile operands keep the division; the sanitizer build would otherwise end it with its own report.
__attribute__((no_sanitize("integer-divide-by-zero"))) void divideByZero() {
    volatile int numerator = 7;
    volatile int zero = 0;
    volatile int result = numerator / zero;
    (void)result;
}

void crash(const QByteArray& kind) {
    if (kind == "abort") {
        std::abort();
    } else if (kind == "ill") {
        __builtin_trap();
    } else if (kind == "fpe") {
        divideByZero();
    } else if (kind == "bus") {
        const int fd = memfd_create("empty", 0);
        auto* page = static_cast<volatile char*>(mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0));
        (void)page[0];
    } else if (kind == "overflow") {
        recurse(0);
    } else {
        writeToNoAccessPage();
    }
}

}  // namespace

int main(int argc, char** argv) {
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray("segv");
    if (argc > 2) {
        g_fixedClock = std::atoll(argv[2]);
        CrashReport::setWallClock([] { return g_fixedClock; });
    }
    if (mode == "traced" && !attachTracer()) {
        return kCannotTrace;
    }

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QString::fromLatin1(Config::APPLICATION_NAME));
    const QString name = QCoreApplication::applicationName();
    const QString dumps = PathHelper::crashDumpsDir(name);
    CrashReport::initSdk(dumps, Config::CLIENT_VERSION, name, Config::CRASH_REPORT_APP_ID(),
                         Config::CRASH_REPORT_CHANNEL, Config::CRASH_REPORT_AREA);
    CrashReport::install(name, Config::CLIENT_VERSION);
    CrashReport::setUserDeviceId(QStringLiteral("device-7"));
    CrashReport::start();
    CrashReport::setUserId(QStringLiteral("user-42"));

    if (mode == "none") {
        return 0;
    }
    if (mode == "removed-folder" || mode == "unusable-folder") {
        QDir(dumps).removeRecursively();
    }
    if (mode == "unusable-folder") {
        QFile blocker(dumps);
        if (!blocker.open(QIODevice::WriteOnly)) {
            return 2;
        }
    }
    crash(mode);
    return 3;
}
