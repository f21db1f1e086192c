// Version blocks: building, parsing and querying.
#include "platform/win/version.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

#include "platform/afx/module_resources.h"
#include "platform/win/codepage.h"

namespace {

constexpr uint32_t kBufferMagic = 0x52455656;  // "VVER": GetFileVersionInfoA's layout
constexpr size_t kBufferHeader = 8;            // magic, size of the raw block

// ---- building ----

void Put16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
  out[at] = static_cast<uint8_t>(v);
  out[at + 1] = static_cast<uint8_t>(v >> 8);
}

// Low byte first, the order Read16 expects.
void Append16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

// Widens each byte to 16 bits without conversion, so the input must be ASCII, and adds a 16-bit
// terminator.
void AppendWide(std::vector<uint8_t>& out, std::string_view ascii) {
  for (char c : ascii) Append16(out, static_cast<uint8_t>(c));
  Append16(out, 0);
}

// Pads relative to the start of out, so a block has to begin at offset 0 of its vector.
void Align4(std::vector<uint8_t>& out) {
  while (out.size() % 4 != 0) out.push_back(0);
}

// Writes one node; children() appends the children. Returns nothing: lengths are
// patched once the node is complete.
template <typename Children>
void Node(std::vector<uint8_t>& out, std::string_view key, uint16_t type, const void* value,
          uint16_t valueLength, size_t valueBytes, Children children) {
  // Padding goes in before start is taken, so it counts towards the enclosing node's length and
  // not this one's.
  Align4(out);
  const size_t start = out.size();
  // Placeholder for the length, which is known only after the children are written.
  Append16(out, 0);
  // Text nodes count this in 16-bit units and binary nodes in bytes, which is why valueBytes is
  // passed separately.
  Append16(out, valueLength);
  Append16(out, type);
  AppendWide(out, key);
  Align4(out);
  const auto* v = static_cast<const uint8_t*>(value);
  out.insert(out.end(), v, v + valueBytes);
  children();
  // The length runs from the node's own header to the end of its last child, without padding after
  // it.
  Put16(out, start, static_cast<uint16_t>(out.size() - start));
}

// ---- parsing ----

struct ParsedNode {
  std::u16string key;
  // 1 marks text, whose value length is in 16-bit units; for other types ParseNode takes it as
  // bytes.
  uint16_t type = 0;
  // Both spans point into the parsed buffer, so a node must not outlive it; only the key is a
  // copy.
  std::span<const uint8_t> value;     // raw bytes
  std::span<const uint8_t> children;  // the bytes of the children
};

// Does no bounds check: the caller makes sure that at + 1 lies inside s.
uint16_t Read16(std::span<const uint8_t> s, size_t at) {
  return static_cast<uint16_t>(s[at] | (s[at + 1] << 8));
}

// Rounds up to a multiple of 4: 30 becomes 32, and 32 stays 32.
size_t AlignUp(size_t v) {
  return (v + 3) & ~size_t{3};
}

// Parses the node at the start of s (s begins 4-aligned relative to the block).
std::optional<ParsedNode> ParseNode(std::span<const uint8_t> s, size_t* consumed) {
  if (s.size() < 6) return std::nullopt;
  const size_t length = Read16(s, 0);
  const size_t valueLength = Read16(s, 2);
  ParsedNode node;
  node.type = Read16(s, 4);
  // Once the length is known to fit, all further reads stay inside whole, so a node cannot reach
  // into its sibling.
  if (length < 6 || length > s.size()) return std::nullopt;
  const auto whole = s.first(length);
  size_t pos = 6;
  while (true) {
    // A key that has no terminator inside the node makes it malformed.
    if (pos + 2 > whole.size()) return std::nullopt;
    const uint16_t c = Read16(whole, pos);
    pos += 2;
    if (c == 0) break;
    node.key += static_cast<char16_t>(c);
  }
  // For the key "Translation", 6 header bytes and 12 units end at 30, so the value starts at 32.
  pos = AlignUp(pos);
  const size_t valueBytes = node.type == 1 ? valueLength * 2 : valueLength;
  // pos is compared first, because the subtraction would wrap if pos were past the end.
  if (pos > whole.size() || valueBytes > whole.size() - pos) return std::nullopt;
  node.value = whole.subspan(pos, valueBytes);
  pos = AlignUp(pos + valueBytes);
  // A last value may end unpadded, which puts the aligned pos past the node's end; the node then
  // has no children.
  node.children = pos < whole.size() ? whole.subspan(pos) : std::span<const uint8_t>();
  *consumed = AlignUp(length);
  return node;
}

// Calls fn for each child node; stops at the first malformed one.
template <typename Fn>
void ForEachChild(std::span<const uint8_t> children, Fn fn) {
  size_t pos = 0;
  while (pos < children.size()) {
    size_t used = 0;
    auto node = ParseNode(children.subspan(pos), &used);
    if (!node) return;
    // fn returns false to end the walk early.
    if (!fn(*node)) return;
    // The last sibling's padding may be absent, so used can exceed what is left. Otherwise the
    // walk moves on by at least 8 bytes, since ParseNode refuses lengths below 6.
    if (used >= children.size() - pos) return;
    pos += used;
  }
}

