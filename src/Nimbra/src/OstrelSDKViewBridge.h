#pragma once

#include <QObject>

class OstrelSDKWrapper;

// Hands the widgets the account SDK wants shown to the window manager, which places them over the
// current top window.
class OstrelSDKViewBridge : public QObject {
    Q_OBJECT
public:
    explicit OstrelSDKViewBridge(QObject* parent = nullptr);

    void connectTo(OstrelSDKWrapper* wrapper);
};
