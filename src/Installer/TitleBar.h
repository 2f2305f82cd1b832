#pragma once

class QPushButton;
class QWidget;

// The windows' title bar: a styled row with the minimise and close buttons at its right.
QWidget* makeTitleBar(QWidget* parent, QPushButton** minimise, QPushButton** close);
