#pragma once
// The text of the std::length_error that a call throws, for the tests of the
// framework's containers, whose length errors name the operation.

#include <stdexcept>
#include <string>

namespace uvo::test {

// "no length_error" when `call` throws none.
template <class Call>
std::string LengthErrorText(Call&& call) {
  try {
    call();
  } catch (const std::length_error& e) {
    return e.what();
  }
  return "no length_error";
}

}  // namespace uvo::test
