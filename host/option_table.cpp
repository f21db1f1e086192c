#include "host/option_table.h"

#include <string_view>

namespace host {
namespace {

// The tables gathered by CollectOptionTables while it runs; null otherwise.
std::vector<OptionTable>* collecting = nullptr;

}  // namespace

bool IsOptionTableRequest(std::span<const char* const> args) {
  return args.size() == 1 && std::string_view(args[0]) == kOptionTableRequest;
}

void HandOverOptionTable(OptionTable table) {
  if (collecting != nullptr) collecting->push_back(std::move(table));
}

std::vector<OptionTable> CollectOptionTables(std::span<const Command> commands,
                                             std::vector<std::string>* missing) {
  std::vector<OptionTable> tables;
  collecting = &tables;
  const char* const request[] = {kOptionTableRequest};
  for (const Command& c : commands) {
    const size_t before = tables.size();
    c.run(std::span<const char* const>(request));
    if (tables.size() == before && missing != nullptr) missing->push_back(c.name);
  }
  collecting = nullptr;
  return tables;
}

}  // namespace host
