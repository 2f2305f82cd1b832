#include "Widgets/CustomFlowLayout.h"

#include <QWidget>

CustomFlowLayout::CustomFlowLayout(int margin, int horizontalSpacing, int verticalSpacing)
    : horizontalSpacing(horizontalSpacing), verticalSpacing(verticalSpacing) {
    setContentsMargins(margin, margin, margin, margin);
}

CustomFlowLayout::CustomFlowLayout(QWidget* parent, int margin, int horizontalSpacing, int verticalSpacing)
    : QLayout(parent), horizontalSpacing(horizontalSpacing), verticalSpacing(verticalSpacing) {
    setContentsMargins(margin, margin, margin, margin);
}

CustomFlowLayout::~CustomFlowLayout() {
    while (QLayoutItem* item = takeAt(0)) {
        delete item;
    }
}

void CustomFlowLayout::addItem(QLayoutItem* item) {
    itemList.append(item);
    update();
}

QLayoutItem* CustomFlowLayout::itemAt(int index) const {
    return index >= 0 && index < itemList.size() ? itemList.at(index) : nullptr;
}

QLayoutItem* CustomFlowLayout::takeAt(int index) {
    return index >= 0 && index < itemList.size() ? itemList.takeAt(index) : nullptr;
}

int CustomFlowLayout::indexOf(QWidget* widget) const {
    int position = 0;
    for (QLayoutItem* item : itemList) {
        if (!item->widget()) {
            continue;
        }
        if (item->widget() == widget) {
            return position;
        }
        ++position;
    }
    return -1;
}

int CustomFlowLayout::count() const {
    return itemList.size();
}

QSize CustomFlowLayout::sizeHint() const {
    return minimumSize();
}

QSize CustomFlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : itemList) {
        size = size.expandedTo(item->minimumSize());
    }
    const QMargins margins = contentsMargins();
    return size + QSize(margins.left() + margins.right(), margins.top() + margins.bottom());
}

Qt::Orientations CustomFlowLayout::expandingDirections() const {
    return {};
}

void CustomFlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    placeItems(rect, false);
}

bool CustomFlowLayout::hasHeightForWidth() const {
    return true;
}

int CustomFlowLayout::heightForWidth(int width) const {
    return placeItems(QRect(0, 0, width, 0), true);
}

void CustomFlowLayout::addWidget(QWidget* widget) {
    if (!widget) {
        return;
    }
    addChildWidget(widget);
    itemList.append(new QWidgetItem(widget));
    update();
}

void CustomFlowLayout::removeWidget(QWidget* widget) {
    for (int i = 0; i < itemList.size(); ++i) {
        if (itemList.at(i)->widget() == widget) {
            delete itemList.takeAt(i);
            break;
        }
    }
    QLayout::removeWidget(widget);
    update();
}

int CustomFlowLayout::spacingFor(QLayoutItem* item, int fixed, QStyle::PixelMetric metric,
                                 Qt::Orientation orientation) const {
    if (fixed >= 0) {
        return fixed;
    }
    int spacing = -1;
    QObject* owner = parent();
    if (owner && owner->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(owner);
        spacing = widget->style()->pixelMetric(metric, nullptr, widget);
    } else if (owner) {
        spacing = static_cast<QLayout*>(owner)->spacing();
    }
    if (spacing == -1 && item->widget()) {
        spacing = item->widget()->style()->layoutSpacing(QSizePolicy::PushButton, QSizePolicy::PushButton,
                                                         orientation);
    }
    return spacing;
}

int CustomFlowLayout::placeItems(const QRect& rect, bool measureOnly) const {
    const QMargins margins = contentsMargins();
    const QRect area = rect.adjusted(margins.left(), margins.top(), -margins.right(), -margins.bottom());
    // The edge itself, not its last pixel: an item that ends exactly there still fits.
    const int rightEdge = area.x() + area.width();
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    for (QLayoutItem* item : itemList) {
        QWidget* widget = item->widget();
        if (widget && widget->isHidden()) {
            continue;
        }
        const int spaceX =
            spacingFor(item, horizontalSpacing, QStyle::PM_LayoutHorizontalSpacing, Qt::Horizontal);
        const int spaceY = spacingFor(item, verticalSpacing, QStyle::PM_LayoutVerticalSpacing, Qt::Vertical);
        const QSize hint = item->sizeHint();
        int nextX = x + hint.width() + spaceX;
        if (nextX - spaceX > rightEdge && lineHeight > 0) {
            x = area.x();
            y = y + lineHeight + spaceY;
            nextX = x + hint.width() + spaceX;
            lineHeight = 0;
        }
        if (!measureOnly) {
            item->setGeometry(QRect(QPoint(x, y), hint));
        }
        x = nextX;
        lineHeight = qMax(lineHeight, hint.height());
    }
    return y + lineHeight - rect.y() + margins.bottom();
}
