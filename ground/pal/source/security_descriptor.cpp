// SDDL to file modes: each entry of the DACL sets or denies read, write and execute for the
// owner, the group or everyone; the first entry that speaks of a bit for a class decides it.
#include "guarded.h"
#include "internal.h"
#include "security_descriptor_mode.h"

#include <cstring>
#include <string_view>

namespace pal::detail {

namespace {

// Turns SDDL text into a small tagged memory block that carries a file mode, and reads the mode
// back out of such a block. The exported conversion function runs a Parser over the string; the
// parser consumes its text from the front and feeds each DACL entry into a Decisions accumulator,
// whose result becomes the mode in the block. ModeOfSecurityDescriptor is the other end: it
// accepts only a block with the right tag and plain permission bits. Owner, group and SACL parts
// are checked for syntax but have no influence on the mode.
constexpr std::uint32_t kMagic = 0x4D445353;  // "SSDM"

struct DescriptorBlock {
  std::uint32_t magic;
  std::uint32_t mode;
};

// These equal the bits of one octal digit of a mode, which lets Decisions::Mode build the result
// by shifting alone.
constexpr unsigned kRead = 4, kWrite = 2, kExecute = 1;
// Classes as bit shifts of the mode: owner 6, group 3, other 0.
enum ClassSet : unsigned { kOwner = 1, kGroup = 2, kOther = 4, kEveryone = 7 };

// Bits of the classes an entry applies to: decided[shift] and allowed[shift].
struct Decisions {
  // Index 0 is the owner, 1 the group and 2 the others, matching the bit order of ClassSet. A bit
  // in allowed is also in decided; a bit in decided alone was denied.
  unsigned decided[3] = {0, 0, 0};
  unsigned allowed[3] = {0, 0, 0};

  // Only bits still undecided for a class take effect, so entries must be applied in text order.
  // For "(A;;FA;;;OW)(A;;FR;;;WD)" the first gives the owner 6; the second finds the owner's read
  // bit decided and adds 4 to group and others, giving 0644. With "(D;;FW;;;WD)(A;;FA;;;WD)" write
  // is already denied when the second entry arrives, giving 0444.
  void Apply(unsigned classes, unsigned rights, bool allow) {
    for (unsigned c = 0; c < 3; ++c) {
      if ((classes & (1u << c)) == 0) continue;
      const unsigned fresh = rights & ~decided[c];
      decided[c] |= fresh;
      if (allow) allowed[c] |= fresh;
    }
  }

  mode_t Mode() const {
    return static_cast<mode_t>((allowed[0] << 6) | (allowed[1] << 3) | allowed[2]);
  }
};

// Holds a view, not a copy, so the string must outlive the parser. Parsing eats the text, and a
// failure leaves it partly consumed, so one parser serves one Parse call.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  // The mode, or the error number.
  bool Parse(mode_t& mode, DWORD& error) {
    bool sawDacl = false;
    bool nullDacl = false;
    Decisions decisions;
    while (!text_.empty()) {
      if (text_.size() < 2 || text_[1] != ':') return Fail(error, ERROR_INVALID_PARAMETER);
      const char part = text_[0];
      text_.remove_prefix(2);
      switch (part) {
        case 'O':
        case 'G': {
          unsigned ignored = 0;
          if (!Sid(ignored, error)) return false;
          break;
        }
        case 'D':
        case 'S': {
          if (part == 'D' && sawDacl) return Fail(error, ERROR_INVALID_PARAMETER);
          bool noAccessControl = false;
          if (!AclFlags(noAccessControl, error)) return false;
          // A null target makes Ace check a SACL entry without recording anything, and also admits
          // the entry types that only a SACL may hold.
          Decisions* target = part == 'D' ? &decisions : nullptr;
          while (!text_.empty() && text_.front() == '(') {
            if (!Ace(target, error)) return false;
          }
          if (part == 'D') {
            sawDacl = true;
            nullDacl = noAccessControl;
          }
          break;
        }
        default:
          return Fail(error, ERROR_INVALID_PARAMETER);
      }
    }
    // No DACL, or a null one, restricts nobody and gives read and write to all, even for an empty
    // string. A DACL that is present but has no entries ("D:") grants nothing and gives mode 0.
    mode = !sawDacl || nullDacl ? 0666 : decisions.Mode();
    return true;
  }

 private:
  static bool Fail(DWORD& error, DWORD value) {
    error = value;
    return false;
  }

