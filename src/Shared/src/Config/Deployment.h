#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "Config/ServerEnvironment.h"

// Hosts and keys of this installation, read from deployment.ini beside the program
// (or the file named by NIMBRA_DEPLOYMENT): one section per server environment, and [secrets].
// Nothing is built in: a host the file does not give is empty, and a request to it is not sent.
class Deployment {
public:
    // The settings of the process, read on first use. Safe from any thread.
    static std::shared_ptr<const Deployment> instance();
    // Reads the file again, e.g. after NIMBRA_DEPLOYMENT changed.
    static void reload();
    static QString defaultPath();

    // Reads a file. One that cannot be read is one error line naming it, and gives no values; a
    // malformed line is skipped with an error line naming its number, the rest is kept.
    static Deployment load(const QString& path);
    // errors receives one text per skipped line, "line <n>: <reason>".
    static Deployment parse(const QByteArray& text, QStringList* errors);

    // The file was read (lines may have been skipped).
    bool isLoaded() const { return loaded_; }
    QString path() const { return path_; }
    QString value(const QString& section, const QString& key) const;
    // The host setting of an environment; empty when the file gives none, and then one error line
    // naming it (per name, once).
    QString host(ServerEnvironment env, const QString& key) const;
    // A key of [secrets]; empty (and an error line naming the key, never a value) when not set.
    QString secret(const QString& key) const;

private:
    struct Reported {
        std::mutex mutex;
        std::set<QString> hosts;
    };

    bool loaded_ = false;
    QString path_;
    std::map<QString, std::map<QString, QString>> sections_;
    std::shared_ptr<Reported> reported_ = std::make_shared<Reported>();
};
