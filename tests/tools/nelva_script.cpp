// nelva_script: drives the views, their paint widgets and measurement
// managers from a script, the way the main window, the camera and the
// mouse drive them, and prints what they hold.
//
//   nelva_script [FILE]        (the script from stdin without FILE)
//
// One command a line; blank lines and lines starting with "#" are skipped.
// Coordinates are image pixels.  The commands act on the current view.
//   image W H                  a new current still view of W x H whose pixel
//                              (x, y) is (x mod 256, y mod 256, (x + y) mod
//                              256), shown whole at the view's zoom
//   live W H                   a new current live view fed one such frame,
//                              both region rectangles placed and shown
//   watermark TEXT             the view's watermark (the rest of the line)
//   save PATH layer|burn       writes the view's image with the shapes as a
//                              layer or burnt in: "saved PATH" or
//                              "failed PATH"
//   open PATH                  opens an image file through the window's own
//                              reading (views/imagefileread.h: on a worker
//                              thread, the layer first and then the pixels,
//                              within the open's memory budget beside the
//                              views' pictures) into a new current still
//                              view with its stored shapes and resolution:
//                              "opened W H resolution=R shapes=N", or
//                              "failed PATH: REASON" (the English reason the
//                              window gives)
//   grab FILE.png              the view's paint widget as shown
//   tiff PATH                  the TIFF reader on a file: "tiff size=S
//                              ok|error" (the first frame's strip bytes and
//                              whether they were read: not when they add up
//                              to more than the file), then the fallback
//                              decode: "image WxH" or "image null"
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
//   scalebar L U               a scale bar of length L in unit U (as the
//                              scale-bar dialog hands it on)
//   answer ok [TEXT]           answers the next modal dialog: its text edit
//                              takes TEXT (the rest of the line) and OK is
//                              clicked; a dialog left unanswered is
//   answer cancel              cancelled
//   msgs on|off                print each message as "msg <m> <v1> <v2>"
//                              (off at start)
//   paint FILE.png             the shapes alone on a light grey, at the
//                              view's zoom
//   dump                       per shape "shape <index> <name> <kind>
//                              <x>,<y> ..." and every value the shape has
//                              (not negative), in the unit in force and in
//                              the order of the list's columns: length=,
//                              angle=, diameter=, perimeter=, area=,
//                              distance=, width= (a line always shows its
//                              length=; a null name as "-"), then
//                              text="<text>" for a text box, "calib <x>,<y>
//                              <x>,<y> length=<L>" (pixels) while
//                              calibrating, then "stack <count> <index>" of
//                              the undo stack
//   labels I                   the label texts shape I draws, bottom row
//                              first: "label <row> \"<text>\""
// A line that is no command prints "error line N" on stderr and ends the
// run with exit code 1.  Runs on Qt's offscreen platform unless one is set;
// label names come from the build's English texts.
#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QQueue>
#include <QTextEdit>
#include <QTextStream>
#include <QUndoStack>
#include <QtConcurrent>
#include <cstdio>
#include <memory>
#include <vector>

#include "camera/vxauxrect.h"
#include "measure/vxmeasuremanager.h"
#include "measure_test_support.h"
#include "shell/maploader.h"
#include "shell/vxmodal.h"
#include "views/imagefile.h"
#include "views/imagefileread.h"
#include "views/tifimage.h"
#include "views/tinytiffreader.h"
#include "views/vxpresentview.h"
#include "views/vxwidget.h"

namespace {

using nelva::test::FakeAppContext;

// The script's test picture: red follows x, green y, blue their sum.
QImage gradient(int width, int height) {
  QImage image(width, height, QImage::Format_RGB888);
  for (int y = 0; y < height; ++y) {
    uchar* row = image.scanLine(y);
    for (int x = 0; x < width; ++x) {
      row[3 * x] = uchar(x % 256);
      row[3 * x + 1] = uchar(y % 256);
      row[3 * x + 2] = uchar((x + y) % 256);
    }
  }
  return image;
}

QString twoDecimals(double value) { return QString::number(value, 'f', 2); }

QString pointText(const QPointF& p) { return twoDecimals(p.x()) + ',' + twoDecimals(p.y()); }

class Script {
 public:
  Script(QTextStream& out) : out_(out) {
    setImage(640, 480, false);
    VxModal::setDialogAnswer([this](QDialog& dialog) { answer(dialog); });
  }
  ~Script() { VxModal::setDialogAnswer({}); }

