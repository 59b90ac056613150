#include "main/cli.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "common/path_name.h"
#include "common/unknown_case.h"
#include "common/utf8.h"
#include "main/help_formatter.h"
#include "main/suggest.h"

// The build defines it from the project's version.
#ifndef VELQUON_VERSION
#error "VELQUON_VERSION is not defined"
#endif

namespace velquon {
namespace {

constexpr Flag TOP_FLAGS[] = {
    {'h', "help", "Print help", FlagAction::Help},
    {'V', "version", "Print version", FlagAction::Version},
};
constexpr Flag IMAGE_FLAGS[] = {
    {'\0', "no-icc", "Disable ICC color profile conversion (assume sRGB)", FlagAction::Set},
    {'h', "help", "Print help", FlagAction::Help},
    {'V', "version", "Print version", FlagAction::Version},
};
constexpr Positional IMAGE_PATHS[] = {
    {.value_name = "SOURCE", .help = "Original unmodified image", .required = true},
    {.value_name = "DISTORTED", .help = "Distorted image", .required = true},
};
constexpr Positional HELP_NAMES[] = {
    {.value_name = "COMMAND", .help = "Print help for the subcommand(s)", .repeated = true},
};

constexpr Command IMAGE = {
    .name = "image",
    .about = "Compare two still images. Resolutions must be identical",
    .positionals = IMAGE_PATHS,
    .flags = IMAGE_FLAGS,
};
// Takes subcommand names and shows their help; it has no help or version flag of its own.
constexpr Command HELP = {
    .name = "help",
    .about = "Print this message or the help of the given subcommand(s)",
    .positionals = HELP_NAMES,
};
constexpr const Command* TOP_SUBCOMMANDS[] = {&IMAGE, &HELP};
constexpr Command TOP = {
    .name = PROGRAM_NAME,
    .about = "CLI for the ssimulacra2 quorvin implementation",
    .flags = TOP_FLAGS,
    .subcommands = TOP_SUBCOMMANDS,
};

constexpr std::string_view HELP_HINT = "\nFor more information, try '--help'.\n";

// The name in "--name" or "--name=value".
std::string long_name_of(const std::string& word) {
  const std::size_t equals = word.find('=');
  return word.substr(2, equals == std::string::npos ? equals : equals - 2);
}

bool is_separator(std::string_view word) { return word == "--"; }

// Below the top level a lone "-" is an ordinary word (a path or a name).
bool is_option(std::string_view word) { return word.size() > 1 && word.front() == '-'; }

// Reads the words strictly from left to right: help and version act where they are met, and so
// does every error, before any later word is looked at. Missing paths are the one thing that
// can only be known at the end.
class Parser {
 public:
  explicit Parser(std::string name) : name_(std::move(name)) {}

  std::expected<Cli, CliExit> parse(std::span<const std::string> words) {
    if (words.empty()) return std::unexpected(help(TOP, OutputStream::Stderr, 2));
    bool separated = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
      const std::string& word = words[i];
      if (!separated && is_separator(word)) {
        separated = true;
        continue;
      }
      // After "--" nothing can select a subcommand any more.
      if (separated) return std::unexpected(unexpected_argument(TOP, word, true));
      if (word.starts_with('-')) {
        if (auto exit = option(TOP, word)) return std::unexpected(std::move(*exit));
        continue;
      }
      const auto rest = words.subspan(i + 1);
      if (word == IMAGE.name) return image(rest);
      if (word == HELP.name) return std::unexpected(help_subcommand(rest));
      return std::unexpected(unrecognized_subcommand(TOP, word));
    }
    return std::unexpected(help(TOP, OutputStream::Stderr, 2));
  }

 private:
  std::expected<Cli, CliExit> image(std::span<const std::string> words) {
    std::vector<std::string> paths;
    bool separated = false;
    for (const std::string& word : words) {
      if (!separated && is_separator(word)) {
        separated = true;
        continue;
      }
      if (!separated && is_option(word)) {
        if (auto exit = option(IMAGE, word)) return std::unexpected(std::move(*exit));
        continue;
      }
      if (paths.size() == IMAGE.positionals.size()) {
        return std::unexpected(unexpected_argument(IMAGE, word, separated));
      }
      if (word.empty()) {
        const std::string value_name(IMAGE.positionals[paths.size()].value_name);
        return std::unexpected(
            error(IMAGE, "a value is required for '<" + value_name + ">' but none was supplied"));
      }
      paths.push_back(word);
    }
    if (paths.size() < IMAGE.positionals.size()) {
      std::string message = "the following required arguments were not provided:";
      for (std::size_t k = paths.size(); k < IMAGE.positionals.size(); ++k) {
        message += "\n  <" + std::string(IMAGE.positionals[k].value_name) + ">";
      }
      return std::unexpected(error(IMAGE, message));
    }
    return Cli{ImageCommand{std::filesystem::path(std::move(paths[0])),
                            std::filesystem::path(std::move(paths[1])), no_icc_}};
  }

