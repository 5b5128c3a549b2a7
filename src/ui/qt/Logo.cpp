/*
 * Draws the tool's mark and builds the About window's background and the application icon from it.
 * PaintAboutPicture and AppIcon lay down their ground first and then call PaintMark, which draws a
 * ring, a stepped line and a smooth wave over it. Sizes are shares of the box, so one drawing
 * serves a 16 pixel icon and a whole window.
 */
#include "ui/qt/Logo.h"

#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRadialGradient>
#include <QRectF>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "ui/qt/Style.h"

namespace digin::qt {

namespace {
constexpr int kSteps = 12;           // samples of the converter across one period
constexpr double kAmplitude = 0.26;  // of the square's side

// The phase counts whole periods: 0.25 gives the crest, 1 is back at the start.
double Wave(double phase) {
  return std::sin(2 * std::numbers::pi * phase);
}
}  // namespace

void PaintMark(QPainter& painter, const QRectF& box) {
  const double side = std::min(box.width(), box.height());
  // The largest square centred in the box, so that an oblong box does not stretch the mark.
  const QRectF square(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
  const QColor accent = AccentColor();
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);

  // The ring.
  const double ringWidth = side * 0.07;
  // The pen lies half on each side of the ellipse: with a side of 100 the stroke covers 3.5 to
  // 10.5 from the edge and stays inside the square.
  const QRectF ring = square.adjusted(ringWidth, ringWidth, -ringWidth, -ringWidth);
  painter.setPen(QPen(accent, ringWidth));
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(ring);

  // Inside it: the steps, then the wave through their middles.
  QPainterPath inside;
  // Half a pen width further in is the ring's inner edge, so the lines below cannot run over the
  // ring. IntersectClip keeps a clip the caller has set, and restore() takes this one off again.
  inside.addEllipse(ring.adjusted(ringWidth / 2, ringWidth / 2, -ringWidth / 2, -ringWidth / 2));
  painter.setClipPath(inside, Qt::IntersectClip);
  const double left = square.left() + side * 0.14;
  const double width = side * 0.72;
  const double middle = square.center().y();
  const double amplitude = side * kAmplitude;

  QPainterPath steps;
  for (int i = 0; i < kSteps; ++i) {
    const double x0 = left + width * i / kSteps;
    const double x1 = left + width * (i + 1) / kSteps;
    // Taken at the middle of the step, so the wave crosses it there: step 0 has phase 0.5 / 12, a
    // sine of about 0.26. The minus is there because y grows downwards.
    const double y = middle - amplitude * Wave((i + 0.5) / kSteps);
    if (i == 0) {
      steps.moveTo(x0, y);
    } else {
      // The upright from the previous step's height; the line to x1 is then the flat part.
      steps.lineTo(x0, y);
    }
    steps.lineTo(x1, y);
  }
  painter.setPen(
      QPen(QColor(255, 255, 255, 150), side * 0.025, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
  painter.drawPath(steps);

  QPainterPath wave;
  constexpr int kPoints = 96;
  // The end is included, so the wave reaches phase 1 at the right edge of the steps.
  for (int i = 0; i <= kPoints; ++i) {
    const double phase = static_cast<double>(i) / kPoints;
    const QPointF point(left + width * phase, middle - amplitude * Wave(phase));
    if (i == 0) {
      wave.moveTo(point);
    } else {
      wave.lineTo(point);
    }
  }
  painter.setPen(QPen(accent, side * 0.05, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.drawPath(wave);
  painter.restore();
}

void PaintAboutPicture(QPainter& painter, const QRectF& box) {
  painter.fillRect(box, Qt::black);
  // The mark on the right, in a faint glow of the accent; the texts stand on the left.
  const double side = box.height() * 0.78;
  // For a box 200 high the side is 156 and the centre lies about 97 from the right edge, which
  // leaves some 19 beside the mark.
  const QPointF centre(box.right() - side * 0.62, box.center().y() - box.height() * 0.02);
  QRadialGradient glow(centre, side * 0.8);
  QColor inner = AccentColor();
  inner.setAlpha(60);
  glow.setColorAt(0, inner);
  // Fades to full transparency, so the glow has no visible rim on the black.
  glow.setColorAt(1, QColor(0, 0, 0, 0));
  painter.fillRect(box, glow);
  PaintMark(painter, QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side));
}

QIcon AppIcon() {
  QIcon icon;
  for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
    QPixmap pixmap(size, size);
    // A new pixmap's content is undefined; the corners outside the rounded square must be clear.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x20, 0x21, 0x24));
    painter.drawRoundedRect(QRectF(0, 0, size, size), size * 0.18, size * 0.18);
    PaintMark(
        painter,
        QRectF(0, 0, size, size).adjusted(size * 0.06, size * 0.06, -size * 0.06, -size * 0.06));
    // The painter has to let go of the pixmap before the icon takes a copy of it.
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace digin::qt
