/*
 * Provides a small in-process part of COM: GUID creation and text conversion, per-thread
 * apartments, and a process-wide table of registered class objects. A thread must call
 * CoInitializeEx before it registers or looks up classes; its registrations carry the apartment's
 * number, and the last balancing CoUninitialize drops those left over. The table holds one
 * reference per registration, and references are released only after its mutex is let go, since
 * Release may run code that calls back in.
 */
#include "guarded.h"
#include "internal.h"

#include <sys/random.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

HRESULT WINAPI CoCreateGuid(GUID* pguid) {
  if (pguid == nullptr) return E_INVALIDARG;
  unsigned char bytes[sizeof(GUID)];
  std::size_t filled = 0;
  // getrandom may return fewer bytes than asked for or be interrupted by a signal, so the loop
  // continues from what is already filled.
  while (filled < sizeof(bytes)) {
    const ssize_t got = getrandom(bytes + filled, sizeof(bytes) - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return HRESULT_FROM_WIN32(ERROR_GEN_FAILURE);
    }
    filled += static_cast<std::size_t>(got);
  }
  GUID guid{};
  std::memcpy(&guid, bytes, sizeof(guid));
  // RFC 4122: version 4 (random), variant 10xx.
  guid.Data3 = static_cast<WORD>((guid.Data3 & 0x0FFFu) | 0x4000u);
  // Keeps the low six bits and forces the top two to 10: 0xFF becomes 0xBF and 0x00 becomes 0x80.
  guid.Data4[0] = static_cast<BYTE>((guid.Data4[0] & 0x3Fu) | 0x80u);
  *pguid = guid;
  return S_OK;
}

namespace pal::detail {
namespace {

// The calling thread's apartment: its model and how many initialisations it balances. Each
// apartment that ever existed has its own number, so registrations of an ended one are told apart.
struct Apartment {
  DWORD model = COINIT_APARTMENTTHREADED;
  unsigned count = 0;
  // Stays 0 while the thread is uninitialised; real numbers start at 1.
  std::uint64_t id = 0;
};
thread_local Apartment t_apartment;
std::atomic<std::uint64_t> g_lastApartment{0};

// The object pointer stands for one reference owned by the table, which passes to whoever takes
// the entry out.
struct Registration {
  CLSID clsid;
  IUnknown* object;
  DWORD context;
  DWORD cookie;
  std::uint64_t apartment;
};

// Entries stay in registration order, which Lookup relies on to find the earliest match.
class ClassTable {
 public:
  DWORD Add(REFCLSID clsid, IUnknown* object, DWORD context, std::uint64_t apartment) {
    tsa::Lock lock(mutex_);
    // Cookies are never 0, and never reused while a registration holds one.
    do {
      // After 0xFFFFFFFF the counter wraps to 0, which the loop skips, as it does any cookie still
      // in use.
      ++lastCookie_;
    } while (lastCookie_ == 0 || Find(lastCookie_) != entries_.end());
    entries_.push_back(Registration{clsid, object, context, lastCookie_, apartment});
    return lastCookie_;
  }

  // The object taken out (its reference now the caller's), or the failure.
  HRESULT Remove(DWORD cookie, std::uint64_t apartment, IUnknown*& object) {
    tsa::Lock lock(mutex_);
    const auto found = Find(cookie);
    if (found == entries_.end()) return CO_E_OBJNOTREG;
    // The entry stays in place, so the apartment that registered it can still revoke it.
    if (found->apartment != apartment) return RPC_E_WRONG_THREAD;
    object = found->object;
    entries_.erase(found);
    return S_OK;
  }

  // The registrations of an ended apartment, taken out.
  std::vector<IUnknown*> RemoveApartment(std::uint64_t apartment) {
    std::vector<IUnknown*> objects;
    tsa::Lock lock(mutex_);
    // The stable form keeps the surviving registrations in their original order.
    const auto ended = std::stable_partition(entries_.begin(), entries_.end(),
                                             [&](const Registration& entry) { return entry.apartment != apartment; });
    // The pointers are copied before anything is erased, so if push_back runs out of memory no
    // entry is lost from the table.
    for (auto entry = ended; entry != entries_.end(); ++entry) objects.push_back(entry->object);
    entries_.erase(ended, entries_.end());
    return objects;
  }

