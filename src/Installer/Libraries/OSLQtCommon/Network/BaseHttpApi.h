#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QTimer>
#include <QVariant>

class QNetworkReply;

// One GET or POST at a time over the calling thread's access manager; the outcome comes through
// apiSucceed or apiFailed. The object, its timer and its reply belong to the thread that sends.
class BaseHttpApi : public QObject {
    Q_OBJECT
public:
    static constexpr int kRequestTimeoutMs = 10000;
    static constexpr int kWaitMs = 500;

    static QSharedPointer<BaseHttpApi> create();
    ~BaseHttpApi() override;

    void setMethod(int value) { method = value; }
    void setHost(const QString& value) { host = value; }
    void setPath(const QString& value) { path = value; }
    void setData(const QString& value) { data = value; }
    void setHeaders(const QMap<QString, QString>& value) { headers = value; }
    void setParams(const QMap<QString, QVariant>& value) { params = value; }
    void setCookies(const QMap<QByteArray, QByteArray>& value) { cookies = value; }

    // How long a request may take and how long sendAndWait waits; tests shorten them.
    void setRequestTimeout(int ms) { timer.setInterval(ms); }
    void setWaitInterval(int ms) { waitMs = ms; }

    virtual void Send();
    // Send, then runs a local event loop until the reply finishes or the wait has passed.
    void sendAndWait();
    bool isRunning() const { return reply != nullptr; }
    QString url() const;
    void abort();

signals:
    void apiSucceed(QByteArray data);
    void apiFailed(int errorCode, int statusCode, QString msg);

protected slots:
    void OnReplyFinished();
    void OnTimeout();

protected:
    BaseHttpApi();
    virtual void emitSucceed(const QByteArray& body);
    virtual QNetworkReply* doGet();
    virtual QNetworkReply* doPost();

    int method = 0;
    QString host;
    QString path;
    QTimer timer;
    QNetworkReply* reply = nullptr;
    QMap<QString, QString> headers;
    QMap<QString, QVariant> params;
    QMap<QByteArray, QByteArray> cookies;
    QString data;
    int waitMs = kWaitMs;

private:
    void dropReply();
};
