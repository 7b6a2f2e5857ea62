#pragma once
// The result-code bridge between the older framework and uvo. Most codes mean the same in both;
// the few conditions with numbers of their own are translated by exact value, everything else
// passes unchanged. The two directions are not inverses.

#include <component/uvo/rtl/result.h>
#include <quindle/types.h>

// A code that the older framework's root, plug-ins or settings objects returned, as uvo code sees it.
uvo::result_t QlErrorToUvoResult(tERROR error) noexcept;

// A uvo code (often from an exception caught at a boundary) for the older framework or the console.
tERROR QuindleErrorFromUvoResult(uvo::result_t result) noexcept;
