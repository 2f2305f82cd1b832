#pragma once

#include <QMutex>
#include <QObject>
#include <QSharedPointer>

class BaseHttpApi;

// Makes once, and then hands out, the request objects of the remote configuration files.
class HttpRequestManager : public QObject {
    Q_OBJECT
public:
    // Created on first use from any thread, never destroyed.
    static HttpRequestManager* instance();

    // The GET of the UI text table of the current server environment.
    QSharedPointer<BaseHttpApi> requestLanguageJson();
    // The GET of the box of the current server environment.
    QSharedPointer<BaseHttpApi> requestBoxJson();

private:
    HttpRequestManager() = default;

    QMutex mutex;
    QSharedPointer<BaseHttpApi> languageRequest;
    QSharedPointer<BaseHttpApi> boxRequest;
};
