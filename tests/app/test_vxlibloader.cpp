// Binding the two libraries: the entry table against the built libraries
// and against stand-ins that lack a name, use another prefix or give an
// overlong one.
#include <dlfcn.h>

#include <QLibrary>
#include <cstring>

#include "camera/vxlibloader.h"
#include "nelva_test.h"
#include "shell/main.h"

using nelva::test::LibraryFolder;

namespace {

// The variant picks a subfolder, while the file in it keeps the name libzecam.so. FAKE_VEXOCAM_DIR
// is a string literal joined to the rest at compile time.
QString Fake(const char* variant) {
  return QStringLiteral(FAKE_VEXOCAM_DIR "/%1/libzecam.so").arg(QString::fromUtf8(variant));
}

// A folder holding the given camera and network libraries (empty: none).
struct Libraries {
  // Each library is linked under the fixed name that the loader is to find in the folder. An empty
  // path leaves that link out, which is how the tests stage an absent library.
  Libraries(const QString& vexocam, const QString& vexonam) {
    if (!vexocam.isEmpty()) folder.link("libzecam.so", vexocam);
    if (!vexonam.isEmpty()) folder.link("libzenam.so", vexonam);
  }
  // The tests declare this struct before their loader, so the loader is destroyed first and the
  // folder outlasts it.
  LibraryFolder folder;
};

const QString kZecam = QStringLiteral(ZECAM_LIBRARY_PATH);
const QString kZenam = QStringLiteral(ZENAM_LIBRARY_PATH);

// Counts the unbound entries of both libraries by expanding the entry lists, so a name added to a
// list is covered without a change here. Each comparison adds 1 for a null pointer and 0
// otherwise.
int NullEntries(const VXLibLoader& l) {
  int nulls = 0;
// Pasting Zecam_ to the ending gives only the member's name; the symbol looked up in the library
// takes its prefix from funPrefix. The second argument is ignored, so entries marked as not called
// are counted too.
#define VX_ENTRY(ending, called) nulls += l.Zecam_##ending == nullptr;
  VX_VEXOCAM_ENDINGS(VX_ENTRY)
#undef VX_ENTRY
#define VX_ENTRY(name, called) nulls += l.name == nullptr;
  VX_VEXOCAM_PLAIN(VX_ENTRY)
  VX_VEXONAM_NAMES(VX_ENTRY)
#undef VX_ENTRY
  return nulls;
}

}  // namespace

class TestVxLibLoader : public QObject {
  Q_OBJECT

 private slots:
  void bindsEveryEntryOfTheBuiltLibraries() {
    Libraries libs(kZecam, kZenam);
    VXLibLoader l;
    QVERIFY(l.initLoader(libs.folder.path()));
    QCOMPARE(g_lib, &l);
    QCOMPARE(QString::fromUtf8(VXLibLoader::funPrefix), QStringLiteral("Zecam"));
    QCOMPARE(NullEntries(l), 0);
    QVERIFY(l.missingCalledEntries().isEmpty());
    QVERIFY(l.vexocamLib->isLoaded());
    QVERIFY(l.vexonamLib->isLoaded());
  }

  // The binding never assumes the prefix "Zecam" itself.
  void thePrefixNamesTheCameraFunctions() {
    Libraries libs(Fake("fakecam"), kZenam);
    VXLibLoader l;
    QVERIFY(l.initLoader(libs.folder.path()));
    QCOMPARE(QString::fromUtf8(VXLibLoader::funPrefix), QStringLiteral("Fakecam"));
    QLibrary fake(Fake("fakecam"));
    QVERIFY(l.Zecam_Open != nullptr);
    QVERIFY(reinterpret_cast<QFunctionPointer>(l.Zecam_Open) == fake.resolve("Fakecam_Open"));
    QVERIFY(reinterpret_cast<QFunctionPointer>(l.Zecam_get_AfParam) ==
            fake.resolve("Fakecam_get_AfParam"));
    QCOMPARE(NullEntries(l), 0);
  }

  // Without the camera library the network library is not even tried.
  void withoutTheCameraLibraryNothingIsBound() {
    Libraries libs(QString(), kZenam);
    VXLibLoader l;
    QVERIFY(!l.initLoader(libs.folder.path()));
    QCOMPARE(g_lib, &l);
    // Null means that the network library's object was not created at all. When the camera library
    // binds but the network library is absent, the object exists and is merely not loaded.
    QVERIFY(l.vexonamLib == nullptr);
    QVERIFY(l.Vexonam_Init == nullptr);
  }

  // A false result does not mean an empty table: the camera entries bound before the failure stay
  // set.
  void withoutTheNetworkLibraryTheCameraTableIsFilledFirst() {
    Libraries libs(kZecam, QString());
    VXLibLoader l;
    QVERIFY(!l.initLoader(libs.folder.path()));
    QVERIFY(l.Zecam_Open != nullptr);
    QVERIFY(l.Zecam_get_AfParam != nullptr);
    QVERIFY(!l.vexonamLib->isLoaded());
    QVERIFY(l.Vexonam_Init == nullptr);
  }

