#pragma once

#include <QSize>
#include <QString>

#include <tuple>

#include <QObject>

#include "ostrel_sdk_view/kit/PassportProtocolCheckBox.h"

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The styled parts several account pages build alike.
namespace OstrelSdkQtView {

class LineEdit;
class PassportPushButton;

namespace PageParts {

// The pages' field look: radius 8, the line-edit colours, 14 px, 368 x 44.
void styleField(LineEdit* field, const QString& placeholder);
// A borderless text button on a transparent ground.
QPushButton* textButton(const QString& text, const QString& color, int fontSize, QWidget* parent);
QPushButton* iconButton(const QSize& size, const QString& normal, const QString& hover, const QString& pressed,
                        QWidget* parent);
// The dark 368 x 44 primary button with its repeated-click guard.
PassportPushButton* primaryButton(const QString& objectName, const QString& text, QWidget* parent);
QLabel* plainLabel(int fontSize, const QString& color, QWidget* parent);

// How far the corner buttons sit from the page's edges.
constexpr int kCornerMargin = 12;
// The 24 x 24 back button in the page's top-left corner.
QPushButton* backCorner(QWidget* page);
// The 24 x 24 question button in the page's top-right corner, not yet shown.
QPushButton* questionCorner(QWidget* page);
// A corner button to the top-right corner of a page that wide.
void toTopRight(QPushButton* button, int pageWidth);
// The 115 x 40 passport logo.
QLabel* logo(QWidget* page);

// The rows under a sign-in page's fields: the agreement box, the enter button, and the row of the
// other ways to sign in with its first button, in that order.
using SignInRows =
    std::tuple<PassportAgreeProtocolCheckBox*, PassportPushButton*, QHBoxLayout*, QPushButton*>;
SignInRows addSignInRows(QVBoxLayout* layout, const QString& methodText, const QString& methodIcon,
                         QWidget* page);
// One more way to sign in, behind a split line after the button after.
QPushButton* addSignInMethod(QHBoxLayout* methods, QWidget* after, const QString& text, const QString& icon,
                             QWidget* page);
// Shows or hides the QR sign-in button in the top-left corner; true when it was made now, for the
// page's connection.
bool showQRCorner(QPushButton** button, bool visible, QWidget* page);
// The close button to the top-right corner and the QR button, if any, to the top-left.
void placeSignInCorners(QPushButton* closeButton, QPushButton* qrButton, int pageWidth);

// The agreement box's clicks as the page's own signals.
template <typename Page>
void connectAgreement(PassportAgreeProtocolCheckBox* box, Page* page) {
    QObject::connect(box, &PassportAgreeProtocolCheckBox::clickedUserProtocol, page,
                     &Page::clickedUserProtocol);
    QObject::connect(box, &PassportAgreeProtocolCheckBox::clickedPrivacyProtocol, page,
                     &Page::clickedPrivacyProtocol);
    QObject::connect(box, &PassportProtocolCheckBox::clicked, page, &Page::agreeProtocolChanged);
}

}  // namespace PageParts
}  // namespace OstrelSdkQtView