  // False for a line that is no command.
  bool run(const QString& line) {
    const QStringList words = line.split(' ', Qt::SkipEmptyParts);
    if (words.isEmpty() || words.first().startsWith('#')) return true;
    const QString& command = words.first();
    const QStringList args = words.mid(1);
    if (command == "image")
      return integers(args, 2) && setImage(args[0].toInt(), args[1].toInt(), false);
    if (command == "live")
      return integers(args, 2) && setImage(args[0].toInt(), args[1].toInt(), true);
    if (command == "watermark") return (view_->setWatermark(line.section(' ', 1).trimmed()), true);
    if (command == "save") return save(args);
    if (command == "open") return args.size() == 1 && (open(args[0]), true);
    if (command == "grab") return args.size() == 1 && grab(args[0]);
    if (command == "tiff") return args.size() == 1 && (tiff(args[0]), true);
    if (command == "resolution") return numbers(args, 1, 1) && setResolution(number(args, 0));
    if (command == "unit")
      return integers(args, 1) && (context_.unit = eUnit(args[0].toInt()), true);
    if (command == "scale")
      return numbers(args, 1, 1) && number(args, 0) > 0 && setScale(number(args, 0));
    if (command == "mode")
      return integers(args, 1) && (manager().setMeasureMode(eMMode(args[0].toInt())), true);
    if (command == "press") return press(args);
    if (command == "move") return numbers(args, 2, 2) && (manager().mouseMove(point(args)), true);
    if (command == "release") return mouse(args, QEvent::MouseButtonRelease);
    if (command == "dclick") return mouse(args, QEvent::MouseButtonDblClick);
    if (command == "undo") return args.isEmpty() && (manager().undo(), true);
    if (command == "redo") return args.isEmpty() && (manager().redo(), true);
    if (command == "key")
      return integers(args, 2) &&
             (manager().move(eDirection(args[0].toInt()), args[1].toInt()), true);
    if (command == "hflip") return args.isEmpty() && (manager().hFlip(), true);
    if (command == "vflip") return args.isEmpty() && (manager().vFlip(), true);
    if (command == "remove") return args.isEmpty() && (manager().rmShape(), true);
    if (command == "select") return select(args);
    if (command == "calibrate")
      return onOff(args, [this](bool on) { manager().enableCalibration(on); });
    if (command == "msgs") return onOff(args, [this](bool on) { messages_ = on; });
    if (command == "scalebar")
      return args.size() == 2 && isNumber(args[0]) && integers(args.mid(1), 1) &&
             (manager().setScaleBar(args[0].toFloat(), eUnit(args[1].toInt())), true);
    if (command == "answer") return queueAnswer(args, line.section(' ', 2));
    if (command == "paint") return args.size() == 1 && paint(args[0]);
    if (command == "dump") return args.isEmpty() && (dump(), true);
    if (command == "labels") return integers(args, 1) && labels(args[0].toInt());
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
  static QPointF point(const QStringList& args) {
    return QPointF(number(args, 0), number(args, 1));
  }

  VxMeasureManager& manager() { return *view_->getMManager(); }

  // A new current view of the test picture.
  bool setImage(int width, int height, bool live) {
    if (width < 1 || height < 1) return false;
    const double scale = view_ ? view_->getScale() : 1.0;
    const QImage picture = gradient(width, height);
    std::unique_ptr<VxPresentView> view;
    if (live) {
      auto* video = new VxVideoView;
      view.reset(video);
      video->setInitSize(width, height);
      video->present(const_cast<uchar*>(picture.constBits()), width, height);
      video->setAuxRect(eAuxRectWhiteBalance, QRect(width / 8, height / 8, width / 4, height / 4));
      video->setAuxRect(eAuxRectExposure, QRect(width / 2, height / 2, width / 3, height / 3));
      video->hideAuxRect(eAuxRectWhiteBalance, false);
      video->hideAuxRect(eAuxRectExposure, false);
    } else {
      auto* still = new VxImageView(true);
      view.reset(still);
      still->present(picture);
    }
    return makeCurrent(std::move(view), scale);
  }

  bool makeCurrent(std::unique_ptr<VxPresentView> view, double scale) {
    view_ = view.get();
    // The script sizes the paint widget itself; the page is never shown.
    view_->layout()->setEnabled(false);
    views_.push_back(std::move(view));
    context_.view = view_;
    QObject::connect(&manager(), &VxMeasureManager::postMeasureMsg,
                     [this](eMMsg msg, int value1, int value2) {
                       if (messages_)
                         out_ << "msg " << int(msg) << ' ' << value1 << ' ' << value2 << '\n';
                     });
    view_->resetMManager();
    manager().setResolution(context_.resolution);
    return setScale(scale);
  }

  // The paint widget shows the whole image at the scale.
  bool setScale(double scale) {
    view_->setScale(scale);
    view_->paintWidget()->resize(view_->getCanvasSize() * scale);
    return true;
  }

  bool grab(const QString& file) {
    const QPixmap picture = view_->paintWidget()->grab();
    return picture.save(file);
  }

  void tiff(const QString& path) {
    TinyTIFFReaderFile* reader = TinyTIFFReader_open(QFile::encodeName(path).constData());
    const uint64_t size = TinyTIFFReader_getFrameDataSize(reader);
    bool read = false;
    // Every strip lies inside the file, but strips that share their bytes
    // add up to more than it holds: nothing is allocated for those.
    if (reader && size > 0 && size <= TinyTIFFReader_getFileSize(reader)) {
      std::vector<uint8_t> data(size);
      read = TinyTIFFReader_getFrameData(reader, data.data());
    }
    TinyTIFFReader_close(reader);
    out_ << "tiff size=" << size << (read ? " ok" : " error") << '\n';
    const QImage image = loadTifImage(path);
    if (image.isNull()) {
      out_ << "image null\n";
    } else {
      out_ << "image " << image.width() << 'x' << image.height() << '\n';
    }
  }

  bool setResolution(double resolution) {
    context_.resolution = resolution;
    manager().setResolution(resolution);
    return true;
  }

  bool save(const QStringList& args) {
    if (args.size() != 2 || (args[1] != "layer" && args[1] != "burn")) return false;
    // The save runs on the saver's thread; the script goes on once it ended.
    bool saved = false;
    QEventLoop ended;
    QObject::connect(view_, &VxView::saveEnded, &ended, [&](const QString&, bool written) {
      saved = written;
      ended.quit();
    });
    view_->startSave(args[0], args[1] == "layer", true);
    ended.exec();
    out_ << (saved ? "saved " : "failed ") << args[0] << '\n';
    return true;
  }

  void open(const QString& path) {
    // Beside the pictures of the views, as the window reads beside its tabs'.
    qint64 held = 0;
    for (const auto& view : views_) held += view->paintWidget()->image().sizeInBytes();
    const VxShape::PenTable pens;
    ImageFileRead read;
    QtConcurrent::run([&] { read.read(path, held, openImagesBudget(), pens); }).waitForFinished();
    const QString why = read.refusalText();
    if (!why.isNull()) {
      out_ << "failed " << path << ": " << why << '\n';
      return;
    }
    const double scale = view_->getScale();
    const QSize size = read.image.size();
    auto* still = new VxImageView(false);
    still->setFilePath(path);
    still->adopt(std::move(read.image));
    context_.resolution = read.layer.resolution();
    makeCurrent(std::unique_ptr<VxPresentView>(still), scale);
    const QList<VxShape*> shapes = read.layer.takeShapes();
    manager().addExifShapes(shapes);
    out_ << "opened " << size.width() << ' ' << size.height()
         << " resolution=" << twoDecimals(context_.resolution) << " shapes=" << shapes.size()
         << '\n';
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
    manager().mousePress(&event, point(args));
    g_iMulti = 0;
    return true;
  }

  bool mouse(const QStringList& args, QEvent::Type type) {
    if (!numbers(args, 2, 2)) return false;
    QMouseEvent event = nelva::test::mouseEvent(type);
    if (type == QEvent::MouseButtonRelease) {
      manager().mouseRelease(&event, point(args));
    } else {
      manager().mouseDoubleClick(&event, point(args));
    }
    return true;
  }

  bool select(const QStringList& args) {
    if (args.isEmpty() || args.size() > 2 || !integers(args.mid(0, 1), 1)) return false;
    if (args.size() == 2 && args[1] != "keep") return false;
    manager().choseShape(args[0].toInt(), args.size() == 2);
    return true;
  }

  template <typename Apply>
  static bool onOff(const QStringList& args, Apply apply) {
    if (args.size() != 1 || (args[0] != "on" && args[0] != "off")) return false;
    apply(args[0] == "on");
    return true;
  }

  bool paint(const QString& file) {
    const QSize size = view_->getCanvasSize() * view_->getScale();
    if (size.isEmpty()) return false;
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(224, 224, 224));
    QPainter painter(&image);
    painter.scale(view_->getScale(), view_->getScale());
    VxShape::m_offset = QPointF(0, 0);
    manager().paint(painter);
    painter.end();
    return image.save(file);
  }

