// The installation package's "Installer.ini" through the runtime's INI object over a temporary
// memory stream, and "Install.cfg" from the configuration file the page chose.

#include <component/uvo/rtl/ref.h>
#include <component/uvo/tracer/tracer.h>
#include <plugin/installpackagehelper.h>

#include <gui_runtime/root_trace.h>
#include <plugin/error_text.h>
#include <ui_common/helpers.h>

#include <product/common/object_handle.h>

#include <quindle/ini.h>
#include <quindle/io.h>
#include <quindle/root.h>

#include <mostrel/qnerr.h>

#include <cstring>
#include <string>

namespace {

using uvo::Ref;

// An error with either of these ids while reading the INI file makes LoadFromPackage use the
// default record instead of failing.
constexpr std::int32_t kMissingFile = 1125;
constexpr std::int32_t kMissingName = 1186;

// A caught library error reported to the failure log (a null one made "unexpected"); its id. With
// `keep` the error keeps a reference for the caller to throw on.
std::int32_t ReportPackageError(QNERR::Error*& error, const char* file, int line, bool keep = false) {
  // The parameter is a reference, so the caller's null pointer is replaced too and can be thrown
  // on afterwards.
  if (error == nullptr) QNERR_CreateError(&error, "QNSTD", QNSTD::STDE_UNEXPECTED, file, line, nullptr);
  const std::int32_t id = error->GetId();
  // The extra reference has to be taken before the report; afterwards the caller may use the error
  // only if it asked to keep it.
  if (keep) error->AddRef();
  plugin::ReportLibraryError(error, u"CInstallPackageHelper", file, line);
  return id;
}

// The temporary memory stream and, once made, the INI object over it.
struct IniObjects {
  // Members are destroyed in reverse order, so the INI object goes before the stream it works on.
  // Close keeps the same order.
  cOwnedObject io;
  cOwnedObject ini;

  IQuindleIO& Io() const { return *reinterpret_cast<IQuindleIO*>(io.Get()); }
  IQuindleIni& Ini() const { return *reinterpret_cast<IQuindleIni*>(ini.Get()); }

  tERROR CreateIo() {
    if (g_QuindleRoot == nullptr) return quindle::kErrInvalidArgument;
    const tERROR made = g_QuindleRoot->CreateObject(io.Put(), quindle::kIidIO, quindle::kPidMemoryIO, 0);
    if (made < 0) return made;
    if (!io) return quindle::kErrInvalidArgument;
    return io.Get()->system->CreateObjectDone();
  }
  // Needs a finished stream from CreateIo, whose system makes the INI object. The stream must be
  // set before CreateObjectDone completes the object.
  tERROR CreateIni() {
    tERROR result = io.Get()->system->CreateObject(ini.Put(), quindle::kIidIni, quindle::kPidIni, 0);
    if (result < 0) return result;
    if (!ini) return quindle::kErrInvalidArgument;
    result = ini.Get()->system->SetPropPtr(quindle::kPropIniIo, io.Get());
    if (result >= 0) result = ini.Get()->system->CreateObjectDone();
    return result;
  }
  // The value's text up to its first NUL, or false when the key is missing or gives no text.
  bool Read(const char* key, std::string& out) {
    // The first call passes no buffer to learn the length, so "buffer too small" is the answer
    // that shows a value exists. A length of 0 or 1 counts as no text, which makes an empty value
    // read like a missing key.
    tDWORD length = 0;
    tERROR result = Ini().GetValue(plugin::kInstallerIniSection, key, nullptr, 0, &length);
    if (result != quindle::kErrBufferTooSmall || length <= 1) return false;
    out.assign(length, '\0');
    result = Ini().GetValue(plugin::kInstallerIniSection, key, out.data(), length, &length);
    // After a failure here the output holds only zeros, so callers use it only when the result is
    // true.
    if (result < 0) return false;
    // The buffer ends in zeros: the value's own NUL, if any, comes first.
    out.resize(std::strlen(out.c_str()));
    return true;
  }
  // A text value; the INI object trimmed the blanks behind the whole line, not those before a NUL
  // that ends the value, which would not survive a save.
  bool ReadText(const char* key, cWString& out) {
    std::string text;
    if (!Read(key, text)) return false;
    // The file holds UTF-8, matching WideToUtf8 in SaveToPackage. When the key is missing the
    // output is untouched and keeps what ResetRecord gave it.
    out = Utf8ToWide(text.c_str()).c_str();
    out.TrimRight();
    return true;
  }
  tERROR Write(const char* key, const std::string& value) {
    return Ini().SetValue(plugin::kInstallerIniSection, key, value.c_str());
  }
  void Close() {
    ini.Close();
    io.Close();
  }
};

void ResetRecord(cGuiInstallPackage& record) {
  record.WorkstationComponentFlags = 0;
  record.ServerComponentFlags = 0;
  record.CfgFile.Clear();
  record.Location.Clear();
  record.RemoveIncompApp = 1;
}

// Used when the package has no INI file. A file that exists but lacks the component keys leaves
// the flags at 0 from ResetRecord instead.
void SetDefaultRecord(cGuiInstallPackage& record) {
  ResetRecord(record);
  record.WorkstationComponentFlags = plugin::kDefaultWorkstationComponents;
  record.ServerComponentFlags = plugin::kDefaultServerComponents;
}

// A chunk holding the bytes; null for none.
Ref<QNSTD::MemoryChunk> ChunkOf(const std::string& bytes) {
  Ref<QNSTD::MemoryChunk> chunk;
  QNSTD_AllocMemoryChunk(bytes.size(), chunk.put());
  // The chunk is not dereferenced for an empty string, as there is nothing to copy.
  if (!bytes.empty()) std::memcpy(chunk->GetData(), bytes.data(), bytes.size());
  return chunk;
}

}  // namespace

