#pragma once
// Containers in their typed JSON form: texts, booleans and 32-bit integers bare; 64-bit integers,
// times, dates, bytes, floating-point numbers and nested containers as {"type", "value"}; arrays
// bare, their empty elements null. The console host's storage and container files hold it.

#include <mostrel/qnpar.h>

#include <component/uvo/serialization/json_document.h>

#include <stdexcept>
#include <string>
#include <string_view>

namespace console {

// Input that is not a container in the typed form, or a container the form cannot hold.
class TypedJsonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses `text` (UTF-8) as one JSON value: nothing but blanks may follow it. The caller destroys
// the tree. Throws TypedJsonError, std::bad_alloc.
uvo::json::node_ptr_t<uvo::json::Node> ParseJson(std::string_view text);
// Compact JSON text of a tree. Throws TypedJsonError, std::bad_alloc.
std::string WriteJson(const uvo::json::Node& tree);

// A new container from an object of the typed form. Throws TypedJsonError, std::bad_alloc.
void ParamsFromJson(uvo::json::Node& object, QNPAR::Params** out);
// The object form of a container. Throws TypedJsonError, std::bad_alloc, and the library's
// errors of a container that breaks its own rules.
uvo::json::node_ptr_t<uvo::json::Object> ParamsToJson(const QNPAR::Params& params);

// The two above over whole texts.
void ReadParamsJson(std::string_view text, QNPAR::Params** out);
std::string WriteParamsJson(const QNPAR::Params& params);

}  // namespace console
