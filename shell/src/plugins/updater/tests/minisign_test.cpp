/*
 * Tests the installer signature check against keys and signatures made by the fixture, in both
 * prehashed and legacy form. Suite setup makes one folder, two keys and three signatures of a
 * 100021-byte installer once, and every test reuses them read-only. The table test sends valid,
 * tampered and malformed inputs through verify_installer and compares the start of each error
 * text. Helpers decode the Base64 signature file, rewrite one line and encode it again, so single
 * fields can be corrupted without signing again. Further tests cover a foreign key algorithm, a
 * digest built in pieces, and CRLF line endings.
 */
#include "minisign.h"

#include <gtest/gtest.h>

#include "support/minisign_fixture.h"
#include "support/temp_dir.h"

namespace ztv::updater {
namespace {

using testing::base64_decode;
using testing::base64_encode;
using testing::MinisignKey;
using testing::SignForm;
using testing::TempDir;

// Rewrites line `index` of a Base64 signature file.
std::string edit_line(const std::string& sig_b64, std::size_t index,
                      const std::function<std::string(std::string)>& edit) {
  // The signature file is Base64 of text lines, split on '\n' so a trailing newline adds no empty
  // line. For "a\nb\n", the first pass takes "a" and moves start to 2, and the second takes "b"
  // and moves start to 4, which is the size. A last line without a newline is taken whole.
  std::string text = base64_decode(sig_b64);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    lines.push_back(text.substr(start, nl - start));
    start = nl == std::string::npos ? text.size() : nl + 1;
  }
  // at() throws on an index past the last line, so a fixture of unexpected shape fails loudly.
  // Every line is written back with '\n', so the result always ends in a newline.
  lines.at(index) = edit(lines.at(index));
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return base64_encode(out);
}

// Changes the two algorithm bytes of the signature line.
std::string with_algorithm(const std::string& sig_b64, const char* alg) {
  return edit_line(sig_b64, 1, [&](std::string line) {
    std::string raw = base64_decode(line);
    raw[0] = alg[0];
    raw[1] = alg[1];
    return base64_encode(raw);
  });
}

class MinisignTest : public ::testing::Test {
 protected:
  // Key generation and signing run an external command or libsodium, so they happen once per
  // suite. The keys are deleted before the folder that holds their files.
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    key_ = new MinisignKey(dir_->path(), "release");
    other_ = new MinisignKey(dir_->path(), "other");
    installer_ = testing::to_bytes("MZ pretend installer\n" + std::string(100000, 'x'));
    const auto file = *dir_ / "installer.bin";
    testing::write_bytes(file, installer_);
    prehashed_ = key_->sign(file, SignForm::prehashed);
    legacy_ = key_->sign(file, SignForm::legacy);
    other_sig_ = other_->sign(file, SignForm::prehashed);
  }
  static void TearDownTestSuite() {
    delete other_;
    delete key_;
    delete dir_;
  }

  static inline TempDir* dir_ = nullptr;
  static inline MinisignKey* key_ = nullptr;
  static inline MinisignKey* other_ = nullptr;
  static inline std::vector<std::uint8_t> installer_;
  static inline std::string prehashed_, legacy_, other_sig_;
};