// Folds only ASCII letters; other characters must match exactly.
bool KeyEquals(const std::u16string& key, std::string_view name) {
  if (key.size() != name.size()) return false;
  for (size_t i = 0; i < key.size(); ++i) {
    char16_t a = key[i];
    char b = name[i];
    if (a >= 'a' && a <= 'z') a = static_cast<char16_t>(a - 'a' + 'A');
    if (b >= 'a' && b <= 'z') b = static_cast<char>(b - 'a' + 'A');
    // The unsigned cast keeps bytes above 127 from turning negative before the comparison.
    if (a != static_cast<unsigned char>(b)) return false;
  }
  return true;
}

// Stops at the first null or at the end of the value, and ignores an odd last byte.
std::u16string ValueText(const ParsedNode& n) {
  std::u16string text;
  for (size_t i = 0; i + 1 < n.value.size(); i += 2) {
    const char16_t c = static_cast<char16_t>(Read16(n.value, i));
    if (c == 0) break;
    text += c;
  }
  return text;
}

// Every String node of the block in order (the ANSI area follows the same order).
template <typename Fn>
void ForEachString(const ParsedNode& root, Fn fn) {
  // The callbacks return true throughout, so all string tables are visited and fn cannot stop the
  // walk.
  ForEachChild(root.children, [&](const ParsedNode& info) {
    if (KeyEquals(info.key, "StringFileInfo")) {
      ForEachChild(info.children, [&](const ParsedNode& table) {
        ForEachChild(table.children, [&](const ParsedNode& str) {
          fn(table, str);
          return true;
        });
        return true;
      });
    }
    return true;
  });
}

std::optional<ParsedNode> ParseRoot(std::span<const uint8_t> raw) {
  size_t used = 0;
  auto root = ParseNode(raw, &used);
  if (!root || !KeyEquals(root->key, "VS_VERSION_INFO")) return std::nullopt;
  return root;
}

// The raw block of a module file's version resource 1.
std::optional<std::vector<uint8_t>> ReadRawBlock(LPCSTR file) {
  if (file == nullptr) return std::nullopt;
  auto module = platform::ModuleFile::Open(file);
  if (!module) return std::nullopt;
  HRSRC res = FindResourceA(module->handle(), MAKEINTRESOURCEA(1), RT_VERSION);
  const auto* data = static_cast<const uint8_t*>(LoadResource(module->handle(), res));
  const DWORD size = SizeofResource(module->handle(), res);
  if (data == nullptr || size == 0) return std::nullopt;
  // Copied so that the result does not depend on module, which is local to this function.
  std::vector<uint8_t> raw(data, data + size);
  // Checks the root node only; nodes below it are checked as they are walked.
  if (!ParseRoot(raw)) return std::nullopt;
  return raw;
}

std::string AnsiArea(std::span<const uint8_t> raw) {
  std::string area;
  auto root = ParseRoot(raw);
  if (!root) return area;
  // Each String node adds exactly one terminated entry, even for an empty text. VerQueryValueA
  // relies on this to pair entries with nodes.
  ForEachString(*root, [&](const ParsedNode&, const ParsedNode& str) {
    area += platform::Utf16ToAnsi(ValueText(str));
    area += '\0';
  });
  return area;
}

// Empty parts are dropped, so "\" gives no parts and "\VarFileInfo\Translation" gives two.
std::vector<std::string> SplitPath(std::string_view path) {
  std::vector<std::string> parts;
  size_t pos = 0;
  while (pos <= path.size()) {
    const size_t end = path.find('\\', pos);
    const auto part = path.substr(pos, end == std::string_view::npos ? path.npos : end - pos);
    if (!part.empty()) parts.emplace_back(part);
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  return parts;
}

}  // namespace

namespace platform {

std::vector<uint8_t> BuildVersionBlock(const VersionBlockData& data) {
  std::vector<uint8_t> out;
  char tableKey[16];
  // Language 0x0409 with code page 0x04B0 gives "040904B0", the table name used in query paths.
  std::snprintf(tableKey, sizeof tableKey, "%04X%04X", data.language, data.codePage);
  const uint8_t translation[4] = {
      static_cast<uint8_t>(data.language), static_cast<uint8_t>(data.language >> 8),
      static_cast<uint8_t>(data.codePage), static_cast<uint8_t>(data.codePage >> 8)};
  // Each lambda runs inside the Node call it is passed to, so the nesting here is the nesting of
  // the block.
  Node(out, "VS_VERSION_INFO", 0, &data.fixed, sizeof data.fixed, sizeof data.fixed, [&] {
    Node(out, "StringFileInfo", 1, nullptr, 0, 0, [&] {
      Node(out, tableKey, 1, nullptr, 0, 0, [&] {
        for (const auto& [key, value] : data.strings) {
          std::vector<uint8_t> wide;
          AppendWide(wide, value);
          // For the value "1.0" the length field is 4 units with the terminator, while 8 bytes are
          // written.
          Node(out, key, 1, wide.data(), static_cast<uint16_t>(value.size() + 1), wide.size(),
               [] {});
        }
      });
    });
    Node(out, "VarFileInfo", 1, nullptr, 0, 0, [&] {
      Node(out, "Translation", 0, translation, sizeof translation, sizeof translation, [] {});
    });
  });
  return out;
}

}  // namespace platform

