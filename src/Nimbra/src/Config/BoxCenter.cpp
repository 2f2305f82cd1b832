/*
 * Serves box values from a local copy and refreshes that copy over HTTP. One centre can be
 * published as the current one, and the static getter then reads it under a mutex.
 */
#include "Config/BoxCenter.h"

#include <QMutex>
#include <QMutexLocker>

#include "Logging/Logging.h"
#include "NetworkManager/HttpRequestManager.h"
#include "localbox/LocalBoxCenter.h"
#include "network/BaseHttpApi.h"

namespace {

// Guards the pointer below and is held for the whole read in currentValue, so a centre cannot
// finish its destructor during one.
QMutex currentMutex;
BoxCenter* current = nullptr;

}  // namespace

BoxCenter::BoxCenter(QObject* parent) : QObject(parent), localBox(new LocalBox::LocalBoxCenter()) {}

BoxCenter::~BoxCenter() {
    QMutexLocker lock(&currentMutex);
    // A centre that was already replaced must not clear its successor.
    if (current == this) {
        current = nullptr;
    }
}

void BoxCenter::setCurrent(BoxCenter* center) {
    QMutexLocker lock(&currentMutex);
    current = center;
}

QVariant BoxCenter::currentValue(const QString& key) {
    QMutexLocker lock(&currentMutex);
    return current != nullptr ? current->value(key) : QVariant();
}

bool BoxCenter::load() {
    return localBox->load();
}

void BoxCenter::requestBox() {
    // The api object is created and connected once, then reused; connecting on every request would
    // run the slots several times per answer.
    if (!request.api) {
        request.api = HttpRequestManager::instance()->requestBoxJson();
        connect(request.api.data(), &BaseHttpApi::apiSucceed, this, &BoxCenter::requestBox_apiSucceed_slot);
        connect(request.api.data(), &BaseHttpApi::apiFailed, this, &BoxCenter::requestBox_apiFailed_slot);
    }
    request.send();
}

QVariant BoxCenter::value(const QString& key) {
    return localBox->value(key);
}

void BoxCenter::requestBox_apiSucceed_slot(QByteArray data) {
    if (data.isEmpty()) {
        LOG_ERROR("Request box data is empty.");
    }
    request.finish(localBox, data);
}

void BoxCenter::requestBox_apiFailed_slot(int errorCode, int statusCode, QString msg) {
    // Cleared so that a later requestBox can send again after a failure.
    request.inFlight = false;
    LOG_ERROR("Request box failed: {}, errorCode: {}, statusCode: {}.", msg, errorCode, statusCode);
}
