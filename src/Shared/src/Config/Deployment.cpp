#include "Config/Deployment.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <mutex>

#include "Logging/Logging.h"

namespace {

std::mutex& instanceMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<const Deployment>& instanceSlot() {
    static std::shared_ptr<const Deployment> current;
    return current;
}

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
    if (!slot) {
        slot = std::make_shared<const Deployment>(load(defaultPath()));
    }
    return slot;
}

void Deployment::reload() {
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
        LOG_ERROR("Deployment settings {} cannot be read ({}), using built-in hosts.", path, file.errorString());
        return Deployment();
    }
    QString error;
    Deployment parsed = parse(file.readAll(), &error);
    if (!parsed.isLoaded()) {
        LOG_ERROR("Deployment settings {} are malformed ({}), using built-in hosts.", path, error);
    }
    return parsed;
}

Deployment Deployment::parse(const QByteArray& text, QString* error) {
    Deployment result;
    QString section;
    int lineNumber = 0;
    for (const QByteArray& raw : text.split('\n')) {
        ++lineNumber;
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#')) {
            continue;
        }
        if (line.startsWith('[')) {
            if (!line.endsWith(']') || line.size() < 3) {
                if (error) *error = QStringLiteral("bad section header on line %1").arg(lineNumber);
                return Deployment();
            }
            section = line.mid(1, line.size() - 2).trimmed();
            result.sections_[section];
            continue;
        }
        const int eq = line.indexOf('=');
        if (eq <= 0 || section.isEmpty()) {
            if (error) *error = QStringLiteral("line %1 is not a key=value pair inside a section").arg(lineNumber);
            return Deployment();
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
    const QString v = value(serverEnvironmentName(env), key);
    return v.isEmpty() ? QString::fromLatin1(kDefaultHost) : v;
}

QString Deployment::secret(const QString& key) const {
    const QString v = value(QStringLiteral("secrets"), key);
    if (v.isEmpty()) {
        LOG_ERROR("Deployment secret {} is not set.", key);
    }
    return v;
}
