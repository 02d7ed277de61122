/*
 * Counts the processors in this process's affinity mask, or the machine's where the mask cannot be
 * read.
 */
#include "core/processors.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace pixlette {

int ProcessorCount() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace pixlette