  // The earliest registration of the class in a matching context, with a reference for the caller.
  IUnknown* Lookup(REFCLSID clsid, DWORD context) {
    tsa::Lock lock(mutex_);
    for (const Registration& entry : entries_) {
      // One shared context bit is enough for a match.
      if (IsEqualGUID(entry.clsid, clsid) && (entry.context & context) != 0) {
        // Taken under the mutex; otherwise another thread could revoke the entry and release the
        // last reference before the caller had its own.
        entry.object->AddRef();
        return entry.object;
      }
    }
    return nullptr;
  }

 private:
  std::vector<Registration>::iterator Find(DWORD cookie) TSA_REQUIRES(mutex_) {
    return std::find_if(entries_.begin(), entries_.end(),
                        [&](const Registration& entry) { return entry.cookie == cookie; });
  }

  tsa::Mutex mutex_;
  std::vector<Registration> entries_ TSA_GUARDED_BY(mutex_);
  DWORD lastCookie_ TSA_GUARDED_BY(mutex_) = 0;
};

ClassTable& Classes() {
  static ClassTable* table = new ClassTable;  // class objects may be revoked during exit
  return *table;
}

int HexValue(OLECHAR c) noexcept {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// Reads `digits` hexadecimal digits at `text`; false at anything else.
template <class T>
bool ReadHex(const OLECHAR* text, int digits, T& value) noexcept {
  std::uint64_t read = 0;
  for (int i = 0; i < digits; ++i) {
    const int digit = HexValue(text[i]);
    if (digit < 0) return false;
    // Each digit shifts the earlier ones up four bits: "1F" gives 1, then 1 * 16 + 15 = 31.
    read = (read << 4) | static_cast<std::uint64_t>(digit);
  }
  value = static_cast<T>(read);
  return true;
}

// 32 digits, four dashes and two braces; the terminator is not counted.
constexpr int kGuidTextLength = 38;  // {8-4-4-4-12}

bool ParseGuid(const OLECHAR* text, GUID& guid) noexcept {
  // Finding no terminator in the first 38 characters makes the fixed positions below, and the one
  // at index 38, valid to read.
  for (int i = 0; i < kGuidTextLength; ++i) {
    if (text[i] == u'\0') return false;
  }
  if (text[kGuidTextLength] != u'\0' || text[0] != u'{' || text[37] != u'}') return false;
  if (text[9] != u'-' || text[14] != u'-' || text[19] != u'-' || text[24] != u'-') return false;
  // Parsed into a local, so the caller's GUID is unchanged when a later digit is bad.
  GUID read{};
  if (!ReadHex(text + 1, 8, read.Data1) || !ReadHex(text + 10, 4, read.Data2) || !ReadHex(text + 15, 4, read.Data3)) {
    return false;
  }
  // Offsets 20 and 22 are the four-digit group; the jump to 25 steps over the dash at 24.
  constexpr int kByteOffsets[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(text + kByteOffsets[i], 2, read.Data4[i])) return false;
  }
  guid = read;
  return true;
}

}  // namespace
}  // namespace pal::detail

using namespace pal::detail;

HRESULT WINAPI CoInitializeEx(LPVOID, DWORD dwCoInit) {
  const DWORD model = (dwCoInit & COINIT_APARTMENTTHREADED) != 0 ? COINIT_APARTMENTTHREADED : COINIT_MULTITHREADED;
  Apartment& apartment = t_apartment;
  if (apartment.count == 0) {
    apartment.model = model;
    apartment.count = 1;
    // Relaxed order suffices, as only the uniqueness of the number matters.
    apartment.id = g_lastApartment.fetch_add(1, std::memory_order_relaxed) + 1;
    return S_OK;
  }
  // A refused call is not counted, so it must not be matched by a CoUninitialize; one answered
  // with S_FALSE must be.
  if (apartment.model != model) return RPC_E_CHANGED_MODE;
  ++apartment.count;
  return S_FALSE;
}

void WINAPI CoUninitialize() {
  Apartment& apartment = t_apartment;
  // A surplus call does nothing, and an inner one only lowers the count.
  if (apartment.count == 0 || --apartment.count != 0) return;
  const std::uint64_t ended = std::exchange(apartment.id, 0);
  try {
    for (IUnknown* object : Classes().RemoveApartment(ended)) object->Release();
  } catch (const std::bad_alloc&) {
    // Out of memory: the ended apartment's registrations stay, unreachable for a revoke.
  }
}

