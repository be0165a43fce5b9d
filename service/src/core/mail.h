// Mail: one interface for every message the service sends. By default each message is written as
// an .eml file into the outbox folder (<data>/mail), where tests and people can read it; with SMTP
// settings it goes out over SMTP (libcurl).
//
//   svc.mailer.send({.to = "a@b.c", .subject = "Your code", .text = "123456"});
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace ztv::core {

struct Config;
class Clock;

struct MailAttachment {
  std::string filename;
  std::string content_type;
  std::string data;
};

struct MailMessage {
  std::string to;
  std::string subject;
  std::string text;
  std::string html;  // optional alternative
  std::vector<MailAttachment> attachments;
};

class MailError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Mailer {
 public:
  virtual ~Mailer() = default;
  // Throws MailError when the message could not be handed over.
  virtual void send(const MailMessage& message) = 0;
  [[nodiscard]] virtual std::string describe() const = 0;  // "outbox …" or "smtp host"
  [[nodiscard]] virtual bool is_smtp() const { return false; }
  [[nodiscard]] virtual std::string from() const = 0;
};

// The RFC 5322 text of a message (MIME, quoted-printable text parts, base64 attachments).
[[nodiscard]] std::string format_mail(const MailMessage& message, const std::string& from, const std::string& date,
                                      const std::string& message_id);

class OutboxMailer final : public Mailer {
 public:
  OutboxMailer(std::filesystem::path dir, std::string from, const Clock& clock);
  void send(const MailMessage& message) override;
  [[nodiscard]] std::string describe() const override { return "outbox " + dir_.string(); }
  [[nodiscard]] std::string from() const override { return from_; }

 private:
  std::filesystem::path dir_;
  std::string from_;
  const Clock& clock_;
  std::mutex mutex_;
  unsigned counter_ = 0;
};

class SmtpMailer final : public Mailer {
 public:
  SmtpMailer(std::string url, std::string user, std::string password, std::string from, const Clock& clock);
  void send(const MailMessage& message) override;
  [[nodiscard]] std::string describe() const override;
  [[nodiscard]] bool is_smtp() const override { return true; }
  [[nodiscard]] std::string from() const override { return from_; }

 private:
  std::string url_, user_, password_, from_;
  const Clock& clock_;
};

[[nodiscard]] std::unique_ptr<Mailer> make_mailer(const Config& config, const Clock& clock);
// The bare address of "Name <a@b.c>" (or the text itself).
[[nodiscard]] std::string mail_address(const std::string& text);

}  // namespace ztv::core
