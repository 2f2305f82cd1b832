/*
 * Records crash-report settings in a JSON file and appends dump paths to an index file in the same
 * folder. Starwick_Init must come first: it resets the recorded object and prepares the index
 * path. The other setters change that object through update, which holds the mutex and rewrites
 * the whole file. Starwick_CrashReport stands apart, using neither the lock nor the heap. The
 * macro must precede the header, which chooses the symbol visibility by it.
 */
#define STARWICK_BUILDING
#include "starwick/starwick.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

namespace {

struct State {
    std::mutex mutex;
    bool initialised = false;
    QString folder;
    QJsonObject recorded;
};

State& state() {
    static State s;
    return s;
}

// Prepared at Starwick_Init so that Starwick_CrashReport needs no allocation.
char g_indexPath[4096];

bool save(const State& s) {
    // QSaveFile writes to a temporary file and replaces the real one on commit, so an interrupted
    // save leaves the previous configuration whole.
    QSaveFile file(s.folder + QLatin1Char('/') + QLatin1String(kStarwickConfigFile));
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    // The result needs no check: after a failed write, commit returns false.
    file.write(QJsonDocument(s.recorded).toJson(QJsonDocument::Indented));
    return file.commit();
}

bool parseObject(const char* json, QJsonObject* out) {
    if (!json) {
        return false;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json), &error);
    // Valid JSON that is not an object, such as an array, is refused too, and *out is left
    // untouched.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return false;
    }
    *out = document.object();
    return true;
}

// Changes the recorded configuration once Starwick_Init has run, and saves it.
template <typename Change>
int update(Change change) {
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.initialised) {
        return -2;
    }
    change(s.recorded);
    // When saving fails, the change stays in memory and goes out with the next save that succeeds.
    return save(s) ? 0 : -3;
}

void writeAll(int fd, const char* text, size_t length) {
    // write may take fewer bytes than asked, so the loop continues after the part written and
    // retries when a signal interrupted it. Another error ends it without telling the caller.
    while (length > 0) {
        const ssize_t n = ::write(fd, text, length);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        text += n;
        length -= static_cast<size_t>(n);
    }
}

}  // namespace

int Starwick_Init(const char* dumpDir, int mode, int retainedReports, int timeoutMs) {
    if (!dumpDir || !*dumpDir) {
        return -1;
    }
    State& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    const QString folder = QFile::decodeName(dumpDir);
    const QByteArray index =
        QFile::encodeName(folder + QLatin1Char('/') + QLatin1String(kStarwickDumpIndexFile));
    // The buffer also has to hold the terminating zero, so 4095 bytes fit and 4096 do not. The
    // check comes before the state changes, so a refused call leaves an earlier configuration in
    // force.
    if (!QDir().mkpath(folder) || static_cast<size_t>(index.size()) >= sizeof(g_indexPath)) {
        return -2;
    }
    s.folder = folder;
    s.recorded = QJsonObject{
        {QStringLiteral("init"),
         QJsonObject{{QStringLiteral("dump_dir"), folder},
                     {QStringLiteral("args"), QJsonArray{mode, retainedReports, timeoutMs}}}},
        {QStringLiteral("config"), QJsonObject()},
        {QStringLiteral("started"), false},
    };
    // The extra byte copies the terminating zero.
    std::memcpy(g_indexPath, index.constData(), static_cast<size_t>(index.size()) + 1);
    // Set before saving, so later calls are accepted even if this one returns -3.
    s.initialised = true;
    return save(s) ? 0 : -3;
}

int Starwick_SetConfig(const char* json) {
    QJsonObject keys;
    if (!parseObject(json, &keys)) {
        return -1;
    }
    return update([&](QJsonObject& recorded) {
        QJsonObject config = recorded.value(QStringLiteral("config")).toObject();
        // Merges the top level alone: {"b":3} over {"a":1,"b":2} gives {"a":1,"b":3}, while a
        // nested object is replaced as a whole.
        for (auto it = keys.begin(); it != keys.end(); ++it) {
            config.insert(it.key(), it.value());
        }
        recorded.insert(QStringLiteral("config"), config);
    });
}

int Starwick_InstallCrashReport(const char* json) {
    QJsonObject report;
    if (!parseObject(json, &report)) {
        return -1;
    }
    // Unlike Starwick_SetConfig, this replaces the earlier report object entirely.
    return update([&](QJsonObject& recorded) { recorded.insert(QStringLiteral("crash_report"), report); });
}

int Starwick_Start(void) {
    return update([](QJsonObject& recorded) { recorded.insert(QStringLiteral("started"), true); });
}

int Starwick_CrashReport(const char* dumpPath, int /*flags*/) {
    // The path buffer starts zeroed, so an empty first byte means Starwick_Init has not prepared
    // it.
    if (!dumpPath || !*dumpPath || !g_indexPath[0]) {
        return -1;
    }
    // O_APPEND puts each write at the end of the file, so earlier entries survive.
    const int fd = ::open(g_indexPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        return -2;
    }
    writeAll(fd, dumpPath, std::strlen(dumpPath));
    writeAll(fd, "\n", 1);
    ::close(fd);
    return 0;
}
