// Loading the libraries and resolving the entry table.
#include "camera/vxlibloader.h"

#include <QCoreApplication>
#include <QLibrary>
#include <cstring>

#include "shell/main.h"
#include "shell/regularfile.h"

namespace {

// The names QLibrary tries for a library given without its suffix: as
// given and with ".so", on processors with AVX2 first in a subfolder
// "haswell".  It opens the first that exists, and the open of a FIFO
// blocks for good: a library is loaded only when each of them is a
// regular file or absent.
bool mayLoad(const QString& folder, const QString& name) {
  for (const QString& place : {folder, folder + QStringLiteral("/haswell")})
    for (const QString& file : {name, name + QStringLiteral(".so")})
      if (!isRegularFileOrAbsent(place + QLatin1Char('/') + file)) return false;
  return true;
}

}  // namespace

const char* VXLibLoader::funPrefix = nullptr;
char VXLibLoader::newstr[128];

VXLibLoader::~VXLibLoader() {
  delete vexocamLib;
  delete vexonamLib;
  if (g_lib == this) g_lib = nullptr;
}

const char* VXLibLoader::concat__VEXOCAM_FUNNAME(const char* ending) {
  if (!funPrefix || !ending) return nullptr;
  const size_t prefix = strnlen(funPrefix, sizeof newstr);
  const size_t rest = strnlen(ending, sizeof newstr);
  if (prefix + rest >= sizeof newstr) return nullptr;
  std::memcpy(newstr, funPrefix, prefix);
  std::memcpy(newstr + prefix, ending, rest);
  newstr[prefix + rest] = '\0';
  return newstr;
}

bool VXLibLoader::initLoader() { return initLoader(QCoreApplication::applicationDirPath()); }

bool VXLibLoader::initLoader(const QString& folder) {
  g_lib = this;
  funPrefix = nullptr;
  const QString vexocam = QStringLiteral("lib") + QString::fromUtf8(get__LIB_VEXOCAM());
  const QString vexonam = QStringLiteral("lib") + QString::fromUtf8(get__LIB_VEXONAM());

  if (!mayLoad(folder, vexocam)) return false;
  vexocamLib = new QLibrary(folder + QLatin1Char('/') + vexocam);
  vexocamLib->load();
  if (!vexocamLib->isLoaded()) return false;
  using PrefixFunction = decltype(&::DllPrefix);
  const auto prefix = reinterpret_cast<PrefixFunction>(vexocamLib->resolve("DllPrefix"));
  if (!prefix) return false;
  funPrefix = prefix();
  // Every name must fit: a prefix that leaves no room binds nothing.
  if (!concat__VEXOCAM_FUNNAME("_StartPullModeWithCallback")) return false;

#define VX_ENTRY(ending, called)                                        \
  Zecam_##ending = reinterpret_cast<decltype(Zecam_##ending)>(          \
      vexocamLib->resolve(concat__VEXOCAM_FUNNAME("_" #ending)));
  VX_VEXOCAM_ENDINGS(VX_ENTRY)
#undef VX_ENTRY
#define VX_ENTRY(name, called) name = reinterpret_cast<decltype(name)>(vexocamLib->resolve(#name));
  VX_VEXOCAM_PLAIN(VX_ENTRY)
#undef VX_ENTRY

  if (!mayLoad(folder, vexonam)) return false;
  vexonamLib = new QLibrary(folder + QLatin1Char('/') + vexonam);
  vexonamLib->load();
  if (!vexonamLib->isLoaded()) return false;
#define VX_ENTRY(name, called) name = reinterpret_cast<decltype(name)>(vexonamLib->resolve(#name));
  VX_VEXONAM_NAMES(VX_ENTRY)
#undef VX_ENTRY
  return true;
}

QStringList VXLibLoader::missingCalledEntries() const {
  QStringList missing;
  const QString prefix = QString::fromUtf8(funPrefix ? funPrefix : "");
#define VX_ENTRY(ending, called) \
  if (called && !Zecam_##ending) missing << prefix + QStringLiteral("_" #ending);
  VX_VEXOCAM_ENDINGS(VX_ENTRY)
#undef VX_ENTRY
#define VX_ENTRY(name, called) \
  if (called && !name) missing << QStringLiteral(#name);
  VX_VEXOCAM_PLAIN(VX_ENTRY)
  VX_VEXONAM_NAMES(VX_ENTRY)
#undef VX_ENTRY
  return missing;
}
