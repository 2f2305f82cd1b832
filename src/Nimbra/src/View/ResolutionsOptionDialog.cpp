/*
 * Builds a popup that lists game display modes as exclusive rows and reports the chosen size.
 * addOption() puts each row in the layout, the button group and the rows hash, and the three must
 * stay in step: the layout gives the order, the group the exclusivity, the hash the way from a
 * checked button back to its row. A preview click leaves the list as requestPreviewGameWindow, a
 * confirm click leaves the dialog as clickedOk. After rows or texts change, adjustToContent() fits
 * and centres the dialog.
 */
#include "View/ResolutionsOptionDialog.h"

#include <QButtonGroup>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOption>
#include <QVBoxLayout>

#include "View/ResolutionOptionItem.h"
#include "WidgetBuilders/PushButtonBuilder.h"

namespace {

constexpr int kResolutionRowHeight = 34;

}  // namespace

ResolutionsInformationWidget::ResolutionsInformationWidget(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("resolutionsInformationWidget"));
    setFixedWidth(250);
    setStyleSheet(
        QStringLiteral("QWidget#resolutionsInformationWidget{background-color: #F9F9F9;border-radius:8px;}"));
    layout = new QVBoxLayout(this);
    layout->setContentsMargins(25, 6, 15, 6);
    layout->setSpacing(1);
    group = new QButtonGroup(this);
    group->setExclusive(true);
}

// A QWidget subclass doesn't paint its style sheet background by itself; without this call the
// grey fill and rounded corners set in the constructor would not appear.
void ResolutionsInformationWidget::paintEvent(QPaintEvent*) {
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

ResolutionOptionItem* ResolutionsInformationWidget::addOption(const QSize& size, const QString& name,
                                                              bool previewEnabled, bool checked, bool recommended) {
    auto* row = new ResolutionOptionItem(this);
    row->setFixedSize(240, kResolutionRowHeight);
    connect(row, &ResolutionOptionItem::clickedPreviewButton, this,
            &ResolutionsInformationWidget::clickedPreviewButton_slot);
    row->setRadioColors(QStringLiteral("#393B40"), QStringLiteral("#BA933D"));
    row->setLabelColors(QStringLiteral("#999999"), QStringLiteral("#BA933D"));
    row->setRadioFontSize(14);
    row->setLabelFontSize(10);
    row->build();
    layout->addWidget(row);
    row->setResolution(size);
    row->setText(QStringLiteral("%1*%2").arg(size.width()).arg(size.height()));
    row->setLabelText(name);
    row->setPreviewEnabled(previewEnabled);
    row->setRecommendVisible(recommended);
    group->addButton(row->radioButton());
    rows.insert(row->radioButton(), row);
    // Checked after joining the group, so that an earlier checked row gets unchecked and the last
    // row added as checked wins.
    row->radioButton()->setChecked(checked);

    // The height is fixed, so it is worked out again for each added row: three rows give 3 * 34 +
    // 2 * 1 + 6 + 6 = 116 px.
    const int count = rows.size();
    const QMargins margins = layout->contentsMargins();
    setFixedHeight(count * kResolutionRowHeight + (count - 1) * layout->spacing() + margins.top() +
                   margins.bottom());
    return row;
}

// Rows leave the group and the layout at once, but deleteLater() frees them only back in the event
// loop, so hide() takes them off the screen until then. The fixed height stays as it was until the
// next addOption().
void ResolutionsInformationWidget::clearOptions() {
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        group->removeButton(it.key());
        layout->removeWidget(it.value());
        it.value()->hide();
        it.value()->deleteLater();
    }
    rows.clear();
}

// Walks the layout rather than the hash, because a QHash has no dependable order and the rows are
// wanted from top to bottom.
QList<ResolutionOptionItem*> ResolutionsInformationWidget::options() const {
    QList<ResolutionOptionItem*> list;
    for (int i = 0; i < layout->count(); ++i) {
        if (auto* row = qobject_cast<ResolutionOptionItem*>(layout->itemAt(i)->widget())) {
            list.append(row);
        }
    }
    return list;
}

