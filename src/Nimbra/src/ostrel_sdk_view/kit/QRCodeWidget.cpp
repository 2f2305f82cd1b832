/*
 * Shows a QR code that is built on a pool thread, switching between a spinner, the picture and a
 * refresh button. init must run first, because it creates the child widgets that the other methods
 * test for. Each load raises a request counter, and a result is used only if its number is still
 * the current one. A good result passes through the widget's own signal to the slot that shows it;
 * a failed one leads to a blank area with the button. Showing the button is what veils the code,
 * through the event filter.
 */
#include "ostrel_sdk_view/kit/QRCodeWidget.h"

#include <QEvent>
#include <QFutureWatcher>
#include <QGraphicsBlurEffect>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QtConcurrent>

#include "ostrel_sdk_view/kit/LoadingWidget.h"
#include "ostrel_sdk_view/kit/PassportBuilders.h"
#include "ostrel_sdk_view/kit/QrImageBuilder.h"

namespace OstrelSdkQtView {

namespace {

// Alpha comes first in this notation: CC is 204 of 255, so the veil is white at 80 % and the code
// stays faintly visible.
const QColor kVeil(QStringLiteral("#CCFFFFFF"));

// Carries a QImage because a QPixmap belongs to the GUI thread; the conversion waits until the
// result is back there.
struct QrJobResult {
    bool encoded = false;
    QImage image;
};

// Blurs the picture by rendering it through a temporary graphics scene, then paints the veil over
// it. The scene owns the item and the item owns its effect, so both go when the function returns.
QPixmap veiled(const QPixmap& picture) {
    QGraphicsScene scene;
    auto* item = new QGraphicsPixmapItem(picture);
    auto* blur = new QGraphicsBlurEffect();
    blur->setBlurHints(QGraphicsBlurEffect::PerformanceHint);
    blur->setBlurRadius(3);
    item->setGraphicsEffect(blur);
    scene.addItem(item);

    QImage image(picture.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    // The explicit source rectangle maps the picture one to one onto the image, whatever extent
    // the scene has with the blur.
    scene.render(&painter, QRectF(image.rect()), QRectF(QPointF(0, 0), QSizeF(picture.size())),
                 Qt::KeepAspectRatio);
    painter.setPen(kVeil);
    painter.setBrush(kVeil);
    painter.drawRect(image.rect());
    painter.end();
    return QPixmap::fromImage(image);
}

}  // namespace

QRCodeWidget::QRCodeWidget(QWidget* parent) : QWidget(parent) {
    // Queued, so the picture is put on screen in a later event-loop turn, after the emit has
    // returned.
    connect(this, &QRCodeWidget::loadQRCodeFinished, this, &QRCodeWidget::loadQRCodeFinished_slot,
            Qt::QueuedConnection);
}

void QRCodeWidget::init() {
    if (content != nullptr) {
        return;
    }
    setObjectName(QStringLiteral("QRCodeWidget"));
    auto* mainLayout = new QVBoxLayout(this);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);

    content = new QWidget(this);
    content->setObjectName(QStringLiteral("ContentWidget"));
    content->setAttribute(Qt::WA_StyledBackground);
    content->setFixedSize(contentSize);
    content->setStyleSheet(
        QStringLiteral(
            "QWidget#ContentWidget{background-color:transparent;border-radius:%1px;border:1px solid %2;}")
            .arg(borderRadius)
            .arg(borderColor));
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(10, 10, 10, 10);
    contentLayout->setSpacing(0);

    loading = new LoadingWidget(content);
    loading->setPixmap(QPixmap(spinnerImage));
    loading->setFixedSize(spinnerSize);

    code = new QLabel(content);
    code->setFixedSize(codeSize);
    auto* codeLayout = new QVBoxLayout(code);
    codeLayout->setContentsMargins(0, 0, 0, 0);
    codeLayout->setSpacing(0);

