// Palette fades on the DAC: one upload per retrace, the picture untouched.
// Every fade runs to its end before it returns and tests no key.
#pragma once

#include <cstdint>
#include <span>

// steps + 1 uploads (steps >= 1): upload s shows (target - source) * s / steps
// in 80-bit extended arithmetic, so with a zeroed source the picture comes in
// from black to exactly the target. Writes output's 768 bytes each step.
void FadePalette(std::span<const uint8_t, 768> source, std::span<const uint8_t, 768> target,
                 std::span<uint8_t, 768> output, uint16_t steps);
// Reads the DAC into scratch, then 64 uploads, every non-zero byte 1 lower each.
void FadeToBlack(std::span<uint8_t, 768> scratch);
// Reads the DAC into scratch, then 64 uploads, every byte that is not 63 1 higher.
void FadeToWhite(std::span<uint8_t, 768> scratch);

// One output byte of FadePalette: d / steps, times step, each rounded to a
// 64-bit significand (nearest, ties to even), then rounded to an integer
// (ties to even); the low 8 bits. Exact on every platform.
uint8_t FadeLevel(int32_t d, uint16_t steps, uint16_t step);

