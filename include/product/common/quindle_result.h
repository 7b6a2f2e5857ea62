#pragma once
// The result-code adapter between the older framework and uvo, the one place where a code crosses
// from one framework's family to the other's. Most codes mean the same in both; the few conditions
// with numbers of their own are translated by exact value, everything else passes unchanged. The
// two directions are not inverses. It needs nothing but the two frameworks' headers, so that code
// on every floor above them can reach it.

#include <component/uvo/rtl/result.h>
#include <quindle/types.h>

// A code that the older framework's root, plug-ins or settings objects returned, as uvo code sees it.
uvo::result_t QlErrorToUvoResult(tERROR error) noexcept;

// A uvo code (often from an exception caught at a boundary) for the older framework or the console.
tERROR QuindleErrorFromUvoResult(uvo::result_t result) noexcept;

// The crossings that carry the number as it is. The scripted GUI and its shared parts answer the
// code of a caught exception to the older framework without translation, throw an older-framework
// code that they check as it came, and print an older-framework code with uvo's texts.
constexpr tERROR QlErrorKeptFromUvoResult(uvo::result_t result) noexcept {
  return result;
}
constexpr uvo::result_t UvoResultKeptFromQlError(tERROR error) noexcept {
  return error;
}
