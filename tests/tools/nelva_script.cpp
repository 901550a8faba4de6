// nelva_script: drives one measurement manager from a script, the way the
// paint widget and the main window drive it, and prints what it holds.
//
//   nelva_script [FILE]        (the script from stdin without FILE)
//
// One command a line; blank lines and lines starting with "#" are skipped.
// Coordinates are image pixels.
//   image W H                  the image the shapes lie on (also the view's
//                              canvas; the view shows all of it)
//   resolution R               pixels per metre in force (0: none)
//   unit U                     the unit values are shown in (0 px ... 6 inch)
//   scale S                    the view's zoom (handle sizes, pens, paint)
//   mode M                     the measure mode (1 select, 8 line, ...)
//   press X Y [right] [ctrl]   a press, left unless "right", Ctrl held if
//                              "ctrl"
//   move X Y / release X Y / dclick X Y
//   undo / redo
//   key DIR STEP               a key move: 1 left, 2 right, 3 up, 4 down
//   hflip / vflip / remove     mirror all shapes; remove the selected ones
//   select I [keep]            select shape I, keeping the others with "keep"
//   calibrate on|off           the calibration line
//   msgs on|off                print each message as "msg <m> <v1> <v2>"
//                              (off at start)
//   paint FILE.png             the image with its shapes, at the view's zoom
//   dump                       per shape "shape <index> <name> <kind>
//                              <x>,<y> ... length=<L>" (length in the unit
//                              in force), "calib <x>,<y> <x>,<y> length=<L>"
//                              (pixels) while calibrating, then
//                              "stack <count> <index>" of the undo stack
// A line that is no command prints "error line N" on stderr and ends the
// run with exit code 1.  Runs on Qt's offscreen platform unless one is set;
// label names come from the build's English texts.
#include <QApplication>
#include <QFile>
#include <QPainter>
#include <QTextStream>
#include <QUndoStack>
#include <cstdio>
#include <optional>

#include "measure/vxmeasuremanager.h"
#include "measure_test_support.h"
#include "shell/maploader.h"

namespace {

using nelva::test::FakeAppContext;
using nelva::test::TestView;

QString twoDecimals(double value) { return QString::number(value, 'f', 2); }

QString pointText(const QPointF& p) { return twoDecimals(p.x()) + ',' + twoDecimals(p.y()); }

class Script {
 public:
  Script(QTextStream& out) : out_(out) {
    context_.view = &view_;
    QObject::connect(&manager_, &VxMeasureManager::postMeasureMsg,
                     [this](eMMsg msg, int value1, int value2) {
                       if (messages_) out_ << "msg " << int(msg) << ' ' << value1 << ' ' << value2 << '\n';
                     });
    setImage(640, 480);
  }

  // False for a line that is no command.
  bool run(const QString& line) {
    const QStringList words = line.split(' ', Qt::SkipEmptyParts);
    if (words.isEmpty() || words.first().startsWith('#')) return true;
    const QString& command = words.first();
    const QStringList args = words.mid(1);
    if (command == "image") return numbers(args, 2, 2) && setImage(number(args, 0), number(args, 1));
    if (command == "resolution") return numbers(args, 1, 1) && (context_.resolution = number(args, 0), true);
    if (command == "unit") return integers(args, 1) && (context_.unit = eUnit(args[0].toInt()), true);
    if (command == "scale") return numbers(args, 1, 1) && number(args, 0) > 0 && setScale(number(args, 0));
    if (command == "mode") return integers(args, 1) && (manager_.setMeasureMode(eMMode(args[0].toInt())), true);
    if (command == "press") return press(args);
    if (command == "move") return numbers(args, 2, 2) && (manager_.mouseMove(point(args)), true);
    if (command == "release") return mouse(args, QEvent::MouseButtonRelease);
    if (command == "dclick") return mouse(args, QEvent::MouseButtonDblClick);
    if (command == "undo") return args.isEmpty() && (manager_.undo(), true);
    if (command == "redo") return args.isEmpty() && (manager_.redo(), true);
    if (command == "key")
      return integers(args, 2) && (manager_.move(eDirection(args[0].toInt()), args[1].toInt()), true);
    if (command == "hflip") return args.isEmpty() && (manager_.hFlip(), true);
    if (command == "vflip") return args.isEmpty() && (manager_.vFlip(), true);
    if (command == "remove") return args.isEmpty() && (manager_.rmShape(), true);
    if (command == "select") return select(args);
    if (command == "calibrate") return onOff(args, [this](bool on) { manager_.enableCalibration(on); });
    if (command == "msgs") return onOff(args, [this](bool on) { messages_ = on; });
    if (command == "paint") return args.size() == 1 && paint(args[0]);
    if (command == "dump") return args.isEmpty() && (dump(), true);
    return false;
  }

