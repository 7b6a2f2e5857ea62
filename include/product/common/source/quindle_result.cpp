/*
 * Translates result codes between the quindle runtime and uvo, passing codes without a case
 * through unchanged. The two directions are not exact inverses: kErrNoSuchObject becomes eNotFound
 * and comes back as kErrNotFound, and the successes 1 and 2 both become sOk, while 3 and sFalse do
 * map onto each other.
 */
#include <product/common/quindle_result.h>

uvo::result_t QlErrorToUvoResult(tERROR error) noexcept {
  switch (error) {
    case quindle::kErrAlreadyExists:
      return uvo::eAlreadyExists;
    case quindle::kErrNotInitialized:
      return uvo::eNotInitialized;
    case quindle::kErrNotFound:
    case quindle::kErrNoSuchObject:
      return uvo::eNotFound;
    case 1:
    case 2:
      return uvo::sOk;
    case 3:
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
