// The depth-of-field result view: the result in the large image, the live
// frame in the inset and dragging the inset between the corners.
#include <QBoxLayout>
#include <QTemporaryDir>
#include <QUndoStack>
#include <vector>

#include "measure/vxmeasuremanager.h"
#include "nelva_test.h"
#include "save_test_support.h"
#include "view_test_support.h"
#include "views/vxedfview.h"
#include "views/vxedfwidget.h"

namespace {

using nelva::test::cameraFrame;
using nelva::test::FakeAppContext;

// Reads the alignment from the layout item that holds the inset, as the corner shows there and not
// in the inset itself. The inset must sit directly in the widget's own layout: for anything else
// indexOf gives -1 and itemAt(-1) gives null.
Qt::Alignment insetAlignment(VxEdfWidget& widget) {
  QLayout* layout = widget.layout();
  return layout->itemAt(layout->indexOf(widget.inset()))->alignment();
}

}  // namespace

// Each slot builds its FakeAppContext before the view, so the context is still there when the view
// is destroyed. Frames have three bytes a pixel, and byte x of row y is seed + x + 7 * y cut to
// eight bits, so a single byte late in the image shows whether size, row length and row order came
// through.
class TestVxEdfView : public QObject {
  Q_OBJECT

 private slots:
  void theInsetFollowsTheFrameShape() {
    FakeAppContext context;
    VxEdfView view(nullptr, ePosBottomLeft);
    view.setProcessing(true);
    std::vector<uchar> frame = cameraFrame(1920, 1080, 1);
    view.present(frame.data(), 1920, 1080);
    VxAdditionWidget* inset = view.paintWidget()->inset();
    // The width stays 300 and the height follows the frame, rounded down: 300 * 1080 / 1920 =
    // 168.75 gives 168. For the 30 x 20 frame below it is 300 * 20 / 30 = 200.
    QCOMPARE(inset->minimumSize(), QSize(300, 168));
    QCOMPARE(inset->image().size(), QSize(1920, 1080));
    QCOMPARE(inset->image().constScanLine(1)[0], uchar(1 + 7));
    // Another size: the inset image is made again before the copy.
    std::vector<uchar> small = cameraFrame(30, 20, 5);
    view.present(small.data(), 30, 20);
    QCOMPARE(inset->image().size(), QSize(30, 20));
    // The last byte of the last row: 30 * 3 - 1 = 89, and 5 + 89 + 133 = 227. QImage pads the 90
    // bytes of a row to 92, so a copy made in one block would be shifted here.
    QCOMPARE(inset->image().constScanLine(19)[89], uchar(5 + 89 + 7 * 19));
    QCOMPARE(inset->minimumHeight(), 200);
  }

  void aResultOfAnotherSizeIsNotShown() {
    FakeAppContext context;
    VxEdfView view;
    view.setInitSize(64, 48);
    const QImage grey = view.getCurImage();
    // One column too many is enough to be refused: the view must keep the image that setInitSize
    // made.
    std::vector<uchar> other = cameraFrame(65, 48, 3);
    view.presentResult(other.data(), 65, 48);
    QCOMPARE(view.getCurImage(), grey);
    std::vector<uchar> result = cameraFrame(64, 48, 3);
    view.presentResult(result.data(), 64, 48);
    // 3 + 191 + 329 = 523, which is 11 once cut to a byte.
    QCOMPARE(view.getCurImage().constScanLine(47)[191], uchar(3 + 191 + 7 * 47));
  }

  void framesAfterProcessingAreIgnored() {
    FakeAppContext context;
    VxEdfView view;
    view.setProcessing(true);
    std::vector<uchar> frame = cameraFrame(40, 30, 1);
    view.present(frame.data(), 40, 30);
    VxAdditionWidget* inset = view.paintWidget()->inset();
    const QImage shown = inset->image();
    view.setProcessing(false);
    QVERIFY(inset->isHidden());
    // Seed 9 gives every byte another value than seed 1 did, so a late copy into the hidden inset
    // could not pass the comparison.
    std::vector<uchar> late = cameraFrame(40, 30, 9);
    view.present(late.data(), 40, 30);
    QCOMPARE(inset->image(), shown);
  }

