#pragma once

#include <QObject>

// Controller of the preview window; no window exists until the business process asks for one.
class NimbraPreviewWindowController : public QObject {
    Q_OBJECT
public:
    explicit NimbraPreviewWindowController(QObject* parent = nullptr);
};
