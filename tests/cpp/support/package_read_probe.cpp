// Reads one package with the program's own limits in a process of its own, and prints what came of
// it, how long it took and the most memory the process ever held (VmHWM), as one JSON line. The
// hostile-package table runs every case through it, so that no case's memory counts for another.
#include <chrono>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "packages/package_reader.h"

namespace {

long peakKiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: package_read_probe <package>\n";
    return 2;
  }
  using namespace lexivo::packages;
  const auto start = std::chrono::steady_clock::now();
  const PackageResult result = answerWithoutThrowing([&] { return readPackage(argv[1]); });
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  nlohmann::json answer = {{"seconds", took.count()}, {"peakKiB", peakKiB()}};
  if (const auto* error = std::get_if<PackageError>(&result)) {
    answer["code"] = error->code;
    answer["detail"] = error->detail;
  } else {
    const auto& package = std::get<Package>(result);
    answer["code"] = "package";
    answer["noteTypes"] = package.noteTypes.size();
  }
  std::cout << answer.dump() << '\n';
}
