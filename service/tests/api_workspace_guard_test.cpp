// The workspace guard reads the session and the membership in one statement; these check that it
// still answers 401 before anything about the workspace, and sees an ended session at once.
#include <gtest/gtest.h>

#include <chrono>

#include "support/test_service.h"

namespace ztv::test {

class ApiWorkspaceGuard : public ServiceTest {};

TEST_F(ApiWorkspaceGuard, BadTokensAre401WhateverTheWorkspace) {
  auto ann = sign_up("Ann");
  struct Case {
    std::string token, path;
  };
  const Case cases[] = {
      {"", ws_path(ann, "/settings")},
      {"nonsense", ws_path(ann, "/settings")},
      {ann.token + "x", ws_path(ann, "/settings")},
      {std::string(600, 'a'), ws_path(ann, "/settings")},
      {"nonsense", "/api/workspaces/999999/settings"},
  };
  for (const auto& c : cases) {
    auto r = client().get(c.path, c.token);
    EXPECT_EQ(r.status, 401) << c.token.substr(0, 20) << " " << c.path;
    EXPECT_FALSE(r.detail().empty());
  }
  EXPECT_EQ(client().get(ws_path(ann, "/settings"), "").detail(), "Please log in to continue.");
  EXPECT_EQ(client().get("/api/workspaces/999999/settings", ann.token).status, 404);
}

TEST_F(ApiWorkspaceGuard, EndedAndExpiredSessionsAreRefusedAtOnce) {
  auto ann = sign_up("Ann");
  ASSERT_EQ(client().get(ws_path(ann, "/settings"), ann.token).status, 200);
  service().services().store.exec("DELETE FROM sessions WHERE user_id = ?", {ann.id});
  EXPECT_EQ(client().get(ws_path(ann, "/settings"), ann.token).status, 401) << "a signed-out token";

  auto bob = sign_up("Bob");
  ASSERT_EQ(client().get(ws_path(bob, "/settings"), bob.token).status, 200);
  service().clock().advance(std::chrono::hours(24 * 31));
  EXPECT_EQ(client().get(ws_path(bob, "/settings"), bob.token).status, 401) << "an expired token";
}

}  // namespace ztv::test
