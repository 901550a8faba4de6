// Starting and quitting the main window with a large settings file, each
// case in a process of its own (this program run again with
// --config=FOLDER, the configuration folder of the file), offscreen:
// NELVA.conf of the window's own keys and ten cameras (`usual`, 5 KB); one
// of 2 million keys in 2,000 groups of long values (`keys2m`, 194 MB); one
// of 1.36 million one-letter keys (`short4m`, 4 MB); and the largest file
// of each shape the window still reads (`long_at_bound`, 2,600 keys of
// long values in 252 KB; `short_at_bound`, 4,784 keys in 4,972 lines).
//
// For each: the time from the window's construction until it is shown
// (the settings read), the time of its close (the settings written), the
// process's peak resident memory (its maximum resident set), and whether the user's own key
// in the file ("SavePrefix_Image=mine_") is still in NELVA.conf or in the
// copy the window kept of it.  With --benchmark_repetitions the figures
// are medians.  The last line reads
//   <case>_start_ms=<a> <case>_quit_ms=<b> <case>_peak_mb=<c> <case>_kept=<0|1> ...
// The files are made once in a temporary folder.

#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "peer_compare.h"
#include "run_context.h"
#include "shell/mainwindow.h"
#include "window_bench.h"

namespace {

using zecam::bench::Folder;
using zecam::bench::Median;

constexpr char kUserKeys[] = "[General]\nSettingLang=en\nSavePrefix_Image=mine_\n\n";

// Writes the user's keys and then `groups` groups of `keys` keys, each line
// "<key>=<value>" from the generators, through a buffer.
template <typename Line>
void WriteSettings(const QString& path, int groups, int keys, Line line) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly)) std::abort();
  QByteArray buffer(kUserKeys);
  for (int g = 0; g < groups; ++g) {
    buffer += "[Group" + QByteArray::number(g) + "]\n";
    for (int k = 0; k < keys; ++k) line(buffer, k);
    buffer += '\n';
    if (buffer.size() > (1 << 20)) {
      if (file.write(buffer) != buffer.size()) std::abort();
      buffer.clear();
    }
  }
  if (file.write(buffer) != buffer.size()) std::abort();
}

void LongLine(QByteArray& out, int k) {
  out += "Key" + QByteArray::number(k).rightJustified(4, '0') + '=' + QByteArray(88, 'v') + '\n';
}

void ShortLine(QByteArray& out, int k) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  out += kLetters[k];
  out += "=\n";
}

// A camera's group as the window writes it.
void CameraLine(QByteArray& out, int k) { out += "Param" + QByteArray::number(k) + "=1234\n"; }

struct Case {
  const char* name;
  int groups;
  int keys;
  void (*line)(QByteArray&, int);
};
const Case kCases[] = {
    {"usual", 10, 45, CameraLine},
    {"keys2m", 2000, 1000, LongLine},
    {"short4m", 26135, 52, ShortLine},
    // Just within the bounds of 256 KiB and 5,000 lines.
    {"long_at_bound", 26, 100, LongLine},
    {"short_at_bound", 92, 52, ShortLine},
};

QString CaseFile(const Case& c) {
  const QString path = Folder().filePath(QString::fromLatin1(c.name) + QStringLiteral(".conf"));
  if (!QFileInfo::exists(path)) WriteSettings(path, c.groups, c.keys, c.line);
  return path;
}

// Whether the user's own key is in the settings folder's NELVA.conf or in
// a copy kept beside it.
bool UserKeyKept(const QString& folder) {
  for (const QString& name : QDir(folder).entryList({QStringLiteral("NELVA.conf*")}, QDir::Files)) {
    QFile file(folder + QLatin1Char('/') + name);
    if (file.open(QIODevice::ReadOnly) && file.readAll().contains("SavePrefix_Image=mine_\n"))
      return true;
  }
  return false;
}

