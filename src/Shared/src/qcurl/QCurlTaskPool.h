#pragma once

#include <QSharedPointer>

#include <atomic>
#include <map>

#include "qcurl/QCurlTypes.h"

namespace QCurl {

class QCurlTaskPoolWorker;

// The process-wide pools 0..3 (4, 2, 1 and 2 threads) that run every transfer.
class QCurlTaskPool {
public:
    static constexpr qint32 kFirstTaskId = 1000001;

    static QCurlTaskPool* instance();

    // Null only for null options. Any thread may submit, a pool thread inside a callback included.
    // Options that cannot be sent (unknown pool, no attempt, a line break in a header) finish as
    // Failed with CURLE_BAD_FUNCTION_ARGUMENT on a thread of pool 0, ahead of its waiting work.
    QSharedPointer<QCurlTask> submit(QSharedPointer<QCurlRequestOptions> options,
                                     QSharedPointer<QCurlTaskCallback> callback);

private:
    QCurlTaskPool();
    qint32 takeId();

    std::map<int, QSharedPointer<QCurlTaskPoolWorker>> pools;
    std::atomic<qint32> nextId{kFirstTaskId};
};

}  // namespace QCurl
