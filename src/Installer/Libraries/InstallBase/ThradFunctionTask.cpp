/*
 * Runs the stored callable and signals its result, or -1 when none was set.
 */
#include "ThradFunctionTask.h"

#include <QUuid>

ThradFunctionTask::ThradFunctionTask() : QObject(nullptr), taskId(QUuid::createUuid().toString()) {
    setAutoDelete(true);
}

void ThradFunctionTask::run() {
    const int result = callable ? callable() : -1;
    emit finsihed(taskId, result);
}
