#pragma once

#include <QObject>

class ThradFunctionTask;

// The installer's access to Qt's global pool, which it limits to 5 threads.
class QThreadPoolManager : public QObject {
    Q_OBJECT
public:
    QThreadPoolManager();

    // Null only once program exit has destroyed it.
    static QThreadPoolManager* instance();

    void start(ThradFunctionTask* task);
};
