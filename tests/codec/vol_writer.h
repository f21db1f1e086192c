// Video-object-layer headers written bit by bit for the tests of the header reader and the
// header check, and the table of header variants both are tried on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include "codec/header_refusal.h"

namespace codec::test {

using Bytes = std::vector<uint8_t>;

class BitWriter {
 public:
  void Put(uint32_t value, int bits);
  size_t bits() const { return n_; }
  // next_start_code(): a 0, then 1s up to the byte boundary.
  Bytes Stuffed();

 private:
  Bytes bytes_;
  size_t n_ = 0;
};

// The fields of a layer header; the defaults are what our encoder writes for CIF.
struct Vol {
  uint32_t objectType = 1;
  bool identifier = false;
  uint32_t verid = 1;  // written only with the identifier; decides the layout either way
  uint32_t aspect = 1, parWidth = 1, parHeight = 1;
  bool controlParameters = true;
  uint32_t chroma = 1;
  bool vbv = false;
  uint32_t shape = 0;
  uint32_t marker = 1;  // the marker before time_increment_resolution
  uint32_t resolution = 25;
  bool fixedRate = true;
  uint32_t sizeMarker = 1;  // the marker before the width
  uint32_t width = 352, height = 288;
  uint32_t interlaced = 0;
  uint32_t sprite = 0;
  bool not8Bit = false;
  uint32_t precision = 5, bitsPerPixel = 8;
  bool mpegQuant = false;
  bool loadIntra = false;
  uint32_t firstIntra = 8;
  uint32_t complexityDisable = 1;
  uint32_t newpred = 0;
  uint32_t scalability = 0;
};

// The header after its start code, as ISO/IEC 14496-2 lays it out, stuffed to a byte
// boundary; *headerBits (if given) is its length before the stuffing.
Bytes WriteVolBody(const Vol& v, size_t* headerBits = nullptr);

// The same behind its start code 00 00 01 20.
Bytes WriteVol(const Vol& v, size_t* headerBits = nullptr);

Bytes Concat(std::initializer_list<Bytes> parts);

// A layer variant and what the reader makes of it.
struct VolCase {
  const char* name;
  std::function<void(Vol&)> change;
  HeaderRefusal refusal;  // kNone: a legal variant, read
};

void PrintTo(const VolCase& c, std::ostream* os);

// Every variant the reader and the check are tried on.
const std::vector<VolCase>& VolCases();

}  // namespace codec::test
