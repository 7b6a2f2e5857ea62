// Trusted applications (exclusions of the protection settings, with the addresses and ports the
// trust holds for) and their editable form, the records that describe an executable module to the
// alert and application-control views (hash, reputation-list record, signature, identity by
// application id, execution data), and an application's security rating. The fields' meanings
// are their descriptors' consumers', so fields are numbered as they lie.
#pragma once

#include <product/common/alert_records.h>
#include <product/common/catalogue.h>
#include <product/common/hips_policy_extended.h>
#include <product/common/network_address.h>
#include <product/common/threat_records.h>

#include <array>
#include <cstdint>

// The single address and port are the older form, kept for older readers; the vectors hold the
// addresses and ports in force.
#define cBLTrustedApp_FIELDS(F)               \
  F(Value, Trusted1, tDWORD, 1)               \
  F(Value, Trusted2, tDWORD, 0)               \
  F(Text, Trusted3, , nullptr)                \
  F(Value, SingleAddress, tDWORD, 0)          \
  F(Value, SinglePort, std::uint16_t, 0)      \
  F(Value, Trusted6, tDWORD, 1)               \
  F(Value, Trusted7, tDWORD, 0)               \
  F(Value, Trusted8, tDWORD, 0)               \
  F(Value, Trusted9, tDWORD, 0)               \
  F(Vector, Addresses, cIP, )                 \
  F(Vector, Ports, std::uint16_t, )           \
  F(Text, Trusted12, , nullptr)
PRODUCT_SETTINGS_CLASS(cBLTrustedApp, 0x8000u, product::catalogue::RowBase)
  // Once the root has loaded an application (stage 7), a single address or port of the older form
  // joins its vector, unless the vector holds it already: loading again adds no second copy.
  void LoadStage(tDWORD reserved, tDWORD stage) override;
  void LoadStageDone(tDWORD reserved, tDWORD stage) override;
  void TakeSingleAddressAndPort(tDWORD stage);
};

struct cBLTrustedAppForUI;
template <>
inline constexpr bool product::kMovesAsBytes<cBLTrustedAppForUI> = false;

// A trusted application assigned to an entry gives its own part only: the entry's value, text and
// children stay.
#define cBLTrustedAppForUI_FIELDS(F)           \
  F(Value, UIValue, tDWORD, 0)                 \
  F(Text, UIText, , nullptr)                   \
  F(Vector, Children, cBLTrustedAppForUI, )
PRODUCT_SETTINGS_CLASS(cBLTrustedAppForUI, 0x9DE94395u, cBLTrustedApp)
  // A stored application as an entry of its own, without children.
  explicit cBLTrustedAppForUI(const cBLTrustedApp& app) : cBLTrustedApp(app) {}
};

#define cFileHashMD5_FIELDS(F) F(Block, Hash, 16, )
PRODUCT_SETTINGS_CLASS(cFileHashMD5, 0xBF8B8900u, product::catalogue::RowBase)
};

// The module's record in the maker's reputation list.
#define cModuleInfoQNSRL_FIELDS(F)                                  \
  F(Text, Reputation1, , nullptr)                                   \
  F(Text, Reputation2, , nullptr)                                   \
  F(Value, Reputation3, tDWORD, 0)                                  \
  F(Value, Reputation4, tDWORD, 0)                                  \
  F(Value, Reputation5, tDWORD, 0)                                  \
  F(Value, Reputation6, tDWORD, 0)                                  \
  F(Value, Reputation7, tDWORD, 0)                                  \
  F(Value, Reputation8, std::uint8_t, 0xFF)                         \
  F(Vector, Record, std::uint8_t, )                                 \
  F(Value, Result, tERROR, quindle::kErrNotInitialized)
PRODUCT_SETTINGS_CLASS(cModuleInfoQNSRL, 0xBF8B8500u, cFileHashMD5)
  // 255 for a record the list did not give (a failure code); else the low three bits of the
  // record's fifth byte, 0 for a shorter record.
  tDWORD Level() const noexcept {
    if (Result < 0) return 255;
    if (Record.Count() < 5) return 0;
    return Record[4] & 0x7u;
  }
};

