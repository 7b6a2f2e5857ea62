// The installation package's settings file: the package's "Installer.ini" read into a
// cGuiInstallPackage record and the record written back, with the named configuration file's
// bytes as "Install.cfg".
#pragma once

#include <plugin/console_structures.h>

#include <QNPlugin/console.h>
#include <QNPlugin/install_package.h>

#include <component/uvo/rtl/iface_ptr.h>
#include <component/uvo/system/memory/memory_cache.h>

namespace plugin {

// The file names inside a package and the INI text's section.
inline constexpr char16_t kInstallerIniFile[] = u"Installer.ini";
inline constexpr char16_t kInstallCfgFile[] = u"Install.cfg";
inline constexpr char kInstallerIniSection[] = "Settings";

// The record of a package without settings.
inline constexpr tDWORD kDefaultWorkstationComponents = 0x075FF7BF;
inline constexpr tDWORD kDefaultServerComponents = 0x075C8007;

}  // namespace plugin

// Lives on the caller's stack for one load or save.
class CInstallPackageHelper {
 public:
  CInstallPackageHelper() noexcept = default;
  // Holds the package object (a reference is taken; may be null).
  explicit CInstallPackageHelper(QNPlugin::IInstallPackage* package) noexcept : package_(package) {}

  // Asks the source for "PACKAGE_SETTINGS" when no package is held yet.
  void Attach(QNPlugin::IQNInterfaceSet* source);
  QNPlugin::IInstallPackage* Package() const noexcept { return package_.get(); }

  // Fills the record from "Installer.ini": missing keys stay reset (flags 0, texts empty, 1), a
  // package without the file gives the default record. False without a package or when the
  // temporary objects fail; a library error other than a missing file is thrown on.
  bool LoadFromPackage(cGuiInstallPackage& record);
  // Writes "Installer.ini" and "Install.cfg" (empty for an empty path). The configuration file is
  // read only when the page chose it (SetConfigurationFileChosen); one that cannot be read leaves
  // "Install.cfg" as it is. A "Location" or "CfgFile" holding a character below 0x20 writes
  // nothing. False when anything failed.
  bool SaveToPackage(const cGuiInstallPackage& record);

  // The page chose the record's configuration file after the load: only then is the file opened.
  // A path read from a package (written elsewhere) is never opened and "Install.cfg" stays.
  void SetConfigurationFileChosen(bool chosen) noexcept { cfgChosen_ = chosen; }
  bool IsConfigurationFileChosen() const noexcept { return cfgChosen_; }

 private:
  uvo::iface_ptr_t<QNPlugin::IInstallPackage> package_;
  uvo::iface_ptr_t<uvo::IMemoryCacheManager> cacheManager_;
  bool cfgChosen_ = false;
};
