/*
 * Wraps PCRE2 for whole-text matching of 8-bit and 16-bit strings. A template over the character
 * type holds the compile and match logic once, and Engine supplies the library functions for each
 * width. A CRegex compiles its pattern in the constructor for one width only, and Match then
 * answers for texts of that width. Limits set on the match context bound the work of a match, and
 * hitting one is reported apart from a plain mismatch.
 */
#include <tgbgui/regex_helper.h>

// Both widths in one unit: the suffixed names of the 8-bit and 16-bit libraries.
#define PCRE2_CODE_UNIT_WIDTH 0
#include <pcre2.h>

#include <new>

namespace tgbgui {
namespace {

// Without PCRE2_UTF and PCRE2_UCP the classes and case folding use PCRE2's built-in C-locale
// tables, so they stay ASCII; a UTF-16 text is taken code unit by code unit.
std::uint32_t CompileFlags(std::uint32_t options) {
  // Anchoring both ends makes the pattern cover the entire text: "ab" matches "ab" but neither
  // "xab" nor "abc". The dollar option stops $ from matching before a final line break.
  std::uint32_t flags = PCRE2_ANCHORED | PCRE2_ENDANCHORED | PCRE2_DOLLAR_ENDONLY;
  // Other option bits have no effect here.
  if (options & CRegex::kCaseless)
    flags |= PCRE2_CASELESS;
  return flags;
}

CRegex::Outcome OutcomeOf(int rc) {
  // PCRE2 returns a non-negative number for a match and negative codes for everything else,
  // including no match.
  if (rc >= 0)
    return CRegex::Outcome::kMatch;
  switch (rc) {
    case PCRE2_ERROR_NOMATCH:
      return CRegex::Outcome::kNoMatch;
    case PCRE2_ERROR_MATCHLIMIT:
    case PCRE2_ERROR_DEPTHLIMIT:
    // Running into a limit says nothing about whether the text fits, so callers must not treat it
    // as a mismatch.
    case PCRE2_ERROR_HEAPLIMIT:
      return CRegex::Outcome::kLimit;
    default:
      return CRegex::Outcome::kFailed;
  }
}

// An empty view may carry a null pointer, which PCRE2 refuses even with a zero length.
template <typename Char>
const Char* DataOf(std::basic_string_view<Char> text) {
  static constexpr Char empty[1] = {};
  return text.data() ? text.data() : empty;
}

// The 8-bit and the 16-bit library under one set of names.
template <class Char>
struct Engine;

// Maps the common names to the 8-bit library; a function added here needs its counterpart in the
// 16-bit specialization, as Compiled uses both through the same names.
template <>
struct Engine<char> {
  using Code = pcre2_code_8;
  using Context = pcre2_match_context_8;
  using Data = pcre2_match_data_8;
  using Subject = PCRE2_SPTR8;
  static constexpr auto compile = &pcre2_compile_8;
  static constexpr auto freeCode = &pcre2_code_free_8;
  static constexpr auto createContext = &pcre2_match_context_create_8;
  static constexpr auto freeContext = &pcre2_match_context_free_8;
  static constexpr auto setMatchLimit = &pcre2_set_match_limit_8;
  static constexpr auto setDepthLimit = &pcre2_set_depth_limit_8;
  static constexpr auto createData = &pcre2_match_data_create_from_pattern_8;
  static constexpr auto freeData = &pcre2_match_data_free_8;
  static constexpr auto match = &pcre2_match_8;
};

template <>
struct Engine<char16_t> {
  using Code = pcre2_code_16;
  using Context = pcre2_match_context_16;
  using Data = pcre2_match_data_16;
  using Subject = PCRE2_SPTR16;
  static constexpr auto compile = &pcre2_compile_16;
  static constexpr auto freeCode = &pcre2_code_free_16;
  static constexpr auto createContext = &pcre2_match_context_create_16;
  static constexpr auto freeContext = &pcre2_match_context_free_16;
  static constexpr auto setMatchLimit = &pcre2_set_match_limit_16;
  static constexpr auto setDepthLimit = &pcre2_set_depth_limit_16;
  static constexpr auto createData = &pcre2_match_data_create_from_pattern_16;
  static constexpr auto freeData = &pcre2_match_data_free_16;
  static constexpr auto match = &pcre2_match_16;
};

// One width's compiled expression with its limits.
template <class Char>
struct Compiled {
  using E = Engine<Char>;
  typename E::Code* code = nullptr;
  typename E::Context* context = nullptr;

