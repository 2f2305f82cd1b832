#include "Business/BusinessData/BusinessDataSource.h"

#include <QMutexLocker>

BusinessDataSource* BusinessDataSource::instance() {
    static BusinessDataSource* source = new BusinessDataSource();  // lives until the process ends
    return source;
}

QString BusinessDataSource::comboToken() const {
    QMutexLocker lock(&mutex);
    return token;
}

void BusinessDataSource::setComboToken(const QString& value) {
    QMutexLocker lock(&mutex);
    token = value;
}

qint64 BusinessDataSource::gameUid() const {
    QMutexLocker lock(&mutex);
    return uid;
}

void BusinessDataSource::setGameUid(qint64 value) {
    QMutexLocker lock(&mutex);
    uid = value;
}

int BusinessDataSource::accountType() const {
    QMutexLocker lock(&mutex);
    return account;
}

int BusinessDataSource::channelId() const {
    QMutexLocker lock(&mutex);
    return channel;
}

QString BusinessDataSource::openId() const {
    QMutexLocker lock(&mutex);
    return open;
}

void BusinessDataSource::setLoginData(int type, int channelValue, const QString& openIdValue) {
    QMutexLocker lock(&mutex);
    account = type;
    channel = channelValue;
    open = openIdValue;
}