 private:
  static bool isNumber(const QString& text) {
    bool ok = false;
    text.toDouble(&ok);
    return ok;
  }
  static bool numbers(const QStringList& args, int least, int most) {
    if (args.size() < least || args.size() > most) return false;
    for (const QString& arg : args) {
      if (!isNumber(arg)) return false;
    }
    return true;
  }
  static bool integers(const QStringList& args, int count) {
    if (args.size() != count) return false;
    for (const QString& arg : args) {
      bool ok = false;
      arg.toInt(&ok);
      if (!ok) return false;
    }
    return true;
  }
  static double number(const QStringList& args, int i) { return args[i].toDouble(); }
  static QPointF point(const QStringList& args) { return QPointF(number(args, 0), number(args, 1)); }

  bool setImage(double width, double height) {
    if (width < 1 || height < 1) return false;
    VxShape::m_fW = width;
    VxShape::m_fH = height;
    view_.canvasSize = QSize(int(width), int(height));
    return setScale(view_.scale);
  }
  bool setScale(double scale) {
    view_.scale = scale;
    view_.widgetSize = view_.canvasSize * scale;
    return true;
  }

  bool press(const QStringList& args) {
    if (args.size() < 2 || !numbers(args.mid(0, 2), 2, 2)) return false;
    Qt::MouseButton button = Qt::LeftButton;
    bool ctrl = false;
    for (const QString& flag : args.mid(2)) {
      if (flag == "right") {
        button = Qt::RightButton;
      } else if (flag == "ctrl") {
        ctrl = true;
      } else {
        return false;
      }
    }
    QMouseEvent event = nelva::test::mouseEvent(QEvent::MouseButtonPress, button);
    g_iMulti = ctrl ? 1 : 0;
    manager_.mousePress(&event, point(args));
    g_iMulti = 0;
    return true;
  }

  bool mouse(const QStringList& args, QEvent::Type type) {
    if (!numbers(args, 2, 2)) return false;
    QMouseEvent event = nelva::test::mouseEvent(type);
    if (type == QEvent::MouseButtonRelease) {
      manager_.mouseRelease(&event, point(args));
    } else {
      manager_.mouseDoubleClick(&event, point(args));
    }
    return true;
  }

  bool select(const QStringList& args) {
    if (args.isEmpty() || args.size() > 2 || !integers(args.mid(0, 1), 1)) return false;
    if (args.size() == 2 && args[1] != "keep") return false;
    manager_.choseShape(args[0].toInt(), args.size() == 2);
    return true;
  }

  template <typename Apply>
  static bool onOff(const QStringList& args, Apply apply) {
    if (args.size() != 1 || (args[0] != "on" && args[0] != "off")) return false;
    apply(args[0] == "on");
    return true;
  }

  bool paint(const QString& file) {
    const QSize size = view_.widgetSize;
    if (size.isEmpty()) return false;
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(224, 224, 224));
    QPainter painter(&image);
    painter.scale(view_.scale, view_.scale);
    VxShape::m_offset = QPointF(0, 0);
    manager_.paint(painter);
    painter.end();
    return image.save(file);
  }

  void dump() {
    const QList<VxShape*> shapes = manager_.getShapeListRef();
    for (int i = 0; i < shapes.size(); ++i) {
      VxShape* shape = shapes.at(i);
      tagShapeItem item;
      shape->getInfo(i, &item);
      out_ << "shape " << i << ' ' << shape->name() << ' ' << int(shape->kind());
      for (const QPointF& p : shape->points()) out_ << ' ' << pointText(p);
      out_ << " length=" << twoDecimals(item.length) << '\n';
    }
    if (const VxShape* line = manager_.calibrationShape()) {
      out_ << "calib";
      for (const QPointF& p : line->points()) out_ << ' ' << pointText(p);
      out_ << " length=" << twoDecimals(line->getLength()) << '\n';
    }
    out_ << "stack " << manager_.undoStack()->count() << ' ' << manager_.undoStack()->index() << '\n';
  }

  QTextStream& out_;
  FakeAppContext context_;
  TestView view_;
  VxMeasureManager manager_;
  bool messages_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  g_zoomcnt = 13;
  // The English texts of the build (<build>/i18n/en.xml) name the labels.
  MapLoader texts;
  texts.init(QStringLiteral("en"), QCoreApplication::applicationDirPath() + QStringLiteral("/.."));

  QFile file;
  if (argc > 1) {
    file.setFileName(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
      std::fprintf(stderr, "cannot read %s\n", argv[1]);
      return 1;
    }
  } else if (!file.open(stdin, QIODevice::ReadOnly | QIODevice::Text)) {
    return 1;
  }
  QTextStream in(&file);
  QTextStream out(stdout);
  Script script(out);
  int number = 0;
  QString line;
  while (in.readLineInto(&line)) {
    ++number;
    if (!script.run(line.trimmed())) {
      out.flush();
      std::fprintf(stderr, "error line %d\n", number);
      return 1;
    }
    out.flush();
  }
  return 0;
}
