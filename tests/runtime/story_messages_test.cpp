// Run-time messages as a writer meets them: small stories compiled from
// source and played as the harness plays them, the transcript compared
// whole.
#include <gtest/gtest.h>

#include <string>

#include "backend/compile_support.h"
#include "runtime/transcript.h"

namespace {

struct StoryCase {
  const char* name;
  const char* source;  // starts at the bough "start"
  const char* played;
};

void playAll(std::span<const StoryCase> cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto compiled = compile_support::compileSource(c.source);
    ASSERT_TRUE(compiled.ok()) << (compiled.firstError() ? compiled.firstError()->message : "");
    EXPECT_EQ(runtime::transcript::play(*compiled.bytecode, "start", {}).out, c.played);
  }
}

// A method read without its call, where the compiler cannot tell the
// receiver's type: the message names the method and its owner and says how
// to call it; it shows no call without a receiver.
TEST(StoryMessages, AMethodReadAsAValue) {
  const StoryCase cases[] = {
      {"an instance's method",
       "class Host {\n  fn greet || { return \"hi\" }\n}\nfn greetOf |x| { return x.greet }\n"
       "=== start {\n  var h = new Host{}\n  :: \"{greetOf(h)}\"\n}\n",
       "-- error: 'greet' is a method of Host: call it as a method\n"},
      {"a method on the class itself",
       "class Coin {\n  fn flip || { return 1 }\n}\nfn flipOf |c| { return c.flip }\n"
       "=== start {\n  :: \"{flipOf(Coin)}\"\n}\n",
       "-- error: 'flip' is a method of Coin: call it as a method on an instance of Coin\n"},
      {"a list's method", "=== start {\n  var xs = List{List{1}}\n  var n = xs[0].count\n  :: \"x\"\n}\n",
       "-- error: 'count' is a method of list: call it as a method\n"},
      {"a string's method", "fn up |s| { return s.upper }\n=== start {\n  :: \"{up(\"a\")}\"\n}\n",
       "-- error: 'upper' is a method of string: call it as a method\n"},
  };
  playAll(cases);
}

}  // namespace
