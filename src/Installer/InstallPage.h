#pragma once

#include <QWidget>

#include <functional>

namespace Ui {
class InstallPage;
}

// The first page: the start button and the licence links, and the folding options with the install
// folder, the space needed and free, and the two options.
class InstallPage : public QWidget {
    Q_OBJECT
public:
    // Bytes available on the file system of a path.
    using SpaceQuery = std::function<qint64(const QString& path)>;

    explicit InstallPage(QWidget* parent = nullptr);
    ~InstallPage() override;

    void setNeedSpace(qint64 bytes);
    void initInstallPath();
    bool checkInstallPath(const QString& path);
    bool isDesktopLinkChecked() const;
    bool isAutoRunChecked() const;
    // Whether the options area is open.
    bool isShowMoreChecked() const;

    // Tests give the space the file systems have; an empty query returns to the real one.
    void setSpaceQuery(SpaceQuery query);

signals:
    void showMoreClicked(bool checked);
    void startSetup(bool licenseEnabled);

private slots:
    void onBtnShowMoreClicked(bool checked);
    void onProtocolUrlClicked();
    void onPrivacyUrlClicked();
    void onChildrenUrlClicked();
    void onBtnChangePathClicked();
    void onBtnStartClicked();

private:
    qint64 freeSpace(const QString& path) const;

    Ui::InstallPage* ui;
    qint64 needSpace = 0;
    SpaceQuery spaceQuery;
};
