// Writes the seed corpus of one fuzz target into a folder:
//   velmora_write_fuzz_seeds datagram|receive DIR
#include <cstdio>
#include <string_view>

#include "tests/fuzz/receive_seeds.h"
#include "tests/fuzz/seed_corpus.h"

int main(int argc, char** argv) {
  const std::string_view target = argc == 3 ? argv[1] : "";
  if (target != "datagram" && target != "receive") {
    std::fprintf(stderr, "usage: %s datagram|receive DIR\n", argv[0]);
    return 2;
  }
  const bool written = target == "datagram" ? net::fuzz::WriteSeedCorpus(argv[2])
                                            : net::fuzz::WriteReceiveSeedCorpus(argv[2]);
  if (!written) {
    std::fprintf(stderr, "cannot write the %s seed corpus into %s\n", argv[1], argv[2]);
    return 1;
  }
  return 0;
}
