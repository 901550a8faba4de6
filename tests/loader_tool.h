// Running a tool program that loads the shipped library by path, as the
// application does, against an emulated bus.
//
// `LoaderToolRun` makes a temporary folder (removed with the object),
// writes the emulator's devices file into it and runs a program of
// tests/tools with the emulator's libusb first on the loader's path; the
// program's lines and exit status come back.
#ifndef ZECAM_TESTS_LOADER_TOOL_H
#define ZECAM_TESTS_LOADER_TOOL_H

#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zecam::test {

class LoaderToolRun {
 public:
  // `usbsim_dir`: the folder of the emulator's libusb-1.0.so.0.
  explicit LoaderToolRun(std::string usbsim_dir) : usbsim_dir_(std::move(usbsim_dir)) {
    char dir_template[] = "/tmp/zecam-tool-XXXXXX";
    if (mkdtemp(dir_template)) dir_ = dir_template;
  }
  ~LoaderToolRun() {
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }
  LoaderToolRun(const LoaderToolRun&) = delete;
  LoaderToolRun& operator=(const LoaderToolRun&) = delete;

  // A path in the run's folder.
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // Runs `program` with `arguments` (shell words) on a bus holding the
  // devices of `devices_json`; false when the program could not be run.
  bool Run(const std::string& program, const std::string& arguments,
           const std::string& devices_json) {
    const std::string devices = Path("devices.json");
    std::ofstream(devices) << devices_json;
    command_ = "LD_LIBRARY_PATH=" + usbsim_dir_ + " USBSIM_DEVICES=" + devices + " " + program +
               " " + arguments;
    lines_.clear();
    FILE* p = popen(command_.c_str(), "r");
    if (!p) return false;
    char buf[512];
    while (fgets(buf, sizeof buf, p)) {
      std::string line = buf;
      if (!line.empty() && line.back() == '\n') line.pop_back();
      lines_.push_back(line);
    }
    const int status = pclose(p);
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
  }

  const std::vector<std::string>& Lines() const { return lines_; }
  // Of a program that checks as it goes (a line "ok <what>" or "FAIL
  // <what>: ..." per check, "done <failures>" last): the checks passed, and
  // the lines of those that failed.
  int PassedChecks() const {
    int passed = 0;
    for (const std::string& line : lines_) passed += line.rfind("ok ", 0) == 0 ? 1 : 0;
    return passed;
  }
  std::vector<std::string> FailedChecks() const {
    std::vector<std::string> failed;
    for (const std::string& line : lines_)
      if (line.rfind("FAIL", 0) == 0) failed.push_back(line);
    return failed;
  }
  int ExitCode() const { return exit_code_; }
  const std::string& Command() const { return command_; }

 private:
  std::string usbsim_dir_;
  std::string dir_;
  std::string command_;
  std::vector<std::string> lines_;
  int exit_code_ = -1;
};

}  // namespace zecam::test

#endif  // ZECAM_TESTS_LOADER_TOOL_H
