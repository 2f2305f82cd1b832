#pragma once

#include <QString>
#include <QVector>

#include <functional>

// What the installer asks of the system's processes: stopping the running clients of one installation.
namespace win {

struct ProcessEntry {
    qint64 pid = 0;
    unsigned int uid = 0;
    // The program file's full path; empty when it cannot be read (a zombie, another user's process).
    QString executable;
};

// The processes of the system as stopProcesses sees them. Tests give a table of their own.
class ProcessTable {
public:
    virtual ~ProcessTable() = default;
    virtual QVector<ProcessEntry> list() const = 0;
    virtual unsigned int currentUid() const = 0;
    // Sends the polite request to end (true) or ends at once (false).
    virtual void signal(qint64 pid, bool politely) = 0;
    virtual bool alive(qint64 pid) const = 0;
    // Lets ms milliseconds pass between two looks.
    virtual void pause(int ms) = 0;
};

// The system's own table over /proc.
ProcessTable& systemProcessTable();

struct StopTimes {
    int graceMs = 2000;
    int timeoutMs = 30000;
    int pollMs = 20;
};

// Stops this user's processes whose program file is named imageName and lies directly in folder,
// never exceptPid: asks them to end, ends those still there after the grace, and waits at most
// timeoutMs in all. Returns the ids it stopped, or asked to stop. An empty name stops nothing.
QVector<qint64> stopProcesses(const QString& imageName, qint64 exceptPid, const QString& folder,
                              ProcessTable& table = systemProcessTable(), StopTimes times = StopTimes());

}  // namespace win
