#pragma once

#include "ostrel_sdk_view/kit/LineEdit.h"

class QLabel;

namespace OstrelSdkQtView {

// A field with a caption in front of it.
class TextLineEdit : public LineEdit {
    Q_OBJECT
public:
    TextLineEdit();

    void setDescribeText(const QString& text);
    void setDescribeWidth(int width);
    void refreshStyle() override;
    QLabel* describeLabel() const { return caption; }

private:
    QLabel* caption = nullptr;
};

}  // namespace OstrelSdkQtView
