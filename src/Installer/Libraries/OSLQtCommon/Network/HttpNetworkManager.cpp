/*
 * Routes requests to a QNetworkAccessManager that belongs to the calling thread. One shared
 * HttpNetworkManager serves all threads and is made on first use under a lock, while the access
 * managers sit in thread storage, so get and post need no lock of their own.
 */
#include "Network/HttpNetworkManager.h"

#include <QNetworkAccessManager>
#include <QThreadStorage>

#include <atomic>

namespace {

std::atomic<HttpNetworkManager*> holder{nullptr};
QMutex holderMutex;

QThreadStorage<QNetworkAccessManager*>& threadManagers() {
    static QThreadStorage<QNetworkAccessManager*> managers;
    return managers;
}

}  // namespace

HttpNetworkManager* HttpNetworkManager::instance() {
    HttpNetworkManager* current = holder.load(std::memory_order_acquire);
    if (!current) {
        QMutexLocker lock(&holderMutex);
        // Looks again under the mutex, since another thread may have stored the object in the
        // meantime. The acquire load above pairs with the release store below, so a thread that
        // skips the lock sees a fully built object.
        current = holder.load(std::memory_order_relaxed);
        if (!current) {
            // Lives until the process ends.
            static HttpNetworkManager made;
            current = &made;
            holder.store(current, std::memory_order_release);
        }
    }
    return current;
}

HttpNetworkManager::~HttpNetworkManager() {
    if (unused)
        unused->deleteLater();
}

QNetworkAccessManager* HttpNetworkManager::manager() {
    QThreadStorage<QNetworkAccessManager*>& managers = threadManagers();
    // The thread storage takes ownership of the pointer, so nothing here deletes it.
    if (!managers.hasLocalData())
        managers.setLocalData(new QNetworkAccessManager);
    QNetworkAccessManager* current = managers.localData();
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
    if (current->networkAccessible() == QNetworkAccessManager::NotAccessible) {
        // A manager marked as not accessible would refuse new requests, so it is switched back on
        // before it is handed out.
        current->clearAccessCache();
        current->setNetworkAccessible(QNetworkAccessManager::Accessible);
    }
QT_WARNING_POP
    return current;
}

QNetworkReply* HttpNetworkManager::get(const QNetworkRequest& request) {
    return manager()->get(request);
}

QNetworkReply* HttpNetworkManager::post(const QNetworkRequest& request, const QByteArray& body) {
    return manager()->post(request, body);
}

QNetworkReply* HttpNetworkManager::post(const QNetworkRequest& request, QHttpMultiPart* multiPart) {
    return manager()->post(request, multiPart);
}

QNetworkReply* HttpNetworkManager::post(const QNetworkRequest& request, QIODevice* device) {
    return manager()->post(request, device);
}