// Refuses characters below 0x20, tabs included. A line break inside a path would end its INI line,
// and the rest could be read as another key. Empty text passes.
bool CInstallPackageHelper::IsWritableText(const cWString& text) noexcept {
  for (tDWORD i = 0; i < text.Length(); ++i)
    if (text.At(i) < 0x20) return false;
  return true;
}

// The first interface obtained is kept and later calls do nothing. After a failed attempt the
// pointer is still null, so another source can be tried.
void CInstallPackageHelper::Attach(QNPlugin::IQNInterfaceSet* source) {
  if (package_ != nullptr || source == nullptr) return;
  QNPlugin::IInstallPackage* package = nullptr;
  // Zero means failure here, unlike the tERROR calls, where negative values do.
  if (source->GetInterface(u"PACKAGE_SETTINGS", &package) == 0) package = nullptr;
  package_.attach(package);
}

// True means the record is usable, including the defaults for a missing file. On false it holds
// only the reset values. Library errors other than a missing file are thrown to the caller.
bool CInstallPackageHelper::LoadFromPackage(cGuiInstallPackage& record) {
  ResetRecord(record);
  if (package_ == nullptr) {
    RootTrace(g_QuindleRoot, uvo::trace::LevelError,
              "ADM\t[CInstallPackageHelper::LoadFromPackage]. Install package interface isn't available.");
    return false;
  }
  (void)CMemoryCacheManager::CheckOrUpdateMemoryCacheSettings(cacheManager_);
  IniObjects objects;
  if (objects.CreateIo() < 0) return false;

  tERROR written = quindle::kOk;
  try {
    Ref<QNSTD::MemoryChunk> chunk;
    package_->ReadFile(plugin::kInstallerIniFile, chunk.put());
    // No chunk counts as an empty file: nothing is written, and the record keeps its reset values.
    const std::size_t size = chunk != nullptr ? chunk->GetSize() : 0;
    // WriteAt takes a 32-bit count, so a larger size is refused rather than cut by the cast.
    if (size > 0xFFFFFFFFu) {
      written = quindle::kErrOutOfMemory;
    } else if (size != 0) {
      tDWORD count = 0;
      written = objects.Io().WriteAt(&count, 0, chunk->GetData(), static_cast<tDWORD>(size));
    }
  } catch (QNERR::Error* error) {
    // Null is tested here because the id decides whether to keep a reference before
    // ReportPackageError runs. A null error counts as unexpected, so it is replaced there and
    // thrown on.
    const std::int32_t id = error != nullptr ? error->GetId() : QNSTD::STDE_UNEXPECTED;
    const bool missing = id == kMissingFile || id == kMissingName;
    ReportPackageError(error, __FILE__, __LINE__, !missing);
    if (!missing) throw error;
    SetDefaultRecord(record);
    return true;
  }
  if (written < 0) {
    RootTrace(g_QuindleRoot, uvo::trace::LevelError,
              "ADM\t[CInstallPackageHelper::LoadFromPackage]. Can't write temporary objects. Errorr = %terr", written);
  }
  // The INI object is made only once the file's bytes are in the stream. A failed write skips that
  // and leaves through the same exit.
  const tERROR created = written < 0 ? written : objects.CreateIni();
  if (created < 0) {
    RootTrace(g_QuindleRoot, uvo::trace::LevelError,
              "ADM\t[CInstallPackageHelper::LoadFromPackage]. Can't create temporary objects. Errorr = %terr", created);
    return false;
  }

  std::string text;
  if (objects.Read("WorkstationComponentFlags", text)) record.WorkstationComponentFlags = ParseHex32(text.c_str());
  if (objects.Read("ServerComponentFlags", text)) record.ServerComponentFlags = ParseHex32(text.c_str());
  objects.ReadText("Location", record.Location);
  objects.ReadText("CfgFile", record.CfgFile);
  // Only the exact text "1" turns this on; "0" or "true" turns it off. A missing key leaves the 1
  // from ResetRecord.
  if (objects.Read("RemoveIncompApp", text)) record.RemoveIncompApp = text == "1" ? 1 : 0;
  objects.Close();
  return true;
}

