// Accounts and sessions over real HTTPS against a real store.
#include <gtest/gtest.h>

#include "core/clock.h"
#include "store/store.h"
#include "support/test_service.h"

namespace ztv::test {
namespace {

using namespace std::chrono_literals;

class ApiAuth : public ServiceTest {};

// Walks the two-step sign-up. Start mails a code, and verify trades that code for an access token.
// The new user then owns exactly one workspace, which has no brands and no accounts yet.
TEST_F(ApiAuth, SignUpWithMailedCodeGivesATokenAndAFirstWorkspace) {
  auto email = unique_email("ann");
  auto start = client().post_json("/api/auth/signup/start",
                                  {{"name", "Ann Lee"}, {"email", email}, {"password", "secret123"}, {"ref", "FRIEND1"}});
  ASSERT_EQ(start.status, 200) << start.body;
  auto mail = service().last_mail_to(email);
  ASSERT_TRUE(mail);
  // find_code pulls the code out of the mail text. Putting the whole mail in the failure message
  // makes a changed mail format easy to spot.
  auto code = find_code(mail->text);
  ASSERT_EQ(code.size(), 6u) << mail->text;

  auto verify = client().post_json("/api/auth/signup/verify", {{"email", email}, {"code", code}});
  ASSERT_EQ(verify.status, 200) << verify.body;
  auto v = verify.json();
  auto token = std::string(v.at("access_token").as_string());
  EXPECT_EQ(v.at("user").at("name"), "Ann Lee");
  EXPECT_EQ(v.at("user").at("email").as_string(), email);
  // The user's own role is "member", while the workspace listing below gives the same person the
  // role "owner". These are two separate role fields.
  EXPECT_EQ(v.at("user").at("role"), "member");

  auto list = client().get("/api/workspaces", token);
  ASSERT_EQ(list.status, 200);
  ASSERT_EQ(list.json().as_array().size(), 1u);
  auto ws = list.json().as_array()[0].as_object();
  EXPECT_EQ(ws.at("role"), "owner");
  EXPECT_EQ(ws.at("brand_count"), 0);
  EXPECT_EQ(ws.at("account_count"), 0);

  // The code is single-use, and the address is now taken.
  EXPECT_EQ(client().post_json("/api/auth/signup/verify", {{"email", email}, {"code", code}}).status, 400);
  // Once the address is verified, another start with that address is a 409 conflict. It is not the
  // 429 resend pause that an unverified address gets.
  auto again = client().post_json("/api/auth/signup/start",
                                  {{"name", "Ann"}, {"email", email}, {"password", "secret123"}, {"ref", ""}});
  EXPECT_EQ(again.status, 409);
  // Reads the user row straight from the store. The ref given at start must survive into the data
  // JSON, and the password must be kept only as an argon2id hash.
  auto stored = service().services().store.query_one("SELECT data, password_hash FROM users WHERE email = ?", {email});
  EXPECT_NE(stored->text("data").find("FRIEND1"), std::string::npos) << "the referral code is kept";
  EXPECT_TRUE(stored->text("password_hash").starts_with("$argon2id$"));
}

// This test relies on three timings. A repeat start inside the pause gets a 429 whose detail
// mentions seconds. A 31-second wait is enough for a resend, and 16 more minutes is enough for the
// code to expire.
TEST_F(ApiAuth, CodesCanBeResentAfterAPauseAndExpire) {
  auto email = unique_email("bo");
  boost::json::object start{{"name", "Bo"}, {"email", email}, {"password", "secret123"}, {"ref", ""}};
  ASSERT_EQ(client().post_json("/api/auth/signup/start", start).status, 200);
  auto first = find_code(service().last_mail_to(email)->text);

  auto early = client().post_json("/api/auth/signup/start", start);
  EXPECT_EQ(early.status, 429);
  EXPECT_NE(early.detail().find("seconds"), std::string::npos);

  service().clock().advance(31s);
  ASSERT_EQ(client().post_json("/api/auth/signup/start", start).status, 200);
  auto second = find_code(service().last_mail_to(email)->text);
  // Two codes can match by chance. So the old code is only checked for rejection when the codes
  // differ; if they are equal, the old code is still the valid one.
  if (first != second) {
    EXPECT_EQ(client().post_json("/api/auth/signup/verify", {{"email", email}, {"code", first}}).status, 400)
        << "a resend replaces the old code";
  }
  // Advancing the clock by 16 minutes from the resend must pass the code's lifetime, so the second
  // code is refused with the expiry wording.
  service().clock().advance(16min);
  auto late = client().post_json("/api/auth/signup/verify", {{"email", email}, {"code", second}});
  EXPECT_EQ(late.status, 400);
  EXPECT_EQ(late.detail(), "That code has expired. Ask for a new one.");
}

// Four wrong codes each get 400 with the same wording. The fifth hits the limit, and after that
// the real code is refused too. No user row is ever created, because verify never succeeded.
TEST_F(ApiAuth, WrongCodesAreLimited) {
  auto email = unique_email("cy");
  ASSERT_EQ(client()
                .post_json("/api/auth/signup/start",
                           {{"name", "Cy"}, {"email", email}, {"password", "secret123"}, {"ref", ""}})
                .status,
            200);
  auto code = find_code(service().last_mail_to(email)->text);
  // Chooses a wrong code that cannot equal the mailed one. If the mail happened to carry 000000,
  // then 111111 is used.
  auto wrong = code == "000000" ? std::string("111111") : std::string("000000");
  for (int i = 0; i < 4; ++i) {
    auto r = client().post_json("/api/auth/signup/verify", {{"email", email}, {"code", wrong}});
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.detail(), "That code isn't right.");
  }
  EXPECT_EQ(client().post_json("/api/auth/signup/verify", {{"email", email}, {"code", wrong}}).detail(),
            "Too many wrong codes. Ask for a new one.");
  EXPECT_EQ(client().post_json("/api/auth/signup/verify", {{"email", email}, {"code", code}}).status, 400)
      << "after the limit even the right code is refused";
  EXPECT_EQ(service().services().store.scalar("SELECT COUNT(*) FROM users WHERE email = ?", {email}), 0);
}

// Each case breaks one field and expects a 422 with that exact detail. The bounds are tested right
// at the edge: a 7-character password is one short of 8, and a 121-character name is one over 120.
// A numeric password fails the type check before its length is looked at.
TEST_F(ApiAuth, SignUpInputIsChecked) {
  struct Case {
    boost::json::object body;
    const char* detail;
  } cases[] = {
      {{{"name", ""}, {"email", "a@example.com"}, {"password", "secret123"}}, "name is required."},
      {{{"name", "A"}, {"email", "not-an-address"}, {"password", "secret123"}}, "email must be an e-mail address."},
      {{{"name", "A"}, {"email", "a@example.com"}, {"password", "1234567"}}, "password must be at least 8 characters."},
      {{{"name", "A"}, {"email", "a@example.com"}, {"password", 12345678}}, "password must be text."},
      {{{"name", std::string(121, 'x')}, {"email", "a@example.com"}, {"password", "secret123"}},
       "name must be at most 120 characters."},
  };
  for (const auto& c : cases) {
    auto r = client().post_json("/api/auth/signup/start", c.body);
    EXPECT_EQ(r.status, 422) << c.detail;
    EXPECT_EQ(r.detail(), c.detail);
  }
  // No failed start may send mail, so validation must happen before any code is created.
  EXPECT_TRUE(service().outbox().empty());
  // A code containing a letter is refused as bad input (422). That is a different answer from the
  // 400 given for a well-formed wrong code.
  EXPECT_EQ(client().post_json("/api/auth/signup/verify", {{"email", "a@example.com"}, {"code", "12a456"}}).status, 422);
}

// Login takes form fields, not JSON. Percent-encoding keeps the '@' and any spaces in the address
// and password intact.
TEST_F(ApiAuth, PasswordLoginIsFormEncodedAndWrongPasswordsAre401) {
  auto ann = sign_up("Ann");
  std::string form = "username=" + http::percent_encode(ann.email) + "&password=" + http::percent_encode(ann.password);
  auto ok = client().post_form("/api/auth/login", form);
  ASSERT_EQ(ok.status, 200) << ok.body;
  auto token = std::string(ok.json().at("access_token").as_string());
  EXPECT_NE(token, ann.token) << "every sign-in gets its own session";
  EXPECT_EQ(client().get("/api/workspaces", token).status, 200);

  // Addresses are matched without regard to case.
  auto upper = client().post_form("/api/auth/login", "username=" + http::percent_encode(
                                                                     std::string(1, static_cast<char>(std::toupper(ann.email[0]))) +
                                                                     ann.email.substr(1)) +
                                                         "&password=" + http::percent_encode(ann.password));
  EXPECT_EQ(upper.status, 200);

  // A wrong password for a real account and any password for an unknown address both give 401 with
  // identical wording.
  for (const auto& bad : {"username=" + http::percent_encode(ann.email) + "&password=wrong-one",
                          std::string("username=nobody%40example.com&password=whatever1")}) {
    auto r = client().post_form("/api/auth/login", bad);
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.detail(), "Incorrect email or password.") << "the same words whether or not the account exists";
  }
  // An empty username is a validation error (422), not a failed password attempt.
  EXPECT_EQ(client().post_form("/api/auth/login", "username=&password=x").status, 422);
}

