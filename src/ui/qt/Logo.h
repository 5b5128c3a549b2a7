// The tool's own mark, drawn here: a ring around the steps of a converter's output and the
// smooth wave they make. The About window's picture and the window icon are made of it.
#pragma once

class QIcon;
class QPainter;
class QRectF;

namespace digin::qt {

// The mark, centred in `box` (the largest square that fits), on whatever is below.
void PaintMark(QPainter& painter, const QRectF& box);
// The About window's picture: the mark on black, filling `box`.
void PaintAboutPicture(QPainter& painter, const QRectF& box);
// The window icon: the mark on a dark square, at the usual icon sizes.
QIcon AppIcon();

}  // namespace digin::qt
