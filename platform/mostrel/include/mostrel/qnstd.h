#pragma once
// The management server library's base of reference-counted objects and its wide strings.
// Wide text is UTF-16 (char16_t), NUL-terminated.

#include <cstddef>
#include <cstdint>
#include <string>

namespace QNSTD {

// The flag of an object's deleting destructor: bit 0 set frees the memory after destruction.
inline constexpr std::uint32_t kDeleteFree = 1;

// Every library object: slot 0 adds and slot 1 drops a reference; the release that reaches zero
// calls the object's deleting destructor with kDeleteFree. Counts are atomic.
//
// No interface of the library, or of its callers, has a C++ virtual destructor (the Itanium ABI
// would give it two slots). Each interface declares instead
//   virtual void DeletingDestructor(std::uint32_t flags) = 0;
// as an ordinary operation: in slot 2 when it derives from QNBase alone, last when it derives
// from QNBaseQI. Only the object itself deletes itself.
class QNBase {
 public:
  virtual unsigned long AddRef() = 0;
  virtual unsigned long Release() = 0;

 protected:
  ~QNBase() = default;
};

// An object that also answers a query by interface name (slot 2): true, and the object with a
// new reference in `out`, for "QNSTD::QNBaseQI" and the qualified name of the object's own
// interface; false and null for any other name (names compared exactly). A null `out` throws
// STDE_RANGE of module "QNSTD".
class QNBaseQI : public QNBase {
 public:
  virtual bool QueryInterface(const char* name, void** out) = 0;

 protected:
  ~QNBaseQI() = default;
};

// A counted block of bytes of the library (slot 2 its deleting destructor): data and size fixed
// when it is made.
class MemoryChunk : public QNBase {
 public:
  virtual void DeletingDestructor(std::uint32_t flags) = 0;
  // 3: the bytes (null for a chunk of size 0).
  virtual void* GetData() = 0;
  // 4
  virtual std::size_t GetSize() const = 0;

 protected:
  ~MemoryChunk() = default;
};

// A library-owned array of library-owned wide strings.
struct WstrArray {
  char16_t** items = nullptr;
  std::size_t count = 0;
};

// Error codes of module "QNSTD".
enum : std::int32_t {
  STDE_NOMEMORY = 1181,    // allocation failed
  STDE_BADPARAM = 1182,    // invalid argument (null pointer, null value)
  STDE_UNEXPECTED = 1183,  // unexpected failure
  STDE_EXISTS = 1184,      // a value of that name already exists
  STDE_BADTYPE = 1185,     // a value is not of the expected type
  STDE_NOTFOUND = 1186,    // no value of that name
  STDE_RANGE = 1187,       // index outside an array
  STDE_CONVERT = 1188,     // text conversion failed
};

}  // namespace QNSTD

// A library copy of `text` (null gives null); free it with QNSTD_FreeWSTR.
char16_t* QNSTD_AllocWSTR(const char16_t* text);
// Frees a copy made by QNSTD_AllocWSTR; null is accepted.
void QNSTD_FreeWSTR(char16_t* text);
// Replaces the content of `array` with `count` null strings (its items are set by the caller
// with QNSTD_AllocWSTR).
void QNSTD_AllocArrayWSTR(std::size_t count, QNSTD::WstrArray& array);
// Frees every string and the array, and leaves it empty; an empty array is accepted.
void QNSTD_FreeArrayWSTR(QNSTD::WstrArray& array);

namespace QNSTD {
// An array whose strings are freed when it goes.
struct OwnedWstrArray : WstrArray {
  OwnedWstrArray() = default;
  ~OwnedWstrArray() { QNSTD_FreeArrayWSTR(*this); }
  OwnedWstrArray(const OwnedWstrArray&) = delete;
  OwnedWstrArray& operator=(const OwnedWstrArray&) = delete;
};
}  // namespace QNSTD

// A new chunk of `size` zeroed bytes with one reference into *out; a null `out` throws
// STDE_BADPARAM, a size that cannot be had STDE_NOMEMORY.
void QNSTD_AllocMemoryChunk(std::size_t size, QNSTD::MemoryChunk** out);

// Start and stop the standard library: counted, and answer true (callers do not look).
bool QNSTD_Initialize();
bool QNSTD_Deinitialize();

// Atomically adds 1 to, or takes 1 from, `*count` and answers the new value.
std::int32_t QNSTD_InterlockedIncrement(std::int32_t* count);
std::int32_t QNSTD_InterlockedDecrement(std::int32_t* count);

// `text` as narrow text (UTF-8); null gives the empty text. A text too long to convert throws
// STDE_CONVERT.
std::string QNSTD_W2AHelper(const char16_t* text);
// Narrow text (UTF-8) as wide text; null gives the empty text. Bytes that are no UTF-8 throw
// STDE_CONVERT.
std::u16string QNSTD_A2WHelper(const char* text);
// `size` bytes as hexadecimal text, two upper-case digits per byte in byte order ("0A1B"); no
// bytes give the empty text. Null data with a non-zero size throws STDE_BADPARAM.
std::u16string QNSTD_MakeHexDataW(const void* data, std::size_t size);