QSize ResolutionsInformationWidget::checkedResolution() const {
    // With nothing checked the lookup key is null, which finds no row, and the default QSize() is
    // returned.
    ResolutionOptionItem* row = rows.value(group->checkedButton(), nullptr);
    return row != nullptr ? row->itemResolution() : QSize();
}

void ResolutionsInformationWidget::clickedPreviewButton_slot() {
    // sender() is the row whose button was clicked; in a direct call there is none, and nothing is
    // emitted.
    if (auto* row = qobject_cast<ResolutionOptionItem*>(sender())) {
        emit requestPreviewGameWindow(row->itemResolution());
    }
}

ResolutionsOptionDialog::ResolutionsOptionDialog(QWidget* parent) : BasePopupDialog(parent, 1) {
    mainLayout->setContentsMargins(15, 20, 15, 20);
    mainLayout->setSpacing(0);

    topWidget->setFixedHeight(16);
    titleLabel = addTitleLabel(QString(), QStringLiteral("QLabel{font-size: 16px;color: #1E1F20;}"));
    auto* shadow = new QGraphicsDropShadowEffect(titleLabel);
    shadow->setBlurRadius(10);
    shadow->setOffset(12, 24);
    shadow->setColor(QColor(QStringLiteral("yellow")));
    titleLabel->setGraphicsEffect(shadow);

    auto* content = new QVBoxLayout(centerWidget);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
    content->addSpacing(17);
    list = new ResolutionsInformationWidget(centerWidget);
    content->addWidget(list, 0, Qt::AlignHCenter);
    content->addSpacing(4);
    auto* remarksBox = new QWidget(centerWidget);
    remarksBox->setFixedSize(250, 28);
    auto* remarksLayout = new QVBoxLayout(remarksBox);
    remarksLayout->setContentsMargins(0, 0, 0, 0);
    remarks = new QLabel(remarksBox);
    remarks->setStyleSheet(QStringLiteral("QLabel{font-size:12px;color:#999999;}"));
    remarks->setWordWrap(true);
    remarks->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    remarksLayout->addWidget(remarks);
    content->addWidget(remarksBox, 0, Qt::AlignHCenter);
    content->addSpacing(10);

    ok = new QPushButton(buttonBar);
    ok->setObjectName(QStringLiteral("OkButton"));
    WidgetBuilders::PopupDialogGrayDarkButtonBuilder okBuilder;
    okBuilder.setFontSize(14);
    okBuilder.applyTo(ok, ok->objectName());
    addButton(ok, QSize(250, 41), [this] { OkButton_clicked_slot(); }, false);

    const QString close = QStringLiteral(":/images/close_dialog.png");
    setCloseButton(QSize(16, 16), close, close, close, 10, 10);
}

void ResolutionsOptionDialog::setTitle(const QString& title) {
    titleLabel->setText(title);
}

void ResolutionsOptionDialog::setRemarks(const QString& text) {
    remarks->setText(text);
    remarks->adjustSize();
}

void ResolutionsOptionDialog::setOkButtonText(const QString& text) {
    ok->setText(text);
}

// Sizes the centre first so that the dialog's own adjustSize() works from the new content, then
// centres with the final size: a 280 px dialog in a 1000 px host gets x = (1000 - 280) / 2 = 360.
// Without a parent it isn't moved.
void ResolutionsOptionDialog::adjustToContent() {
    centerWidget->adjustSize();
    adjustSize();
    repaint();
    if (QWidget* host = parentWidget()) {
        move((host->width() - width()) / 2, (host->height() - height()) / 2);
    }
}

// Passes on an invalid QSize when no row is checked, so receivers must test it before use.
void ResolutionsOptionDialog::OkButton_clicked_slot() {
    emit clickedOk(list->checkedResolution());
}