  // Camera names are built from the prefix the library supplies, so without one there is nothing
  // to look up, and initLoader stops before the network library.
  void withoutDllPrefixNoCameraEntryIsBound() {
    Libraries libs(Fake("noprefix"), kZenam);
    VXLibLoader l;
    QVERIFY(!l.initLoader(libs.folder.path()));
    QVERIFY(l.Zecam_Open == nullptr);
    QVERIFY(l.vexonamLib == nullptr);
  }

  // 300 characters do not fit the 128-byte name buffer: nothing is bound.
  void anOverlongPrefixIsRefused() {
    Libraries libs(Fake("longprefix"), kZenam);
    VXLibLoader l;
    QVERIFY(!l.initLoader(libs.folder.path()));
    // The long prefix itself is kept in full; it is the building of names from it that fails.
    // size_t{300} gives both sides of QCOMPARE the same type.
    QCOMPARE(std::strlen(VXLibLoader::funPrefix), size_t{300});
    QVERIFY(l.Zecam_Open == nullptr);
    QVERIFY(l.vexonamLib == nullptr);
  }

  // A missing function does not make initLoader fail. A caller has to ask missingCalledEntries()
  // as well before it relies on the pointers.
  void aMissingCalledFunctionIsReported() {
    Libraries libs(Fake("nosnap"), kZenam);
    VXLibLoader l;
    QVERIFY(l.initLoader(libs.folder.path()));
    QVERIFY(l.Zecam_Snap == nullptr);
    QCOMPARE(l.missingCalledEntries(), QStringList{QStringLiteral("Zecam_Snap")});
  }

  // The twelve entries that are bound but never called may be missing.
  void theUncalledEntriesMayBeMissing() {
    Libraries libs(Fake("uncalled"), QStringLiteral(FAKE_VEXONAM_PATH));
    VXLibLoader l;
    QVERIFY(l.initLoader(libs.folder.path()));
    QCOMPARE(NullEntries(l), 12);
    QVERIFY(l.Zecam_PullImageV2 == nullptr);
    QVERIFY(l.DllputPrivateFlag == nullptr);
    QVERIFY(l.Vexonam_Stop == nullptr);
    QVERIFY(l.MJPGDecoderClose == nullptr);
    QVERIFY(l.missingCalledEntries().isEmpty());
  }

  // The loader owns its QLibrary objects; deleting them leaves the
  // libraries loaded, as the application's entries must stay valid.
  void theLibrariesStayLoadedAfterTheLoader() {
    Libraries libs(kZecam, kZenam);
    {
      VXLibLoader l;
      QVERIFY(l.initLoader(libs.folder.path()));
    }
    // The loader's destructor clears the global pointer, so nobody reaches a destroyed loader
    // through it.
    QVERIFY(g_lib == nullptr);
    for (const char* name : {"/libzecam.so", "/libzenam.so"}) {
      const QByteArray path = (libs.folder.path() + name).toLocal8Bit();
      // RTLD_NOLOAD returns a handle only if the library is already in the process and does not
      // load it, so a null result would mean it was unloaded. The dlclose below gives back the
      // reference taken here.
      void* handle = dlopen(path.constData(), RTLD_NOW | RTLD_NOLOAD);
      QVERIFY2(handle != nullptr, name);
      dlclose(handle);
    }
  }

  // The 128 bytes include the terminating null: 100 + 27 = 127 characters just fit, 100 + 28 = 128
  // leave no room for it.
  void namesAreBuiltWithinTheBuffer_data() {
    QTest::addColumn<int>("prefixLength");
    QTest::addColumn<QString>("ending");
    QTest::addColumn<bool>("fits");
    QTest::newRow("usual") << 5 << "_StartPullModeWithCallback" << true;
    QTest::newRow("127 characters") << 100 << QString(27, 'e') << true;
    QTest::newRow("128 characters") << 100 << QString(28, 'e') << false;
    QTest::newRow("300-character prefix") << 300 << "_Open" << false;
  }
  void namesAreBuiltWithinTheBuffer() {
    QFETCH(int, prefixLength);
    QFETCH(QString, ending);
    QFETCH(bool, fits);
    const QByteArray prefix(prefixLength, 'P');
    const QByteArray tail = ending.toLatin1();
    // The prefix is a static pointer that the name builder reads at each call, so it is set before
    // the call. It borrows the bytes of the local array and is reset to null below.
    VXLibLoader::funPrefix = prefix.constData();
    const char* name = VXLibLoader::concat__VEXOCAM_FUNNAME(tail.constData());
    if (fits) {
      QVERIFY(name != nullptr);
      QCOMPARE(QByteArray(name), prefix + tail);
    } else {
      QVERIFY(name == nullptr);
    }
    VXLibLoader::funPrefix = nullptr;
    // With a null prefix the builder returns null instead of a name made of the ending alone.
    QVERIFY(VXLibLoader::concat__VEXOCAM_FUNNAME("_Open") == nullptr);
  }
};

NELVA_TEST_MAIN(TestVxLibLoader)
#include "test_vxlibloader.moc"
