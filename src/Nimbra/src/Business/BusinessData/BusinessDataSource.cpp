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
