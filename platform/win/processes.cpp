/*
 * Finds the current user's processes that run a given program from a given folder and ends them in
 * two stages. The process table supplies listing, signalling, liveness and pauses, so the stopping
 * logic makes no process calls itself. The ids are picked once, asked to end, then polled until
 * they are gone or the time is up.
 */
#include "win/processes.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win {

namespace {

class SystemTable : public ProcessTable {
public:
    QVector<ProcessEntry> list() const override {
        QVector<ProcessEntry> out;
        const QStringList names = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        for (const QString& name : names) {
            bool ok = false;
            const qint64 pid = name.toLongLong(&ok);
            // /proc also holds folders that are not processes, such as sys; those named by a
            // number are.
            if (!ok) {
                continue;
            }
            struct stat info {};
            const QByteArray dir = QByteArrayLiteral("/proc/") + name.toLatin1();
            // A process can end between the listing and this call, so a failure just skips it.
            if (::stat(dir.constData(), &info) != 0) {
                continue;
            }
            ProcessEntry entry;
            entry.pid = pid;
            entry.uid = info.st_uid;
            entry.executable = QFileInfo(QString::fromLatin1(dir) + QStringLiteral("/exe")).symLinkTarget();
            out << entry;
        }
        return out;
    }
    unsigned int currentUid() const override { return ::getuid(); }
    void signal(qint64 pid, bool politely) override { ::kill(pid_t(pid), politely ? SIGTERM : SIGKILL); }
    bool alive(qint64 pid) const override {
        // A process that ended but was not yet reaped has no program file any more.
        return ::kill(pid_t(pid), 0) == 0 &&
               !QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget().isEmpty();
    }
    void pause(int ms) override { QThread::msleep(ulong(ms)); }
};

// Resolves links so that two spellings of one folder compare equal. canonicalFilePath is empty for
// a path that does not exist, hence the fallback to the cleaned absolute path.
QString cleanFolder(const QString& folder) {
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QFileInfo(folder).absoluteFilePath()) : canonical;
}

}  // namespace

ProcessTable& systemProcessTable() {
    static SystemTable table;
    return table;
}

QVector<qint64> stopProcesses(const QString& imageName, qint64 exceptPid, const QString& folder,
                              ProcessTable& table, StopTimes times) {
    QVector<qint64> chosen;
    if (imageName.isEmpty() || folder.isEmpty()) {
        return chosen;
    }
    const QString home = cleanFolder(folder);
    const unsigned int uid = table.currentUid();
    for (const ProcessEntry& entry : table.list()) {
        const QFileInfo program(entry.executable);
        if (entry.pid == exceptPid || entry.uid != uid || entry.executable.isEmpty() ||
            program.fileName() != imageName || cleanFolder(program.absolutePath()) != home) {
            continue;
        }
        chosen << entry.pid;
    }
    for (qint64 pid : chosen) {
        table.signal(pid, true);
    }
    bool forced = false;
    // waited adds up the pauses rather than reading a clock. With the default times the forced end
    // comes after 100 pauses of 20 ms, and the loop gives up at 30000.
    for (int waited = 0;; waited += times.pollMs) {
        bool anyAlive = false;
        for (qint64 pid : chosen) {
            anyAlive = anyAlive || table.alive(pid);
        }
        // Tested before the grace, so a grace that is not shorter than the timeout means no forced
        // end.
        if (!anyAlive || waited >= times.timeoutMs) {
            break;
        }
        if (!forced && waited >= times.graceMs) {
            forced = true;
            for (qint64 pid : chosen) {
                // Asked again for each id, since anyAlive tells only that at least one remains.
                if (table.alive(pid)) {
                    table.signal(pid, false);
                }
            }
        }
        table.pause(times.pollMs);
    }
    // Holds every id that was signalled, including those still alive at the timeout.
    return chosen;
}

}  // namespace win
