#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>
#include <map>
#include <memory>

namespace TestSupport {

// Points HOME and the XDG folders at a fresh temporary folder for its lifetime,
// and restores the previous values afterwards.
class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    QString path() const { return dir_.path(); }
    QString configHome() const;
    QString dataHome() const;
    QString cacheHome() const;
    QString runtimeDir() const;
    // The account SDK's store of a player who has accepted its user agreement before; with an account,
    // one who signed in with it last and ticked the agreement box for it.
    void seedReturningPlayer(const QString& account = QString()) const;

private:
    QTemporaryDir dir_;
    std::map<QByteArray, std::pair<bool, QByteArray>> saved_;
};

// A test whose every case runs with its own empty home folder.
class TempHomeTest : public ::testing::Test {
protected:
    void SetUp() override { home_ = std::make_unique<TempHome>(); }
    void TearDown() override { home_.reset(); }
    QString homePath() const { return home_->path(); }
    TempHome& home() { return *home_; }

private:
    std::unique_ptr<TempHome> home_;
};

}  // namespace TestSupport
