// The CPUs this process may use: those of its affinity mask, fewer where its control group's
// CPU quota allows less; and the writer lanes that pay on so many.
#pragma once

#include <cstdint>

namespace kandrel::platform::cpu_share {

/// The CPUs of a mask of `maskCpus` under a quota of `quotaMicros` in every `periodMicros`
/// (a quota below 0 or a period of 0 or less: none): the smaller, at least 1. A part of a
/// CPU that the quota grants counts whole.
unsigned UsableCpus(unsigned maskCpus, int64_t quotaMicros, int64_t periodMicros);
/// The writer lanes worth starting on so many CPUs, at most `most`: none on one CPU, where a
/// lane only takes turns with the encoding; else one for each CPU beside the encoding's.
unsigned LanesFor(unsigned cpus, unsigned most);
/// This process's usable CPUs, from its affinity mask and its control group (cpu.max of
/// version 2, cpu.cfs_quota_us of version 1), read once.
unsigned ProcessCpus();

}  // namespace kandrel::platform::cpu_share
