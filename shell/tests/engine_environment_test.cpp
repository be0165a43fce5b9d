// The engine's switches: which render node is named, and that started programs get the
// environment the shell was started with, not the switches.
#include "platform/engine_environment.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(PickRenderNode, TakesTheLowestNumberedRenderNodeOnly) {
  const struct {
    std::vector<std::string> names;
    std::string expected;
  } cases[] = {
      {{"card0", "renderD129", "renderD128", "by-path"}, "/dev/dri/renderD128"},
      {{"renderD9", "renderD10"}, "/dev/dri/renderD9"},  // by number, not by text
      {{"card0", "card1", "by-path"}, ""},               // primary nodes are not render nodes
      {{"renderD", "renderD12a", "renderDx"}, ""},
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ztv::pick_render_node(c.names), c.expected);
  EXPECT_EQ(ztv::pick_render_node({"renderD130"}, "/tmp/dri"), "/tmp/dri/renderD130");
}

TEST(EngineSwitches, NameADeviceEvenWithoutOne) {
  for (const std::string node : {"/dev/dri/renderD128", ""}) {
    const auto switches = ztv::engine_switches(node);
    const auto device = std::find_if(switches.begin(), switches.end(),
                                     [](const auto& s) { return s.name == "WEBKIT_WEB_RENDER_DEVICE_FILE"; });
    ASSERT_NE(device, switches.end());
    // An empty value counts as unset for the engine, which then loads GL to find the node itself.
    EXPECT_EQ(device->value, node.empty() ? "/dev/null" : node);
  }
}

TEST(EngineEnvironment, ProgramsGetTheOriginalValuesBack) {
  const ztv::EngineEnvironment env({{"WEBKIT_A", "1"}, {"WEBKIT_B", "2"}, {"WEBKIT_C", "3"}},
                                   {"HOME=/home/u", "WEBKIT_A=user", "PATH=/bin", "WEBKIT_C="});
  // The process environment after the switches were set.
  const std::vector<std::string> now = {"HOME=/home/u", "WEBKIT_A=1", "PATH=/bin", "WEBKIT_C=3", "WEBKIT_B=2",
                                        "LATER=x"};
  auto programs = env.for_programs(now);
  std::sort(programs.begin(), programs.end());
  EXPECT_EQ(programs, (std::vector<std::string>{"HOME=/home/u", "LATER=x", "PATH=/bin", "WEBKIT_A=user", "WEBKIT_C="}));
  EXPECT_EQ(env.original("WEBKIT_A"), "user");
  EXPECT_EQ(env.original("WEBKIT_B"), std::nullopt);
  EXPECT_EQ(env.original("WEBKIT_C"), "");
}

}  // namespace