TEST_F(MinisignTest, Table) {
  std::vector<std::uint8_t> tampered = installer_;
  // Flipping the lowest bit of the middle byte (index 50010 of 100021) changes the content but
  // keeps the length the same.
  tampered[tampered.size() / 2] ^= 0x01;
  const std::string key = key_->public_key_b64();

  struct Case {
    const char* name;
    std::string public_key;
    std::string signature;
    const std::vector<std::uint8_t>* data;
    const char* error;  // nullptr: verifies; otherwise the start of the failure text
  };
  // Errors are matched only as prefixes, so long messages such as the not-Base64 signature text
  // need only their opening words. A prehashed signature relabelled legacy stays well formed, so
  // it is expected to fail only at verification.
  const Case cases[] = {
      {"valid prehashed", key, prehashed_, &installer_, nullptr},
      {"valid legacy", key, legacy_, &installer_, nullptr},
      {"other key", key, other_sig_, &installer_,
       "The signature was created with a different key than the one provided"},
      {"tampered byte, prehashed", key, prehashed_, &tampered, "The signature verification failed"},
      {"tampered byte, legacy", key, legacy_, &tampered, "The signature verification failed"},
      {"trusted comment changed", key,
       edit_line(prehashed_, 2, [](std::string) { return "trusted comment: forged"; }), &installer_,
       "The signature verification failed"},
      {"signature that is not Base64", key, "not*base64!", &installer_,
       "The signature not*base64! could not be decoded, please check if it is a valid base64 "
       "string. The signature must be"},
      {"public key that is not Base64", "%%%", prehashed_, &installer_,
       "The public key %%% could not be decoded, please check if it is a valid base64 string."},
      {"bad Base64 inside the signature file", key,
       edit_line(prehashed_, 1, [](std::string l) { return l.substr(0, l.size() - 3) + "@@@"; }),
       &installer_, "Invalid encoding in minisign data"},
      {"signature file cut short", key, base64_encode("untrusted comment: x\n"), &installer_,
       "Invalid encoding in minisign data"},
      {"wrong signature algorithm", key, with_algorithm(prehashed_, "XY"), &installer_,
       "Unexpected signature algorithm"},
      {"prehashed bytes relabelled legacy", key, with_algorithm(prehashed_, "Ed"), &installer_,
       "The signature verification failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Status s = verify_installer(c.public_key, c.signature, *c.data);
    if (c.error == nullptr) {
      EXPECT_TRUE(s.ok()) << s.error();
    } else {
      // An unexpected success ends the whole test here, so the cases after it are not run.
      ASSERT_FALSE(s.ok());
      // rfind with position 0 can only match at the start, so it returns 0 exactly when the error
      // begins with the expected text.
      EXPECT_EQ(s.error().rfind(c.error, 0), 0u) << s.error();
    }
  }
}

TEST_F(MinisignTest, PublicKeyOfAnotherAlgorithmIsRefused) {
  // The public-key file decodes to a comment line followed by a Base64 key line. The second byte
  // of the decoded key is part of its two-byte algorithm tag and is overwritten. The file is then
  // rebuilt around the original comment line.
  std::string text = base64_decode(key_->public_key_b64());
  std::size_t nl = text.find('\n');
  std::string raw = base64_decode(text.substr(nl + 1, text.find('\n', nl + 1) - nl - 1));
  raw[1] = 'X';
  const std::string key = base64_encode(text.substr(0, nl + 1) + base64_encode(raw) + "\n");
  Status s = verify_installer(key, prehashed_, installer_);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "Unexpected signature algorithm");
}

TEST_F(MinisignTest, DigestComputedWhileDownloadingMatches) {
  Blake2bHasher hasher;
  // 7001 does not divide 100021 evenly: 14 full pieces make 98014 bytes, and a 2007-byte tail
  // follows. The signature must still verify when this piecewise digest is passed in.
  for (std::size_t at = 0; at < installer_.size(); at += 7001) {
    const std::size_t n = std::min<std::size_t>(7001, installer_.size() - at);
    hasher.update(std::span(installer_).subspan(at, n));
  }
  const Blake2b512 digest = hasher.finish();
  EXPECT_TRUE(verify_installer(key_->public_key_b64(), prehashed_, installer_, &digest).ok());
  EXPECT_TRUE(signature_is_prehashed(prehashed_));
  EXPECT_FALSE(signature_is_prehashed(legacy_));
  // Text that is not a decodable signature reports false rather than failing.
  EXPECT_FALSE(signature_is_prehashed("garbage"));
}

TEST_F(MinisignTest, WindowsLineEndingsInTheFilesAreAccepted) {
  auto crlf = [](const std::string& b64) {
    std::string text = base64_decode(b64), out;
    // Every '\n' in the decoded file becomes "\r\n", the final one included, before the file is
    // re-encoded.
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return base64_encode(out);
  };
  EXPECT_TRUE(verify_installer(crlf(key_->public_key_b64()), crlf(prehashed_), installer_).ok());
}

}  // namespace
}  // namespace ztv::updater
