// Start-up pieces on their own: the window placement, the build constants
// and globals, and the main window's share of start-up on a fake entry
// table.
#include <QSignalSpy>
#include <QThread>
#include <thread>

#include "camera/vxlibloader.h"
#include "nelva_test.h"
#include "shell/main.h"
#include "shell/mainwindow.h"

namespace {

// The calls the main window makes of the network-camera library.
struct NetworkCalls {
  int init = 0;
  // Kept with the context so that tests can check what the window registered and pass the same
  // context back when they play the library.
  VexonamEventCallback callback = nullptr;
  void* context = nullptr;
  // One pair of value and mask per call, in call order, so comparing the list checks the number of
  // calls as well as their arguments.
  QList<QPair<uint32_t, uint32_t>> priFlags;
  int fini = 0;
};
// Global because the loader's entries are plain function pointers, which leave the fakes no object
// of their own to record into.
NetworkCalls gCalls;

// Records the registration and raises no event itself; a test that wants events calls the callback
// directly.
int32_t FakeInit(VexonamEventCallback callback, void* context) {
  ++gCalls.init;
  gCalls.callback = callback;
  gCalls.context = context;
  return 0;
}
uint32_t FakePriFlag(uint32_t value, uint32_t mask) {
  gCalls.priFlags.append({value, mask});
  return 0;
}
void FakeFini() { ++gCalls.fini; }
int32_t FakeNetworkEnum(VexonamDevice*, int32_t) { return 0; }
// The camera library finds no camera and watches nothing.
unsigned FakeEnum(VexocamDeviceV2*) { return 0; }
void FakeHotPlug(VexocamHotPlugCallback, void*) {}

}  // namespace

class TestStartUp : public QObject {
  Q_OBJECT

 private slots:
  // QTestLib runs this before each test function and data row, so the counts a test checks come
  // from its own window.
  void init() {
    gCalls = NetworkCalls();
    fake_ = std::make_unique<VXLibLoader>();
    fake_->Vexonam_Init = &FakeInit;
    fake_->Vexonam_PriFlag = &FakePriFlag;
    fake_->Vexonam_Fini = &FakeFini;
    fake_->Vexonam_Enum = &FakeNetworkEnum;
    fake_->Zecam_EnumV2 = &FakeEnum;
    fake_->Zecam_HotPlug = &FakeHotPlug;
    // g_lib borrows the loader that fake_ owns. The tests destroy their windows before they
    // return, and so before cleanup() frees the loader.
    g_lib = fake_.get();
  }
  void cleanup() { fake_.reset(); }

  void placementCentresA1000By800WindowOnTheDesktop_data() {
    QTest::addColumn<QRect>("desktop");
    QTest::addColumn<QPoint>("position");
    // Half of what the window leaves free on each axis: (1920 - 1000) / 2 = 460 and (1080 - 800) /
    // 2 = 140.
    QTest::newRow("1920 x 1080") << QRect(0, 0, 1920, 1080) << QPoint(460, 140);
    // Division truncates toward zero: -201 / 2 is -100, not -101.
    QTest::newRow("799 x 599") << QRect(0, 0, 799, 599) << QPoint(-100, -100);
    // Centred on the joined desktop, not on one screen: the window spans x from 1420 to 2420,
    // across the border at 1920.
    QTest::newRow("two screens side by side") << QRect(0, 0, 3840, 1080) << QPoint(1420, 140);
    QTest::newRow("exactly 1000 x 800") << QRect(0, 0, 1000, 800) << QPoint(0, 0);
    // A second screen left of the primary one starts the desktop at -1920.
    QTest::newRow("desktop left of the origin") << QRect(-1920, 0, 3840, 1080)
                                                << QPoint(-500, 140);
  }
  void placementCentresA1000By800WindowOnTheDesktop() {
    QFETCH(QRect, desktop);
    QFETCH(QPoint, position);
    QCOMPARE(startupWindowPosition(desktop), position);
  }

