/*
 * Checks the command-line front end in two ways: by running the built executable through
 * run_velquon and comparing exit status, stdout and stderr, and by calling usage_name and
 * parse_cli in-process. Each behaviour is a table of named rows fed to a parameterized suite, so
 * adding a case means adding one row. The tables pin the exact help and version texts, the layout
 * and status of each error, the rule that the first word to act decides the outcome, how the
 * program name shown in usage comes from argv[0], and that parsed paths keep their bytes.
 */
#include "main/cli.h"

#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "subprocess.h"

namespace velquon {
namespace {

using test::run_velquon;
using test::RunOptions;

// The full top-level help, compared byte for byte. It is printed to stdout with status 0 when
// asked for, and to stderr with status 2 when no command is given.
const std::string kTopHelp =
    "CLI for the ssimulacra2 quorvin implementation\n"
    "\n"
    "Usage: velquon <COMMAND>\n"
    "\n"
    "Commands:\n"
    "  image  Compare two still images. Resolutions must be identical\n"
    "  help   Print this message or the help of the given subcommand(s)\n"
    "\n"
    "Options:\n"
    "  -h, --help     Print help\n"
    "  -V, --version  Print version\n";

// The image subcommand's help. The same text comes from 'image -h', 'help image' and a help flag
// placed after the paths.
const std::string kImageHelp =
    "Compare two still images. Resolutions must be identical\n"
    "\n"
    "Usage: velquon image [OPTIONS] <SOURCE> <DISTORTED>\n"
    "\n"
    "Arguments:\n"
    "  <SOURCE>     Original unmodified image\n"
    "  <DISTORTED>  Distorted image\n"
    "\n"
    "Options:\n"
    "      --no-icc   Disable ICC color profile conversion (assume sRGB)\n"
    "  -h, --help     Print help\n"
    "  -V, --version  Print version\n";

// Outcomes that print a text of their own, checked exactly.
struct TextCase {
  // Becomes the gtest case name, so it may hold only letters, digits and underscores, and must be
  // unique.
  const char* name;
  // The arguments after argv[0]; the run sets argv[0] separately (see RunOptions::argv0 below).
  std::vector<std::string> args;
  // 0 for help and version, 2 for usage errors.
  int status;
  // Compared whole, so an empty string asserts that nothing at all was written.
  std::string out;
  std::string err;
};

// In every row, status 2 expects the text on stderr and nothing on stdout, and status 0 expects
// the reverse.
const TextCase kTextCases[] = {
    {"no_arguments", {}, 2, "", kTopHelp},
    {"help_long", {"--help"}, 0, kTopHelp, ""},
    {"help_short", {"-h"}, 0, kTopHelp, ""},
    {"help_subcommand", {"help"}, 0, kTopHelp, ""},
    {"image_help_long", {"image", "--help"}, 0, kImageHelp, ""},
    {"image_help_short", {"image", "-h"}, 0, kImageHelp, ""},
    {"help_of_image", {"help", "image"}, 0, kImageHelp, ""},
    {"image_help_after_paths", {"image", "a.png", "b.png", "-h"}, 0, kImageHelp, ""},
    {"version_long", {"--version"}, 0, "velquon 0.5.2\n", ""},
    {"version_short", {"-V"}, 0, "velquon 0.5.2\n", ""},
    {"image_version_long", {"image", "--version"}, 0, "velquon-image 0.5.2\n", ""},
    {"image_version_short", {"image", "-V"}, 0, "velquon-image 0.5.2\n", ""},
    {"lone_separator", {"--"}, 2, "", kTopHelp},
    {"help_of_image_after_separator", {"help", "--", "image"}, 0, kImageHelp, ""},
    {"help_of_help_of_image", {"help", "help", "image"}, 0, kImageHelp, ""},
    // The words act in the order they come, the letters of a cluster too.
    {"help_before_version", {"-h", "-V"}, 0, kTopHelp, ""},
    {"long_help_before_long_version", {"--help", "--version"}, 0, kTopHelp, ""},
    {"cluster_help_first", {"-hV"}, 0, kTopHelp, ""},
    {"cluster_version_first", {"-Vh"}, 0, "velquon 0.5.2\n", ""},
    {"cluster_help_before_unknown_letter", {"-hx"}, 0, kTopHelp, ""},
    {"help_before_unknown_option", {"-h", "--bogus"}, 0, kTopHelp, ""},
    {"top_help_before_subcommand", {"-h", "image"}, 0, kTopHelp, ""},
    {"image_help_before_version", {"image", "-h", "-V"}, 0, kImageHelp, ""},
    {"image_help_before_third_path", {"image", "a", "-h", "b", "c"}, 0, kImageHelp, ""},
    {"image_help_before_empty_path", {"image", "-h", ""}, 0, kImageHelp, ""},
    {"image_version_before_repeated_flag",
     {"image", "a", "b", "-V", "--no-icc", "--no-icc"},
     0,
     "velquon-image 0.5.2\n",
     ""},
    // The layout of each kind of error, exactly.
    {"error_layout_with_argument_tip",
     {"image", "--no-ic"},
     2,
     "",
     "error: unexpected argument '--no-ic' found\n"
     "\n"
     "  tip: a similar argument exists: '--no-icc'\n"
     "\n"
     "Usage: velquon image [OPTIONS] <SOURCE> <DISTORTED>\n"
     "\n"
     "For more information, try '--help'.\n"},
    {"error_layout_with_separator_tip",
     {"image", "a", "-x"},
     2,
     "",
     "error: unexpected argument '-x' found\n"
     "\n"
     "  tip: to pass '-x' as a value, use '-- -x'\n"
     "\n"
     "Usage: velquon image [OPTIONS] <SOURCE> <DISTORTED>\n"
     "\n"
     "For more information, try '--help'.\n"},
    {"error_layout_with_subcommand_tip",
     {"imag"},
     2,
     "",
     "error: unrecognized subcommand 'imag'\n"
     "\n"
     "  tip: a similar subcommand exists: 'image'\n"
     "\n"
     "Usage: velquon <COMMAND>\n"
     "\n"
     "For more information, try '--help'.\n"},
    {"error_layout_missing_paths",
     {"image"},
     2,
     "",
     "error: the following required arguments were not provided:\n"
     "  <SOURCE>\n"
     "  <DISTORTED>\n"
     "\n"
     "Usage: velquon image [OPTIONS] <SOURCE> <DISTORTED>\n"
     "\n"
     "For more information, try '--help'.\n"},
    {"error_layout_in_help",
     {"help", "image", "-V"},
     2,
     "",
     "error: unexpected argument '-V' found\n"
     "\n"
     "Usage: velquon help [COMMAND]...\n"
     "\n"
     "For more information, try '--help'.\n"},
};

class CliTextTest : public testing::TestWithParam<TextCase> {};

// Runs the executable once per row with default options, so usage lines in the expected texts show
// 'velquon'.
TEST_P(CliTextTest, PrintsOnTheRightStreamWithTheRightStatus) {
  const TextCase& c = GetParam();
  const auto result = run_velquon(c.args);
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(result.out, c.out);
  EXPECT_EQ(result.err, c.err);
}

// Names each instance after its row, for example
// Outcomes/CliTextTest.PrintsOnTheRightStreamWithTheRightStatus/help_short.
INSTANTIATE_TEST_SUITE_P(Outcomes, CliTextTest, testing::ValuesIn(kTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Command-line errors: status 2, nothing on stdout, and an error text on stderr that names the
// problem, shows the usage and ends with the hint to try --help. The paths never exist, so a run
// that went on to decode would fail with 101 instead.
struct ErrorCase {
  const char* name;
  // The paths in these words are never created on disk.
  std::vector<std::string> args;
  // Each fragment must appear somewhere in stderr, in any order.
  std::vector<std::string> present;
  // Fragments that must not appear. They show that a later problem goes unreported once an earlier
  // word has decided the outcome, or that no tip line is printed.
  std::vector<std::string> absent;
};

// Only fragments are checked per row. The frame every error shares (the 'error: ' prefix, the
// closing hint, status 2, empty stdout) is checked once in the test body.
const ErrorCase kErrorCases[] = {
    {"image_without_paths",
     {"image"},
     {"required arguments were not provided", "<SOURCE>", "<DISTORTED>", "Usage: velquon image"},
     {}},
    {"image_with_one_path",
     {"image", "a.png"},
     {"required arguments were not provided", "<DISTORTED>", "Usage: velquon image"},
     {"  <SOURCE>"}},
    {"three_paths", {"image", "a.png", "b.png", "c.png"}, {"unexpected argument 'c.png'"}, {}},
    {"near_miss", {"imag"}, {"unrecognized subcommand 'imag'", "'image'"}, {}},
    {"near_miss_before_help", {"imag", "--help"}, {"unrecognized subcommand 'imag'"}, {}},
    {"other_word", {"compare", "a.png", "b.png"}, {"unrecognized subcommand 'compare'"}, {}},
    {"unknown_help_topic", {"help", "imag"}, {"unrecognized subcommand 'imag'", "'image'"}, {}},
    {"unknown_top_option", {"--bogus"}, {"unexpected argument '--bogus'"}, {}},
    {"unknown_image_option",
     {"image", "--bogus", "a.png", "b.png"},
     {"unexpected argument '--bogus'", "Usage: velquon image"},
     {}},
    {"misspelt_flag", {"image", "--no-ic", "a.png", "b.png"}, {"'--no-icc'"}, {}},
    {"no_icc_before_image",
     {"--no-icc", "image", "a.png", "b.png"},
     {"unexpected argument '--no-icc'"},
     {}},
    {"no_icc_twice",
     {"image", "--no-icc", "a.png", "--no-icc", "b.png"},
     {"'--no-icc' cannot be used multiple times"},
     {}},
    {"no_icc_with_value", {"image", "a.png", "b.png", "--no-icc=false"}, {"'--no-icc'"}, {}},
    {"empty_source", {"image", "", "b.png"}, {"a value is required for '<SOURCE>'"}, {}},
    {"empty_distorted", {"image", "a.png", ""}, {"a value is required for '<DISTORTED>'"}, {}},
    {"hyphen_path_without_separator",
     {"image", "-a.png", "b.png"},
     {"unexpected argument '-a.png'", "'-- -a.png'"},
     {}},
    {"number_like_path_without_separator",
     {"image", "-5", "b.png"},
     {"unexpected argument '-5'"},
     {}},
    {"subcommand_after_separator", {"--", "image", "a.png", "b.png"}, {"'image'"}, {}},
    {"triple_hyphen_is_an_option",
     {"image", "---", "a.png", "b.png"},
     {"unexpected argument '---'"},
     {}},
    {"help_with_extra_word",
     {"help", "image", "a.png"},
     {"unrecognized subcommand 'a.png'", "Usage: velquon image"},
     {}},
    {"third_path_after_separator",
     {"image", "--", "a.png", "b.png", "--"},
     {"unexpected argument '--' found", "Usage: velquon image"},
     {"tip:"}},
    {"hyphen_third_path_after_separator",
     {"image", "--", "a.png", "b.png", "-x"},
     {"unexpected argument '-x' found"},
     {"tip:"}},
    // The first offending word decides, whatever comes after it.
    {"unknown_option_before_version", {"--bogus", "-V"}, {"unexpected argument '--bogus'"}, {}},
    {"unknown_short_before_help", {"-x", "-h"}, {"unexpected argument '-x'"}, {}},
    {"unknown_letter_before_help_in_cluster", {"-xh"}, {"unexpected argument '-xh'"}, {}},
    {"lone_hyphen_before_help", {"-", "-h"}, {"unexpected argument '-'"}, {}},
    {"unknown_option_before_subcommand_typo",
     {"--bogus", "imag"},
     {"unexpected argument '--bogus'"},
     {"unrecognized"}},
    {"image_unknown_option_before_help",
     {"image", "--bogus", "-h"},
     {"unexpected argument '--bogus'", "Usage: velquon image"},
     {}},
    {"third_path_before_version", {"image", "a", "b", "c", "-V"}, {"unexpected argument 'c'"}, {}},
    {"unknown_option_before_empty_path",
     {"image", "--bogus", ""},
     {"unexpected argument '--bogus'"},
     {"a value is required"}},
    {"empty_path_before_unknown_option",
     {"image", "", "--bogus"},
     {"a value is required for '<SOURCE>'"},
     {"'--bogus'"}},
    {"repeated_flag_before_empty_path",
     {"image", "--no-icc", "--no-icc", ""},
     {"'--no-icc' cannot be used multiple times"},
     {"a value is required"}},
    {"flag_value_before_repeated_flag",
     {"image", "--no-icc=x", "--no-icc"},
     {"unexpected value 'x' for '--no-icc'"},
     {"multiple times"}},
    {"unknown_option_before_missing_paths",
     {"image", "--bogus"},
     {"unexpected argument '--bogus'"},
     {"required arguments"}},
    {"help_topic_before_option",
     {"help", "imag", "-V"},
     {"unrecognized subcommand 'imag'", "'image'"},
     {"'-V'"}},
};

class CliErrorTest : public testing::TestWithParam<ErrorCase> {};

// A row passes only if the run stops at argument parsing. Arguments that parsed would go on to
// decode a missing file and exit with 101, failing the status check.
TEST_P(CliErrorTest, FailsWithStatusTwoOnStderr) {
  const ErrorCase& c = GetParam();
  const auto result = run_velquon(c.args);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(result.err.starts_with("error: ")) << result.err;
  // Every error ends with a blank line and the --help hint, matching the full layouts in
  // kTextCases.
  EXPECT_TRUE(result.err.ends_with("\n\nFor more information, try '--help'.\n")) << result.err;
  for (const auto& fragment : c.present) {
    // The fragment is printed with the whole stderr, so a failure shows what was actually written.
    EXPECT_NE(result.err.find(fragment), std::string::npos) << fragment << " in\n" << result.err;
  }
  for (const auto& fragment : c.absent) {
    EXPECT_EQ(result.err.find(fragment), std::string::npos) << fragment << " in\n" << result.err;
  }
}

// Same naming scheme as the text cases; the shared prefix Outcomes is allowed because the two
// suites differ.
INSTANTIATE_TEST_SUITE_P(Outcomes, CliErrorTest, testing::ValuesIn(kErrorCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Usage lines take the program name from argv[0], while version lines keep the fixed names
// 'velquon' and 'velquon-image'.
TEST(CliProgramName, UsageShowsTheNameRunUnderAndVersionDoesNot) {
  RunOptions as_score;
  as_score.argv0 = "score";
  // With no arguments, the top help goes to stderr with status 2, and its usage line names
  // 'score'.
  const auto help = run_velquon({}, as_score);
  EXPECT_EQ(help.status, 2);
  EXPECT_NE(help.err.find("\nUsage: score <COMMAND>\n"), std::string::npos) << help.err;

  // The missing-paths error shows the image usage under the same name.
  const auto missing = run_velquon({"image"}, as_score);
  EXPECT_NE(missing.err.find("\nUsage: score image [OPTIONS] <SOURCE> <DISTORTED>\n"),
            std::string::npos)
      << missing.err;

  const auto version = run_velquon({"image", "-V"}, as_score);
  EXPECT_EQ(version.out, "velquon-image 0.5.2\n");

  RunOptions in_dir;
  // A path given as argv[0] is cut to its last component, so usage shows 'renamed'.
  in_dir.argv0 = "/some/dir/renamed";
  // The version ignores the name even when argv[0] carries a directory.
  EXPECT_EQ(run_velquon({"-V"}, in_dir).out, "velquon 0.5.2\n");
  EXPECT_NE(run_velquon({"-h"}, in_dir).out.find("Usage: renamed <COMMAND>"), std::string::npos);
}

struct NameCase {
  const char* name;
  // Holds only argv[0], or nothing for the empty case, because usage_name is given the whole
  // argument list.
  std::vector<std::string> args;
  // The last ordinary component of the path, or 'velquon' when there is none or it is not valid
  // UTF-8.
  const char* shown;
};

// Traced rows: 'bin/score/.' drops the trailing separator and the '.' to give 'score'. 'bin/..'
// ends in a parent reference and '/' has no component, so both fall back to 'velquon'. An
// extension is kept. A byte that is not valid UTF-8 makes the name fall back, while a valid
// two-byte sequence is kept.
const NameCase kNameCases[] = {
    {"no_arguments_at_all", {}, "velquon"},
    {"bare_name", {"score"}, "score"},
    {"absolute_path", {"/usr/local/bin/velquon"}, "velquon"},
    {"extension_kept", {"./velquon.exe"}, "velquon.exe"},
    {"trailing_separator", {"bin/score/"}, "score"},
    {"trailing_dot", {"bin/score/."}, "score"},
    {"root", {"/"}, "velquon"},
    {"current_directory", {"."}, "velquon"},
    {"parent_directory", {"bin/.."}, "velquon"},
    {"empty", {""}, "velquon"},
    {"invalid_utf8", {"bin/sc\xffore"}, "velquon"},
    {"utf8", {"bin/sc\xc3\xb6re"}, "sc\xc3\xb6re"},
};

class UsageNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(UsageNameTest, IsTheLastOrdinaryComponent) {
  // Calls usage_name in-process; no executable is run.
  EXPECT_EQ(usage_name(GetParam().args), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(Names, UsageNameTest, testing::ValuesIn(kNameCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Command lines that parse, and the record they give.
struct ParsedCase {
  const char* name;
  // Words after argv[0]; the test prepends 'velquon' before parsing.
  std::vector<std::string> words;
  // Compared with the native bytes of the parsed source path.
  std::string source;
  std::string distorted;
  // Whether --no-icc was seen, wherever it stands among the paths.
  bool no_icc;
};

// The rows show that --no-icc is accepted before, between or after the paths. After '--', words
// that start with hyphens, including '--no-icc' and a second '--', are taken as paths. '-' and
// '++' need no separator, and words such as 'help' and 'image' in path position stay paths.
const ParsedCase kParsedCases[] = {
    {"plain", {"image", "a.png", "b.png"}, "a.png", "b.png", false},
    {"no_icc_first", {"image", "--no-icc", "a.png", "b.png"}, "a.png", "b.png", true},
    {"no_icc_between", {"image", "a.png", "--no-icc", "b.png"}, "a.png", "b.png", true},
    {"no_icc_last", {"image", "a.png", "b.png", "--no-icc"}, "a.png", "b.png", true},
    {"hyphen_paths_after_separator", {"image", "--", "-a", "--no-icc"}, "-a", "--no-icc", false},
    {"separator_between", {"image", "--no-icc", "a", "--", "-5"}, "a", "-5", true},
    {"lone_hyphen", {"image", "-", "b"}, "-", "b", false},
    {"plus_plus", {"image", "++", "b"}, "++", "b", false},
    {"invalid_utf8_bytes",
     {"image", "\xff\xfe.png", "dir/\x80"},
     "\xff\xfe.png",
     "dir/\x80",
     false},
    {"words_that_look_like_commands", {"image", "help", "image"}, "help", "image", false},
    {"separator_as_a_path", {"image", "a", "--", "--"}, "a", "--", false},
};

class ParseCliTest : public testing::TestWithParam<ParsedCase> {};

// Checks the parsed record rather than a run, so paths whose bytes are not valid UTF-8 can be
// compared exactly.
TEST_P(ParseCliTest, KeepsThePathBytes) {
  const ParsedCase& c = GetParam();
  // parse_cli expects argv[0] as its first element, as usage_name does.
  std::vector<std::string> args = {"velquon"};
  args.insert(args.end(), c.words.begin(), c.words.end());
  const auto cli = parse_cli(args);
  // On failure, prints the text parse_cli would have shown, which explains why the row did not
  // parse.
  ASSERT_TRUE(cli.has_value()) << cli.error().text;
  // std::get throws bad_variant_access if the words parsed into another command, which fails the
  // test.
  const auto& image = std::get<ImageCommand>(cli->command);
  // native() gives the stored bytes of the path, so any change to them shows up in the comparison.
  EXPECT_EQ(image.source.native(), c.source);
  EXPECT_EQ(image.distorted.native(), c.distorted);
  EXPECT_EQ(image.no_icc, c.no_icc);
}

INSTANTIATE_TEST_SUITE_P(Accepted, ParseCliTest, testing::ValuesIn(kParsedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Help and usage errors come back as values carrying the stream, status and text to print, instead
// of ending the process.
TEST(ParseCliTest, ReturnsOutcomesWithoutExiting) {
  const std::vector<std::string> help = {"velquon", "help"};
  const auto shown = parse_cli(help);
  ASSERT_FALSE(shown.has_value());
  // A help request is also a non-value result, but it goes to stdout with status 0.
  EXPECT_EQ(shown.error().stream, OutputStream::Stdout);
  EXPECT_EQ(shown.error().status, 0);
  EXPECT_EQ(shown.error().text, kTopHelp);

  // An empty list, without even argv[0], still yields the stderr outcome with status 2.
  const auto nothing = parse_cli(std::vector<std::string>{});
  ASSERT_FALSE(nothing.has_value());
  EXPECT_EQ(nothing.error().stream, OutputStream::Stderr);
  EXPECT_EQ(nothing.error().status, 2);
}

}  // namespace
}  // namespace velquon