// Six wrong passwords give 401. The seventh gives 429 with a Retry-After header. While blocked,
// even the correct password waits. Five minutes on the clock is enough for the block to lift.
TEST_F(ApiAuth, RepeatedFailuresSlowAnAccountDown) {
  auto ann = sign_up("Ann");
  std::string wrong = "username=" + http::percent_encode(ann.email) + "&password=wrong-one";
  for (int i = 0; i < 6; ++i) EXPECT_EQ(client().post_form("/api/auth/login", wrong).status, 401);
  auto blocked = client().post_form("/api/auth/login", wrong);
  EXPECT_EQ(blocked.status, 429);
  EXPECT_NE(blocked.header("retry-after"), "");
  std::string right = "username=" + http::percent_encode(ann.email) + "&password=" + http::percent_encode(ann.password);
  EXPECT_EQ(client().post_form("/api/auth/login", right).status, 429) << "even the right password waits";
  service().clock().advance(5min);
  EXPECT_EQ(client().post_form("/api/auth/login", right).status, 200);
}

TEST_F(ApiAuth, TokensAreCheckedOnEveryCall) {
  auto ann = sign_up("Ann");
  // Three bad tokens are tried: none at all, a malformed one, and a real token with one extra
  // character. Each must be refused with a non-empty detail.
  for (const auto& token : {std::string(), std::string("nonsense"), ann.token + "x"}) {
    auto r = client().get("/api/workspaces", token);
    EXPECT_EQ(r.status, 401);
    EXPECT_FALSE(r.detail().empty());
  }
  // A Basic Authorization header is refused even though a header is present; only the token scheme
  // that client().get sends is accepted.
  auto raw = client().request("GET", "/api/workspaces", {}, {"Authorization: Basic abc"});
  EXPECT_EQ(raw.status, 401);
  // Searching token_hash for the raw token finds nothing, which shows the token is not stored as
  // given.
  EXPECT_EQ(service().services().store.scalar("SELECT COUNT(*) FROM sessions WHERE token_hash = ?", {ann.token}), 0)
      << "only a hash of the token is stored";

  // Moving the clock 31 days ahead must take the session past its lifetime.
  service().clock().advance(std::chrono::hours(24 * 31));
  EXPECT_EQ(client().get("/api/workspaces", ann.token).status, 401) << "sessions expire";
}