  void buildConstants() {
    QCOMPARE(QByteArray(get__SVNREVISION()), QByteArray("22149.20230223"));
    QCOMPARE(QByteArray(get__APP_NAME()), QByteArray("NELVA"));
    QCOMPARE(QByteArray(get__CFG_NAME()), QByteArray("NELVA"));
    QCOMPARE(QByteArray(get__APP_ORG_NAME()), QByteArray("Halvorn"));
    QVERIFY(QByteArray(get__APP_ORG_DOMAIN()).contains('.'));
    QCOMPARE(QByteArray(get__LIB_VEXOCAM()), QByteArray("zecam"));
    QCOMPARE(QByteArray(get__LIB_VEXONAM()), QByteArray("zenam"));
    QCOMPARE(QByteArray(get__APP_VERSION()), QByteArray("2.1"));
    QCOMPARE(g__EXTRA_BAR(), 1);
    QCOMPARE(get__SUPPORT_SCAM(), 1);
    QCOMPARE(get__SUPPORT_NAM(), 1);
    // The scale is the identity here, for zero and negative lengths too.
    for (int pixels : {-3, 0, 20, 12345}) QCOMPARE(DpiScale(pixels), pixels);
  }

  void globals() {
    const int zoom[] = {10, 15, 20, 25, 33, 50, 67, 75, 100, 150, 200, 300, 400};
    // Compared before the loop: a g_zoom of another size ends the test here, so the indexing below
    // stays inside the array.
    QCOMPARE(sizeof g_zoom, sizeof zoom);
    for (size_t i = 0; i < std::size(zoom); ++i) QCOMPARE(g_zoom[i], zoom[i]);
    QCOMPARE(TOOLBARSIZE, 22);
    // Written by exe_main and the objects it makes, nothing before.
    QCOMPARE(g_langcnt, 0);
    QCOMPARE(g_zoomcnt, 0);
    // QTestLib runs the slots in declaration order, so no test has made a MainWindow yet.
    QVERIFY(g_ml == nullptr);
    QVERIFY(g_mw == nullptr);
  }

  void theWindowInitialisesTheNetworkLibraryOnce() {
    // Neither shown nor given an event loop: construction alone has to make the calls checked
    // below.
    MainWindow window;
    QCOMPARE(g_mw, &window);
    QCOMPARE(gCalls.init, 1);
    QVERIFY(gCalls.callback == &MainWindow::VexonamEventCallback);
    QCOMPARE(gCalls.context, static_cast<void*>(&window));
    const QList<QPair<uint32_t, uint32_t>> expected = {{0u, 1u}};
    QCOMPARE(gCalls.priFlags, expected);
    QCOMPARE(gCalls.fini, 0);
    QCOMPARE(window.sizeHint(), QSize(1000, 800));
  }

  // The library calls from a thread of its own; receivers on the GUI
  // thread get the event queued.
  void aLibraryEventReachesTheGuiThreadAsASignal() {
    MainWindow window;
    // As the connection's context object, it ties the lambda to this thread. A signal emitted on
    // another thread is then queued, and `received` needs no lock because the library thread never
    // touches it.
    QObject receiver;
    QList<QPair<unsigned, unsigned>> received;
    QThread* deliveredOn = nullptr;
    connect(&window, &MainWindow::vexonamEvent, &receiver,
            [&](unsigned event, unsigned para) {
              received.append({event, para});
              deliveredOn = QThread::currentThread();
            });
    std::thread library([] {
      MainWindow::VexonamEventCallback(4, 0, gCalls.context, nullptr);
      MainWindow::VexonamEventCallback(3, 2, gCalls.context, nullptr);
      MainWindow::VexonamEventCallback(1, 0, nullptr, nullptr);  // no window: ignored
    });
    // After the join all three calls have been made, but their events still wait in this thread's
    // queue until QTRY_COMPARE runs the event loop. They arrive in the order they were posted.
    library.join();
    QTRY_COMPARE(received.size(), 2);
    QCOMPARE(received[0], qMakePair(4u, 0u));
    QCOMPARE(received[1], qMakePair(3u, 2u));
    QCOMPARE(deliveredOn, QThread::currentThread());
  }

  void anAcceptedCloseFinalisesTheNetworkLibrary() {
    // On the heap because the test goes on after the window's destruction, to see that g_mw no
    // longer points at it.
    auto* window = new MainWindow;
    window->show();
    // close() returns true if the window accepted the close event. The library is finalised by
    // then, before the destructor runs.
    QVERIFY(window->close());
    QCOMPARE(gCalls.fini, 1);
    delete window;
    QVERIFY(g_mw == nullptr);
  }

 private:
  std::unique_ptr<VXLibLoader> fake_;
};

NELVA_TEST_MAIN(TestStartUp)
#include "test_start_up.moc"
