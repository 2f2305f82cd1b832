#include "Widgets/AnimationButton.h"

#include <QFileInfo>
#include <QLabel>
#include <QMovie>
#include <QVBoxLayout>

AnimationButton::AnimationButton(QWidget* parent) : QPushButton(parent) {
    setObjectName(QStringLiteral("AnimationButton"));
    setStyleSheet(QStringLiteral("QPushButton#AnimationButton{border:0px;}"));
    setCheckable(false);
    setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    movieLabel = new QLabel(this);
    movieLabel->setCursor(Qt::PointingHandCursor);
    movieLabel->setScaledContents(true);
    // The pointer stays on the button itself, so its hover and pressed pictures show: style sheets
    // give a button its hover state only while no child of it is under the pointer.
    movieLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    setCursor(Qt::PointingHandCursor);
    layout->addWidget(movieLabel);
}

void AnimationButton::startAnimation(const QString& path) {
    if (!movie) {
        movie = new QMovie(movieLabel);
        connect(movie, &QMovie::error, this, &AnimationButton::error);
        movieLabel->setMovie(movie);
    }
    if (movie->state() == QMovie::Running) {
        movie->stop();
    }
    // Exact and case-sensitive, as the readers name their formats.
    QList<QByteArray> formats = QMovie::supportedFormats();
    formats.append(QByteArrayLiteral("png"));
    if (!formats.contains(QFileInfo(path).suffix().toUtf8())) {
        emit error();
        return;
    }
    movie->setScaledSize(movieLabel->size());
    movie->setFileName(path);
    movie->start();
}

void AnimationButton::stopAnimation() {
    if (!movie) {
        return;
    }
    if (movie->state() == QMovie::Running) {
        movie->stop();
    }
    movie->deleteLater();
    movie = nullptr;
    movieLabel->setMovie(nullptr);
}
