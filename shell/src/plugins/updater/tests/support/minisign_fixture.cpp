/*
 * Provides the test helpers for shell quoting, checked commands, Base64, and minisign-format keys
 * and signatures. On non-Windows builds MinisignKey runs the minisign command to make keys and
 * sign files. On Windows it writes the same layouts itself with libsodium. The public key is a
 * comment line plus Base64 of "Ed", an 8-byte key id and the key. A signature file holds a tagged
 * signature line, a trusted comment, and a global signature over both. Both paths return the whole
 * signature file as Base64, the form verify_installer takes.
 */
#include "minisign_fixture.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <vector>

#include <sodium.h>

#include "temp_dir.h"

namespace ztv::updater::testing {

// Single quotes make the shell take every character literally. An embedded quote closes the
// quoting, adds an escaped quote and reopens it, so it's becomes 'it'\''s'.
std::string sh_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

void run_checked(const std::string& command) {
  // std::system returns the shell's wait status. Any nonzero value, including a failure to start
  // the shell, throws with the command in the message.
  if (std::system(command.c_str()) != 0) throw std::runtime_error("command failed: " + command);
}

std::string base64_encode(const std::string& text) {
  // libsodium's length macro counts room for a terminating zero. For example, 3 bytes encode to 4
  // characters in a 5-byte buffer.
  std::string out(sodium_base64_ENCODED_LEN(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()),
                    text.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

std::string base64_decode(const std::string& b64) {
  // Decoded data is never longer than its Base64 text, so b64.size() bytes suffice, and len
  // receives the real count. No characters are set to be ignored, so any whitespace makes decoding
  // fail and throw.
  std::vector<unsigned char> out(b64.size());
  std::size_t len = 0;
  if (sodium_base642bin(out.data(), out.size(), b64.data(), b64.size(), nullptr, &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    throw std::runtime_error("bad base64 in a test fixture");
  }
  return {out.begin(), out.begin() + static_cast<std::ptrdiff_t>(len)};
}

#ifndef _WIN32

MinisignKey::MinisignKey(const std::filesystem::path& dir, const std::string& name)
    : public_(dir / (name + ".pub")), secret_(dir / (name + ".key")) {
  // -W makes a key without a password so signing never prompts, and -f overwrites any files
  // already at those paths.
  run_checked("minisign -G -W -f -p " + sh_quote(public_.string()) + " -s " +
              sh_quote(secret_.string()) + " >/dev/null");
}

std::string MinisignKey::sign(const std::filesystem::path& file, SignForm form,
                              const std::string& trusted_comment) const {
  // Legacy and prehashed signatures of the same file get different names, so both can sit side by
  // side, as the suite setup needs.
  const std::filesystem::path sig = file.string() + (form == SignForm::legacy ? ".legacy.minisig" : ".minisig");
  // -l selects the legacy form, -x names the output file, and -t sets the trusted comment that the
  // global signature covers.
  run_checked(std::string("minisign -S ") + (form == SignForm::legacy ? "-l " : "") + "-s " +
              sh_quote(secret_.string()) + " -m " + sh_quote(file.string()) + " -x " +
              sh_quote(sig.string()) + " -t " + sh_quote(trusted_comment) + " >/dev/null");
  return base64_encode(read_text(sig));
}

#else

// Under Wine the minisign command cannot be run, so the files are written here in its formats
// with the same library; the Linux run checks the verifier against the command itself.
namespace {

std::string key_id_hex(const unsigned char* id) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  // Prints the 8 id bytes from last to first, two uppercase hex digits each, so the id reads as a
  // little-endian number.
  for (int i = 7; i >= 0; --i) {
    out += digits[id[i] >> 4];
    out += digits[id[i] & 15];
  }
  return out;
}

}  // namespace

MinisignKey::MinisignKey(const std::filesystem::path& dir, const std::string& name)
    : public_(dir / (name + ".pub")), secret_(dir / (name + ".key")) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium did not start");
  // The secret file holds the 8-byte id followed by the raw libsodium secret key. sign() below
  // splits it the same way.
  unsigned char id[8], pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
  randombytes_buf(id, sizeof id);
  crypto_sign_keypair(pk, sk);
  const std::string key = "Ed" + std::string(reinterpret_cast<char*>(id), 8) +
                          std::string(reinterpret_cast<char*>(pk), sizeof pk);
  std::ofstream(public_, std::ios::binary) << "untrusted comment: minisign public key " << key_id_hex(id)
                                           << "\n" << base64_encode(key) << "\n";
  std::ofstream(secret_, std::ios::binary) << std::string(reinterpret_cast<char*>(id), 8)
                                           << std::string(reinterpret_cast<char*>(sk), sizeof sk);
}

std::string MinisignKey::sign(const std::filesystem::path& file, SignForm form,
                              const std::string& trusted_comment) const {
  const std::string secret = read_text(secret_);
  const auto* id = reinterpret_cast<const unsigned char*>(secret.data());
  const auto* sk = id + 8;
  const std::string data = read_text(file);
  unsigned char signature[crypto_sign_BYTES];
  // The prehashed form signs a 64-byte BLAKE2b digest of the file and tags the line "ED". The
  // legacy form signs the file bytes directly and tags the line "Ed".
  if (form == SignForm::prehashed) {
    unsigned char digest[crypto_generichash_BYTES_MAX];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()),
                       data.size(), nullptr, 0);
    crypto_sign_detached(signature, nullptr, digest, sizeof digest, sk);
  } else {
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(data.data()),
                         data.size(), sk);
  }
  const std::string signature_bytes(reinterpret_cast<char*>(signature), sizeof signature);
  // The global signature covers the signature bytes followed by the trusted comment. Editing the
  // comment therefore breaks it even while the file signature still matches.
  const std::string global_input = signature_bytes + trusted_comment;
  unsigned char global[crypto_sign_BYTES];
  crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_input.data()),
                       global_input.size(), sk);
  const std::string file_text =
      "untrusted comment: signature from minisign secret key\n" +
      base64_encode(std::string(form == SignForm::prehashed ? "ED" : "Ed") +
                    std::string(reinterpret_cast<const char*>(id), 8) + signature_bytes) +
      "\ntrusted comment: " + trusted_comment + "\n" +
      base64_encode(std::string(reinterpret_cast<char*>(global), sizeof global)) + "\n";
  // The file text is encoded once more, so the result has the same shape as the command path's
  // base64_encode(read_text(sig)).
  return base64_encode(file_text);
}

#endif

// Returns the whole public-key file, comment line included, as Base64.
std::string MinisignKey::public_key_b64() const { return base64_encode(read_text(public_)); }

}  // namespace ztv::updater::testing
