#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

// Stands for the system's opener of one URL scheme (QDesktopServices::setUrlHandler with "open").
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};
