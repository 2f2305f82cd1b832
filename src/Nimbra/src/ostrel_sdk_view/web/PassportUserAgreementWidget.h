/*
 * Splits the agreement panel into an abstract type and one implementation. Code that holds the
 * abstract type can set the texts and listen for the three signals without knowing which child
 * widgets produce them.
 */
#pragma once

#include <QString>

#include "ostrel_sdk_view/kit/PassportBaseWidget.h"

class QLabel;
class QPushButton;

namespace OstrelSdkQtView {

class PassportUserAgreementAbstractWidget : public PassportBaseWidget {
    Q_OBJECT
public:
    explicit PassportUserAgreementAbstractWidget(QWidget* parent = nullptr);

    virtual void setTitle(QString title) = 0;
    virtual void setContent(QString content) = 0;
    virtual void setButtonTexts(QString refuseText, QString acceptText) = 0;
    // The concrete class calls this and then initConnections from its constructor, so users of a
    // panel don't call either. A second initUi would create another set of children and overwrite
    // the pointers to the first.
    virtual void initUi() = 0;
    virtual void initConnections() = 0;

signals:
    void clickRefuseButton();
    void clickAcceptButton();
    // The href of the link clicked in the paragraph.
    void clickedProtocol(QString protocolKey);
};

// The agreement panel: a title, a paragraph whose links name the documents, "拒绝" and "接受".
class PassportUserAgreementWidget : public PassportUserAgreementAbstractWidget {
    Q_OBJECT
public:
    explicit PassportUserAgreementWidget(QWidget* parent = nullptr);

    void setTitle(QString title) override;
    void setContent(QString content) override;
    void setButtonTexts(QString refuseText, QString acceptText) override;
    void initUi() override;
    void initConnections() override;

    QLabel* titleWidget() const { return titleLabel; }
    QLabel* contentWidget() const { return contentLabel; }
    QPushButton* refuseButtonWidget() const { return refuseButton; }
    QPushButton* acceptButtonWidget() const { return acceptButton; }

private:
    // Qt's parent-child ownership deletes these children together with the panel, so they need no
    // delete here.
    QLabel* titleLabel = nullptr;
    QLabel* contentLabel = nullptr;
    QPushButton* refuseButton = nullptr;
    QPushButton* acceptButton = nullptr;
};

}  // namespace OstrelSdkQtView
