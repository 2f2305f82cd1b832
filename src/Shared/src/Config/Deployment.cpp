/*
 * Reads the deployment settings from INI-like text and serves them as a process-wide snapshot that
 * does not change. The first request loads the file, and a reload swaps in a new snapshot while
 * holders of the old one keep it alive through their shared pointer. Loading adds file access and
 * error logging to the parser, which fills a map of sections that the host and secret lookups
 * share.
 */
#include "Config/Deployment.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <mutex>

#include "Logging/Logging.h"

namespace {

// Function-local statics are built at the first call, so the settings can be asked for even during
// static initialisation of another source file.
std::mutex& instanceMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<const Deployment>& instanceSlot() {
    static std::shared_ptr<const Deployment> current;
    return current;
}

// applicationDirPath needs an application object; before one exists, the path comes from the /proc
// link to the running program.
QString programDir() {
    if (QCoreApplication::instance()) {
        return QCoreApplication::applicationDirPath();
    }
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

}  // namespace

std::shared_ptr<const Deployment> Deployment::instance() {
    std::lock_guard<std::mutex> lock(instanceMutex());
    auto& slot = instanceSlot();
    // The file is loaded under the mutex, so concurrent first callers wait and share one snapshot.
    if (!slot) {
        slot = std::make_shared<const Deployment>(load(defaultPath()));
    }
    return slot;
}

void Deployment::reload() {
    // Read before the mutex is taken, so callers of instance are not held up by file access.
    auto fresh = std::make_shared<const Deployment>(load(defaultPath()));
    std::lock_guard<std::mutex> lock(instanceMutex());
    instanceSlot() = std::move(fresh);
}

QString Deployment::defaultPath() {
    const QString fromEnv = qEnvironmentVariable("NIMBRA_DEPLOYMENT");
    if (!fromEnv.isEmpty()) {
        return fromEnv;
    }
    return programDir() + QStringLiteral("/deployment.ini");
}

Deployment Deployment::load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        LOG_ERROR("Deployment settings {} cannot be read ({}): there are no service hosts, no service "
                  "request is sent.",
                  path, file.errorString());
        // loaded_ stays false, which keeps host from logging every missing name after this one
        // error.
        Deployment none;
        none.path_ = path;
        return none;
    }
    QStringList errors;
    Deployment parsed = parse(file.readAll(), &errors);
    parsed.path_ = path;
    for (const QString& error : errors) {
        LOG_ERROR("Deployment settings {}: {}, skipped.", path, error);
    }
    return parsed;
}

// Trimming also removes the carriage return of CRLF files. Only the first equals sign separates,
// so "key = a=b" gives the value "a=b". A repeated key takes the later value, and a repeated
// header continues its section. errors may be null.
Deployment Deployment::parse(const QByteArray& text, QStringList* errors) {
    Deployment result;
    QString section;
    bool inSection = false;  // false before the first header and after a malformed one
    int lineNumber = 0;
    const auto skip = [&](const QString& reason) {
        if (errors) {
            errors->append(QStringLiteral("line %1: %2").arg(lineNumber).arg(reason));
        }
    };
    for (const QByteArray& raw : text.split('\n')) {
        ++lineNumber;
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#')) {
            continue;
        }
        if (line.startsWith('[')) {
            // "[a]" with size 3 is the shortest header accepted; "[]" is malformed.
            inSection = line.endsWith(']') && line.size() >= 3;
            if (!inSection) {
                // Its keys are not taken either: they would land in the section before it.
                skip(QStringLiteral("not a section header"));
                continue;
            }
            section = line.mid(1, line.size() - 2).trimmed();
            result.sections_[section];
            continue;
        }
        const int eq = line.indexOf('=');
        // -1 means that there is no equals sign, 0 that the key is empty, as in "=x".
        if (eq <= 0) {
            skip(QStringLiteral("not a key=value pair"));
            continue;
        }
        if (!inSection) {
            skip(QStringLiteral("outside a section"));
            continue;
        }
        result.sections_[section][line.left(eq).trimmed()] = line.mid(eq + 1).trimmed();
    }
    result.loaded_ = true;
    return result;
}

QString Deployment::value(const QString& section, const QString& key) const {
    const auto s = sections_.find(section);
    if (s == sections_.end()) {
        return QString();
    }
    const auto v = s->second.find(key);
    return v == s->second.end() ? QString() : v->second;
}

QString Deployment::host(ServerEnvironment env, const QString& key) const {
    const QString section = serverEnvironmentName(env);
    const QString v = value(section, key);
    // Without a file the start-up line has said that there are no hosts.
    if (v.isEmpty() && loaded_) {
        // reported_ is a pointer, so this const method can record the name, and copies of the
        // object share the record. A reload starts with an empty one.
        std::lock_guard<std::mutex> lock(reported_->mutex);
        if (reported_->hosts.insert(section + QLatin1Char('/') + key).second) {
            LOG_ERROR("Deployment host {} of [{}] is not set, its requests are not sent.", key, section);
        }
    }
    return v;
}

// Unlike host, this logs at every call that finds nothing, also when no file was loaded.
QString Deployment::secret(const QString& key) const {
    const QString v = value(QStringLiteral("secrets"), key);
    if (v.isEmpty()) {
        LOG_ERROR("Deployment secret {} is not set.", key);
    }
    return v;
}
