/*
 * Lays out the product name, a service mail button, the version with an update button, and three
 * agreement links, from top to bottom. The constructor leaves the page empty; initUi() creates the
 * widgets and wires each button to a signal of the view, so the view itself opens no page and
 * checks no version. The one value that arrives later is the mail address, which
 * mailChanged_slot() writes into the button and a click sends out again.
 */
#include "View/Settings/AboutView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "Config/ConfigHeader.h"
#include "View/Settings/SettingsLook.h"
#include "WidgetBuilders/PushButtonBuilder.h"

namespace View::Settings {

namespace {

// Makes a button that looks like a link: background and border are transparent in all four states
// given, and there is no padding, so the text lines up with the labels around it.
QPushButton* textButton(QWidget* parent, const QString& text) {
    const QString none = QStringLiteral("transparent");
    WidgetBuilders::PushButtonBuilder builder;
    builder.setBackgroundColors(none, none, none, none)
        .setBorderColors(none, none, none, none)
        .setTextColors(QStringLiteral("#FFDEBC60"), QStringLiteral("#FFC4A866"), QStringLiteral("#FFC4A866"),
                       QString(), QString())
        .setPadding(0, 0, 0, 0)
        .setFontSize(10);
    QPushButton* button = builder.build(parent);
    button->setText(text);
    return button;
}

QLabel* rowLabel(QWidget* parent, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet(QStringLiteral("QLabel{font-size:12px;color: #FF393B40;}"));
    return label;
}

}  // namespace

AboutView::AboutView(QWidget* parent) : QWidget(parent) {}

// Call once, before using the widget getters, which return null until then. A second call would
// create another set of widgets, while Qt refuses a second layout on the same widget.
void AboutView::initUi() {
    // A style sheet without a selector also applies to the child widgets, so the labels get the
    // white background too; their own sheets add just font and colour.
    setStyleSheet(QStringLiteral("background-color:#FFFFFF;"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* title = new QLabel(QStringLiteral("关于 %1").arg(kProductName), this);
    title->setStyleSheet(QStringLiteral("QLabel{font-size:14px;line-height:14px;color: #393B40;}"));
    layout->addWidget(title);

    layout->addSpacing(10);
    auto* mailRow = new QWidget(this);
    auto* mailLayout = new QHBoxLayout(mailRow);
    mailLayout->setContentsMargins(0, 0, 0, 0);
    mailLayout->addWidget(rowLabel(mailRow, QStringLiteral("客服邮箱：")));
    mail = textButton(mailRow, QString());
    // The text is read at click time, so the signal carries the address last set by
    // mailChanged_slot(), or an empty string if none has come yet.
    connect(mail, &QPushButton::clicked, this, [this] { emit mailClicked(mail->text()); });
    mailLayout->addWidget(mail);
    // The expanding spacer takes the spare width and keeps the label and the button together at
    // the left.
    mailLayout->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    layout->addWidget(mailRow);

    layout->addSpacing(10);
    auto* versionRow = new QWidget(this);
    auto* versionLayout = new QHBoxLayout(versionRow);
    versionLayout->setContentsMargins(0, 0, 0, 0);
    // The version is a build constant and is put in once here; no slot changes it later.
    version =
        rowLabel(versionRow, QStringLiteral("版本号：%1").arg(QString::fromLatin1(Config::APP_VERSION)));
    versionLayout->addWidget(version);
    versionLayout->addSpacing(10);
    WidgetBuilders::PushButtonBuilder updateBuilder;
    updateBuilder.setBackgroundColors(QStringLiteral("#FFFFFAF1"), QString(), QString(), QString())
        .setBorderColors(QStringLiteral("#33BA933D"), QString(), QString(), QString())
        .setBorderWidth(0.5)
        .setTextColors(QStringLiteral("#FFDEBC60"), QStringLiteral("#FFDEBC60"), QStringLiteral("#FFDEBC60"),
                       QString(), QString())
        .setFontSize(10)
        .setFixedSize(QSize(56, 20))
        .setRadius(10)
        .setPadding(5, 0, 5, 0);
    checkUpdate = updateBuilder.build(versionRow);
    checkUpdate->setText(QStringLiteral("检查更新"));
    connect(checkUpdate, &QPushButton::clicked, this, &AboutView::checkUpdateClicked);
    versionLayout->addWidget(checkUpdate);
    versionLayout->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    layout->addWidget(versionRow);

    layout->addSpacing(30);
    // This link sits directly in the page layout, so it needs the left alignment; otherwise the
    // button's cell would span the whole width. The two links below share a row with a spacer
    // instead.
    licenseChild = textButton(this, QStringLiteral("《儿童隐私政策》"));
    connect(licenseChild, &QPushButton::clicked, this, &AboutView::licenseChildClicked);
    layout->addWidget(licenseChild, 0, Qt::AlignLeft | Qt::AlignVCenter);

    layout->addSpacing(4);
    auto* licenseRow = new QWidget(this);
    auto* licenseLayout = new QHBoxLayout(licenseRow);
    licenseLayout->setContentsMargins(0, 0, 0, 0);
    licenseUser = textButton(licenseRow, QStringLiteral("《用户协议》"));
    licensePrivacy = textButton(licenseRow, QStringLiteral("《隐私政策》"));
    connect(licenseUser, &QPushButton::clicked, this, &AboutView::licenseUserClicked);
    connect(licensePrivacy, &QPushButton::clicked, this, &AboutView::licensePrivacyClicked);
    licenseLayout->addWidget(licenseUser);
    licenseLayout->addWidget(licensePrivacy);
    licenseLayout->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    layout->addWidget(licenseRow);

    layout->addSpacing(4);
    auto* notice = new QLabel(QStringLiteral("%1 版权所有，保留一切权利。").arg(kProductName), this);
    notice->setStyleSheet(QStringLiteral("QLabel{font-size:9px;color:#FF999999;}"));
    layout->addWidget(notice);
}

void AboutView::mailChanged_slot(QString value) {
    // Before initUi() there is no button and the value is dropped, not kept, so the sender has to
    // deliver it after the page is built.
    if (mail != nullptr) {
        mail->setText(value);
    }
}

}  // namespace View::Settings
