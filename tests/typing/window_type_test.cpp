// The window program's --type: the text and its escapes from the command
// line, and typed through the character queue once the firmware shows it is
// ready (the headless frame loop with the real firmware), in place of the
// auto-run.
#include <gtest/gtest.h>

#include "app/window/options.h"
#include "frontend/host/headless_host.h"
#include "frontend/loop/frame_loop.h"
#include "frontend/video/screen_text.h"
#include "support/test_support.h"

namespace {

bool parse(std::vector<const char*> args, ProgramOptions& options, std::string& error) {
  args.insert(args.begin(), "zuno");
  return parseProgramOptions(static_cast<int>(args.size()), args.data(), options, error);
}

TEST(WindowTypeTest, TheTextTakesZunoBatchsEscapes) {
  struct Case {
    std::vector<const char*> args;
    const char* typed;  // null: a usage error
    const char* error;
  };
  const Case cases[] = {
      {{"--type", "RUN\"GAME\\n", "game.dsk"}, "RUN\"GAME\n", ""},
      {{"--type", "a\\tb\\e\\\\\\\"", "--type", "CAT\\n"}, "a\tb\x1b\\\"CAT\n", ""},
      {{"--type", "bad\\q"}, nullptr, "--type: unknown escape '\\q'"},
      {{"--type"}, nullptr, "--type needs a value (TEXT)"},
  };
  for (const Case& c : cases) {
    ProgramOptions options;
    std::string error;
    const bool parsed = parse(c.args, options, error);
    EXPECT_EQ(parsed, c.typed != nullptr) << c.args[1];
    if (c.typed) EXPECT_EQ(options.typed, c.typed);
    else EXPECT_EQ(error.find(c.error), 0u) << error;
  }
}

TEST(WindowTypeTest, TheTextIsTypedOnceTheCpcIsReady) {
  REQUIRE_FIRMWARE();
  HeadlessHost headless;
  FrameLoop loop(headless);
  loop.startUp(firmwareDir().c_str());
  loop.runner().start();
  // Given before the firmware has even started, as the program does.
  loop.commands().typeWhenReady("PRINT 6*7\n");
  EXPECT_NE(loop.status().message().find("Typing PRINT 6*7\\n once the CPC is ready"), std::string::npos)
      << loop.status().message();
  std::string text;
  for (int step = 0; step < 5000 && text.find("\n 42") == std::string::npos; ++step) {
    const int polls = headless.eventPolls;
    loop.runner().step();
    if (headless.eventPolls == polls) headless.tick();
    text = screenText(loop.cpc(), loop.renderer().mode);
  }
  EXPECT_NE(text.find("PRINT 6*7\n 42"), std::string::npos) << text;
  loop.shutdown();
}

}  // namespace
