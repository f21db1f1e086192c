// How the host's pieces say that something failed: a value, or a Failure that carries the
// reason a user reads and whether the command line was at fault. Nothing inside the host
// prints an error or picks an exit status; a command turns its failures into messages and
// an exit status at one place (Conclude, in host/conclude.h).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace host {

struct Failure {
  enum class Kind {
    kFailed,  // the work failed: exit status 1
    kUsage,   // the command line was wrong, nothing was done: exit status 2
  };
  Kind kind = Kind::kFailed;
  // One or more lines, each told behind "velmora COMMAND: "; empty when a piece that
  // keeps its own console (the page, the recorder) has told it already.
  std::string reason;
};

inline Failure Failed(std::string reason) {
  return {Failure::Kind::kFailed, std::move(reason)};
}
inline Failure UsageFault(std::string reason) {
  return {Failure::Kind::kUsage, std::move(reason)};
}

// A value, or why there is none.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : held_(std::move(value)) {}            // NOLINT: a value is a result
  Result(Failure failure) : held_(std::move(failure)) {}  // NOLINT: so is a failure

  bool ok() const { return std::holds_alternative<T>(held_); }
  explicit operator bool() const { return ok(); }

  T& value() { return std::get<T>(held_); }
  const T& value() const { return std::get<T>(held_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Failure& failure() const { return std::get<Failure>(held_); }

 private:
  std::variant<T, Failure> held_;
};

// Done, or why not.
class [[nodiscard]] Status {
 public:
  Status() = default;                                        // done
  Status(Failure failure) : failure_(std::move(failure)) {}  // NOLINT: a failure is a status
  template <typename T>
  Status(const Result<T>& result) {  // NOLINT: so is a result's outcome
    if (!result) failure_ = result.failure();
  }

  bool ok() const { return !failure_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Failure& failure() const { return *failure_; }

 private:
  std::optional<Failure> failure_;
};

}  // namespace host
