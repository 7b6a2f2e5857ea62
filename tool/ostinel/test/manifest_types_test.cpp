#include "manifest/types.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace ostinel::manifest {
namespace {

TEST(ManifestTypes, NamesAreTheTablesAndOnlyExactNamesParse) {
  EXPECT_EQ(ToString(RegistryType::Sz), "REG_SZ");
  EXPECT_EQ(ToString(Bitness::Bits32), "32");
  EXPECT_EQ(ToString(Arch::E2K64), "E2K64");
  EXPECT_THROW(ToString(static_cast<Arch>(7)), std::out_of_range);

  EXPECT_EQ(FromName<Arch>("X86_64"), Arch::X86_64);
  EXPECT_EQ(FromName<Arch>("x86_64"), std::nullopt);
  EXPECT_EQ(FromName<Arch>("X86_6"), std::nullopt);
  EXPECT_EQ(FromName<Bitness>("64"), Bitness::Bits64);
  EXPECT_EQ(FromName<RegistryType>("REG_DWORD_BIG_ENDIAN"), RegistryType::DwordBigEndian);
  EXPECT_EQ(FromName<CheckType>(""), std::nullopt);
}

}  // namespace
}  // namespace ostinel::manifest
