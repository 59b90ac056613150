#include <cstdio>
#include <exception>
#include <string>
#include <variant>
#include <vector>

#include "common/failure.h"
#include "common/text_output.h"
#include "common/unknown_case.h"
#include "main/cli.h"
#include "main/run.h"
#include "main/startup.h"

namespace {

std::FILE* stream_of(velquon::OutputStream stream) {
  switch (stream) {
    case velquon::OutputStream::Stdout:
      return stdout;
    case velquon::OutputStream::Stderr:
      return stderr;
  }
  velquon::fail_unknown_case("OutputStream", stream);
}

}  // namespace

int main(int argc, char** argv) {
  velquon::prepare_process();
  try {
    const std::vector<std::string> args(argv, argv + argc);
    auto cli = velquon::parse_cli(args);
    if (!cli) {
      // A failed write of help or error text changes nothing: the status stays the same.
      velquon::write_text(stream_of(cli.error().stream), cli.error().text);
      return cli.error().status;
    }
    return velquon::run(std::get<velquon::ImageCommand>(cli->command));
  } catch (const std::exception& error) {
    // A broken invariant (colour::InvariantError) and any other exception are bugs alike: the
    // run ends with the text the check made.
    velquon::report(velquon::Failure(error.what()));
    return velquon::FAILURE_STATUS;
  }
}
