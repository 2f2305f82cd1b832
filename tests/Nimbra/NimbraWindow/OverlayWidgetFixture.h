#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPalette>
#include <QSize>
#include <QWidget>

#include <memory>

#include "Config/TextCenter.h"
#include "ManualTicks.h"
#include "NimbraApp.h"
#include "NimbraWindow/NimbraWindowController.h"
#include "WidgetTestSupport.h"

// A shown host standing for an overlay window, the game-window scaler at a 1920 x 1080 game window,
// the built-in text table and the manual time source. Whatever the host still holds is gone before
// the next test.
class OverlayWidgetTest : public ::testing::Test {
protected:
    explicit OverlayWidgetTest(QSize size = QSize(1920, 1080)) : hostSize(size) {}

    void SetUp() override {
        texts.load();
        scope.setWindowController(&windows).setTextCenter(&texts);
        setGameWindowSize(QSize(1920, 1080));
        host = std::make_unique<QWidget>();
        host->resize(hostSize);
        WidgetTest::showActive(host.get());
    }

    void TearDown() override {
        host.reset();
        WidgetTest::flush();
    }

    void setGameWindowSize(QSize size) {
        windows.windowScaler()->setWindowSize(size);
        windows.windowScaler()->rescaleAll();
    }

    void resizeHost(QSize size) {
        host->resize(size);
        WidgetTest::flush();
    }

    void darkenHost() {
        QPalette palette = host->palette();
        palette.setColor(QPalette::Window, QColor(QStringLiteral("#1B1E24")));
        host->setPalette(palette);
        host->setAutoFillBackground(true);
    }

    // A copy of a saved screenshot beside the other pictures the tests keep, under build/test-artifacts.
    static void keepArtifact(const QString& path) {
        const QString folder = QStringLiteral(NIMBRA_BINARY_DIR "/test-artifacts");
        QDir().mkpath(folder);
        const QString copy = folder + "/" + QFileInfo(path).fileName();
        QFile::remove(copy);
        QFile::copy(path, copy);
    }

    QSize hostSize;
    ManualTicks ticks;
    NimbraWindowController windows;
    TextCenter texts;
    NimbraApp::ComponentScope scope;
    std::unique_ptr<QWidget> host;
};
