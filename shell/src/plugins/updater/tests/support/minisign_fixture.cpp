#include "minisign_fixture.h"

#include <cstdlib>
#include <stdexcept>
#include <vector>

#include <sodium.h>

#include "temp_dir.h"

namespace ztv::updater::testing {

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
  if (std::system(command.c_str()) != 0) throw std::runtime_error("command failed: " + command);
}

std::string base64_encode(const std::string& text) {
  std::string out(sodium_base64_ENCODED_LEN(text.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(text.data()),
                    text.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating zero
  return out;
}

std::string base64_decode(const std::string& b64) {
  std::vector<unsigned char> out(b64.size());
  std::size_t len = 0;
  if (sodium_base642bin(out.data(), out.size(), b64.data(), b64.size(), nullptr, &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    throw std::runtime_error("bad base64 in a test fixture");
  }
  return {out.begin(), out.begin() + static_cast<std::ptrdiff_t>(len)};
}

MinisignKey::MinisignKey(const std::filesystem::path& dir, const std::string& name)
    : public_(dir / (name + ".pub")), secret_(dir / (name + ".key")) {
  run_checked("minisign -G -W -f -p " + sh_quote(public_.string()) + " -s " +
              sh_quote(secret_.string()) + " >/dev/null");
}

std::string MinisignKey::public_key_b64() const { return base64_encode(read_text(public_)); }

std::string MinisignKey::sign(const std::filesystem::path& file, SignForm form,
                              const std::string& trusted_comment) const {
  const std::filesystem::path sig = file.string() + (form == SignForm::legacy ? ".legacy.minisig" : ".minisig");
  run_checked(std::string("minisign -S ") + (form == SignForm::legacy ? "-l " : "") + "-s " +
              sh_quote(secret_.string()) + " -m " + sh_quote(file.string()) + " -x " +
              sh_quote(sig.string()) + " -t " + sh_quote(trusted_comment) + " >/dev/null");
  return base64_encode(read_text(sig));
}

}  // namespace ztv::updater::testing
