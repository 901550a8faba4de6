// The measurement list as the current tab changes: annotated images opened
// through the window while another annotated image is open, and switches
// between their tabs.  The list holds the current tab's shapes, one row per
// shape in order, and only the rows in view hold editors, showing their
// shape; an opening or a switch makes editors for the rows in view, never
// one per shape, whichever list was shown before, and none while the list
// is hidden.  With NELVA_TEST_SHOTS set, measure-list-tabs.png is left
// there: the window with the second image's list.
#include <QDir>
#include <QHeaderView>
#include <QTemporaryDir>
#include <memory>

#include "fake_camera_library.h"
#include "measure/infotable.h"
#include "measure/vxexiv2manager.h"
#include "measure/vxmeasureinfo.h"
#include "measure/vxmeasureitem.h"
#include "measure/vxshape.h"
#include "measure/vxshapefactory.h"
#include "modal_answers.h"
#include "nelva_test.h"
#include "shell/main.h"
#include "shell/mainwindow.h"
#include "shell/maploader.h"
#include "shell/vxtabwidget.h"

using nelva::test::FakeCameraLibrary;
using nelva::test::ModalAnswers;

namespace {

constexpr int kStartColumn = 7;
constexpr int kColumns = 19;
// Rows out of view that may keep editors: a few next to the view and the
// current row.
constexpr int kRowsAround = 6;

// Counts the editors made for the list's cells: each is put into the
// table's viewport as it is made.
class EditorCount : public QObject {
 public:
  explicit EditorCount(QWidget* viewport) { viewport->installEventFilter(this); }
  int made = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::ChildAdded &&
        qobject_cast<VxMeasureItem*>(static_cast<QChildEvent*>(event)->child()))
      ++made;
    return false;
  }
};

// A file of `count` shapes, shape i starting at (i, i + y).
struct Layer {
  const char* file;
  int count;
  int y;
  QPointF start(int i) const { return QPointF(i, i + y); }
};
const Layer kA = {"a.tif", 240, 0};
const Layer kB = {"b.tif", 150, 100};

}  // namespace

