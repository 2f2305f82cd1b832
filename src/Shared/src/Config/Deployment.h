#pragma once

#include <QString>

#include <map>
#include <memory>

#include "Config/ServerEnvironment.h"

// Hosts and keys of this installation, read from deployment.ini beside the program
// (or the file named by NIMBRA_DEPLOYMENT): one section per server environment, and [secrets].
class Deployment {
public:
    static constexpr const char* kDefaultHost = "http://127.0.0.1:18080/";

    // The settings of the process, read on first use. Safe from any thread.
    static std::shared_ptr<const Deployment> instance();
    // Reads the file again, e.g. after NIMBRA_DEPLOYMENT changed.
    static void reload();
    static QString defaultPath();

    // Parses a file; a missing or malformed one logs one line and yields no values.
    static Deployment load(const QString& path);
    static Deployment parse(const QByteArray& text, QString* error);

    bool isLoaded() const { return loaded_; }
    QString value(const QString& section, const QString& key) const;
    // The host setting of an environment, or the built-in default when the file has none.
    QString host(ServerEnvironment env, const QString& key) const;
    // A key of [secrets]; empty (and an error line naming the key, never a value) when not set.
    QString secret(const QString& key) const;

private:
    bool loaded_ = false;
    std::map<QString, std::map<QString, QString>> sections_;
};
