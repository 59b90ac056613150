/*
 * Builds the usage line and the help screen from a Command's static tables. help_text begins with
 * the about text and the usage_text line. It then turns subcommands, positionals and flags into
 * pairs of left column and help text. append_section pads each section's left column to its widest
 * entry, so the help texts in that section start at the same column.
 */
#include "main/help_formatter.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace velquon {
namespace {

using Entry = std::pair<std::string, std::string_view>;  // left column, help text

void append_section(std::string& out, std::string_view title, const std::vector<Entry>& entries) {
  if (entries.empty()) return;
  std::size_t width = 0;
  // Example: the entries "  image" (7) and "  help" (6) give a width of 7. That pads them with 2
  // and 3 spaces, so both help texts start at column 9.
  for (const auto& [left, help] : entries) width = std::max(width, left.size());
  out += "\n";
  out += title;
  out += ":\n";
  for (const auto& [left, help] : entries) {
    out += left;
    // Even the widest entry gets two spaces before its help.
    out.append(width - left.size() + 2, ' ');
    out += help;
    out += "\n";
  }
}

std::string flag_column(const Flag& flag) {
  std::string left = "  ";
  if (flag.short_name == '\0') {
    // Four spaces take the place of "-h, ", so long names without a short form line up with those
    // that have one.
    left += "    ";
  } else {
    left += '-';
    left += flag.short_name;
    left += ", ";
  }
  left += "--";
  left += flag.long_name;
  return left;
}

}  // namespace

std::string usage_text(const Command& command, std::string_view name) {
  std::string usage(name);
  // A command with subcommands shows only <COMMAND>, never its options or positionals.
  if (!command.subcommands.empty()) return usage + " <COMMAND>";
  // Help and version are left out of the usage line: every command has them.
  if (std::any_of(command.flags.begin(), command.flags.end(),
                  [](const Flag& flag) { return flag.action == FlagAction::Set; })) {
    usage += " [OPTIONS]";
  }
  for (const auto& positional : command.positionals) {
    const std::string value_name(positional.value_name);
    if (positional.required) {
      usage += " <" + value_name + ">";
    } else {
      // Optional positionals are bracketed, and repeated ones get "...", for example "
      // [COMMAND]...".
      usage += " [" + value_name + "]" + (positional.repeated ? "..." : "");
    }
  }
  return usage;
}

std::string help_text(const Command& command, std::string_view name) {
  std::string out(command.about);
  out += "\n\nUsage: " + usage_text(command, name) + "\n";

  std::vector<Entry> commands;
  for (const auto* sub : command.subcommands) {
    commands.emplace_back("  " + std::string(sub->name), sub->about);
  }
  std::vector<Entry> arguments;
  for (const auto& positional : command.positionals) {
    arguments.emplace_back("  <" + std::string(positional.value_name) + ">", positional.help);
  }
  std::vector<Entry> flags;
  for (const auto& flag : command.flags) flags.emplace_back(flag_column(flag), flag.help);
  // Empty sections are skipped, so a command without flags has no Options heading.
  append_section(out, "Commands", commands);
  append_section(out, "Arguments", arguments);
  append_section(out, "Options", flags);
  return out;
}

}  // namespace velquon
