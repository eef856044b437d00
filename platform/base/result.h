// The result of one of our own helpers: its value, or the problem that kept
// it from one, in words. A helper that stands in for a platform call reports
// as that call does instead; a system error is a std::error_code.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace velnor {

// Why a helper failed. `code` carries the status of the platform call behind
// the failure when there was one (an HRESULT, a driver status), so a caller
// can tell "the server refused" from "nothing was asked".
struct Failure {
  std::string message;
  std::optional<std::int32_t> code;
};

inline Failure fail(std::string message, std::optional<std::int32_t> code = std::nullopt) {
  return Failure{std::move(message), code};
}

namespace detail {

// A value asked of a failed result is a fault of the caller; it must not
// read whatever happens to be there.
[[noreturn]] inline void valueOfFailure() {
  std::abort();
}

}  // namespace detail

template <typename T>
class Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    if (!ok())
      detail::valueOfFailure();
    return *std::get_if<0>(&state_);
  }
  const T& value() const& {
    if (!ok())
      detail::valueOfFailure();
    return *std::get_if<0>(&state_);
  }
  T&& value() && { return std::move(value()); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // Empty when ok.
  const std::string& message() const {
    static const std::string kNone;
    const Failure* failure = std::get_if<1>(&state_);
    return failure != nullptr ? failure->message : kNone;
  }
  std::optional<std::int32_t> code() const {
    const Failure* failure = std::get_if<1>(&state_);
    return failure != nullptr ? failure->code : std::nullopt;
  }
  // The failure, to hand on as the caller's own; empty when ok.
  Failure failure() const { return Failure{message(), code()}; }

 private:
  std::variant<T, Failure> state_;
};

template <>
class Result<void> {
 public:
  Result() = default;
  Result(Failure failure) : failure_(std::move(failure)) {}

  bool ok() const { return !failure_.has_value(); }
  explicit operator bool() const { return ok(); }

  const std::string& message() const {
    static const std::string kNone;
    return failure_ ? failure_->message : kNone;
  }
  std::optional<std::int32_t> code() const { return failure_ ? failure_->code : std::nullopt; }
  Failure failure() const { return Failure{message(), code()}; }

 private:
  std::optional<Failure> failure_;
};

}  // namespace velnor
