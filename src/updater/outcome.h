#pragma once
// A value or the error text the page sees. Errors are values here: nothing in the update service
// throws across the worker thread or the C libraries' callbacks.
#include <optional>
#include <string>
#include <utility>

namespace lexivo::updater {

// An operation without a value: nothing on success, the error text on failure.
using Failure = std::optional<std::string>;

template <class T>
class Outcome {
 public:
  static Outcome success(T value) {
    Outcome outcome;
    outcome.value_ = std::move(value);
    return outcome;
  }
  static Outcome failure(std::string error) {
    Outcome outcome;
    outcome.error_ = std::move(error);
    return outcome;
  }

  bool ok() const { return value_.has_value(); }
  T& value() { return *value_; }
  const T& value() const { return *value_; }
  const std::string& error() const { return error_; }

 private:
  Outcome() = default;
  std::optional<T> value_;
  std::string error_;
};

}  // namespace lexivo::updater
