#pragma once

#include <QMutex>
#include <QString>

// The process-wide session data of the client, read by every business step and every report.
class BusinessDataSource {
public:
    // Created on first use; safe from any thread.
    static BusinessDataSource* instance();

    // The signed-in player's combo token; empty without login data.
    QString comboToken() const;
    void setComboToken(const QString& token);

private:
    BusinessDataSource() = default;

    mutable QMutex mutex;
    QString token;
};
