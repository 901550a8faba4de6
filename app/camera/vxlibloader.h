// The binding of the two run-time libraries.
//
// The application links neither the camera library nor the network-camera
// library.  At start-up one VXLibLoader loads both from the program's
// folder, asks the camera library for its export prefix and resolves every
// function the application uses into the table below; all later calls go
// through it, reached by `g_lib`.  Each entry has the type of the exported
// function it binds (taken from the libraries' own headers, which are
// included, not linked), so the table cannot drift from them; an entry whose
// name was not found is null.
#ifndef NELVA_CAMERA_VXLIBLOADER_H
#define NELVA_CAMERA_VXLIBLOADER_H

#include <QString>
#include <QStringList>

#include "api/zecam.h"
#include "camera/vxlibloader_entries.h"
#include "zenam.h"

class QLibrary;

struct VXLibLoader {
  VXLibLoader() = default;
  // Deletes the QLibrary objects; that does not unload the libraries, which
  // stay loaded until the process ends.
  ~VXLibLoader();
  VXLibLoader(const VXLibLoader&) = delete;
  VXLibLoader& operator=(const VXLibLoader&) = delete;

  QLibrary* vexocamLib = nullptr;
  QLibrary* vexonamLib = nullptr;

#define VX_ENTRY(name, called) decltype(&::name) name = nullptr;
  VX_VEXONAM_NAMES(VX_ENTRY)
#undef VX_ENTRY
#define VX_ENTRY(ending, called) decltype(&::Zecam_##ending) Zecam_##ending = nullptr;
  VX_VEXOCAM_ENDINGS(VX_ENTRY)
#undef VX_ENTRY
#define VX_ENTRY(name, called) decltype(&::name) name = nullptr;
  VX_VEXOCAM_PLAIN(VX_ENTRY)
#undef VX_ENTRY

  // Loads and binds both libraries from the application's folder (the
  // QApplication must exist).  Sets `g_lib` to this object first.  True
  // when both libraries loaded and the camera library gave a usable export
  // prefix; a missing function is no failure here (missingCalledEntries).
  bool initLoader();
  // The same from `folder`, which holds "libzecam.so" and "libzenam.so".
  bool initLoader(const QString& folder);

  // The functions the application calls whose entries are null, by name;
  // the application does not start unless this is empty.
  QStringList missingCalledEntries() const;

  // The export prefix followed by `ending` ("Zecam" + "_Open"), built in
  // `newstr`, which the next call overwrites; null when there is no prefix
  // or the name does not fit in `newstr`.
  static const char* concat__VEXOCAM_FUNNAME(const char* ending);

  // The camera library's export prefix (its own text), null before binding.
  static const char* funPrefix;
  static char newstr[128];
};

#endif  // NELVA_CAMERA_VXLIBLOADER_H
