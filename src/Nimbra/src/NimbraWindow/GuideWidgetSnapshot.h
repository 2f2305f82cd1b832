#pragma once

#include <QPixmap>
#include <QRect>

// The picture of one overlay item that a first-use guide step lays over the game: where it stands in
// the interactive overlay and how it looks. Empty when the item does not exist.
struct GuideWidgetSnapshot {
    QRect rect;
    QPixmap snapshot;
};
