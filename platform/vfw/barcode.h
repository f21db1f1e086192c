// The capture-time barcode that the pattern driver stamps on every frame, so that a
// receiver can measure glass-to-glass latency from the picture alone.
//
// The top-left 176 x 64 pixels of the picture hold 4 rows of 11 blocks of 16 x 16,
// read row by row, left to right, most significant bit first: 32 bits of the capture
// time (CLOCK_MONOTONIC milliseconds modulo 2^32), a CRC-8 (polynomial 0x07, initial 0)
// of those four bytes big-endian, then the bits 1010. 1 is white, 0 black. A reader
// takes the mean luma of the inner 8 x 8 pixels of each block (above 128 is 1).
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "platform/win/types.h"
#include "platform/win/window.h"

namespace platform {

inline constexpr int kBarcodeWidth = 176;
inline constexpr int kBarcodeHeight = 64;

// CLOCK_MONOTONIC in milliseconds modulo 2^32: the stamp's clock.
uint32_t MonotonicMilliseconds();

uint8_t BarcodeCrc8(uint32_t value);

// Stamps value into a bottom-up frame of rows without gaps, 24-bit BGR or 16-bit
// RGB555. False (frame untouched) when the picture is smaller than the code, the depth
// is another or the span is shorter than the picture.
bool StampBarcode(std::span<uint8_t> frame, int width, int height, int bitCount, uint32_t value);

// Reads the stamp of a 24-bit bottom-up picture; nothing when the picture is too small,
// the span too short, or the CRC or tail is wrong.
std::optional<uint32_t> ReadBarcode(std::span<const uint8_t> frame, int width, int height);

// Reads the stamp from the luma plane of a planar 4:2:0 picture (DrawDibDraw's 'I420': the
// luma plane first, rows of exactly width bytes, top-down), whose luma is the mean the code is
// read by; nothing when the picture is too small, the span shorter than the luma plane, or the
// CRC or tail is wrong.
std::optional<uint32_t> ReadPlanarBarcode(std::span<const uint8_t> planes, int width, int height);

// Reads the stamp of a picture of pictureWidth x pictureHeight that was stretched into
// dest of a surface (top-down XRGB).
std::optional<uint32_t> ReadBarcode(const SurfaceView& surface, const RECT& dest, int pictureWidth,
                                    int pictureHeight);

// The same on a window's surface, under its lock.
std::optional<uint32_t> ReadWindowBarcode(HWND hwnd, const RECT& dest, int pictureWidth,
                                          int pictureHeight);

}  // namespace platform