    WidgetBuilders::IconButtonBuilder builder;
    builder.setFixedSize(QSize(36, 36));
    builder.setIconImages(refreshImage, refreshHoverImage, refreshPressedImage, refreshPressedImage,
                          refreshImage);
    builder.setCursorShape(Qt::PointingHandCursor);
    refresh = builder.build(code);
    // The filter turns the button's show event into a blur of the code beneath it.
    refresh->installEventFilter(this);
    codeLayout->addWidget(refresh, 0, Qt::AlignCenter);

    contentLayout->addWidget(loading, 0, Qt::AlignCenter);
    contentLayout->addWidget(code, 1, Qt::AlignCenter);
    code->hide();
    refresh->hide();
    mainLayout->addWidget(content, 1, Qt::AlignCenter);

    connect(refresh, &QPushButton::clicked, this, &QRCodeWidget::clickedRefresh);
    showLoading();
}

void QRCodeWidget::showLoading() {
    if (content == nullptr) {
        return;
    }
    // Whatever was asked before is out of date: a picture it still brings is dropped.
    ++request;
    loading->show();
    code->hide();
    refresh->hide();
}

void QRCodeWidget::loadQRCode(const QString& text) {
    if (content == nullptr) {
        return;
    }
    showLoading();
    const QSize size = code->size();
    // Taken after showLoading has raised the counter. If init left it at 1, a first load gets 2
    // and a second 3; when the first finishes, 2 differs from 3 and its picture is dropped.
    const quint64 asked = request;
    // The job has only its own copies; the watcher, a child of this widget, brings the result back
    // to the GUI thread and is gone with the widget, so a late picture is dropped. Jobs may finish
    // in any order: only the code asked for last is shown.
    auto* watcher = new QFutureWatcher<QrJobResult>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, asked] {
        const QrJobResult result = watcher->result();
        // Comes before the check for an outdated request, so watchers of dropped jobs are freed
        // too. Deletion is deferred because the watcher's own signal is still being delivered.
        watcher->deleteLater();
        if (asked != request) {
            return;
        }
        if (result.encoded) {
            emit loadQRCodeFinished(QPixmap::fromImage(result.image));
        } else {
            showFailed();
            emit loadQRCodeFailed();
        }
    });
    // Set after the connection, so that even a job that finishes at once is reported.
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), [text, size] {
        QrJobResult result;
        result.encoded = QrImageBuilder().setSize(size).setText(text).buildImage(&result.image);
        return result;
    }));
}

void QRCodeWidget::loadQRCodeFinished_slot(const QPixmap& pixmap) {
    if (content == nullptr) {
        return;
    }
    code->setPixmap(pixmap);
    loading->hide();
    code->show();
}

// A blank veiled area with the refresh button: a way out instead of a spinner that never stops.
void QRCodeWidget::showFailed() {
    QPixmap blank(code->size());
    blank.fill(Qt::white);
    code->setPixmap(veiled(blank));
    loading->hide();
    code->show();
    // Shown last, when the blank picture is already in place, because its show event makes the
    // filter work on the label's current picture.
    refresh->show();
}

void QRCodeWidget::showRefresh() {
    if (refresh != nullptr) {
        refresh->show();
    }
}

bool QRCodeWidget::isLoading() const {
    // Asks whether the spinner was hidden explicitly, not whether it is on screen, so a load still
    // counts while the whole page is hidden.
    return loading != nullptr && !loading->isHidden();
}

// Replaces the label's picture with the veiled one and keeps no clear copy, so a clear code needs
// a new load. Without a picture nothing happens.
void QRCodeWidget::blurQRCode() {
    if (code == nullptr) {
        return;
    }
    const QPixmap current = code->pixmap(Qt::ReturnByValue);
    if (!current.isNull()) {
        code->setPixmap(veiled(current));
    }
}

bool QRCodeWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == refresh && event->type() == QEvent::Show) {
        blurQRCode();
    }
    // The event is passed on, so the button still gets its normal show handling.
    return QWidget::eventFilter(watched, event);
}

}  // namespace OstrelSdkQtView
