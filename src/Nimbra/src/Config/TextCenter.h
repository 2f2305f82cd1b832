#pragma once

#include <QByteArray>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include "Config/RemoteFileRequest.h"

namespace LocalText {
class LocalTextCenter;
}

// The UI text of the key from the application's text centre; the key itself without one. Every text
// of the table is looked up here, with the key written at the call, so that the keys can be checked.
QString uiText(const QString& key);

// The UI texts by key: the built-in table and the one the service publishes.
class TextCenter : public QObject {
    Q_OBJECT
public:
    explicit TextCenter(QObject* parent = nullptr);
    ~TextCenter() override;

    // The built-in table, then the copy downloaded in an earlier run.
    bool load();
    // Downloads the current table unless a download is in flight; returns at once.
    void requestLanguageJson();
    // The key itself when no table has it.
    QString text(const QString& key);

public slots:
    void requestLanguageJson_apiSucceed_slot(QByteArray data);
    void requestLanguageJson_apiFailed_slot(int errorCode, int statusCode, QString msg);

private:
    RemoteFileRequest request;
    QSharedPointer<LocalText::LocalTextCenter> localText;  // shared with the update jobs
};