// Once the temporary objects exist, a failed step is noted in status while later steps still run.
// False can therefore be returned after part of the package was written.
bool CInstallPackageHelper::SaveToPackage(const cGuiInstallPackage& record) {
  if (package_ == nullptr) {
    RootTrace(g_QuindleRoot, uvo::trace::LevelError,
              "ADM\t[CInstallPackageHelper::SaveToPackag]. Install package interface isn't available.");
    return false;
  }
  // Checked before anything is made or written, so a refused record leaves the package unchanged.
  if (!IsWritableText(record.Location) || !IsWritableText(record.CfgFile)) {
    RootTrace(g_QuindleRoot, uvo::trace::LevelError,
              "ADM\t[CInstallPackageHelper::SaveToPackag]. Can't create temporary objects. Errorr = %terr",
              quindle::kErrInvalidArgument);
    return false;
  }
  (void)CMemoryCacheManager::CheckOrUpdateMemoryCacheSettings(cacheManager_);
  IniObjects objects;
  tERROR status = objects.CreateIo();
  // The stream is still empty here, so the saved file is built from the record alone; other keys
  // in the package's earlier file are not carried over.
  if (status >= 0) status = objects.CreateIni();
  if (status < 0) {
    RootTrace(g_QuindleRoot, uvo::trace::LevelError,
              "ADM\t[CInstallPackageHelper::SaveToPackag]. Can't create temporary objects. Errorr = %terr", status);
    return false;
  }

  (void)objects.Write("WorkstationComponentFlags", FormatHex32(record.WorkstationComponentFlags));
  (void)objects.Write("ServerComponentFlags", FormatHex32(record.ServerComponentFlags));
  (void)objects.Write("Location", WideToUtf8(record.Location.Text()));
  (void)objects.Write("CfgFile", WideToUtf8(record.CfgFile.Text()));
  (void)objects.Write("RemoveIncompApp", record.RemoveIncompApp != 0 ? "1" : "0");
  // Must come before the size is read, since the stream's bytes are what goes into the package.
  status = objects.Ini().Commit();
  if (status < 0) {
    RootTrace(g_QuindleRoot, uvo::trace::LevelError,
              "ADM\t[CInstallPackageHelper::SaveToPackage]. Failed to commit temporary file. Error = %terr", status);
  }

  tQWORD size = 0;
  tERROR read = objects.Io().GetSize(&size, 0);
  std::string ini;
  if (read >= 0 && size > 0xFFFFFFFFu) read = quindle::kErrOutOfMemory;
  if (read >= 0) {
    ini.resize(static_cast<std::size_t>(size));
    tDWORD count = 0;
    read = objects.Io().ReadAt(&count, 0, ini.data(), static_cast<tDWORD>(size));
    // Keeps only the bytes really read, in case there are fewer than the stream's size.
    ini.resize(count);
  }
  // A commit error is the earlier cause, so a read error does not replace it.
  if (read < 0 && status >= 0) status = read;
  try {
    package_->WriteFile(plugin::kInstallerIniFile, ChunkOf(ini).get());
  } catch (QNERR::Error* error) {
    (void)ReportPackageError(error, __FILE__, __LINE__);
    RootTrace(
        g_QuindleRoot, uvo::trace::LevelError,
        "ADM\t[CInstallPackageHelper::SaveToPackag]. Failed to write install.ini data into install package file.");
    status = quindle::kErrUnexpected;
  }

  // Only a file this console chose is uploaded: a path that came with the package is never opened,
  // and a file that cannot be read leaves the package's copy as it is.
  bool writeCfg = record.CfgFile.IsEmpty();
  std::string cfg;
  // Three cases arise. An empty path writes the configuration with no data, a chosen and readable
  // file writes its bytes, and a path not chosen here writes nothing and is no error.
  if (!record.CfgFile.IsEmpty() && cfgChosen_) {
    const tERROR opened = ReadFileBytes(record.CfgFile, cfg);
    if (opened < 0) {
      status = opened;
    } else {
      writeCfg = true;
    }
  }
  if (writeCfg) {
    try {
      // An empty chosen file passes null just as an empty path does. The temporary chunk lives
      // until the call returns, so the raw pointer stays valid for it.
      package_->WriteFile(plugin::kInstallCfgFile, cfg.empty() ? nullptr : ChunkOf(cfg).get());
    } catch (QNERR::Error* error) {
      (void)ReportPackageError(error, __FILE__, __LINE__);
      RootTrace(
          g_QuindleRoot, uvo::trace::LevelError,
          "ADM\t[CInstallPackageHelper::SaveToPackag]. Failed to write install.cfg data into install package file.");
      // The package keeps a configuration other than the one its settings now name.
      status = quindle::kErrUnexpected;
    }
  }
  objects.Close();
  return status >= 0;
}
