#pragma once
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

namespace lexivo::commands {

// What a command answers: a JSON value, or the exact error text the page's promise rejects with.
struct CommandResult {
  bool ok = true;
  nlohmann::json value;
  std::string error;

  static CommandResult success(nlohmann::json value = nullptr) { return {true, std::move(value), {}}; }
  static CommandResult failure(std::string error) { return {false, nullptr, std::move(error)}; }
};

using Reply = std::function<void(CommandResult)>;

}  // namespace lexivo::commands