// Known and unknown addresses get the same status and byte-identical bodies. The outbox grows by
// exactly one mail, and that mail goes to the real account.
TEST_F(ApiAuth, ForgotPasswordNeverTellsWhetherAnAccountExists) {
  auto ann = sign_up("Ann");
  auto mails_before = service().outbox().size();
  auto known = client().post_json("/api/auth/forgot-password", {{"email", ann.email}});
  auto unknown = client().post_json("/api/auth/forgot-password", {{"email", "nobody@example.com"}});
  EXPECT_EQ(known.status, 200);
  EXPECT_EQ(known.status, unknown.status);
  EXPECT_EQ(known.body, unknown.body);
  EXPECT_EQ(service().outbox().size(), mails_before + 1) << "only the real account gets a link";
  EXPECT_FALSE(service().last_mail_to("nobody@example.com"));
}

TEST_F(ApiAuth, ResetLinkSetsANewPasswordOnceAndBadLinksAre400) {
  auto ann = sign_up("Ann");
  ASSERT_EQ(client().post_json("/api/auth/forgot-password", {{"email", ann.email}}).status, 200);
  // text_after takes the token that follows the reset path in the mailed link. An empty result
  // means the link format changed.
  auto token = text_after(service().last_mail_to(ann.email)->text, "/reset-password?token=");
  ASSERT_FALSE(token.empty());

  // A too-short password is refused with 422 without using up the token, because the same token
  // then succeeds.
  EXPECT_EQ(client().post_json("/api/auth/reset-password", {{"token", token}, {"password", "short"}}).status, 422);
  auto reset = client().post_json("/api/auth/reset-password", {{"token", token}, {"password", "brand new pass"}});
  ASSERT_EQ(reset.status, 200) << reset.body;
  EXPECT_TRUE(reset.json().at("access_token").is_string());
  // A reset returns a new access token and ends every earlier session of the account.
  EXPECT_EQ(client().get("/api/workspaces", ann.token).status, 401) << "old sessions end with the old password";

  auto login = [&](const std::string& pw) {
    return client().post_form("/api/auth/login",
                              "username=" + http::percent_encode(ann.email) + "&password=" + http::percent_encode(pw));
  };
  EXPECT_EQ(login(ann.password).status, 401);
  EXPECT_EQ(login("brand new pass").status, 200);

  // A used token and an invented token are both refused with 400.
  auto reused = client().post_json("/api/auth/reset-password", {{"token", token}, {"password", "another pass"}});
  EXPECT_EQ(reused.status, 400);
  EXPECT_EQ(reused.detail(), "This link is invalid or expired.");
  EXPECT_EQ(client().post_json("/api/auth/reset-password", {{"token", "made-up"}, {"password", "another pass"}}).status,
            400);

  // A fresh link is requested here so that expiry is tested on a token that has never been used.
  // The 61-minute wait must pass its lifetime.
  ASSERT_EQ(client().post_json("/api/auth/forgot-password", {{"email", ann.email}}).status, 200);
  auto later = text_after(service().last_mail_to(ann.email)->text, "/reset-password?token=");
  service().clock().advance(61min);
  EXPECT_EQ(client().post_json("/api/auth/reset-password", {{"token", later}, {"password", "another pass"}}).status, 400)
      << "links expire after an hour";
}

