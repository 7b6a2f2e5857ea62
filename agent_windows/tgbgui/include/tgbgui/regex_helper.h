// The plug-in's one regular-expression engine (PCRE2): an expression compiled once, matched
// against whole texts, with limits so that no text can make a match run away.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tgbgui {

struct RegexLimits {
  // Steps of the matcher; a text that needs more does not match.
  std::uint32_t match = 1'000'000;
  // Nested backtracking points (each repetition of a group is one).
  std::uint32_t depth = 20'000;
};

// Matching is always whole-text (anchored at both ends), `$` matches only at the very end, and `\d`,
// `\w`, `\s` and the POSIX classes know ASCII only. A UTF-16 expression matches UTF-16 texts code
// unit by code unit, a narrow one narrow texts byte by byte; the other width never matches.
// Meant for function-local statics:
//   static const tgbgui::CRegex re(u"[\\d]+", tgbgui::CRegex::kCaseless);
// The object is read-only after construction and may be matched from any thread at once.
class CRegex {
 public:
  enum Options : std::uint32_t {
    kNone = 0,
    kCaseless = 1,  // ASCII letters only
  };

  using Limits = RegexLimits;

  explicit CRegex(std::u16string_view pattern, std::uint32_t options = kNone, Limits limits = {});
  explicit CRegex(std::string_view pattern, std::uint32_t options = kNone, Limits limits = {});
  // Without the cast a literal would be ambiguous between the two views.
  explicit CRegex(const char16_t* pattern, std::uint32_t options = kNone, Limits limits = {})
      : CRegex(std::u16string_view(pattern), options, limits) {}
  explicit CRegex(const char* pattern, std::uint32_t options = kNone, Limits limits = {})
      : CRegex(std::string_view(pattern), options, limits) {}
  ~CRegex();

  CRegex(const CRegex&) = delete;
  CRegex& operator=(const CRegex&) = delete;

  // False when the expression did not compile; such an object matches nothing.
  bool IsValid() const noexcept;
  // The compiler's message for an invalid expression, with the offset where it stopped.
  std::string ErrorText() const;

  enum class Outcome {
    kMatch,
    kNoMatch,
    kLimit,   // the match or depth limit was reached
    kFailed,  // no memory, a text of the other width, or an invalid expression
  };
  // Never throw.
  Outcome Match(std::u16string_view text) const noexcept;
  Outcome Match(std::string_view text) const noexcept;
  // Only kMatch is true: a text that reaches a limit does not match.
  bool FullMatch(std::u16string_view text) const noexcept { return Match(text) == Outcome::kMatch; }
  bool FullMatch(std::string_view text) const noexcept { return Match(text) == Outcome::kMatch; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tgbgui
