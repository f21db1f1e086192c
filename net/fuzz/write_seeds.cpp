// Writes the fuzz seed corpus into the folder given as the only argument.
#include <cstdio>

#include "net/fuzz/seed_corpus.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  if (!net::fuzz::WriteSeedCorpus(argv[1])) {
    std::fprintf(stderr, "cannot write the seed corpus into %s\n", argv[1]);
    return 1;
  }
  return 0;
}
