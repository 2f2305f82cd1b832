/*
 * Sends one HTTP request at a time, watches it with a timer and turns the result into a success or
 * failure signal. Send chooses doGet or doPost by method and keeps the returned reply; while that
 * pointer is set, another Send is refused. A finished reply, a timeout, abort and the destructor
 * all go through dropReply, which clears the pointer and stops the timer. Host, path and the other
 * inputs must be set before Send, which reads them at that moment.
 */
#include "Network/BaseHttpApi.h"

#include "Network/ErrorDefine.h"
#include "Network/HttpNetworkManager.h"

#include <QCoreApplication>
#include <QDebug>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkCookie>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QUrlQuery>

namespace {

QList<QNetworkCookie> cookieList(const QMap<QByteArray, QByteArray>& cookies) {
    QList<QNetworkCookie> list;
    for (auto it = cookies.cbegin(); it != cookies.cend(); ++it)
        list.append(QNetworkCookie(it.key(), it.value()));
    return list;
}

}  // namespace

QSharedPointer<BaseHttpApi> BaseHttpApi::create() {
    return QSharedPointer<BaseHttpApi>(new BaseHttpApi);
}

BaseHttpApi::BaseHttpApi() {
    timer.setSingleShot(true);
    timer.setInterval(kRequestTimeoutMs);
    connect(&timer, &QTimer::timeout, this, &BaseHttpApi::OnTimeout);
}

BaseHttpApi::~BaseHttpApi() {
    dropReply();
}

// Lets go of the reply and makes the object ready for the next Send. The reply is deleted later,
// not at once, because OnReplyFinished calls this from within the reply's own finished signal.
void BaseHttpApi::dropReply() {
    if (reply) {
        QNetworkReply* running = reply;
        reply = nullptr;
        running->disconnect(this);
        running->deleteLater();
    }
    timer.stop();
}

QString BaseHttpApi::url() const {
    return QUrl(host).toString(QUrl::FullyDecoded);
}

// The early returns emit neither apiSucceed nor apiFailed.
void BaseHttpApi::Send() {
    const QString target = host + path;
    if (reply) {
        qDebug().noquote() << target + " networkReplay is running";
        return;
    }
    if (target.isEmpty()) {
        qDebug().noquote() << target + " http url is empty";
        return;
    }
    QNetworkReply* made = nullptr;
    if (method == 0)
        made = doGet();
    else if (method == 1)
        made = doPost();
    else
        return;
    if (!made) {
        qDebug() << "Send() networkReplay is nullptr";
        return;
    }
    reply = made;
    // Covers a reply destroyed from elsewhere, for instance together with its access manager,
    // which would otherwise leave a dangling pointer. The comparison keeps a newer reply
    // untouched.
    connect(made, &QObject::destroyed, this, [this, made] {
        if (reply == made)
            reply = nullptr;
    });
    connect(made, &QNetworkReply::finished, this, &BaseHttpApi::OnReplyFinished);
    timer.start();
}

void BaseHttpApi::sendAndWait() {
    Send();
    // The reply may also be an earlier one that Send refused to replace; the wait is then for that
    // one. OnReplyFinished was connected first, so its signal is out before the loop quits, and
    // its dropReply cuts only connections to this object, not the one to the loop. If waitMs
    // passes first, the request goes on running.
    if (reply) {
        QEventLoop loop;
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // A pool thread runs no event loop of its own, so replies handed to deleteLater would stay
    // until the thread ends.
    if (QThread::currentThread()->loopLevel() == 0)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void BaseHttpApi::abort() {
    dropReply();
}

QNetworkReply* BaseHttpApi::doGet() {
    QUrl target(host + path, QUrl::TolerantMode);
    QNetworkRequest request;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        request.setRawHeader(it.key().toLatin1(), it.value().toLatin1());
    if (!params.isEmpty()) {
        QUrlQuery query;
        for (auto it = params.cbegin(); it != params.cend(); ++it)
            query.addQueryItem(it.key(), it.value().toString());
        // Replaces a query already contained in path: "/a?x=1" with the parameter y=2 requests
        // "/a?y=2". Without parameters the query in path stays.
        target.setQuery(query);
    }
    if (!cookies.isEmpty())
        request.setHeader(QNetworkRequest::CookieHeader, QVariant::fromValue(cookieList(cookies)));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setUrl(target);
    return HttpNetworkManager::instance()->get(request);
}

QNetworkReply* BaseHttpApi::doPost() {
    QNetworkRequest request(QUrl(host + path, QUrl::TolerantMode));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // Comes after the default content type, so a Content-Type entry in headers replaces it.
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        request.setRawHeader(it.key().toLatin1(), it.value().toLatin1());
    // Data set by the caller takes precedence over params, which are sent as a JSON object only
    // when data is empty.
    if (data.isEmpty())
        data = QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(params)).toJson(QJsonDocument::Indented));
    if (!cookies.isEmpty())
        request.setHeader(QNetworkRequest::CookieHeader, QVariant::fromValue(cookieList(cookies)));
    return HttpNetworkManager::instance()->post(request, data.toUtf8());
}

void BaseHttpApi::emitSucceed(const QByteArray& body) {
    emit apiSucceed(body);
}

void BaseHttpApi::OnReplyFinished() {
    if (!reply)
        return;
    QNetworkReply* finished = reply;
    const QNetworkReply::NetworkError error = finished->error();
    const QString errorText = finished->errorString();
    const int status = finished->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray body = finished->readAll();
    // Everything needed from the reply has been read by now. Dropping it before the signals go out
    // lets a connected slot call Send again right away.
    dropReply();
    if (error != QNetworkReply::NoError) {
        qDebug().noquote() << path + " network status code :" + QString::number(status) + ", error : " + errorText;
        emit apiFailed(ErrorDefine::HTTP_REQUEST_FILA, status, errorText);
    } else if (status == 200) {
        qDebug().noquote() << path + " receive data: " + QString::fromUtf8(body);
        emitSucceed(body);
    } else {
        // Only 200 counts as success, so a reply such as 204, which arrives without a network
        // error, is reported as failed too.
        qDebug().noquote() << path + " status code: " + QString::number(status);
        emit apiFailed(ErrorDefine::HTTP_REQUEST_FILA, status, errorText);
    }
}

void BaseHttpApi::OnTimeout() {
    emit apiFailed(ErrorDefine::HTTP_REQUEST_TIMEOUT, 638, QStringLiteral("ErrorDefine::HTTP_REQUEST_TIMEOUT"));
    dropReply();
}