class TestMeasureListTabs : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    texts_.init(QStringLiteral("en"), nelva::test::programFolder());
    g_zoomcnt = 13;
    QVERIFY(folder_.isValid());
    // Each more rows than the list shows; "a" also more than "b", so the
    // list scrolled to a's end lies past b's rows.
    QVERIFY(writeAnnotatedImage(kA));
    QVERIFY(writeAnnotatedImage(kB));
  }

  void init() {
    window_ = std::make_unique<MainWindow>();
    window_->resize(1600, 1000);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
  }
  void cleanup() { window_.reset(); }

  void openingBesideAnotherAnnotatedImage_data() {
    QTest::addColumn<bool>("listShown");
    QTest::newRow("list shown") << true;
    QTest::newRow("list hidden, as the window starts") << false;
  }
  void openingBesideAnotherAnnotatedImage() {
    QFETCH(bool, listShown);
    MainWindow& w = *window_;
    w.setInfoWidgetHidden(!listShown);
    open(kA);
    checkList(kA, listShown);
    if (listShown) checkAtEnd();

    EditorCount count(list()->table()->viewport());
    open(kB);
    QCOMPARE(w.tabWidget->count(), 2);
    checkList(kB, listShown);
    if (listShown) {
      checkAtEnd();
      QVERIFY(nelva::test::saveTestShot(w, QStringLiteral("measure-list-tabs")));
    }
    if (listShown)
      QVERIFY2(count.made <= 4 * editorRowsBound(), qPrintable(QString::number(count.made)));
    else
      QCOMPARE(count.made, 0);

    // Back to the first tab and again to the second.
    count.made = 0;
    w.tabWidget->setCurrentIndex(0);
    settle();
    checkList(kA, listShown);
    w.tabWidget->setCurrentIndex(1);
    settle();
    checkList(kB, listShown);
    if (listShown) checkAtEnd();
    if (listShown)
      QVERIFY2(count.made <= 8 * editorRowsBound(), qPrintable(QString::number(count.made)));
    else
      QCOMPARE(count.made, 0);

    // A list shown only now gives the rows in view their editors.
    if (!listShown) {
      w.setInfoWidgetHidden(false);
      settle();
      checkList(kB, true);
    }
  }

 private:
  bool writeAnnotatedImage(const Layer& layer) {
    const QString path = folder_.filePath(QString::fromLatin1(layer.file));
    QImage picture(640, 480, QImage::Format_RGB888);
    picture.fill(Qt::white);
    if (!picture.save(path)) return false;
    QList<VxShape*> shapes;
    for (int i = 0; i < layer.count; ++i) {
      VxShape* shape = VxShapeFactory::createShape(i % 2 ? eRect : eArbLine);
      shape->setPt(0, layer.start(i));
      shape->setPt(1, layer.start(i) + QPointF(30, 20));
      shapes << shape;
    }
    const bool saved = VxExiv2Manager::sharedInstance().save(path, 0.0, shapes).ok();
    qDeleteAll(shapes);
    return saved;
  }

  VxMeasureInfo* list() const { return window_->measureInfo; }

  void open(const Layer& layer) {
    ModalAnswers answers;
    answers.answerFile(folder_.filePath(QString::fromLatin1(layer.file)));
    window_->onOpenImage();
    QTRY_VERIFY_WITH_TIMEOUT(!window_->isReadingImages(), 30000);
    settle();
  }

  // Whatever the window left to do after an opening or a switch.
  void settle() {
    for (int pass = 0; pass < 3; ++pass) QApplication::processEvents();
  }

  // The editors of the rows in view and a few around them.
  int editorRowsBound() const {
    InfoTable* table = list()->table();
    const int rows = table->viewport()->height() / table->verticalHeader()->defaultSectionSize();
    return (rows + kRowsAround) * kColumns;
  }

  // The list holds the layer's shapes in order; shown, the rows in view
  // show their shape in their editors, and the rows far from view have
  // none.
  void checkList(const Layer& layer, bool shown) {
    VxMeasureInfo* info = list();
    QCOMPARE(info->shapeItemCount(), layer.count);
    QCOMPARE(info->table()->rowCount(), layer.count);
    for (int row = 0; row < layer.count; ++row) {
      const tagShapeItem item = info->getShapeItem(row);
      QCOMPARE(item.index, row);
      QCOMPARE(item.start, layer.start(row));
    }
    if (!shown) return;
    InfoTable* table = info->table();
    const int first = table->rowAt(0);
    const int last = table->rowAt(table->viewport()->height() - 1);
    QVERIFY(first >= 0 && last >= first);
    for (int row = first; row <= last; ++row) {
      VxMeasureItem* editor = info->cellEditor(row, kStartColumn);
      QVERIFY2(editor, qPrintable(QStringLiteral("row %1 has no editor").arg(row)));
      QPointF start;
      editor->getContent(&start);
      QCOMPARE(start, layer.start(row));
    }
    int withEditors = 0;
    for (int row = 0; row < layer.count; ++row) withEditors += info->cellEditor(row, 0) != nullptr;
    QVERIFY2(withEditors <= last - first + 1 + kRowsAround,
             qPrintable(QString::number(withEditors)));
    if (first > kRowsAround) QVERIFY(!info->cellEditor(0, kStartColumn));
  }

  // The list shown was scrolled to its end, as after every refill.
  void checkAtEnd() {
    InfoTable* table = list()->table();
    QCOMPARE(table->rowAt(table->viewport()->height() - 1), table->rowCount() - 1);
  }

  MapLoader texts_;
  FakeCameraLibrary lib_;
  QTemporaryDir folder_;
  std::unique_ptr<MainWindow> window_;
};

NELVA_TEST_MAIN(TestMeasureListTabs)
#include "test_measure_list_tabs.moc"