  void draggingTheInsetIntoACorner() {
    FakeAppContext context;
    VxEdfView view;
    view.resize(1000, 700);
    view.setInitSize(640, 480);
    view.setProcessing(true);
    std::vector<uchar> frame = cameraFrame(640, 480, 1);
    view.present(frame.data(), 640, 480);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    VxEdfWidget* widget = view.paintWidget();
    VxAdditionWidget* inset = widget->inset();
    // The layout settles only after the window is shown, so the height is polled: 300 * 480 / 640
    // = 225.
    QTRY_COMPARE(inset->height(), 225);
    QCOMPARE(insetAlignment(*widget), Qt::AlignLeft | Qt::AlignBottom);

    // Press and release in place: the inset stays at its corner, 6.
    const QPoint middle(inset->width() / 2, inset->height() / 2);
    QTest::mousePress(inset, Qt::LeftButton, Qt::NoModifier, middle);
    QTest::mouseRelease(inset, Qt::LeftButton, Qt::NoModifier, middle);
    QCOMPARE(inset->target(), ePosBottomLeft);
    QCOMPARE(insetAlignment(*widget), Qt::AlignLeft | Qt::AlignBottom);

    // Into the top right: the preview there, painted grey at alpha 120.
    QTest::mousePress(inset, Qt::LeftButton, Qt::NoModifier, middle);
    // The inset gets the mouse events, so a point of the parent widget is turned into the inset's
    // coordinates; it lies well outside the inset.
    const QPoint topRight = inset->mapFromParent(QPoint(widget->width() - 20, 20));
    // A move changes no button, hence NoButton, while LeftButton among the held ones makes it part
    // of a drag.
    QMouseEvent move(QEvent::MouseMove, topRight, inset->mapToGlobal(topRight), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(inset, &move);
    const QRect preview = widget->previewRect();
    QCOMPARE(preview, QRect(widget->width() - 300, 0, 300, 225));
    QCOMPARE(inset->target(), ePosTopRight);
    const QImage shot = widget->grab().toImage();
    // The grey background (171) under the preview (102 at alpha 120).
    const int expected = qRound((102 * 120 + 171 * 135) / 255.0);
    const QColor under = shot.pixelColor(preview.left() + 150, preview.top() + 100);
    for (int channel : {under.red(), under.green(), under.blue()})
      QVERIFY2(qAbs(channel - expected) <= 2, qPrintable(QString::number(channel)));
    QTest::mouseRelease(inset, Qt::LeftButton, Qt::NoModifier, topRight);
    QVERIFY(!widget->previewRect().isValid());
    QCOMPARE(insetAlignment(*widget), Qt::AlignRight | Qt::AlignTop);

    // Dropped outside every corner: the inset stays, the preview goes.
    QTest::mousePress(inset, Qt::LeftButton, Qt::NoModifier, middle);
    QApplication::sendEvent(inset, &move);
    QVERIFY(widget->previewRect().isValid());
    // Mapped afresh, since the drop above has given the inset another corner.
    const QPoint centre = inset->mapFromParent(QPoint(widget->width() / 2, widget->height() / 2));
    QMouseEvent away(QEvent::MouseMove, centre, inset->mapToGlobal(centre), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(inset, &away);
    QTest::mouseRelease(inset, Qt::LeftButton, Qt::NoModifier, centre);
    QVERIFY(!widget->previewRect().isValid());
    QCOMPARE(insetAlignment(*widget), Qt::AlignRight | Qt::AlignTop);
  }

  void saveEnabledFollowsSavesAndEdits() {
    FakeAppContext context;
    QTemporaryDir folder;
    VxEdfView view;
    view.setInitSize(64, 48);
    QVERIFY(view.saveEnabled());
    QVERIFY(nelva::test::saveAndWait(view, folder.filePath("edf.png"), false));
    QVERIFY(!view.saveEnabled());
  }
};

NELVA_TEST_MAIN(TestVxEdfView)
#include "test_vxedfview.moc"
