#pragma once

#include <QObject>

// Controller of the game window; no window exists until the business process asks for one.
class NimbraWindowController : public QObject {
    Q_OBJECT
public:
    explicit NimbraWindowController(QObject* parent = nullptr);
};
