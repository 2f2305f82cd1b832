/*
 * Builds a row whose three texts sit inside one checkable button, so that clicking on a text
 * checks the row. The constructor makes the button and the labels once; later the column setters
 * restyle and refill those labels through one shared helper. The badge is created only when a
 * picture is first given, and lies over the button. A row knows nothing of its neighbours:
 * exclusive choice is left to whoever groups the buttons.
 */
#include "View/NodeInformationItem.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Utils/ImageLoader.h"
#include "Widgets/ImageLabel.h"

namespace {

void setColumn(QLabel* label, const QString& text, const QString& color) {
    label->setStyleSheet(QStringLiteral("QLabel{font-size:12px;color:%1;}").arg(color));
    // Node names come from the service.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
}

}  // namespace

NodeInformationItem::NodeInformationItem(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("NodeInformationItem"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral(
        "QWidget#NodeInformationItem{background-color:transparent;border:0px solid #FFFFE6B0;border-radius:0px;}"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addSpacing(3);

    nodeButton = new QPushButton(this);
    nodeButton->setObjectName(QStringLiteral("NodeButton"));
    nodeButton->setFixedSize(250, 32);
    nodeButton->setCheckable(true);
    nodeButton->setFocusPolicy(Qt::NoFocus);
    nodeButton->setStyleSheet(QStringLiteral(
        "QPushButton#NodeButton{border-radius:4px;border:0px solid #FFF8F8F8;background-color:#FFF8F8F8;}"
        "QPushButton#NodeButton::checked{border-radius:4px;border:1px solid #FFE6D1A1;"
        "background-color:#36DBBC60;}"));
    layout->addWidget(nodeButton);

    auto* row = new QHBoxLayout(nodeButton);
    // The sizes fill the button exactly: three labels of 66, two gaps of 10 and two margins of 16
    // make 250.
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(10);
    for (QLabel*& label : columns) {
        label = new QLabel(nodeButton);
        label->setFixedSize(66, 32);
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet(QStringLiteral("QLabel{font-size:12px;color:#FF393B40;}"));
        // Hands the mouse straight to the button beneath the text.
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(label);
    }
}

// Gives null for an index outside 0 to 2.
QLabel* NodeInformationItem::column(int index) const {
    return index >= 0 && index < 3 ? columns[index] : nullptr;
}

void NodeInformationItem::setFirstColumn(const QString& text, const QString& color) {
    setColumn(columns[0], text, color);
}

void NodeInformationItem::setSecondColumn(const QString& text, const QString& color) {
    setColumn(columns[1], text, color);
}

void NodeInformationItem::setThirdColumn(const QString& text, const QString& color) {
    setColumn(columns[2], text, color);
}

void NodeInformationItem::setBadge(const QString& picture) {
    if (badge == nullptr) {
        // A child of the row rather than of the button, so it can jut out above the button, which
        // the layout starts 3 pixels lower.
        badge = new ImageLabel(this);
        badge->setFixedSize(28, 16);
        badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    ImageLoader::loadToLabel(badge, picture, 0, QSize(), Qt::IgnoreAspectRatio, Qt::transparent);
    badge->move(0, 0);
    badge->show();
    // Keeps the badge above the button it overlaps.
    badge->raise();
}
