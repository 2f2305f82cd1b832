/*
 * Declares a page whose slots load the two start and close settings into the controls and whose
 * signals report them when they change.
 */
#pragma once

#include <QWidget>

class QButtonGroup;
class QCheckBox;

namespace View::Settings {

// The "软件设置" section: start with the desktop session and the close behaviour.
class AppSettingView : public QWidget {
    Q_OBJECT
public:
    explicit AppSettingView(QWidget* parent = nullptr);

    // Creates the controls; values sent to the slots earlier are dropped.
    void initUi();
    QCheckBox* autoRunCheckBox() const { return autoRunBox; }
    QButtonGroup* closeModeGroup() const { return closeGroup; }

public slots:
    virtual void autoRunChanged_slot(bool isAutoRun);
    virtual void closeModeChanged_slot(bool exitWhenClose);

signals:
    void autoRunChecked(bool isChecked);
    // True means exit, false means minimise to the tray.
    void closeModeChanged(bool exitWhenClose);

private slots:
    void closeModeClicked_slot(bool);

private:
    QButtonGroup* closeGroup = nullptr;
    QCheckBox* autoRunBox = nullptr;
};

}  // namespace View::Settings
