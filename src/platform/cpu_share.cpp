#include "platform/cpu_share.h"

#include <sched.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kandrel::platform::cpu_share {
namespace {

unsigned MaskCpus() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof mask, &mask) != 0) {
    return std::max(1u, std::thread::hardware_concurrency());
  }
  return static_cast<unsigned>(std::max(1, CPU_COUNT(&mask)));
}

// The folders of this process's control groups that may hold a CPU quota: the one of
// version 2, and those of version 1 whose controllers include "cpu".
std::vector<std::string> QuotaFolders() {
  std::vector<std::string> folders;
  std::ifstream groups("/proc/self/cgroup");
  std::string line;
  while (std::getline(groups, line)) {
    size_t first = line.find(':');
    size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) {
      continue;
    }
    std::string controllers = line.substr(first + 1, second - first - 1);
    std::string path = line.substr(second + 1);
    if (controllers.empty()) {
      folders.push_back("/sys/fs/cgroup" + path);
      continue;
    }
    std::stringstream names(controllers);
    std::string name;
    while (std::getline(names, name, ',')) {
      if (name == "cpu") {
        folders.push_back("/sys/fs/cgroup/" + controllers + path);
        folders.push_back("/sys/fs/cgroup/cpu" + path);
        break;
      }
    }
  }
  return folders;
}

// The smallest quota found, as CPUs of the mask: version 2 writes "max 100000" or
// "200000 100000" into cpu.max, version 1 the quota (-1 for none) and the period apart.
unsigned QuotaCpus(unsigned maskCpus) {
  unsigned cpus = maskCpus;
  for (const std::string& folder : QuotaFolders()) {
    std::ifstream max(folder + "/cpu.max");
    std::string quota;
    int64_t period = 0;
    if (max >> quota >> period && quota != "max") {
      cpus = std::min(cpus, UsableCpus(maskCpus, std::stoll(quota), period));
    }
    std::ifstream quotaFile(folder + "/cpu.cfs_quota_us");
    std::ifstream periodFile(folder + "/cpu.cfs_period_us");
    int64_t quotaMicros = -1;
    if (quotaFile >> quotaMicros && periodFile >> period) {
      cpus = std::min(cpus, UsableCpus(maskCpus, quotaMicros, period));
    }
  }
  return cpus;
}

}  // namespace

unsigned UsableCpus(unsigned maskCpus, int64_t quotaMicros, int64_t periodMicros) {
  unsigned cpus = std::max(1u, maskCpus);
  if (quotaMicros < 0 || periodMicros <= 0) {
    return cpus;
  }
  int64_t granted = (quotaMicros + periodMicros - 1) / periodMicros;
  return static_cast<unsigned>(std::clamp<int64_t>(granted, 1, cpus));
}

unsigned LanesFor(unsigned cpus, unsigned most) {
  return std::min(cpus > 1 ? cpus - 1 : 0, most);
}

unsigned ProcessCpus() {
  static const unsigned cpus = [] {
    unsigned mask = MaskCpus();
    try {
      return QuotaCpus(mask);
    } catch (const std::exception&) {
      return mask;  // a control group file that does not read as numbers sets no quota
    }
  }();
  return cpus;
}

}  // namespace kandrel::platform::cpu_share
