#pragma once

#include <QList>
#include <QSize>
#include <QString>
#include <QVariant>

class QWidget;

namespace BusinessDataOperator {

struct ResolutionOptions {
    QList<QSize> sizes;  // the screen first, then descending by width and height, at most 5
    int recommendIndex = -1;
    int defaultIndex = 0;
};

// The id sent as x-rpc-device_id; made and stored on first use, never empty.
QString getDeviceId();

// Pixel size of the monitor showing the widget; (-2, -2) without a widget, (-3, -3) without a screen.
QSize getScreenResolution(QWidget* widget);
// The monitor of the active window, else of the primary screen.
QSize getCurrentScreenResolution();

// The offered game resolutions from the configured list text ("W*H" texts in a JSON array) and the
// area limit (a text holding an integer), for a screen.
ResolutionOptions resolutionOptionsFor(const QSize& screen, const QVariant& resolutions,
                                       const QVariant& areaLimit, bool recommendEnabled);
ResolutionOptions getResolutionOptions();
QSize getRecommendGameSize();

}  // namespace BusinessDataOperator
