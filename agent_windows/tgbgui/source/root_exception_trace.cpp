/*
 * Turns the exception being handled into a line of the root trace and a tERROR. A helper rethrows
 * the exception to sort it by type and picks a uvo result, which the outer function converts for
 * callers that work with tERROR.
 */
#include <tgbgui/root_exception_trace.h>

#include <gui_runtime/root_trace.h>
#include <product/common/quindle_result.h>

#include <component/uvo/rtl/error_handling/exceptions.h>
#include <component/uvo/tracer/tracer.h>

#include <quindle/exports.h>
#include <quindle/root.h>

#include <exception>
#include <new>
#include <stdexcept>

namespace {

// Call it only inside a catch block: a bare throw with no active exception ends in std::terminate.
// The first matching handler wins, so bad_alloc and length_error have to stand before
// std::exception, their base.
uvo::result_t CurrentExceptionCode(const char* function) noexcept {
  try {
    throw;
  } catch (const uvo::ResultCodeException& exception) {
    const uvo::types::u16string_t text = uvo::GetDisplayText(exception);
    RootTrace(g_QuindleRoot, uvo::trace::LevelError, QL_FORMAT_TAG "?\t%s: exception = %S", function, text.c_str());
    const uvo::result_t code = exception.ResultCode();
    // A thrown code of 0 names no error, so eUnexpected is returned in its place.
    return code != 0 ? code : uvo::eUnexpected;
  } catch (const uvo::Exception& exception) {
    const uvo::types::u16string_t text = uvo::GetDisplayText(exception);
    RootTrace(g_QuindleRoot, uvo::trace::LevelError, QL_FORMAT_TAG "?\t%s: exception = %S", function, text.c_str());
    return uvo::eUnknownException;
  } catch (const std::bad_alloc&) {
    RootTrace(g_QuindleRoot, uvo::trace::LevelError, QL_FORMAT_TAG "?\t%s: exception = bad_alloc", function);
    return uvo::eOutOfMemory;
  } catch (const std::length_error& exception) {
    RootTrace(g_QuindleRoot, uvo::trace::LevelError, QL_FORMAT_TAG "?\t%s: exception = %s", function, exception.what());
    // Containers throw length_error when asked to grow past their maximum size, so it counts as a
    // lack of memory, like bad_alloc.
    return uvo::eOutOfMemory;
  } catch (const std::exception& exception) {
    RootTrace(g_QuindleRoot, uvo::trace::LevelError, QL_FORMAT_TAG "?\t%s: exception = %s", function, exception.what());
    return uvo::eUnknownException;
  } catch (...) {
    // Nothing is known about the object here, so this path returns a code without a trace line.
    return uvo::eUnknownException;
  }
}

}  // namespace

tERROR ManageCurrentExceptionWithRootTrace(const char* function) noexcept {
  return QlErrorKeptFromUvoResult(CurrentExceptionCode(function));
}
