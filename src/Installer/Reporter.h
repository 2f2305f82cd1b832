#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

#include "InstallerConfig.h"

class KibanaReporter;

namespace EventReportSpace {
class EventReporter;
}

// "3.6.1.27" -> "3.6.1"; a text of fewer than three parts stays as it is.
QString shortVersion(const QString& version);

// The installer's step reports: one operation per install or update step, each sent through the
// one signed event reporter with the machine's common fields. Nothing leaves before setEnabled(true).
class Reporter : public QObject {
    Q_OBJECT
public:
    explicit Reporter(const InstallerConfig& config, QObject* parent = nullptr);
    // The program's one, over the data centre's configuration.
    static Reporter* instance();
    // Tests make the next instance() read the data centre's configuration again.
    static void resetInstanceForTest();

    EventReportSpace::EventReporter* eventReporter();
    void setEnabled(bool enabled);

    // The upload address: ReportUrl, else the production or development host by Env.
    QString eventReportUrl() const;
    // "platform_features": computed on the first call, then kept.
    QVariantMap commonFields();
    void addCommonFields(QVariantMap& map);

    void reportInstallHomeAgreement();
    void reportInstallHomeInstall();
    void reportInstallingPage();
    void reportInstallingFinish(int type);
    void reportInstallRunNow();
    void reportInstallCancelInstall();
    void reportUpdateUnzipStart();
    void reportUpdateUnzipFinish(int type);

private:
    void send(int actionId, const QVariantMap& stepFields);

    InstallerConfig config;
    EventReportSpace::EventReporter* reporter = nullptr;
    QVariantMap features;
};

// The agreement switch: both reporters on or off together.
void setReportingEnabled(bool enabled, Reporter* reporter, KibanaReporter* kibana);
void setReportingEnabled(bool enabled);
