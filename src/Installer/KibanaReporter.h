#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>

#include <atomic>

#include "InstallerConfig.h"

// The step log: each record gets the common device fields, is enciphered and posted at once to
// KibanaUrl. Nothing leaves before setEnabled(true). report may be called from any thread.
class KibanaReporter : public QObject {
    Q_OBJECT
public:
    // cipherKey empty: the key of the deployment settings.
    explicit KibanaReporter(const InstallerConfig& config, const QString& cipherKey = QString(),
                            QObject* parent = nullptr);
    // The program's one, over the data centre's configuration.
    static KibanaReporter* instance();
    // Tests make the next instance() read the data centre's configuration again.
    static void resetInstanceForTest();

    void setEnabled(bool enabled);
    bool isEnabled() const { return enabled.load(); }
    void setCommonFields(const QMap<QString, QString>& extra);
    QJsonObject commonFields() const { return common; }

    void report(const QJsonObject& record);
    // The request body of a record: the merged record, enciphered.
    QString body(const QJsonObject& record) const;
    QString encrypt(const QString& text) const;
    void send(const QString& body);

private:
    InstallerConfig config;
    QString clientType;
    QString key;
    QJsonObject common;
    // Written by the GUI thread, read by pool jobs.
    std::atomic<bool> enabled{false};
};

// Logs the message and sends it as a step record, through the program's reporter or the given one.
void reportActionStepMsg(const QString& text);
void reportActionStepMsg(KibanaReporter* reporter, const QString& text);
