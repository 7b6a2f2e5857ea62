#pragma once
// A certificate block that claims to be encrypted, and standard input replaced by a pipe, to show
// that a reader of outside certificates never asks anyone for a pass phrase.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

namespace certificate_support::testing {

inline constexpr const char* kEncryptedPem =
    "-----BEGIN CERTIFICATE-----\n"
    "Proc-Type: 4,ENCRYPTED\n"
    "DEK-Info: AES-128-CBC,00112233445566778899AABBCCDDEEFF\n"
    "\n"
    "AAECAwQFBgcICQoLDA0ODwABAgMEBQYHCAkKCwwNDg8=\n"
    "-----END CERTIFICATE-----\n";

// Standard input reads `text` from a pipe for the object's lifetime; Unread() tells what no one took.
class StandardInputPipe {
 public:
  explicit StandardInputPipe(const std::string& text) {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    EXPECT_EQ(::write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(ends[1]);
    saved_ = ::dup(STDIN_FILENO);
    EXPECT_EQ(::dup2(ends[0], STDIN_FILENO), STDIN_FILENO);
    ::close(ends[0]);
  }
  ~StandardInputPipe() {
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
    std::clearerr(stdin);
  }
  StandardInputPipe(const StandardInputPipe&) = delete;
  StandardInputPipe& operator=(const StandardInputPipe&) = delete;

  std::string Unread() const {
    std::string rest;
    char buffer[64];
    for (ssize_t got; (got = ::read(STDIN_FILENO, buffer, sizeof buffer)) > 0;) rest.append(buffer, got);
    return rest;
  }

 private:
  int saved_ = -1;
};

}  // namespace certificate_support::testing
