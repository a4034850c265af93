// What the processor offers beyond the baseline, asked where the compiler can
// ask (GCC and Clang on x86); elsewhere nothing, and the plain code runs.
#pragma once

namespace cpu {

enum class Feature { Ssse3, Sse41, Pclmul, Avx2Fma };

inline bool Has(Feature feature) {
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
  switch (feature) {
    case Feature::Ssse3: return __builtin_cpu_supports("ssse3");
    case Feature::Sse41: return __builtin_cpu_supports("sse4.1");
    case Feature::Pclmul: return __builtin_cpu_supports("pclmul");
    case Feature::Avx2Fma: return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  }
#endif
  (void)feature;
  return false;
}

// Tells the processor that this thread spins on a value (x86's pause); a
// no-op where there is no such hint.
inline void SpinPause() {
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
  __builtin_ia32_pause();
#elif (defined(__GNUC__) || defined(__clang__)) && defined(__aarch64__)
  __asm__ __volatile__("yield");
#endif
}

}  // namespace cpu