  // `help` followed by subcommand names: the help of the command they lead to, each name
  // resolved as it is met.
  CliExit help_subcommand(std::span<const std::string> words) const {
    const Command* target = &TOP;
    bool separated = false;
    for (const std::string& word : words) {
      if (!separated && is_separator(word)) {
        separated = true;
        continue;
      }
      if (!separated && is_option(word)) return unexpected_argument(HELP, word, false);
      // `help help` shows the top command's help: the help subcommand has none of its own.
      if (target == &TOP && word == HELP.name) continue;
      const auto& subs = target->subcommands;
      const auto found = std::find_if(subs.begin(), subs.end(), [&](const Command* sub) {
        return sub != &HELP && sub->name == word;
      });
      if (found == subs.end()) return unrecognized_subcommand(*target, word);
      target = *found;
    }
    return help(*target, OutputStream::Stdout, 0);
  }

  // One word that begins with a hyphen: a long flag, or a cluster of short flags that act one
  // after the other.
  std::optional<CliExit> option(const Command& level, const std::string& word) {
    if (word.starts_with("--")) {
      const std::string name = long_name_of(word);
      const auto& flags = level.flags;
      const auto flag = std::find_if(flags.begin(), flags.end(),
                                     [&](const Flag& f) { return f.long_name == name; });
      if (flag == flags.end()) return unexpected_argument(level, word, false);
      if (const std::size_t equals = word.find('='); equals != std::string::npos) {
        return error(level, "unexpected value '" + word.substr(equals + 1) + "' for '--" + name +
                                "' found; no more were expected");
      }
      return act(level, *flag);
    }
    // A lone "-" at the top level names no flag.
    if (word.size() < 2) return unexpected_argument(level, word, false);
    for (const char letter : std::string_view(word).substr(1)) {
      const auto& flags = level.flags;
      const auto flag = std::find_if(flags.begin(), flags.end(),
                                     [&](const Flag& f) { return f.short_name == letter; });
      if (flag == flags.end()) return unexpected_argument(level, word, false);
      if (auto exit = act(level, *flag)) return exit;
    }
    return std::nullopt;
  }

  std::optional<CliExit> act(const Command& level, const Flag& flag) {
    switch (flag.action) {
      case FlagAction::Help:
        return help(level, OutputStream::Stdout, 0);
      case FlagAction::Version:
        return version(level);
      case FlagAction::Set:
        if (no_icc_) {
          return error(level, "the argument '--" + std::string(flag.long_name) +
                                  "' cannot be used multiple times");
        }
        no_icc_ = true;
        return std::nullopt;
    }
    fail_unknown_case("FlagAction", flag.action);
  }

  // Usage lines show the name the program was run under; version lines always show its own.
  std::string shown_name(const Command& command) const {
    return &command == &TOP ? name_ : name_ + " " + std::string(command.name);
  }

  CliExit help(const Command& command, OutputStream stream, int status) const {
    return {help_text(command, shown_name(command)), stream, status};
  }

  static CliExit version(const Command& command) {
    std::string name = PROGRAM_NAME;
    if (&command != &TOP) name += "-" + std::string(command.name);
    return {name + " " + VELQUON_VERSION + "\n", OutputStream::Stdout, 0};
  }

  // "error: " and the first line, optional tip lines, the usage of `command` and the closing
  // hint.
  CliExit error(const Command& command, const std::string& message,
                const std::vector<std::string>& tips = {}) const {
    std::string text = "error: " + message + "\n";
    if (!tips.empty()) {
      text += "\n";
      for (const auto& tip : tips) text += "  tip: " + tip + "\n";
    }
    text += "\nUsage: " + usage_text(command, shown_name(command)) + "\n";
    text += HELP_HINT;
    return {std::move(text), OutputStream::Stderr, 2};
  }

  CliExit unrecognized_subcommand(const Command& parent, const std::string& word) const {
    std::vector<std::string> names;
    for (const auto* sub : parent.subcommands) names.emplace_back(sub->name);
    std::vector<std::string> tips;
    if (auto similar = most_similar(word, names)) {
      tips.push_back("a similar subcommand exists: '" + *similar + "'");
    }
    return error(parent, "unrecognized subcommand '" + word + "'", tips);
  }

  // `separated`: the word came after "--", so advising "--" would not help.
  CliExit unexpected_argument(const Command& level, const std::string& word, bool separated) const {
    std::vector<std::string> tips;
    if (!separated && word.starts_with("--")) {
      std::vector<std::string> longs;
      for (const auto& flag : level.flags) longs.emplace_back(flag.long_name);
      if (auto similar = most_similar(long_name_of(word), longs)) {
        tips.push_back("a similar argument exists: '--" + *similar + "'");
      }
    }
    if (tips.empty() && !separated && &level == &IMAGE && is_option(word)) {
      tips.push_back("to pass '" + word + "' as a value, use '-- " + word + "'");
    }
    return error(level, "unexpected argument '" + word + "' found", tips);
  }

  std::string name_;
  bool no_icc_ = false;
};

}  // namespace

std::string usage_name(std::span<const std::string> args) {
  if (args.empty()) return PROGRAM_NAME;
  const std::optional<std::string_view> last = last_path_name(args.front());
  if (!last || !is_valid_utf8(*last)) return PROGRAM_NAME;
  return std::string(*last);
}

std::expected<Cli, CliExit> parse_cli(std::span<const std::string> args) {
  Parser parser(usage_name(args));
  return parser.parse(args.empty() ? args : args.subspan(1));
}

}  // namespace velquon
