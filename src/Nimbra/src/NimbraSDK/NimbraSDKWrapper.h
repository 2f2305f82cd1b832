#pragma once

#include <QObject>

namespace NimbraSDKWrapperSpace {

// The bridge to the core library; nothing is loaded until initSdk.
class NimbraSDKWrapper : public QObject {
    Q_OBJECT
public:
    explicit NimbraSDKWrapper(QObject* parent = nullptr);

    // Loads the core library once; true when it is loaded.
    bool initSdk();
    // Only after a successful initSdk.
    void createCore();
    bool isLoaded() const { return loaded; }

private:
    bool loaded = false;
    bool attempted = false;
};

}  // namespace NimbraSDKWrapperSpace
