#pragma once

#include <QMutex>
#include <QPoint>
#include <QSize>
#include <QString>

class QSettings;
class QVariant;

// Typed values in one INI file, usable from any thread. Before open every getter gives its
// default and every setter does nothing.
class ConfigData {
public:
    ConfigData();
    ~ConfigData();
    ConfigData(const ConfigData&) = delete;
    ConfigData& operator=(const ConfigData&) = delete;

    void open(const QString& path);

    bool getBool(const QString& group, const QString& key, bool defaultValue);
    int getInt(const QString& group, const QString& key, int defaultValue);
    QString getString(const QString& group, const QString& key, const QString& defaultValue);
    QPoint getPoint(const QString& group, const QString& key, const QPoint& defaultValue);
    // A stored size with a side below 1 gives the default.
    QSize getSize(const QString& group, const QString& key, const QSize& defaultValue);

    void setBool(const QString& group, const QString& key, bool value);
    void setInt(const QString& group, const QString& key, int value);
    void setString(const QString& group, const QString& key, const QString& value);
    void setPoint(const QString& group, const QString& key, const QPoint& value);
    void setSize(const QString& group, const QString& key, const QSize& value);

    void sync();

private:
    QVariant read(const QString& group, const QString& key, const QVariant& defaultValue);
    void write(const QString& group, const QString& key, const QVariant& value);

    QSettings* settings = nullptr;
    QMutex mutex;
};
