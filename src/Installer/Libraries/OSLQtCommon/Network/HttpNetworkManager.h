#pragma once

#include <QByteArray>
#include <QMutex>
#include <QObject>

class QHttpMultiPart;
class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// The holder of the access managers of the installer's requests. Each thread gets its own manager,
// made on its first request and deleted when the thread ends: a manager serves only its own thread.
class HttpNetworkManager : public QObject {
    Q_OBJECT
public:
    static HttpNetworkManager* instance();
    ~HttpNetworkManager() override;

    // The calling thread's access manager.
    QNetworkAccessManager* manager();

    QNetworkReply* get(const QNetworkRequest& request);
    QNetworkReply* post(const QNetworkRequest& request, const QByteArray& body);
    QNetworkReply* post(const QNetworkRequest& request, QHttpMultiPart* multiPart);
    QNetworkReply* post(const QNetworkRequest& request, QIODevice* device);

private:
    HttpNetworkManager() = default;

    QObject* unused = nullptr;
};