  void dump() {
    const QList<VxShape*> shapes = manager().getShapeListRef();
    for (int i = 0; i < shapes.size(); ++i) {
      VxShape* shape = shapes.at(i);
      tagShapeItem item;
      shape->getInfo(i, &item);
      const QString name = shape->name().isNull() ? QStringLiteral("-") : shape->name();
      out_ << "shape " << i << ' ' << name << ' ' << int(shape->kind());
      for (const QPointF& p : shape->points()) out_ << ' ' << pointText(p);
      // A line keeps its one value even before its second point.
      const bool line = shape->kind() >= eHLine && shape->kind() <= eArrow;
      const std::pair<const char*, double> values[] = {
          {"length", item.length},       {"angle", item.angle}, {"diameter", item.diameter},
          {"perimeter", item.perimeter}, {"area", item.area},   {"distance", item.distance},
          {"width", item.width}};
      for (const auto& [key, value] : values) {
        const bool lineLength = line && key == values[0].first;
        if (value >= 0 || lineLength) out_ << ' ' << key << '=' << twoDecimals(value);
      }
      if (!item.text.isNull()) out_ << " text=\"" << item.text << '"';
      out_ << '\n';
    }
    if (const VxShape* line = manager().calibrationShape()) {
      out_ << "calib";
      for (const QPointF& p : line->points()) out_ << ' ' << pointText(p);
      out_ << " length=" << twoDecimals(line->getLength()) << '\n';
    }
    out_ << "stack " << manager().undoStack()->count() << ' ' << manager().undoStack()->index()
         << '\n';
  }