#define cModuleInfoQNSRLEx_FIELDS(F) F(Class, Hips, HipsPolicyExtended, )
PRODUCT_SETTINGS_CLASS(cModuleInfoQNSRLEx, 0xBF8BC900u, cModuleInfoQNSRL)
};

// The verification result starts as the code of a subject without a signature.
#define cModuleInfoSignature_FIELDS(F)                                  \
  F(Value, Signature1, tDWORD, 0)                                       \
  F(Block, Signature2, 8, )                                             \
  F(Text, Signature3, , nullptr)                                        \
  F(Text, Signature4, , nullptr)                                        \
  F(Value, VerifyResult, tERROR, quindle::kErrNotSigned)
PRODUCT_SETTINGS_CLASS(cModuleInfoSignature, 0xBF8B9000u, product::catalogue::RowBase)
};

#define cModuleInfoByAppId_FIELDS(F) \
  F(Value, AppId1, tDWORD, 0)        \
  F(Value, AppId2, tDWORD, 0)
PRODUCT_SETTINGS_CLASS(cModuleInfoByAppId, 0xBF8B9300u, cModuleInfo)
};

namespace product {

// The execution data's block as eight 32-bit words: 0, 0, 0, 0xFFFFFFFF, 0, 0, 0, 0.
constexpr std::array<std::uint8_t, 32> FileExecuteInfoDefaults() noexcept {
  std::array<std::uint8_t, 32> block{};
  for (std::size_t i = 12; i < 16; ++i) block[i] = 0xFF;
  return block;
}

}  // namespace product

#define cFileExecuteInfo_FIELDS(F) F(Block, Execution, 32, ::product::FileExecuteInfoDefaults())
PRODUCT_SETTINGS_CLASS(cFileExecuteInfo, 0xBF8B9900u, product::catalogue::RowBase)
};

// Records of a rating are only copied from the rules that fired.
#define cSecurityRatingExecutedRuleInfo_FIELDS(F) \
  F(Value, Rule1, tDWORD, 0)                      \
  F(Value, Rule2, tDWORD, 0)                      \
  F(Value, Rule3, tDWORD, 0)                      \
  F(Value, Rule4, tDWORD, 0)                      \
  F(Value, Rule5, tDWORD, 0)
PRODUCT_SETTINGS_CLASS(cSecurityRatingExecutedRuleInfo, 0xBF8BDA00u, product::catalogue::RowBase)
};

#define cSecurityRating_FIELDS(F)                               \
  F(Class, Reputation, cModuleInfoQNSRLEx, )                    \
  F(Class, Detection, cDetectObjectInfo, )                      \
  F(Value, Rating1, tDWORD, 0)                                  \
  F(Value, Rating2, tDWORD, 0x800000C2u)                        \
  F(Value, Rating3, tDWORD, 0)                                  \
  F(Value, Rating4, tDWORD, 0)                                  \
  F(Class, Signature, cModuleInfoSignature, )                   \
  F(Class, Module, cModuleInfo, )                               \
  F(Value, Rating5, tDWORD, 0)                                  \
  F(Value, Rating6, tDWORD, 30)                                 \
  F(Value, Rating7, tDWORD, 0)                                  \
  F(Vector, ExecutedRules, cSecurityRatingExecutedRuleInfo, )
PRODUCT_SETTINGS_CLASS(cSecurityRating, 0xBF8B8D00u, product::catalogue::RowBase)
};

#define PRODUCT_TRUSTED_APPS_ROWS(ROW)                            \
  ROW(cBLTrustedApp, product_catalogue_NoPart)                    \
  ROW(cBLTrustedAppForUI, product_catalogue_NoPart)               \
  ROW(cFileHashMD5, product_catalogue_NoPart)                     \
  ROW(cModuleInfoQNSRL, product_catalogue_NoPart)                 \
  ROW(cModuleInfoQNSRLEx, product_catalogue_NoPart)               \
  ROW(cModuleInfoSignature, product_catalogue_NoPart)             \
  ROW(cModuleInfoByAppId, product_catalogue_NoPart)               \
  ROW(cFileExecuteInfo, product_catalogue_NoPart)                 \
  ROW(cSecurityRatingExecutedRuleInfo, product_catalogue_NoPart)  \
  ROW(cSecurityRating, product_catalogue_NoPart)
