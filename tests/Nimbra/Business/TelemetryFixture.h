#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QStringList>

#include <memory>

#include "Business/BusinessData/ReportDataSource.h"
#include "Config/BoxCenter.h"
#include "Config/ConfigCenter.h"
#include "Doubles.h"
#include "HttpTestSupport.h"
#include "MachineDoubles.h"
#include "ManualTicks.h"
#include "TempHome.h"
#include "Utils/PathHelper.h"
#include "reporter/EventReporter.h"
#include "reporter/KibanaReporter.h"

namespace BusinessTest {

// Each case on the manual clock with the doubles, a scripted machine, the application's event
// reporter and the Kibana reporter each recording what it hands on, and a box of its own.
class TelemetryFixture : public TestSupport::TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        reporter.setExecutor(&events);
        scope.setEventReporter(&reporter);
        KibanaReporter::instance()->setExecutor(&kibana);
    }
    // The process-wide report data and settings go back to what the cases found.
    void TearDown() override {
        KibanaReporter::instance()->setExecutor(nullptr);
        box.reset();
        ReportDataSource* report = ReportDataSource::instance();
        report->resetOnGameStopped();
        report->setProvider(QString());
        report->setInNoAction(false);
        report->setNoActionStartTime(0);
        ConfigCenter* config = ConfigCenter::instance();
        config->setGameVideoQualityMode(0);
        config->setGameWindowNetToastVisible(false);
        config->setGameWindowNetToastType(false);
        TempHomeTest::TearDown();
    }

    // The remote box with these values, current until the case ends.
    void setBox(const QJsonObject& values) {
        QFile file(PathHelper::configDir() + "/box.json");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(values).toJson());
        file.close();
        box = std::make_unique<BoxCenter>();
        ASSERT_TRUE(box->load());
        BoxCenter::setCurrent(box.get());
    }

    // The logInfo part of each event record: actionId, actionName and cBody.
    QList<QJsonObject> logInfos() const {
        QList<QJsonObject> list;
        for (const QJsonObject& record : events.records()) {
            list << record["uploadContent"]["logInfo"].toObject();
        }
        return list;
    }
    QList<int> actionIds() const {
        QList<int> ids;
        for (const QJsonObject& log : logInfos()) {
            ids << log["actionId"].toInt(-1);
        }
        return ids;
    }
    QJsonObject lastBody() const {
        const QList<QJsonObject> logs = logInfos();
        return logs.isEmpty() ? QJsonObject() : logs.constLast()["cBody"].toObject();
    }
    // Kibana records of one module.
    QList<QJsonObject> kibanaRecords(const QString& module) const {
        QList<QJsonObject> list;
        for (const QJsonObject& record : kibana.records()) {
            if (record["module_name"].toString() == module) {
                list << record;
            }
        }
        return list;
    }
    QStringList stepMessages() const {
        QStringList steps;
        for (const QJsonObject& record : kibanaRecords("actionStepsMsg")) {
            steps << record["StepMsg"].toString();
        }
        return steps;
    }
    static void runDeferredDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    ManualTicks ticks;
    Doubles doubles;
    MachineFactsDouble machine;
    HttpTest::RecordingExecutor events;
    HttpTest::RecordingExecutor kibana;
    EventReportSpace::EventReporter reporter;
    NimbraApp::ComponentScope scope;
    std::unique_ptr<BoxCenter> box;
};

}  // namespace BusinessTest