  Compiled() = default;
  // The struct owns two raw PCRE2 handles, and a copy would free them a second time.
  Compiled(const Compiled&) = delete;
  Compiled& operator=(const Compiled&) = delete;
  ~Compiled() {
    // Both free functions accept null, so an object that was never compiled or only half set up
    // needs no special case.
    E::freeContext(context);
    E::freeCode(code);
  }

  void Compile(std::basic_string_view<Char> pattern, std::uint32_t options, const RegexLimits& limits, int& error,
               PCRE2_SIZE& errorOffset) {
    code = E::compile(reinterpret_cast<typename E::Subject>(DataOf(pattern)), pattern.size(), CompileFlags(options),
                      &error, &errorOffset, nullptr);
    // On failure PCRE2 has already stored the error code and offset in the caller's variables,
    // where ErrorText reads them.
    if (!code) return;
    context = E::createContext(nullptr);
    if (!context) return;
    E::setMatchLimit(context, limits.match);
    E::setDepthLimit(context, limits.depth);
  }

  // The context is required as well as the code, because without it a match would run without the
  // requested limits.
  bool IsValid() const noexcept { return code && context; }

  // The code and the context are only read while matching; the match data is each call's own.
  CRegex::Outcome Match(std::basic_string_view<Char> text) const noexcept {
    if (!IsValid())
      return CRegex::Outcome::kFailed;
    // Sized from the pattern, so there is room for all its capture groups.
    typename E::Data* data = E::createData(code, nullptr);
    if (!data)
      return CRegex::Outcome::kFailed;
    const int rc =
        E::match(code, reinterpret_cast<typename E::Subject>(DataOf(text)), text.size(), 0, 0, data, context);
    // The return code is already saved, so the data can be freed before it is translated.
    E::freeData(data);
    return OutcomeOf(rc);
  }
};

}  // namespace

// Only one of the two expressions is compiled; the other keeps its null handles and is therefore
// invalid.
struct CRegex::Impl {
  Compiled<char> narrow;
  Compiled<char16_t> wide;
  int error = 0;
  PCRE2_SIZE errorOffset = 0;
};

// A bad pattern does not throw: the object exists but IsValid is false, and ErrorText gives the
// reason.
CRegex::CRegex(std::u16string_view pattern, std::uint32_t options, Limits limits) : impl_(new Impl) {
  impl_->wide.Compile(pattern, options, limits, impl_->error, impl_->errorOffset);
}

CRegex::CRegex(std::string_view pattern, std::uint32_t options, Limits limits) : impl_(new Impl) {
  impl_->narrow.Compile(pattern, options, limits, impl_->error, impl_->errorOffset);
}

// Defined here because Impl is a complete type only in this source.
CRegex::~CRegex() = default;

bool CRegex::IsValid() const noexcept {
  return impl_->narrow.IsValid() || impl_->wide.IsValid();
}

std::string CRegex::ErrorText() const {
  if (IsValid())
    return {};
  if (!impl_->error)
    return "out of memory";
  PCRE2_UCHAR8 message[256] = {};
  // The 8-bit message function serves both widths, as the error codes are the same. If it cannot
  // supply a text, the bare number is reported.
  if (pcre2_get_error_message_8(impl_->error, message, sizeof message) < 0)
    return "error " + std::to_string(impl_->error);
  // The offset counts code units of the pattern, so bytes for a narrow one and 16-bit units for a
  // wide one.
  return reinterpret_cast<const char*>(message) + std::string(" at offset ") + std::to_string(impl_->errorOffset);
}

CRegex::Outcome CRegex::Match(std::u16string_view text) const noexcept {
  // Text of the other width than the pattern's gives kFailed, because that side was never
  // compiled.
  return impl_->wide.Match(text);
}

CRegex::Outcome CRegex::Match(std::string_view text) const noexcept {
  return impl_->narrow.Match(text);
}

}  // namespace tgbgui