  // Consumes the token only on a match; otherwise the text is untouched, so callers can try
  // alternatives in turn.
  bool Take(std::string_view token) {
    if (text_.substr(0, token.size()) != token) return false;
    text_.remove_prefix(token.size());
    return true;
  }

  bool AclFlags(bool& noAccessControl, DWORD& /*error*/) {
    for (;;) {
      if (Take("NO_ACCESS_CONTROL")) {
        noAccessControl = true;
      } else if (!Take("P") && !Take("AI") && !Take("AR")) {
        return true;
      }
    }
  }

  // A SID up to the next ';', ')' or part letter: an alias of two letters or "S-1-...".
  bool Sid(unsigned& classes, DWORD& error) {
    // A numeric SID is checked only for its characters and maps to no class, so its entry leaves
    // the mode alone. The scan stops at the first other character, which is how "O:S-1-5-18D:"
    // leaves "D:" for Parse.
    if (text_.substr(0, 2) == "S-") {
      std::size_t length = 2;
      while (length < text_.size() && (text_[length] == '-' || (text_[length] >= '0' && text_[length] <= '9'))) ++length;
      if (length == 2) return Fail(error, ERROR_INVALID_SID);
      text_.remove_prefix(length);
      classes = 0;
      return true;
    }
    if (text_.size() < 2) return Fail(error, ERROR_INVALID_PARAMETER);
    const std::string_view alias = text_.substr(0, 2);
    text_.remove_prefix(2);
    struct Known {
      std::string_view alias;
      unsigned classes;
    };
    // Aliases with 0 are valid but stand for no class of the mode; an alias missing from this
    // table fails the whole conversion.
    static constexpr Known kAliases[] = {
        {"OW", kOwner}, {"CO", kOwner}, {"CG", kGroup}, {"WD", kEveryone}, {"AU", kEveryone}, {"BU", kEveryone},
        {"IU", kEveryone}, {"SY", 0}, {"BA", 0}, {"LS", 0}, {"NS", 0},
    };
    for (const Known& known : kAliases) {
      if (known.alias == alias) {
        classes = known.classes;
        return true;
      }
    }
    return Fail(error, ERROR_INVALID_SID);
  }

  bool Rights(unsigned& rights, DWORD& error) {
    rights = 0;
    if (Take("0x") || Take("0X")) {
      std::uint64_t value = 0;
      std::size_t digits = 0;
      // Reading up to nine digits, one more than a 32-bit mask can have, is what lets the check
      // below tell an overlong number from a full one.
      while (!text_.empty() && digits < 9) {
        const char c = text_.front();
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
        if (digit < 0) break;
        value = value * 16 + static_cast<unsigned>(digit);
        ++digits;
        text_.remove_prefix(1);
      }
      if (digits == 0 || digits > 8) return Fail(error, ERROR_INVALID_PARAMETER);
      if (value & (0x10000000u | 0x001F01FFu)) {
        // GENERIC_ALL and FILE_ALL_ACCESS mean read and write.
        if ((value & 0x10000000u) || (value & 0x001F01FFu) == 0x001F01FFu) rights |= kRead | kWrite;
      }
      if (value & (0x80000000u | 0x0001u)) rights |= kRead;
      if (value & (0x40000000u | 0x0002u | 0x0004u)) rights |= kWrite;
      if (value & (0x20000000u | 0x0020u)) rights |= kExecute;
      return true;
    }
    // Codes are read in pairs up to the ';', so "FRFW" gives read and write. An empty field gives
    // no rights, and its entry then decides nothing.
    while (!text_.empty() && text_.front() != ';') {
      if (text_.size() < 2) return Fail(error, ERROR_INVALID_PARAMETER);
      const std::string_view code = text_.substr(0, 2);
      text_.remove_prefix(2);
      if (code == "FA" || code == "GA" || code == "KA") {
        rights |= kRead | kWrite;
      } else if (code == "FR" || code == "GR" || code == "KR") {
        rights |= kRead;
      } else if (code == "FW" || code == "GW" || code == "KW") {
        rights |= kWrite;
      } else if (code == "FX" || code == "GX" || code == "KX") {
        rights |= kExecute;
      } else if (code != "RC" && code != "SD" && code != "WD" && code != "WO" && code != "RP" && code != "WP" &&
                 code != "CC" && code != "DC" && code != "LC" && code != "SW" && code != "LO" && code != "DT" &&
                 code != "CR") {
        return Fail(error, ERROR_INVALID_PARAMETER);
      }
    }
    return true;
  }