// The child: starts the window on the settings of the configuration
// folder `config`, closes it, and prints what it took.
int StartAndQuit(const QString& config) {
  qputenv("XDG_CONFIG_HOME", config.toLocal8Bit());
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config);
  zecam::bench::NoCameras cameras;
  QElapsedTimer clock;
  clock.start();
  double startMs = 0, quitMs = 0;
  {
    MainWindow window;
    window.resize(1600, 1000);
    window.show();
    QApplication::processEvents();
    startMs = clock.nsecsElapsed() / 1e6;
    clock.restart();
    window.close();
    quitMs = clock.nsecsElapsed() / 1e6;
  }
  struct rusage usage;
  ::getrusage(RUSAGE_SELF, &usage);
  std::printf("start_ms=%.1f quit_ms=%.1f peak_kb=%ld\n", startMs, quitMs, usage.ru_maxrss);
  std::fflush(stdout);
  return 0;
}

struct Figures {
  std::vector<double> startMs, quitMs, peakMb;
  bool kept = true;
};
std::map<std::string, Figures> g_figures;

void BM_StartAndQuit(benchmark::State& state, const Case& c) {
  const QString path = CaseFile(c);
  Figures& figures = g_figures[c.name];
  for (auto _ : state) {
    // A configuration folder of the run's own, its file copied here so
    // that the copy counts in neither the child's time nor its memory.
    QTemporaryDir config(Folder().filePath(QStringLiteral("run-XXXXXX")));
    const QString settings = config.filePath(QStringLiteral("Halvorn"));
    if (!QDir().mkpath(settings) || !QFile::copy(path, settings + QStringLiteral("/NELVA.conf"))) {
      state.SkipWithError("the settings file could not be copied");
      return;
    }
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--config=") + config.path(),
                 QStringLiteral("--kernel_form=") +
                     QLatin1String(zecam::KernelFormName(zecam::KernelFormCap()))});
    if (!child.waitForFinished(600000) || child.exitCode() != 0) {
      state.SkipWithError("the child did not finish");
      return;
    }
    double startMs = 0, quitMs = 0;
    long peakKb = 0;
    const QByteArray all = child.readAllStandardOutput();
    const QByteArray out = all.mid(std::max<qsizetype>(all.indexOf("start_ms="), 0));
    if (std::sscanf(out.constData(), "start_ms=%lf quit_ms=%lf peak_kb=%ld", &startMs, &quitMs,
                    &peakKb) != 3) {
      state.SkipWithError("the child printed no figures");
      return;
    }
    const bool kept = UserKeyKept(settings);
    state.SetIterationTime((startMs + quitMs) / 1e3);
    // Megabytes of 10^6 bytes.
    const double peakMb = peakKb * 1024e-6;
    state.counters["start_ms"] = startMs;
    state.counters["quit_ms"] = quitMs;
    state.counters["peak_mb"] = peakMb;
    state.SetLabel(kept ? "kept" : "LOST");
    figures.startMs.push_back(startMs);
    figures.quitMs.push_back(quitMs);
    figures.peakMb.push_back(peakMb);
    figures.kept = figures.kept && kept;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!zecam::bench::TakeRunFlags(&argc, argv)) return 1;
  zecam::bench::PrepareWindowSettings();
  QApplication app(argc, argv);
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--config=", 9) == 0)
      return StartAndQuit(QString::fromLocal8Bit(argv[i] + 9));

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  for (const Case& c : kCases) {
    benchmark::RegisterBenchmark(c.name, BM_StartAndQuit, c)
        ->Iterations(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  for (const auto& [name, figures] : g_figures)
    std::printf("%s_start_ms=%.0f %s_quit_ms=%.0f %s_peak_mb=%.0f %s_kept=%d\n", name.c_str(),
                Median(figures.startMs), name.c_str(), Median(figures.quitMs), name.c_str(),
                Median(figures.peakMb), name.c_str(), figures.kept ? 1 : 0);
  return 0;
}