  // An answer for the next dialog: accepted with a text (null: the text
  // as it stands), or cancelled.
  struct Answer {
    bool ok = false;
    QString text;
  };

  bool queueAnswer(const QStringList& args, const QString& text) {
    if (args.isEmpty() || (args[0] != "ok" && args[0] != "cancel")) return false;
    if (args[0] == "cancel" && args.size() > 1) return false;
    answers_.enqueue({args[0] == "ok", args.size() > 1 ? text : QString()});
    return true;
  }

  void answer(QDialog& dialog) {
    const Answer next = answers_.isEmpty() ? Answer() : answers_.dequeue();
    if (!next.ok) {
      dialog.reject();
      return;
    }
    if (!next.text.isNull()) {
      if (auto* edit = dialog.findChild<QTextEdit*>()) {
        edit->setPlainText(next.text);
      } else if (auto* line = dialog.findChild<QLineEdit*>()) {
        line->setText(next.text);
      }
    }
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
      if (button->text() == MapLoader::text("ids_ok")) {
        button->click();
        return;
      }
    }
    dialog.accept();
  }

  bool labels(int index) {
    const QList<VxShape*> shapes = manager().getShapeListRef();
    if (index < 0 || index >= shapes.size()) return false;
    const VxShape* shape = shapes.at(index);
    const QList<LabelRow> rows = shape->labelRows();
    for (int row = 0; row < rows.size(); ++row)
      out_ << "label " << row << " \"" << shape->getLabelText(rows[row].label, rows[row].index)
           << "\"\n";
    return true;
  }

  QTextStream& out_;
  FakeAppContext context_;
  std::vector<std::unique_ptr<VxPresentView>> views_;
  VxPresentView* view_ = nullptr;
  bool messages_ = false;
  QQueue<Answer> answers_;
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
