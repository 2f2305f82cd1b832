/*
 * Fills the top and content areas supplied by BasePopupDialog with one label each; the setters
 * replace the texts put in by the constructor.
 */
#include "ostrel_sdk_view/kit/PassportMessageBox.h"

#include <QLabel>
#include <QVBoxLayout>

namespace OstrelSdkQtView {

PassportMessageBox::PassportMessageBox(QWidget* parent) : BasePopupDialog(parent) {
    mainLayout->setContentsMargins(15, 20, 15, 20);
    mainLayout->setSpacing(0);

    // Equal to the title's 16 px font, so there is room for a single line.
    topWidget()->setFixedHeight(16);
    auto* topLayout = new QVBoxLayout(topWidget());
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->setSpacing(0);
    title = new QLabel(topWidget());
    title->setStyleSheet(QStringLiteral("QLabel{font-size: 16px;color: #1E1F20;}"));
    title->setText(QStringLiteral("标题"));
    title->setAlignment(Qt::AlignCenter);
    topLayout->addWidget(title);

    auto* contentLayout = new QVBoxLayout(contentWidget());
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    content = new QLabel(contentWidget());
    content->setStyleSheet(QStringLiteral("QLabel{font-size: 14px;color: #393b40;}"));
    content->setText(QStringLiteral("内容"));
    content->setAlignment(Qt::AlignCenter);
    // Text is parsed as HTML even when it looks plain: a newline collapses to a space, so line
    // breaks need <br>, and a literal "<" or "&" must be escaped.
    content->setTextFormat(Qt::RichText);
    content->setWordWrap(true);
    contentLayout->addWidget(content);
}

void PassportMessageBox::setTitle(const QString& text) {
    title->setText(text);
    title->adjustSize();
}

void PassportMessageBox::setContent(const QString& text) {
    content->setText(text);
    content->adjustSize();
}

}  // namespace OstrelSdkQtView
