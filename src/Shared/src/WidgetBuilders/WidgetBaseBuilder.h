#pragma once

#include <QMargins>
#include <QSize>
#include <QString>
#include <QStringList>
#include <Qt>

namespace WidgetBuilders {

// One text per widget state; an empty text is a value that is not set.
struct StateStrings {
    QString normal;
    QString hover;
    QString pressed;
    QString checked;
    QString disabled;
};

// Each channel ratio * first + (1 - ratio) * second; an empty or unparsable colour counts as opaque black.
QString mixColor(double ratio, const QString& first, const QString& second);

// Fills %1..%99 of a template in one pass, so a value holding "%" is never substituted again.
QString fillTemplate(const QString& pattern, const QStringList& values);

// Collects colours per state, font, padding, radii, border and icons; a derived builder turns them
// into a style sheet keyed to a widget's object name. Used as a value, never through a base pointer.
class WidgetBaseBuilder {
public:
    virtual QString styleSheet(const QString& objectName) = 0;
    virtual QString name() = 0;

    // Missing hover and pressed colours are mixed from normal with white and black; a missing
    // checked colour is the pressed one. The disabled colour stays as it was.
    WidgetBaseBuilder& setBackgroundColors(const QString& normal, const QString& hover,
                                           const QString& pressed, const QString& checked);
    WidgetBaseBuilder& setBorderColors(const QString& normal, const QString& hover, const QString& pressed,
                                       const QString& checked);
    // As above; a missing disabled colour is the normal one.
    WidgetBaseBuilder& setTextColors(const QString& normal, const QString& hover, const QString& pressed,
                                     const QString& checked, const QString& disabled);
    WidgetBaseBuilder& setTextColor(const QString& color);
    WidgetBaseBuilder& setFixedSize(const QSize& size);
    WidgetBaseBuilder& setRadius(int radius);
    WidgetBaseBuilder& setRadii(int topLeft, int topRight, int bottomRight, int bottomLeft);
    WidgetBaseBuilder& setBorderWidth(double width);
    WidgetBaseBuilder& setPadding(int left, int top, int right, int bottom);
    WidgetBaseBuilder& setFontSize(int pixels);
    WidgetBaseBuilder& setFontWeight(int weight);
    WidgetBaseBuilder& setIconImages(const QString& normal, const QString& hover, const QString& pressed,
                                     const QString& checked, const QString& disabled);
    WidgetBaseBuilder& setIndicatorSize(const QSize& size);
    WidgetBaseBuilder& setSpacing(int pixels);
    WidgetBaseBuilder& setIndicatorPadding(int pixels);
    WidgetBaseBuilder& setIndicatorImages(const QString& unchecked, const QString& uncheckedHover,
                                          const QString& checked, const QString& checkedHover);
    WidgetBaseBuilder& setCursorShape(Qt::CursorShape shape);
    WidgetBaseBuilder& setAlignment(Qt::Alignment value);
    WidgetBaseBuilder& setCheckable(bool value);

    StateStrings backgroundColors;
    StateStrings borderColors;
    StateStrings textColors;
    StateStrings iconImages;
    QSize fixedSize{0, 0};
    int radii[4] = {0, 0, 0, 0};  // top-left, top-right, bottom-right, bottom-left
    double borderWidth = 0;
    QMargins padding{5, 5, 5, 5};
    int fontSize = 14;
    int fontWeight = 400;
    // Read by the check-box and radio-button builders of the family.
    QSize indicatorSize{14, 14};
    int spacing = 8;
    int indicatorPadding = 0;
    QString indicatorImages[4];  // unchecked, unchecked-hover, checked, checked-hover
    Qt::CursorShape cursorShape = Qt::PointingHandCursor;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    bool checkable = false;

protected:
    WidgetBaseBuilder() = default;
    ~WidgetBaseBuilder() = default;
    WidgetBaseBuilder(const WidgetBaseBuilder&) = default;
    WidgetBaseBuilder& operator=(const WidgetBaseBuilder&) = default;

    // The border width as the style sheets print it ("0", "1", "1.5").
    QString borderWidthText() const;
    QStringList radiiTexts() const;
    // Padding in style-sheet order: top, right, bottom, left.
    QStringList paddingTexts() const;
};

}  // namespace WidgetBuilders