HRESULT WINAPI CoRegisterClassObject(REFCLSID rclsid, LPUNKNOWN pUnk, DWORD dwClsContext, DWORD,
                                     LPDWORD lpdwRegister) {
  if (pUnk == nullptr || lpdwRegister == nullptr) return E_INVALIDARG;
  *lpdwRegister = 0;
  if (t_apartment.count == 0) return CO_E_NOTINITIALIZED;
  if (InjectedFailure("CoRegisterClassObject")) return HRESULT_FROM_WIN32(GetLastError());
  // The reference is taken before the entry becomes visible, because another thread may look it up
  // at once. It is given back below if adding fails.
  pUnk->AddRef();
  const HRESULT added = GuardedResult([&] {
    *lpdwRegister = Classes().Add(rclsid, pUnk, dwClsContext, t_apartment.id);
    return S_OK;
  });
  if (FAILED(added)) pUnk->Release();
  return added;
}

HRESULT WINAPI CoRevokeClassObject(DWORD dwRegister) {
  IUnknown* object = nullptr;
  // No registration carries apartment 0, so an uninitialised thread gets RPC_E_WRONG_THREAD for a
  // live cookie.
  const std::uint64_t apartment = t_apartment.count != 0 ? t_apartment.id : 0;
  if (const HRESULT removed = Classes().Remove(dwRegister, apartment, object); FAILED(removed)) return removed;
  object->Release();
  return S_OK;
}

HRESULT WINAPI CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, COSERVERINFO* pServerInfo, REFIID riid,
                                LPVOID* ppv) {
  if (ppv == nullptr || pServerInfo != nullptr) return E_INVALIDARG;
  *ppv = nullptr;
  if (t_apartment.count == 0) return CO_E_NOTINITIALIZED;
  IUnknown* object = Classes().Lookup(rclsid, dwClsContext);
  if (object == nullptr) return REGDB_E_CLASSNOTREG;
  // Runs outside the table's mutex; the reference from Lookup keeps the object alive until the
  // query is done.
  const HRESULT asked = object->QueryInterface(riid, ppv);
  object->Release();
  return asked;
}

// A null string succeeds with CLSID_NULL, and malformed text leaves CLSID_NULL in the output.
HRESULT WINAPI CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) {
  if (pclsid == nullptr) return E_INVALIDARG;
  *pclsid = CLSID_NULL;
  if (lpsz == nullptr) return S_OK;
  return ParseGuid(lpsz, *pclsid) ? S_OK : CO_E_CLASSSTRING;
}

// Reads the default value of the ProgID's CLSID subkey under HKEY_CLASSES_ROOT and parses it; each
// failure past the argument check becomes CO_E_CLASSSTRING.
HRESULT WINAPI CLSIDFromProgID(LPCOLESTR lpszProgID, LPCLSID lpclsid) {
  if (lpszProgID == nullptr || lpclsid == nullptr) return E_INVALIDARG;
  *lpclsid = CLSID_NULL;
  std::u16string path = lpszProgID;
  if (path.empty()) return CO_E_CLASSSTRING;
  path += u"\\CLSID";
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    return CO_E_CLASSSTRING;
  }
  // A braced CLSID and its terminator; anything longer is no CLSID.
  OLECHAR text[64] = {};
  DWORD type = REG_NONE;
  // Offers 126 of the 128 bytes. The last character stays zero, so the text is terminated even if
  // the stored value is not.
  DWORD size = sizeof(text) - sizeof(OLECHAR);
  const LSTATUS read = RegQueryValueExW(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
  RegCloseKey(key);
  if (read != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return CO_E_CLASSSTRING;
  return CLSIDFromString(text, lpclsid) == S_OK ? S_OK : CO_E_CLASSSTRING;
}

int WINAPI StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
  // The capacity is in characters and must cover the terminator, so 39 is the least accepted; less
  // writes nothing and returns 0.
  if (lpsz == nullptr || cchMax < kGuidTextLength + 1) return 0;
  static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
  OLECHAR* out = lpsz;
  // Writes the highest digit first and keeps leading zeros: for four digits the shifts are 12, 8,
  // 4 and 0, so 0x0A2F becomes "0A2F".
  const auto put = [&](std::uint64_t value, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) *out++ = kDigits[(value >> shift) & 0xFu];
  };
  *out++ = u'{';
  put(rguid.Data1, 8);
  *out++ = u'-';
  put(rguid.Data2, 4);
  *out++ = u'-';
  put(rguid.Data3, 4);
  *out++ = u'-';
  put(rguid.Data4[0], 2);
  put(rguid.Data4[1], 2);
  *out++ = u'-';
  for (int i = 2; i < 8; ++i) put(rguid.Data4[i], 2);
  *out++ = u'}';
  *out = u'\0';
  return kGuidTextLength + 1;
}
