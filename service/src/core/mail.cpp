/*
 * Builds MIME message text and hands it over in one of two ways: it writes .eml files into a
 * folder, or it uploads them over SMTP through libcurl. format_mail assembles headers, a plain or
 * multipart/alternative body and, when there are attachments, a multipart/mixed wrapper. Both
 * mailers call it with a date and a generated Message-ID. make_mailer picks SMTP when an SMTP URL
 * is configured.
 */
#include "core/mail.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>

#include "core/clock.h"
#include "core/config.h"
#include "core/crypto.h"

namespace ztv::core {
namespace {

bool is_ascii(const std::string& s) {
  for (unsigned char c : s) {
    if (c >= 0x80) return false;
  }
  return true;
}

// Header values cannot carry line breaks (header injection) or raw UTF-8.
std::string header_value(std::string s) {
  for (auto& c : s) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  // Non-ASCII values become an RFC 2047 encoded word: =?UTF-8?B?, then the base64 of the value's
  // bytes, then ?=.
  if (is_ascii(s)) return s;
  return "=?UTF-8?B?" + base64_encode(s) + "?=";
}

std::string quoted_printable(const std::string& text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  std::size_t line = 0;
  auto put = [&](const std::string& piece) {
    // Soft breaks keep each encoded line at 75 characters plus the trailing "=", within the 76
    // limit, and a three-character "=XX" escape is never split across lines.
    if (line + piece.size() > 75) {
      out += "=\r\n";
      line = 0;
    }
    out += piece;
    line += piece.size();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // Bare newlines become CRLF and carriage returns are dropped, so "a\r\nb" and "a\nb" encode
    // the same.
    if (c == '\n') {
      out += "\r\n";
      line = 0;
    } else if (c == '\r') {
      continue;
    } else if ((c >= 33 && c <= 126 && c != '=') ||
               (c == ' ' && i + 1 < text.size() && text[i + 1] != '\n' && text[i + 1] != '\r')) {
      put(std::string(1, static_cast<char>(c)));
    } else {
      // For example, byte 0xC3 becomes "=C3" and "=" itself becomes "=3D".
      put(std::string{'=', hex[c >> 4], hex[c & 15]});
    }
  }
  return out;
}

std::string wrap76(const std::string& b64) {
  std::string out;
  for (std::size_t i = 0; i < b64.size(); i += 76) out += b64.substr(i, 76) + "\r\n";
  return out;
}

std::string rfc2822_date(TimePoint t) {
  std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  gmtime_r(&tt, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S +0000", &tm);
  return buf;
}

std::string domain_of(const std::string& from) {
  auto addr = mail_address(from);
  auto at = addr.find('@');
  // Without an "@" in the sender, the Message-ID domain falls back to localhost.
  return at == std::string::npos ? "localhost" : addr.substr(at + 1);
}

}  // namespace

std::string mail_address(const std::string& text) {
  auto lt = text.find('<');
  // The ">" search starts at "<", so a ">" earlier in the text is ignored; without both brackets
  // the whole text comes back unchanged.
  auto gt = text.find('>', lt == std::string::npos ? 0 : lt);
  if (lt != std::string::npos && gt != std::string::npos) return text.substr(lt + 1, gt - lt - 1);
  return text;
}

std::string format_mail(const MailMessage& m, const std::string& from, const std::string& date,
                        const std::string& message_id) {
  // Random boundaries make a clash with body content unlikely; the mixed boundary is used only
  // when attachments exist.
  std::string boundary_alt = "=_alt_" + random_token(12);
  std::string boundary_mix = "=_mix_" + random_token(12);
  std::string out;
  out += "From: " + header_value(from) + "\r\n";
  out += "To: " + header_value(m.to) + "\r\n";
  out += "Subject: " + header_value(m.subject) + "\r\n";
  out += "Date: " + date + "\r\n";
  out += "Message-ID: " + message_id + "\r\n";
  out += "MIME-Version: 1.0\r\n";

  auto text_part = [&](const std::string& body, const char* type) {
    return std::string("Content-Type: ") + type + "; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" +
           quoted_printable(body) + "\r\n";
  };
  std::string body_part;
  // Without HTML the body is a single text/plain part; with HTML, both parts go into a
  // multipart/alternative with the plain part first.
  if (m.html.empty()) {
    body_part = text_part(m.text, "text/plain");
  } else {
    body_part = "Content-Type: multipart/alternative; boundary=\"" + boundary_alt + "\"\r\n\r\n";
    body_part += "--" + boundary_alt + "\r\n" + text_part(m.text, "text/plain");
    body_part += "--" + boundary_alt + "\r\n" + text_part(m.html, "text/html");
    body_part += "--" + boundary_alt + "--\r\n";
  }
  if (m.attachments.empty()) {
    out += body_part;
    return out;
  }
  out += "Content-Type: multipart/mixed; boundary=\"" + boundary_mix + "\"\r\n\r\n";
  out += "--" + boundary_mix + "\r\n" + body_part;
  for (const auto& a : m.attachments) {
    std::string name = header_value(a.filename);
    // A double quote would end the quoted name parameter early, so each one becomes a single
    // quote.
    for (auto& c : name) {
      if (c == '"') c = '\'';
    }
    out += "--" + boundary_mix + "\r\n";
    out += "Content-Type: " + header_value(a.content_type.empty() ? "application/octet-stream" : a.content_type) +
           "; name=\"" + name + "\"\r\n";
    out += "Content-Disposition: attachment; filename=\"" + name + "\"\r\n";
    out += "Content-Transfer-Encoding: base64\r\n\r\n";
    out += wrap76(base64_encode(a.data));
  }
  out += "--" + boundary_mix + "--\r\n";
  return out;
}

OutboxMailer::OutboxMailer(std::filesystem::path dir, std::string from, const Clock& clock)
    : dir_(std::move(dir)), from_(std::move(from)), clock_(clock) {
  std::filesystem::create_directories(dir_);
}

void OutboxMailer::send(const MailMessage& message) {
  auto now = clock_.now();
  std::string id = random_token(9);
  std::string text = format_mail(message, from_, rfc2822_date(now), "<" + id + "@" + domain_of(from_) + ">");
  std::string name;
  {
    std::lock_guard lock(mutex_);
    auto stamp = iso_time(now);
    // Colons in the timestamp are replaced for file-name use; e.g. 12:30:05 becomes 12-30-05.
    for (auto& c : stamp) {
      if (c == ':') c = '-';
    }
    char seq[16];
    // The counter is incremented under the lock, so names from this mailer stay distinct and keep
    // send order when timestamps match; %06u turns 7 into 000007.
    std::snprintf(seq, sizeof seq, "%06u", ++counter_);
    name = stamp + "-" + seq + "-" + id + ".eml";
  }
  // Written under a temporary name and renamed, so a reader never sees half a message.
  auto tmp = dir_ / ("." + name + ".tmp");
  {
    std::ofstream f(tmp, std::ios::binary);
    f << text;
    if (!f) throw MailError("cannot write to the mail outbox");
  }
  std::error_code ec;
  // The error_code overload reports failure in ec instead of throwing, so both write and rename
  // failures surface as MailError.
  std::filesystem::rename(tmp, dir_ / name, ec);
  if (ec) throw MailError("cannot write to the mail outbox");
}

SmtpMailer::SmtpMailer(std::string url, std::string user, std::string password, std::string from, const Clock& clock)
    : url_(std::move(url)), user_(std::move(user)), password_(std::move(password)), from_(std::move(from)),
      clock_(clock) {}

std::string SmtpMailer::describe() const {
  auto scheme = url_.find("://");
  auto host = scheme == std::string::npos ? url_ : url_.substr(scheme + 3);
  return host.substr(0, host.find('/'));
}

void SmtpMailer::send(const MailMessage& message) {
  std::string text =
      format_mail(message, from_, rfc2822_date(clock_.now()), "<" + random_token(9) + "@" + domain_of(from_) + ">");
  // The read callback copies at most size*n bytes per call and advances pos here; once everything
  // is copied it returns 0, which ends the upload.
  struct Upload {
    const std::string* data;
    std::size_t pos = 0;
  } upload{&text};
  CURL* curl = curl_easy_init();
  if (!curl) throw MailError("cannot start the mail client");
  struct curl_slist* rcpt = curl_slist_append(nullptr, ("<" + mail_address(message.to) + ">").c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url_.c_str());
  if (!user_.empty()) {
    curl_easy_setopt(curl, CURLOPT_USERNAME, user_.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, password_.c_str());
  }
  // Plain smtp URLs try STARTTLS but carry on unencrypted when the server does not offer it.
  if (url_.starts_with("smtp://")) curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, ("<" + mail_address(from_) + ">").c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
  // NOSIGNAL stops libcurl from using signals for its timeouts, which matters in a multithreaded
  // process.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
  curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, +[](char* buf, std::size_t size, std::size_t n, void* p) -> std::size_t {
    auto* u = static_cast<Upload*>(p);
    std::size_t left = u->data->size() - u->pos;
    std::size_t take = std::min(left, size * n);
    std::memcpy(buf, u->data->data() + u->pos, take);
    u->pos += take;
    return take;
  });
  CURLcode rc = curl_easy_perform(curl);
  // The recipient list and the handle are freed before rc is checked, so the failure path does not
  // leak them.
  curl_slist_free_all(rcpt);
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK) throw MailError(std::string("the mail server refused the message: ") + curl_easy_strerror(rc));
}

std::unique_ptr<Mailer> make_mailer(const Config& config, const Clock& clock) {
  if (!config.smtp_url.empty()) {
    return std::make_unique<SmtpMailer>(config.smtp_url, config.smtp_user, config.smtp_password, config.mail_from,
                                        clock);
  }
  return std::make_unique<OutboxMailer>(std::filesystem::path(config.data_dir) / "mail", config.mail_from, clock);
}

}  // namespace ztv::core
