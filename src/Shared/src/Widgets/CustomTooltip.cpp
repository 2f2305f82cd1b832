#include "Widgets/CustomTooltip.h"

#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>

CustomTooltip::CustomTooltip(QWidget* parent) : QWidget(parent) {
    installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, arrowHeight);
    tooltipLabel = new QLabel(this);
    tooltipLabel->setObjectName(QStringLiteral("TooltipLabel"));
    tooltipLabel->setWordWrap(true);
    tooltipLabel->setAlignment(Qt::AlignLeft);
    layout->addWidget(tooltipLabel);
}

CustomTooltip& CustomTooltip::setTextColor(const QString& color) {
    textColor = color;
    return *this;
}

CustomTooltip& CustomTooltip::setBackgroundColor(const QString& color) {
    backgroundColor = color;
    return *this;
}

CustomTooltip& CustomTooltip::setFontSize(int pixels) {
    fontSize = pixels;
    return *this;
}

CustomTooltip& CustomTooltip::setPadding(int pixels) {
    padding = pixels;
    return *this;
}

void CustomTooltip::refreshStyle() {
    tooltipLabel->setStyleSheet(
        QStringLiteral("QLabel#TooltipLabel{color:%1;font-size:%2px;padding:%3px;border-radius:4px;"
                       "border:0px solid transparent;background-color:%4;}")
            .arg(textColor, QString::number(fontSize), QString::number(padding), backgroundColor));
    update();
}

void CustomTooltip::setFixedWidth(int width) {
    QWidget::setFixedWidth(width);
    tooltipLabel->setFixedWidth(width - 2 * padding);
}

void CustomTooltip::setTarget(QWidget* widget) {
    target = widget;
    if (widget) {
        widget->installEventFilter(this);
    }
}

void CustomTooltip::setText(const QString& text) {
    tooltipLabel->setText(text);
    tooltipLabel->adjustSize();
    if (layout()) {
        layout()->update();
    }
    adjustSize();
}

bool CustomTooltip::eventFilter(QObject* watched, QEvent* event) {
    if (watched == this) {
        if (event->type() == QEvent::Resize) {
            queuePlacement();
        }
    } else if (target && watched == target) {
        switch (event->type()) {
            case QEvent::Enter:
                if (parentWidget()) {
                    show();
                    queuePlacement();
                }
                break;
            case QEvent::Leave:
                hide();
                break;
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:
                queuePlacement();
                break;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CustomTooltip::queuePlacement() {
    QMetaObject::invokeMethod(
        this, [this] { placeOverTarget(); }, Qt::QueuedConnection);
}

void CustomTooltip::placeOverTarget() {
    QWidget* host = parentWidget();
    if (!target || !host) {
        move(0, 0);
        return;
    }
    QPoint position = target->pos();
    for (QWidget* ancestor = target->parentWidget(); ancestor && ancestor != host;
         ancestor = ancestor->parentWidget()) {
        position = ancestor->mapToParent(position);
    }
    move(position.x() + (target->width() - tooltipLabel->width()) / 2, position.y() - targetGap - height());
}

void CustomTooltip::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    const int labelWidth = tooltipLabel->width();
    const int tooltipHeight = height();
    const int base = width() / 10;
    const int baseY = tooltipHeight - arrowHeight;
    const QPointF a((labelWidth - base) / 2, baseY);
    const QPointF b((labelWidth + base) / 2, baseY);
    const QPointF tip(labelWidth / 2, tooltipHeight);
    // The two points 4 px short of the tip, where the rounding curve starts and ends.
    auto towardTip = [&tip](const QPointF& corner) {
        const QPointF d = tip - corner;
        const double length = std::hypot(d.x(), d.y());
        const double t = length > 0 ? qMin(0.5, 4.0 / length) : 0.5;
        return corner * t + tip * (1 - t);
    };
    QPainterPath path;
    path.moveTo(a);
    path.lineTo(towardTip(a));
    path.quadTo(tip, towardTip(b));
    path.lineTo(b);
    path.lineTo(a);
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    painter.setPen(QPen(Qt::transparent, 0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(QColor(backgroundColor));
    painter.drawPath(path);
}
