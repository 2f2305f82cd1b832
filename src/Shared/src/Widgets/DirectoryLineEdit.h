#pragma once

#include <QLineEdit>

// A read-only field that shows a folder path shortened with an ellipsis, and the whole path,
// selected, once clicked.
class DirectoryLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit DirectoryLineEdit(QWidget* parent);

    void setDirectory(const QString& path);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

    QString directory;
    int horizontalPadding = 15;
    bool pressed = false;
    bool showingFullPath = false;

private:
    void showShortened();
};
