// What the fuzz targets share: a check that stops the run with a message, so
// that libFuzzer keeps the input and the replay test names what went wrong.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace pixlette::fuzz {

inline void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

}  // namespace pixlette::fuzz
