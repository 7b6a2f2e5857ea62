/*
 * Keeps one COM error object per thread and implements that object. A caller makes one with
 * CreateErrorInfo, fills it through ICreateErrorInfo, queries it for IErrorInfo and passes that to
 * SetErrorInfo; GetErrorInfo later takes it out of the same thread's slot. Text is held as UTF-16
 * strings, and each text getter allocates a new BSTR that the caller must free.
 */
#include <pal/oleaut.h>

#include <atomic>
#include <new>
#include <string>

namespace {

class ErrorInfo final : public IErrorInfo, public ICreateErrorInfo {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override {
    if (ppvObject == nullptr) return E_POINTER;
    // Both bases derive from IUnknown, so IUnknown must resolve to the same one each time: COM
    // callers compare these pointers to tell objects apart.
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IErrorInfo)) {
      *ppvObject = static_cast<IErrorInfo*>(this);
    } else if (IsEqualGUID(riid, IID_ICreateErrorInfo)) {
      *ppvObject = static_cast<ICreateErrorInfo*>(this);
    } else {
      *ppvObject = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return references_.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG STDMETHODCALLTYPE Release() override {
    // Acquire-release ordering lets the thread that deletes see the other holders' writes. The
    // result is kept in a local, as no member may be read after the delete.
    const ULONG left = references_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE GetGUID(GUID* pGUID) override {
    if (pGUID == nullptr) return E_INVALIDARG;
    *pGUID = guid_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSource(BSTR* pBstrSource) override { return Give(source_, pBstrSource); }
  HRESULT STDMETHODCALLTYPE GetDescription(BSTR* pBstrDescription) override {
    return Give(description_, pBstrDescription);
  }
  HRESULT STDMETHODCALLTYPE GetHelpFile(BSTR* pBstrHelpFile) override { return Give(helpFile_, pBstrHelpFile); }
  HRESULT STDMETHODCALLTYPE GetHelpContext(DWORD* pdwHelpContext) override {
    if (pdwHelpContext == nullptr) return E_INVALIDARG;
    *pdwHelpContext = helpContext_;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE SetGUID(REFGUID rguid) override {
    guid_ = rguid;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetSource(LPOLESTR szSource) override { return Take(szSource, source_); }
  HRESULT STDMETHODCALLTYPE SetDescription(LPOLESTR szDescription) override {
    return Take(szDescription, description_);
  }
  HRESULT STDMETHODCALLTYPE SetHelpFile(LPOLESTR szHelpFile) override { return Take(szHelpFile, helpFile_); }
  HRESULT STDMETHODCALLTYPE SetHelpContext(DWORD dwHelpContext) override {
    helpContext_ = dwHelpContext;
    return S_OK;
  }

 private:
  ~ErrorInfo() = default;

  // Text that was never set gives S_OK with an empty BSTR, so a null result means only that
  // allocation failed.
  static HRESULT Give(const std::u16string& text, BSTR* out) {
    if (out == nullptr) return E_INVALIDARG;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  // Null stores an empty string. The catch keeps an allocation failure from leaving a COM method
  // as a C++ exception.
  static HRESULT Take(const OLECHAR* text, std::u16string& into) {
    try {
      into = text != nullptr ? text : u"";
      return S_OK;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }

  // Starts at 1, the creator's own reference, so CreateErrorInfo calls no AddRef.
  std::atomic<ULONG> references_{1};
  GUID guid_{};
  std::u16string source_;
  std::u16string description_;
  std::u16string helpFile_;
  DWORD helpContext_ = 0;
};

// The thread's error object, released when the thread ends.
struct ThreadErrorInfo {
  IErrorInfo* info = nullptr;
  ~ThreadErrorInfo() {
    if (info != nullptr) info->Release();
  }
};
thread_local ThreadErrorInfo t_errorInfo;

}  // namespace

HRESULT WINAPI CreateErrorInfo(ICreateErrorInfo** pperrinfo) {
  if (pperrinfo == nullptr) return E_INVALIDARG;
  auto* const made = new (std::nothrow) ErrorInfo;
  *pperrinfo = made;
  return made != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT WINAPI SetErrorInfo(ULONG dwReserved, IErrorInfo* perrinfo) {
  if (dwReserved != 0) return E_INVALIDARG;
  // Taken before the old object is released: setting the current object again goes from 1 to 2 to
  // 1 and never reaches 0.
  if (perrinfo != nullptr) perrinfo->AddRef();
  IErrorInfo* const before = t_errorInfo.info;
  t_errorInfo.info = perrinfo;
  if (before != nullptr) before->Release();
  return S_OK;
}

HRESULT WINAPI GetErrorInfo(ULONG dwReserved, IErrorInfo** pperrinfo) {
  if (dwReserved != 0 || pperrinfo == nullptr) return E_INVALIDARG;
  *pperrinfo = t_errorInfo.info;
  // The slot's reference passes to the caller without an AddRef, so a second call returns S_FALSE
  // and null.
  t_errorInfo.info = nullptr;
  return *pperrinfo != nullptr ? S_OK : S_FALSE;
}
