// Keys and signatures made by the real `minisign` command, for verification tests.
//   MinisignKey key(dir); std::string sig = key.sign(file, SignForm::prehashed);
#pragma once

#include <filesystem>
#include <string>

namespace ztv::updater::testing {

enum class SignForm { prehashed, legacy };

// A key pair made with `minisign -G -W` in a folder of the test's.
class MinisignKey {
 public:
  explicit MinisignKey(const std::filesystem::path& dir, const std::string& name = "key");

  // Base64 of the public-key file: the form the updater's setting takes.
  [[nodiscard]] std::string public_key_b64() const;
  // Signs `file` and answers the Base64 of the signature file: the form a manifest carries.
  [[nodiscard]] std::string sign(const std::filesystem::path& file, SignForm form,
                                 const std::string& trusted_comment = "zentrova test") const;

  [[nodiscard]] const std::filesystem::path& public_key_file() const { return public_; }

 private:
  std::filesystem::path public_;
  std::filesystem::path secret_;
};

// Standard Base64 of arbitrary text, and back (for tampering with signature files).
std::string base64_encode(const std::string& text);
std::string base64_decode(const std::string& b64);

// Runs a command through /bin/sh; throws when it fails.
void run_checked(const std::string& command);

// Quotes for /bin/sh.
std::string sh_quote(const std::string& s);

}  // namespace ztv::updater::testing