// Opens a second session by logging in. A name change leaves both sessions working. A password
// change keeps the session that made the change and ends the other one. Calls without a token are
// refused.
TEST_F(ApiAuth, ProfileChangesNameAndPassword) {
  auto ann = sign_up("Ann");
  auto other = client().post_form("/api/auth/login", "username=" + http::percent_encode(ann.email) +
                                                         "&password=" + http::percent_encode(ann.password));
  auto other_token = std::string(other.json().at("access_token").as_string());

  auto named = client().patch_json("/api/auth/me", {{"name", "Ann Marie"}}, ann.token);
  ASSERT_EQ(named.status, 200) << named.body;
  EXPECT_EQ(named.json().at("name"), "Ann Marie");
  EXPECT_EQ(named.json().at("email").as_string(), ann.email);
  EXPECT_EQ(client().get("/api/workspaces", other_token).status, 200) << "a name change keeps other sessions";

  // Invalid values (a short password, an empty name) are refused with 422. The valid password
  // change after them still succeeds.
  EXPECT_EQ(client().patch_json("/api/auth/me", {{"password", "short"}}, ann.token).status, 422);
  EXPECT_EQ(client().patch_json("/api/auth/me", {{"name", ""}}, ann.token).status, 422);
  ASSERT_EQ(client().patch_json("/api/auth/me", {{"password", "new password 1"}}, ann.token).status, 200);
  EXPECT_EQ(client().get("/api/workspaces", ann.token).status, 200) << "this session stays";
  EXPECT_EQ(client().get("/api/workspaces", other_token).status, 401) << "other sessions end";
  EXPECT_EQ(client().patch_json("/api/auth/me", {{"name", "X"}}).status, 401);
}

// With no Google settings, the config endpoint reports enabled false. Any sign-in attempt then
// gets 503 with a fixed detail, before the credential is looked at.
TEST_F(ApiAuth, GoogleSignInSaysWhenItIsNotSetUp) {
  auto config = client().get("/api/auth/google/config");
  ASSERT_EQ(config.status, 200);
  EXPECT_EQ(config.json().at("enabled"), false);
  auto r = client().post_json("/api/auth/google", {{"credential", "x.y.z"}});
  EXPECT_EQ(r.status, 503);
  EXPECT_EQ(r.detail(), "Google sign-in is not set up on this service.");
}

}  // namespace
}  // namespace ztv::test
