/*
 * Declares the cards that frame the record lists. An owner connects to a page's request signals,
 * shows the page, and answers each request through the page's methods. The pages keep no records
 * themselves but forward them to their lists.
 */
#pragma once

#include <QWidget>

class QAbstractButton;
class QBoxLayout;
class QButtonGroup;
class QLabel;
class QPushButton;
class CostDetailList;
class GiftDetailList;
class GratisTimeLengthDetailList;

// A fixed-size card with a dark title bar and an exit button that closes it; centred in its parent
// whenever it is shown.
class CurrencyDetailBasePage : public QWidget {
    Q_OBJECT
public:
    explicit CurrencyDetailBasePage(QWidget* parent);

    QLabel* titleLabel = nullptr;
    QPushButton* exitButton = nullptr;

protected:
    // Called once from initUi with the card's vertical layout, after the title bar has been added
    // to it.
    virtual void initContent(QBoxLayout* layout) = 0;
    // Each concrete page must call this in its own constructor, before it touches titleLabel or
    // its lists.
    void initUi();
    bool event(QEvent* event) override;
};

class CostDetailPage : public CurrencyDetailBasePage {
    Q_OBJECT
public:
    explicit CostDetailPage(QWidget* parent);

    void addCostItem(const QString& name, qint64 minutes, qint64 startTime, qint64 amount);
    void requestCostsFailed();
    void noMoreCosts();

    CostDetailList* list() const { return costList; }

signals:
    // Fires for the first page, for retries and for each further page, without saying which.
    void requestCosts();

protected:
    void initContent(QBoxLayout* layout) override;

private:
    CostDetailList* costList = nullptr;
};

class GratisTimeLengthDetailPage : public CurrencyDetailBasePage {
    Q_OBJECT
public:
    explicit GratisTimeLengthDetailPage(QWidget* parent);

    void addGiftItem(const QString& name, qint64 time, qint64 amount);
    void addCostItem(const QString& name, qint64 minutes, qint64 startTime, qint64 amount);
    void requestGiftsFailed();
    void requestCostsFailed();
    void noMoreGifts();
    void noMoreCosts();

    QPushButton* giftsTab() const { return giftsButton; }
    QPushButton* costsTab() const { return costsButton; }
    GiftDetailList* giftList() const { return gifts; }
    GratisTimeLengthDetailList* costList() const { return costs; }

signals:
    void requestGifts();
    void requestCosts();

protected:
    void initContent(QBoxLayout* layout) override;

private slots:
    // Keeps the visible list in step with the checked tab.
    void onTabSwitched(QAbstractButton* button, bool checked);

private:
    // Filled in by initContent, in the order in which the tabs are created.
    QPushButton* giftsButton = nullptr;
    QPushButton* costsButton = nullptr;
    QButtonGroup* tabGroup = nullptr;
    GiftDetailList* gifts = nullptr;
    GratisTimeLengthDetailList* costs = nullptr;
};
