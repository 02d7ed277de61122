// Draws Pixlette's pictures: the main icon at every size a desktop asks for
// and the about box's title picture. Run at build time, so the pictures are
// made from this source and never drift from it.
//
// usage: make_art OUTDIR SIZE...
// writes OUTDIR/icons/pixlette-SIZE.png for each SIZE, OUTDIR/about.png and
// OUTDIR/about@2x.png, the same at twice the size.
#include <QDir>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

namespace {

constexpr int kAboutWidth = 260;
constexpr int kAboutHeight = 233;

// A little landscape: sky, sun and two hills, filling the rectangle.
void DrawScene(QPainter& p, const QRectF& r) {
  QLinearGradient sky(r.topLeft(), r.bottomLeft());
  sky.setColorAt(0, QColor(0x6c, 0xb8, 0xf0));
  sky.setColorAt(1, QColor(0xd8, 0xf0, 0xff));
  p.fillRect(r, sky);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xff, 0xc8, 0x2e));
  const double sun = r.height() * 0.16;
  p.drawEllipse(QPointF(r.left() + r.width() * 0.74, r.top() + r.height() * 0.30), sun, sun);
  // A hill as a polygon in fractions of the rectangle.
  auto hill = [&](std::initializer_list<QPointF> corners, const QColor& colour) {
    QPolygonF polygon;
    for (const QPointF& c : corners) {
      polygon << QPointF(r.left() + r.width() * c.x(), r.top() + r.height() * c.y());
    }
    p.setBrush(colour);
    p.drawPolygon(polygon);
  };
  hill({{0, 1}, {0, 0.62}, {0.30, 0.34}, {0.58, 0.70}, {0.58, 1}}, QColor(0x2e, 0x7d, 0x4f));
  hill({{0.18, 1}, {0.62, 0.48}, {1, 0.80}, {1, 1}}, QColor(0x4c, 0xae, 0x5a));
}

// A photograph: a white frame with a soft shadow around the landscape.
void DrawPhoto(QPainter& p, const QRectF& outer, double border) {
  const double shadow = std::max(1.0, border * 0.6);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0, 0, 0, 70));
  p.drawRect(outer.translated(shadow, shadow));
  p.setBrush(Qt::white);
  p.drawRect(outer);
  p.save();
  const QRectF inner = outer.adjusted(border, border, -border, -border);
  p.setClipRect(inner);
  DrawScene(p, inner);
  p.restore();
}

// The icon on a 256-unit grid: a large photograph and, over its corner, the
// same picture small, as a thumbnail of it.
QImage Icon(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 256.0, size / 256.0);
  QLinearGradient back(0, 8, 0, 248);
  back.setColorAt(0, QColor(0x2f, 0x6f, 0xb3));
  back.setColorAt(1, QColor(0x1a, 0x3f, 0x72));
  p.setPen(Qt::NoPen);
  p.setBrush(back);
  p.drawRoundedRect(QRectF(8, 8, 240, 240), 44, 44);
  DrawPhoto(p, QRectF(26, 40, 168, 126), 10);
  DrawPhoto(p, QRectF(128, 138, 104, 78), 7);
  p.end();
  return image;
}

// The about box's picture: the name lettered in the upper left, the space at
// 160, 40 left plain for the version label, the photograph and its thumbnail
// below. The rightmost 3 columns are not shown by the box. scale 2 draws it
// for screens of two device pixels to the pixel.
QImage AboutPicture(int scale) {
  QImage image(kAboutWidth * scale, kAboutHeight * scale, QImage::Format_RGB888);
  QPainter p(&image);
  p.scale(scale, scale);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  QLinearGradient back(0, 0, 0, kAboutHeight);
  back.setColorAt(0, QColor(0x1a, 0x3f, 0x72));
  back.setColorAt(1, QColor(0x3a, 0x86, 0xc4));
  p.fillRect(QRect(0, 0, kAboutWidth, kAboutHeight), back);

  QFont title(QStringLiteral("DejaVu Sans"));
  title.setBold(true);
  title.setPixelSize(34);
  // The name must end before the version's place at x 160.
  while (QFontMetricsF(title).horizontalAdvance(QStringLiteral("Pixlette")) > 138) {
    title.setPixelSize(title.pixelSize() - 1);
  }
  p.setFont(title);
  p.setPen(QColor(0, 0, 0, 90));
  p.drawText(QPointF(16, 50), QStringLiteral("Pixlette"));
  p.setPen(Qt::white);
  p.drawText(QPointF(14, 48), QStringLiteral("Pixlette"));

  QFont subtitle(QStringLiteral("IPAPGothic"));
  subtitle.setPixelSize(12);
  p.setFont(subtitle);
  p.setPen(QColor(0xd8, 0xe8, 0xf8));
  p.drawText(QPointF(16, 72), QStringLiteral("JPEG サムネール作成"));
  p.fillRect(QRectF(14, 80, 232, 1), QColor(255, 255, 255, 120));

  DrawPhoto(p, QRectF(18, 98, 136, 102), 7);
  // An arrow from the photograph to its thumbnail.
  p.setPen(QPen(QColor(0xff, 0xc8, 0x2e), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawLine(QPointF(164, 152), QPointF(186, 152));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xff, 0xc8, 0x2e));
  p.drawPolygon(QPolygonF({QPointF(184, 143), QPointF(196, 152), QPointF(184, 161)}));
  DrawPhoto(p, QRectF(202, 134, 48, 36), 3);
  p.end();
  return image;
}

bool Save(const QImage& image, const QString& path) {
  if (image.save(path, "PNG")) return true;
  std::fprintf(stderr, "make_art: cannot write %s\n", qPrintable(path));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_art OUTDIR SIZE...\n");
    return 2;
  }
  // Fonts need a platform, a screen does not.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QGuiApplication app(argc, argv);
  const QDir out(QString::fromLocal8Bit(argv[1]));
  if (!out.mkpath(QStringLiteral("icons"))) {
    std::fprintf(stderr, "make_art: cannot make %s\n", argv[1]);
    return 1;
  }
  bool ok = true;
  for (int i = 2; i < argc; ++i) {
    const int size = std::atoi(argv[i]);
    if (size < 1) {
      std::fprintf(stderr, "make_art: not a size: %s\n", argv[i]);
      return 2;
    }
    ok &= Save(Icon(size), out.filePath(QStringLiteral("icons/pixlette-%1.png").arg(size)));
  }
  ok &= Save(AboutPicture(1), out.filePath(QStringLiteral("about.png")));
  ok &= Save(AboutPicture(2), out.filePath(QStringLiteral("about@2x.png")));
  return ok ? 0 : 1;
}