  // "(type;flags;rights;object;inherited object;sid)"
  bool Ace(Decisions* decisions, DWORD& error) {
    // Drops the '(' that Parse has already seen.
    text_.remove_prefix(1);
    const std::size_t typeEnd = text_.find(';');
    if (typeEnd == std::string_view::npos) return Fail(error, ERROR_INVALID_PARAMETER);
    const std::string_view type = text_.substr(0, typeEnd);
    text_.remove_prefix(typeEnd + 1);
    bool allow = true;
    if (type == "D") {
      allow = false;
    } else if (type != "A" && (decisions != nullptr || (type != "AU" && type != "AL" && type != "ML"))) {
      return Fail(error, ERROR_INVALID_ACL);
    }
    const std::size_t flagsEnd = text_.find(';');
    if (flagsEnd == std::string_view::npos) return Fail(error, ERROR_INVALID_PARAMETER);
    // Flags are two letters each, so an odd length cannot be split; an empty field passes.
    if (flagsEnd % 2 != 0) return Fail(error, ERROR_INVALID_PARAMETER);
    for (std::size_t i = 0; i < flagsEnd; i += 2) {
      const std::string_view flag = text_.substr(i, 2);
      if (flag != "CI" && flag != "OI" && flag != "NP" && flag != "IO" && flag != "ID" && flag != "SA" && flag != "FA") {
        return Fail(error, ERROR_INVALID_PARAMETER);
      }
    }
    text_.remove_prefix(flagsEnd + 1);
    unsigned rights = 0;
    // Rights can succeed and still not stop at a ';', as with "0x1G", and then error is still 0.
    // This relies on the caller starting with error at ERROR_SUCCESS.
    if (!Rights(rights, error) || !Take(";")) return Fail(error, error == 0 ? ERROR_INVALID_PARAMETER : error);
    // Object and inherited object GUIDs only matter to directory objects.
    for (int guid = 0; guid < 2; ++guid) {
      const std::size_t end = text_.find(';');
      if (end == std::string_view::npos) return Fail(error, ERROR_INVALID_PARAMETER);
      text_.remove_prefix(end + 1);
    }
    unsigned classes = 0;
    if (!Sid(classes, error)) return false;
    if (!Take(")")) return Fail(error, ERROR_INVALID_PARAMETER);
    // Applied only once the closing parenthesis is read, so a malformed entry never reaches the
    // decisions.
    if (decisions != nullptr) decisions->Apply(classes, rights, allow);
    return true;
  }

  std::string_view text_;
};

}  // namespace

// The descriptor must have at least sizeof(DescriptorBlock) readable bytes, since they are copied
// before the tag is checked. Copying also avoids any demand on the pointer's alignment.
std::optional<mode_t> ModeOfSecurityDescriptor(const void* descriptor) noexcept {
  if (descriptor == nullptr) return std::nullopt;
  DescriptorBlock block{};
  std::memcpy(&block, descriptor, sizeof(block));
  if (block.magic != kMagic || (block.mode & ~0777u) != 0) return std::nullopt;
  return static_cast<mode_t>(block.mode);
}

}  // namespace pal::detail

BOOL WINAPI ConvertStringSecurityDescriptorToSecurityDescriptorA(LPCSTR StringSecurityDescriptor,
                                                                 DWORD StringSDRevision,
                                                                 PSECURITY_DESCRIPTOR* SecurityDescriptor,
                                                                 PULONG SecurityDescriptorSize) {
  using namespace pal::detail;
  return GuardedLastError<BOOL>(FALSE, [&]() -> BOOL {
    // Cleared before any check, so the caller sees null after each failure below.
    if (SecurityDescriptor != nullptr) *SecurityDescriptor = nullptr;
    if (StringSecurityDescriptor == nullptr || SecurityDescriptor == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    if (StringSDRevision != SDDL_REVISION_1) {
      SetLastError(ERROR_UNKNOWN_REVISION);
      return FALSE;
    }
    mode_t mode = 0;
    DWORD error = ERROR_SUCCESS;
    if (!Parser(StringSecurityDescriptor).Parse(mode, error)) {
      SetLastError(error);
      return FALSE;
    }
    // The block passes to the caller, who releases it with LocalFree.
    void* block = LocalAlloc(LMEM_FIXED, sizeof(DescriptorBlock));
    if (block == nullptr) return FALSE;
    const DescriptorBlock descriptor{kMagic, static_cast<std::uint32_t>(mode)};
    std::memcpy(block, &descriptor, sizeof(descriptor));
    *SecurityDescriptor = block;
    if (SecurityDescriptorSize != nullptr) *SecurityDescriptorSize = sizeof(DescriptorBlock);
    return TRUE;
  });
}
