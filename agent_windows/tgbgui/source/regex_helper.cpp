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
  std::uint32_t flags = PCRE2_ANCHORED | PCRE2_ENDANCHORED | PCRE2_DOLLAR_ENDONLY;
  if (options & CRegex::kCaseless)
    flags |= PCRE2_CASELESS;
  return flags;
}

CRegex::Outcome OutcomeOf(int rc) {
  if (rc >= 0)
    return CRegex::Outcome::kMatch;
  switch (rc) {
    case PCRE2_ERROR_NOMATCH:
      return CRegex::Outcome::kNoMatch;
    case PCRE2_ERROR_MATCHLIMIT:
    case PCRE2_ERROR_DEPTHLIMIT:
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

}  // namespace

struct CRegex::Impl {
  pcre2_code_8* code8 = nullptr;
  pcre2_code_16* code16 = nullptr;
  pcre2_match_context_8* context8 = nullptr;
  pcre2_match_context_16* context16 = nullptr;
  int error = 0;
  PCRE2_SIZE errorOffset = 0;

  ~Impl() {
    pcre2_match_context_free_8(context8);
    pcre2_match_context_free_16(context16);
    pcre2_code_free_8(code8);
    pcre2_code_free_16(code16);
  }
};

CRegex::CRegex(std::u16string_view pattern, std::uint32_t options, Limits limits) : impl_(new Impl) {
  impl_->code16 = pcre2_compile_16(reinterpret_cast<PCRE2_SPTR16>(DataOf(pattern)), pattern.size(),
                                   CompileFlags(options), &impl_->error, &impl_->errorOffset, nullptr);
  if (!impl_->code16)
    return;
  impl_->context16 = pcre2_match_context_create_16(nullptr);
  if (impl_->context16) {
    pcre2_set_match_limit_16(impl_->context16, limits.match);
    pcre2_set_depth_limit_16(impl_->context16, limits.depth);
  }
}

CRegex::CRegex(std::string_view pattern, std::uint32_t options, Limits limits) : impl_(new Impl) {
  impl_->code8 = pcre2_compile_8(reinterpret_cast<PCRE2_SPTR8>(DataOf(pattern)), pattern.size(),
                                 CompileFlags(options), &impl_->error, &impl_->errorOffset, nullptr);
  if (!impl_->code8)
    return;
  impl_->context8 = pcre2_match_context_create_8(nullptr);
  if (impl_->context8) {
    pcre2_set_match_limit_8(impl_->context8, limits.match);
    pcre2_set_depth_limit_8(impl_->context8, limits.depth);
  }
}

CRegex::~CRegex() = default;

bool CRegex::IsValid() const noexcept {
  return (impl_->code8 && impl_->context8) || (impl_->code16 && impl_->context16);
}

std::string CRegex::ErrorText() const {
  if (IsValid())
    return {};
  if (!impl_->error)
    return "out of memory";
  PCRE2_UCHAR8 message[256] = {};
  if (pcre2_get_error_message_8(impl_->error, message, sizeof message) < 0)
    return "error " + std::to_string(impl_->error);
  return reinterpret_cast<const char*>(message) + std::string(" at offset ") + std::to_string(impl_->errorOffset);
}

// The code and the context are only read while matching; the match data is each call's own.
CRegex::Outcome CRegex::Match(std::u16string_view text) const noexcept {
  if (!impl_->code16 || !impl_->context16)
    return Outcome::kFailed;
  pcre2_match_data_16* data = pcre2_match_data_create_from_pattern_16(impl_->code16, nullptr);
  if (!data)
    return Outcome::kFailed;
  const int rc = pcre2_match_16(impl_->code16, reinterpret_cast<PCRE2_SPTR16>(DataOf(text)), text.size(), 0, 0,
                                data, impl_->context16);
  pcre2_match_data_free_16(data);
  return OutcomeOf(rc);
}

CRegex::Outcome CRegex::Match(std::string_view text) const noexcept {
  if (!impl_->code8 || !impl_->context8)
    return Outcome::kFailed;
  pcre2_match_data_8* data = pcre2_match_data_create_from_pattern_8(impl_->code8, nullptr);
  if (!data)
    return Outcome::kFailed;
  const int rc = pcre2_match_8(impl_->code8, reinterpret_cast<PCRE2_SPTR8>(DataOf(text)), text.size(), 0, 0, data,
                               impl_->context8);
  pcre2_match_data_free_8(data);
  return OutcomeOf(rc);
}

}  // namespace tgbgui
