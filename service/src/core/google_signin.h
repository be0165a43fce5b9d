// GoogleVerifier: checks a Google ID token (from the sign-in button) and says whose it is. The
// real one (integrations/google_identity) verifies the RS256 signature against Google's published
// keys and the audience against the configured client id; the service has none when Google
// sign-in is not configured.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace ztv::core {

struct GoogleAccount {
  std::string sub;  // Google's stable user id
  std::string email;
  bool email_verified = false;
  std::string name;
};

// The token was refused; what() is a sentence for the user.
class GoogleTokenError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class GoogleVerifier {
 public:
  virtual ~GoogleVerifier() = default;
  [[nodiscard]] virtual std::string client_id() const = 0;
  // Throws GoogleTokenError for a token that is not valid for this client now.
  [[nodiscard]] virtual GoogleAccount verify(std::string_view credential) = 0;
};

}  // namespace ztv::core
