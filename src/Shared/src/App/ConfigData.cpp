/*
 * Keeps typed settings in one INI file behind a mutex, so that several threads can share the
 * object. Getters take the lock and convert what read returns, while setters pass through write.
 * Until open has run, reads give the caller's default and writes are dropped without an error.
 */
#include "App/ConfigData.h"

#include <QMutexLocker>
#include <QSettings>

ConfigData::ConfigData() = default;

ConfigData::~ConfigData() {
    QMutexLocker lock(&mutex);
    delete settings;
    settings = nullptr;
}

void ConfigData::open(const QString& path) {
    QMutexLocker lock(&mutex);
    // Only the first path counts; a later call with another path changes nothing.
    if (settings == nullptr) {
        settings = new QSettings(path, QSettings::IniFormat);
    }
}

QVariant ConfigData::read(const QString& group, const QString& key, const QVariant& defaultValue) {
    // Caller holds the mutex: the current group is shared by every caller of the settings object.
    if (settings == nullptr) {
        return defaultValue;
    }
    settings->beginGroup(group);
    QVariant value = settings->value(key, defaultValue);
    // Has to match beginGroup, or the next access would look for its group nested inside this one.
    settings->endGroup();
    return value;
}

void ConfigData::write(const QString& group, const QString& key, const QVariant& value) {
    // Unlike read, this takes the mutex itself, which is why the setters don't lock.
    QMutexLocker lock(&mutex);
    if (settings == nullptr) {
        return;
    }
    settings->beginGroup(group);
    settings->setValue(key, value);
    settings->endGroup();
}

bool ConfigData::getBool(const QString& group, const QString& key, bool defaultValue) {
    QMutexLocker lock(&mutex);
    return read(group, key, defaultValue).toBool();
}

int ConfigData::getInt(const QString& group, const QString& key, int defaultValue) {
    QMutexLocker lock(&mutex);
    // The default covers a missing key only; a stored text that is not a number converts to 0.
    return read(group, key, defaultValue).toInt();
}

QString ConfigData::getString(const QString& group, const QString& key, const QString& defaultValue) {
    QMutexLocker lock(&mutex);
    return read(group, key, defaultValue).toString();
}

QPoint ConfigData::getPoint(const QString& group, const QString& key, const QPoint& defaultValue) {
    QMutexLocker lock(&mutex);
    return read(group, key, defaultValue).toPoint();
}

QSize ConfigData::getSize(const QString& group, const QString& key, const QSize& defaultValue) {
    QMutexLocker lock(&mutex);
    const QSize size = read(group, key, defaultValue).toSize();
    // A size counts as empty when either side is 0 or less, so a stored 800 x 0 yields the
    // default. getPoint has no such check, because zero and negative coordinates are valid
    // positions.
    return size.isEmpty() ? defaultValue : size;
}

void ConfigData::setBool(const QString& group, const QString& key, bool value) {
    write(group, key, value);
}
void ConfigData::setInt(const QString& group, const QString& key, int value) {
    write(group, key, value);
}
void ConfigData::setString(const QString& group, const QString& key, const QString& value) {
    write(group, key, value);
}
void ConfigData::setPoint(const QString& group, const QString& key, const QPoint& value) {
    write(group, key, value);
}
void ConfigData::setSize(const QString& group, const QString& key, const QSize& value) {
    write(group, key, value);
}

// Writes pending changes out now, rather than when QSettings next does so by itself, and picks up
// changes made to the file by others.
void ConfigData::sync() {
    QMutexLocker lock(&mutex);
    if (settings != nullptr) {
        settings->sync();
    }
}
