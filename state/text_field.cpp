#include "state/text_field.h"

#include <cstring>

#include "platform/win/codepage.h"

namespace state {

std::string_view BoundedText(LPCSTR text) {
  if (text == nullptr) return {};
  // strnlen: the text may be longer than any field and need not be scanned to its end.
  const std::string_view head(text, strnlen(text, kTextFieldMaxChars + 1));
  return head.substr(0, platform::AnsiPrefixLength(head, kTextFieldMaxChars));
}

void CopyToTextField(TextField& field, LPCSTR text) {
  std::memset(field, 0, kTextFieldBytes);
  const std::string_view kept = BoundedText(text);
  if (!kept.empty()) std::memcpy(field, kept.data(), kept.size());
}

void SharedTextField::Set(LPCSTR text) {
  // Cut outside the lock; only the copy runs under it.
  const std::string_view kept = BoundedText(text);
  std::lock_guard lock(mutex_);
  std::memset(bytes_, 0, kTextFieldBytes);
  if (!kept.empty()) std::memcpy(bytes_, kept.data(), kept.size());
}

std::array<char, kTextFieldBytes> SharedTextField::Snapshot() const {
  std::array<char, kTextFieldBytes> copy;
  std::lock_guard lock(mutex_);
  std::memcpy(copy.data(), bytes_, kTextFieldBytes);
  return copy;
}

std::string SharedTextField::Str() const {
  std::lock_guard lock(mutex_);
  return std::string(bytes_);
}

bool SharedTextField::IsEmpty() const {
  std::lock_guard lock(mutex_);
  return bytes_[0] == '\0';
}

}  // namespace state
