#pragma once

#include <QObject>

#include "api/corvell.h"

namespace NimbraSDKWrapperSpace {

// The graphics self-test's result, re-emitted on the self-test's thread.
class NimbraGamePrismetObserver : public QObject, public corvell::Win32PrismetObserver {
    Q_OBJECT
public:
    explicit NimbraGamePrismetObserver(QObject* parent = nullptr) : QObject(parent) {}
    ~NimbraGamePrismetObserver() override = default;

    void onDiagnoseResult(int error) override { emit prismetResultChanged(error); }

signals:
    void prismetResultChanged(int error);
};

}  // namespace NimbraSDKWrapperSpace