// Stands in for version.dll's GetFileVersionInfoSizeA.
DWORD GetFileVersionInfoSizeA(LPCSTR file, DWORD* handle) {
  if (handle != nullptr) *handle = 0;
  auto raw = ReadRawBlock(file);
  if (!raw) return 0;
  // The same sum that GetFileVersionInfoA checks len against, so the two must change together.
  return static_cast<DWORD>(kBufferHeader + raw->size() + AnsiArea(*raw).size());
}

// Stands in for version.dll's GetFileVersionInfoA.
BOOL GetFileVersionInfoA(LPCSTR file, DWORD, DWORD len, LPVOID data) {
  if (data == nullptr) return FALSE;
  auto raw = ReadRawBlock(file);
  if (!raw) return FALSE;
  const std::string ansi = AnsiArea(*raw);
  const size_t total = kBufferHeader + raw->size() + ansi.size();
  // Checked before the first write, so a buffer that is too small is left untouched.
  if (len < total) return FALSE;
  auto* out = static_cast<uint8_t*>(data);
  const uint32_t header[2] = {kBufferMagic, static_cast<uint32_t>(raw->size())};
  std::memcpy(out, header, sizeof header);
  std::memcpy(out + kBufferHeader, raw->data(), raw->size());
  std::memcpy(out + kBufferHeader + raw->size(), ansi.data(), ansi.size());
  return TRUE;
}

// Stands in for version.dll's VerQueryValueA (on blocks from GetFileVersionInfoA).
BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, PUINT len) {
  if (block == nullptr || subBlock == nullptr || buffer == nullptr) return FALSE;
  *buffer = nullptr;
  // Results are cleared first, so a query that fails later leaves a null pointer and length 0.
  if (len != nullptr) *len = 0;
  uint32_t header[2];
  std::memcpy(header, block, sizeof header);
  if (header[0] != kBufferMagic) return FALSE;
  const auto* base = static_cast<const uint8_t*>(block);
  // The size comes from the header, as the call is given none; block must therefore be a buffer
  // that GetFileVersionInfoA filled.
  const std::span<const uint8_t> raw(base + kBufferHeader, header[1]);
  auto root = ParseRoot(raw);
  if (!root) return FALSE;
  const auto parts = SplitPath(subBlock);

  // The path "\" asks for the fixed part. As with the other queries, the result points into block
  // and lasts only as long as it does.
  if (parts.empty()) {
    if (root->value.size() < sizeof(VS_FIXEDFILEINFO)) return FALSE;
    *buffer = const_cast<uint8_t*>(root->value.data());
    if (len != nullptr) *len = static_cast<UINT>(root->value.size());
    return TRUE;
  }
  if (parts.size() == 2 && KeyEquals(u"VarFileInfo", parts[0])) {
    bool found = false;
    ForEachChild(root->children, [&](const ParsedNode& info) {
      if (!KeyEquals(info.key, "VarFileInfo")) return true;
      ForEachChild(info.children, [&](const ParsedNode& var) {
        if (!KeyEquals(var.key, parts[1])) return true;
        *buffer = const_cast<uint8_t*>(var.value.data());
        // In bytes: 4 for the single language and code page pair that BuildVersionBlock writes.
        if (len != nullptr) *len = static_cast<UINT>(var.value.size());
        found = true;
        return false;
      });
      // The inner false ends only the inner walk, so the outer one needs its own stop.
      return !found;
    });
    return found ? TRUE : FALSE;
  }
  if (parts.size() == 3 && KeyEquals(u"StringFileInfo", parts[0])) {
    // The ANSI copies follow the raw block, one per String node in block order.
    const char* ansi = reinterpret_cast<const char*>(base + kBufferHeader + raw.size());
    bool found = false;
    size_t offset = 0;
    ForEachString(*root, [&](const ParsedNode& table, const ParsedNode& str) {
      const size_t n = std::strlen(ansi + offset);
      // The first match wins, since the walk goes on after it.
      if (!found && KeyEquals(table.key, parts[1]) && KeyEquals(str.key, parts[2])) {
        *buffer = const_cast<char*>(ansi + offset);
        if (len != nullptr) *len = static_cast<UINT>(n + 1);
        found = true;
      }
      // Advances for each node, matching or not: after "1.0" at offset 0 the next text starts at
      // 4. Skipping one would pair later names with the wrong text.
      offset += n + 1;
    });
    return found ? TRUE : FALSE;
  }
  return FALSE;
}
