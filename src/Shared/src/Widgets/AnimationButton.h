#pragma once

#include <QPushButton>

class QLabel;
class QMovie;

// A borderless push button that plays an animated picture.
class AnimationButton : public QPushButton {
    Q_OBJECT
public:
    explicit AnimationButton(QWidget* parent);

    // Emits error() instead of playing a file whose suffix no movie reader takes.
    void startAnimation(const QString& path);
    void stopAnimation();

signals:
    void error();

protected:
    QLabel* movieLabel = nullptr;
    QMovie* movie = nullptr;
};
