#pragma once

#include "ostrel_sdk_view/kit/LineEdit.h"

class QFrame;
class QLabel;

namespace OstrelSdkQtView {

// A mobile number of at most 11 digits that starts with 1, behind its region prefix ("+86").
class PhoneNumberLineEdit : public LineEdit {
    Q_OBJECT
public:
    PhoneNumberLineEdit();

    void setRegionCode(int code);
    // Restores a remembered number.
    void setNumber(qint64 number);
    void refreshStyle() override;
    QLabel* regionLabel() const { return region; }

private:
    QLabel* region = nullptr;
    QFrame* splitLine = nullptr;
};

}  // namespace OstrelSdkQtView
