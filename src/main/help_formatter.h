#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velquon {

// What a flag does when it is met on the command line.
enum class FlagAction : std::uint8_t { Help, Version, Set };

struct Flag {
  char short_name;  // '\0' when the flag has no short form
  std::string_view long_name;
  std::string_view help;
  FlagAction action;
};

struct Positional {
  std::string_view value_name;
  std::string_view help;
  bool required = false;
  bool repeated = false;
};

// One level of the command line: the top command or a subcommand.
struct Command {
  std::string_view name;
  std::string_view about;
  std::span<const Positional> positionals = {};
  std::span<const Flag> flags = {};  // in the order help lists them
  std::span<const Command* const> subcommands = {};
};

// The usage line after "Usage: ", with `name` as the command is shown ("velquon",
// "velquon image").
std::string usage_text(const Command& command, std::string_view name);

// The help screen: the about text, the usage line, then the Commands, Arguments and Options
// sections, each entry's help text aligned within its section.
std::string help_text(const Command& command, std::string_view name);

}  // namespace velquon
