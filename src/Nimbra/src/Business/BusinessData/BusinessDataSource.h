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

    // The in-game uid; 0 until the game reports one.
    qint64 gameUid() const;
    void setGameUid(qint64 uid);
    // The login data of the account; 0 or empty without login.
    int accountType() const;
    int channelId() const;
    QString openId() const;
    void setLoginData(int accountType, int channelId, const QString& openId);

private:
    BusinessDataSource() = default;

    mutable QMutex mutex;
    QString token;
    qint64 uid = 0;
    int account = 0;
    int channel = 0;
    QString open;
};
