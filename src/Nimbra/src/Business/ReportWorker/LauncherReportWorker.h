#pragma once

#include <QDateTime>
#include <QSize>
#include <QString>

#include <cstdint>

#include "Business/ReportWorker/ReportWorker.h"
#include "updater/IUpdateReporter.h"

// Values of the settings as the setting summary sends them.
// 0 gives 1, 1 gives 2, any other behaviour 0.
int closeBehaviorReportValue(int behaviour);
// 0 while the net-status card is hidden, else the card type (its low 8 bits) plus 1.
int netToastReportValue(bool visible, int type);
int qualityModeReportValue(int mode);
int boolReportValue(bool value);

// The settings dialog closed: values before and after. Carries a reduced common set.
class SettingInfoChangeReportWorker : public AbstractReportWorker {
    Q_OBJECT
public:
    using AbstractReportWorker::AbstractReportWorker;

    void report(bool autoRunBefore, bool autoRunAfter, int closeSettingBefore, int closeSettingAfter,
                int stayActiveBefore, int stayActiveAfter);

protected:
    bool collectCommonFields() override;
    bool collectEventFields() override;

private:
    bool autoRunBefore = false;
    bool autoRunAfter = false;
    int32_t closeSettingBefore = 0;
    int32_t closeSettingAfter = 0;
    int32_t stayActiveBefore = 0;
    int32_t stayActiveAfter = 0;
};

// One setting changed: its kind, where it was changed, and its values as texts.
class SettingInfoSummaryReportWorker : public CommonReportWorker {
    Q_OBJECT
public:
    explicit SettingInfoSummaryReportWorker(QObject* parent = nullptr);

    // The "SettingName" of a kind; "Unknown" for any other.
    static QString settingName(int kind);

    void reportNumber(int kind, int source, int before, int after);
    void reportSize(int kind, int source, QSize before, QSize after);
    void reportBool(int kind, int source, bool before, bool after);

protected:
    bool collectEventFields() override;

private:
    void reportTexts(int kind, int source, const QString& before, const QString& after);

    int32_t kind = 0;
    int32_t source = 0;
    QString before;
    QString after;
};

// The game-window size chosen in the resolution options or the settings.
class DisplayModeChoiceReportWorker : public CommonReportWorker {
    Q_OBJECT
public:
    explicit DisplayModeChoiceReportWorker(QObject* parent = nullptr);

    void setSize(const QSize& chosen) { size = chosen; }

protected:
    bool collectEventFields() override;

private:
    QSize size;
};

// The purchase view opened, or changed its tab.
class OpenRechargeReportWorker : public CommonReportWorker {
    Q_OBJECT
public:
    explicit OpenRechargeReportWorker(QObject* parent = nullptr);

    void setSource(int value) { source = value; }
    void setType(int value) { type = value; }

protected:
    bool collectEventFields() override;

private:
    int32_t source = 0;
    int32_t type = 0;
};

// The cost tips dialog: shown, and answered (1 enter, 2 leave, 4 timed out).
class CostNoticeReportWorker : public CommonReportWorker {
    Q_OBJECT
public:
    using CommonReportWorker::CommonReportWorker;

    void reportStart();
    void reportEnd(int result, bool checkBox);

protected:
    bool collectEventFields() override;

private:
    int32_t result = 0;
    bool checkBox = false;
};

// A step of a core patch: 1 download start, 2 download end, 3 install start, 4 install end; any
// other step leaves the event id 0.
class SDKPatchUpdateReportWorker : public CommonReportWorker {
    Q_OBJECT
public:
    SDKPatchUpdateReportWorker(int step, const QString& startTime, const QString& targetVersion, int result,
                               QObject* parent = nullptr);

protected:
    bool collectEventFields() override;

private:
    QString startTime;
    QString targetVersion;
    int32_t result = 0;
};

class SelfUpdateDownloadReporter;

// The self-update page's answer, and (through the download reporter) the download's progress.
// Carries the self-update common set. Kept by its owner.
class SelfUpdateReportWorker : public CommonReportWorker {
    Q_OBJECT
public:
    explicit SelfUpdateReportWorker(const QString& targetVersion, QObject* parent = nullptr);

    // updateFlag non-zero for a forced release; op 1 update, 2 declined or cancelled.
    void reportPageShow(int updateFlag, int op);

protected:
    bool collectCommonFields() override;
    bool collectEventFields() override;

private:
    friend class SelfUpdateDownloadReporter;

    QString targetVersion;
    int32_t updateFlag = 0;
    int32_t op = 0;
    QString url;
    QString md5;
    int32_t progress = 0;
    QString speed;
    bool finishFlag = true;
    int32_t errorCode = 0;
};

// The download reporter the self-update step hands to the updater controller, which owns it.
// A QObject cannot derive from two QObjects, so the events go out through a worker it holds.
class SelfUpdateDownloadReporter : public Shared::Updater::Interface::IUpdateReporter {
    Q_OBJECT
public:
    explicit SelfUpdateDownloadReporter(const QString& targetVersion = QString(), QObject* parent = nullptr);

    void setTargetVersion(const QString& version) override;
    void setPackageSize(double bytes) override;
    void setUrl(const QString& url) override;
    void setMd5(const QString& md5) override;
    void setForceUpdate(bool force) override;
    void reportDownloadStart() override;
    void reportProgress(int percent) override;
    void reportResult(bool success, int errorCode) override;

private:
    void report(int eventId);

    SelfUpdateReportWorker worker;
    int32_t nextProgressStep = 0;
    double fileSize = 0;
    QDateTime lastProgressTime;
};
