/*
 * Declares a page that turns button clicks into signals and takes the mail address through a slot;
 * what a click leads to is up to the connected receivers.
 */
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace View::Settings {

// The "关于" section: product, service mail, version with the update check, and the agreements.
class AboutView : public QWidget {
    Q_OBJECT
public:
    explicit AboutView(QWidget* parent = nullptr);

    // Creates the widgets; the getters below return null before it has run.
    void initUi();
    QPushButton* mailButton() const { return mail; }
    QLabel* versionLabel() const { return version; }
    QPushButton* checkUpdateButton() const { return checkUpdate; }
    QPushButton* licenseChildButton() const { return licenseChild; }
    QPushButton* licenseUserButton() const { return licenseUser; }
    QPushButton* licensePrivacyButton() const { return licensePrivacy; }

public slots:
    virtual void mailChanged_slot(QString value);

signals:
    void checkUpdateClicked();
    void licenseChildClicked();
    void licenseUserClicked();
    void licensePrivacyClicked();
    // Carries the button's current text, which is the address last set through mailChanged_slot().
    void mailClicked(QString mail);

private:
    // Child widgets, owned through Qt's parent chain and not deleted here.
    QPushButton* mail = nullptr;
    QLabel* version = nullptr;
    QPushButton* checkUpdate = nullptr;
    QPushButton* licenseUser = nullptr;
    QPushButton* licenseChild = nullptr;
    QPushButton* licensePrivacy = nullptr;
};

}  // namespace View::Settings
