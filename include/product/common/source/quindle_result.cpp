#include <product/common/quindle_result.h>

uvo::result_t QlErrorToUvoResult(tERROR error) noexcept {
  switch (static_cast<std::uint32_t>(error)) {
    case 0x800000D1u:
      return uvo::eAlreadyExists;
    case 0x800000C2u:
      return uvo::eNotInitialized;
    case 0x800000C5u:
    case 0x8000D002u:
      return uvo::eNotFound;
    case 1u:
    case 2u:
      return uvo::sOk;
    case 3u:
      return uvo::sFalse;
    default:
      // 0x80000046 (invalid argument) is the same number in both.
      return error;
  }
}

tERROR QuindleErrorFromUvoResult(uvo::result_t result) noexcept {
  switch (result) {
    case uvo::eFileNotFound:
    case uvo::ePathNotFound:
    case uvo::eNotFound:
      return quindle::kErrNotFound;
    case uvo::eAlreadyExists:
      return quindle::kErrAlreadyExists;
    case uvo::eNotInitialized:
      return quindle::kErrNotInitialized;
    case uvo::sFalse:
      return 3;
    default:
      return result;
  }
}
