#pragma once

#include <QLayout>
#include <QList>
#include <QStyle>

// Places its items left to right and wraps them into rows.
class CustomFlowLayout : public QLayout {
    Q_OBJECT
public:
    // A negative spacing lets the style decide.
    CustomFlowLayout(int margin, int horizontalSpacing, int verticalSpacing);
    CustomFlowLayout(QWidget* parent, int margin, int horizontalSpacing, int verticalSpacing);
    ~CustomFlowLayout() override;

    void addItem(QLayoutItem* item) override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    // Counts only the items that hold a widget.
    int indexOf(QWidget* widget) const override;
    int count() const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    Qt::Orientations expandingDirections() const override;
    void setGeometry(const QRect& rect) override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

    void addWidget(QWidget* widget);
    void removeWidget(QWidget* widget);

protected:
    QList<QLayoutItem*> itemList;
    int horizontalSpacing = -1;
    int verticalSpacing = -1;

private:
    int placeItems(const QRect& rect, bool measureOnly) const;
    int spacingFor(QLayoutItem* item, int fixed, QStyle::PixelMetric metric,
                   Qt::Orientation orientation) const;
};
