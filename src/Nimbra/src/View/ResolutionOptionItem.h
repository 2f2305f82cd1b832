#pragma once

#include <QSize>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QRadioButton;

// One display-mode row: the size as a radio button, a "推荐" tag, "全屏" or "窗口", and a "预览" button shown
// while the row is hovered. Fonts and colours are set before build(); the settings window uses the same row.
class ResolutionOptionItem : public QWidget {
    Q_OBJECT
public:
    explicit ResolutionOptionItem(QWidget* parent);

    void setRadioFontSize(int pixels) { radioFontSize = pixels; }
    void setLabelFontSize(int pixels) { labelFontSize = pixels; }
    void setRadioColors(const QString& normal, const QString& hover) {
        radioColor = normal;
        radioHoverColor = hover;
    }
    void setLabelColors(const QString& normal, const QString& hover) {
        labelColor = normal;
        labelHoverColor = hover;
    }
    // Makes the widgets; once, after the fonts and colours.
    void build();

    void setText(const QString& text);
    void setLabelText(const QString& text);
    void setPreviewEnabled(bool enabled);
    void setRecommendVisible(bool visible);
    void setResolution(const QSize& size) { resolution = size; }
    QSize itemResolution() const { return resolution; }
    void applyColors(const QString& radioTextColor, const QString& labelTextColor);

    QRadioButton* radioButton() const { return radio; }
    QLabel* tag() const { return recommendTag; }
    QLabel* modeLabel() const { return label; }
    QPushButton* preview() const { return previewButton; }

signals:
    void clickedResolutionButton(bool checked);
    void clickedPreviewButton();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool pressed = false;
    QRadioButton* radio = nullptr;
    QLabel* recommendTag = nullptr;
    QLabel* label = nullptr;
    QPushButton* previewButton = nullptr;
    int radioFontSize = 12;
    int labelFontSize = 12;
    QString radioColor = QStringLiteral("#020202");
    QString radioHoverColor = QStringLiteral("#BA933D");
    QString labelColor = QStringLiteral("#999999");
    QString labelHoverColor = QStringLiteral("#BA933D");
    bool previewEnabled = false;
    QSize resolution;
};
