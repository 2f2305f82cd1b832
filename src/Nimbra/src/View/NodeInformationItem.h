#pragma once

#include <QString>
#include <QWidget>

class ImageLabel;
class QLabel;
class QPushButton;

// One row of the node list (or its header): a checkable button holding three columns and an optional badge
// at its top-left corner.
class NodeInformationItem : public QWidget {
    Q_OBJECT
public:
    explicit NodeInformationItem(QWidget* parent);

    void setFirstColumn(const QString& text, const QString& color);
    void setSecondColumn(const QString& text, const QString& color);
    void setThirdColumn(const QString& text, const QString& color);
    // Loads the picture into the badge, made on first use, and shows it.
    void setBadge(const QString& picture);

    void setId(const QString& nodeId) { id = nodeId; }
    QString itemId() const { return id; }
    QPushButton* button() const { return nodeButton; }
    QLabel* column(int index) const;
    ImageLabel* badgeLabel() const { return badge; }

private:
    QString id;
    QPushButton* nodeButton = nullptr;
    QLabel* columns[3] = {nullptr, nullptr, nullptr};
    ImageLabel* badge = nullptr;
};
