// The offline access-request dialogs: an endpoint without a connection to the server writes a
// request file (an encrypted emergency-access container as base64 text); the console shows the
// requested device and writes the answer file for the hours the administrator grants. The key
// is the device-control task's of the host the dialog was opened on.
#pragma once

#include <plugin/profile_adm.h>

#include <emergency_container/emergency_container.h>

#include <tgbgui/dialog_sink.h>
#include <tgbgui/node.h>

#include <QNPlugin/console.h>

#include <product/common/device_info.h>
#include <product/common/wstring.h>

#include <cstdint>
#include <string_view>

namespace plugin {

// A request file's text decoded under the key blob: the container and its request time in whole
// seconds since 1970-01-01 UTC. Throws for text that is no base64, a wrong key, a damaged or
// foreign container and a request time before 1601.
struct DecodedAccessRequest {
  device_control::EmergencyContainer record;
  std::int64_t requestSeconds = 0;
};
DecodedAccessRequest DecodeAccessRequest(std::string_view text, const device_control::Bytes& keyBlob);

}  // namespace plugin

// The base of the request pages: the request and answer paths and the result of the last load.
class CBaseAccessRightsDlgSink : public CDialogSink {
 public:
  // Script commands of the pages' operators.
  enum Command : tDWORD { kLoadData = 0, kSaveData = 1, kMailData = 2 };
  class cNodeDoCommand;

  CBaseAccessRightsDlgSink() noexcept = default;

  // "FileRead", "FileSave", "ErrorCode"; other names none.
  void* GetBinding(const char* name, tDWORD reserved1, tDWORD reserved2) override;
  // "load_data", "save_data", "mail_data".
  cNode* CreateOperator(const char* name, cNode** args, void* allocator) override;

  // After the dialog slots, in this order; nothing here.
  virtual tERROR LoadData();
  virtual tERROR SaveData();
  virtual tERROR MailData();

  // Loads into the profile the parameters (a profile with its settings) of the host's first task
  // whose type text equals the profile's type name: the conversion's result; 0 when no task matches (the profile untouched),
  // 0x800000C2 without the host or its "HOST_PRODUCT_TASKS", 0x80000040 for a library error.
  static tERROR GetHostTask(CProfileAdm& profile, QNPlugin::IQNInterfaceSet* host);

  cWString& FileRead() noexcept { return m_strFileRead; }
  cWString& FileSave() noexcept { return m_strFileSave; }
  tERROR ErrorCode() const noexcept { return m_nErrorCode; }

 protected:
  cWString m_strFileRead;
  cWString m_strFileSave;
  tERROR m_nErrorCode = 0;
};

// The device-control page: the requested device and the answer for it.
class CDcAccessRightsDlgSink : public CBaseAccessRightsDlgSink {
 public:
  // The console's host object stays the caller's.
  explicit CDcAccessRightsDlgSink(QNPlugin::IQNInterfaceSet* host) noexcept : m_pHost(host) {}

  // "DeviceInfo", then the base's names.
  void* GetBinding(const char* name, tDWORD reserved1, tDWORD reserved2) override;

  // Takes the key once, then reads the request at "FileRead"; the result is also "ErrorCode".
  tERROR LoadData() override;
  // Writes the answer to "FileSave": only after a load that decoded a request since the last
  // reset (0x800000C6 and no file otherwise, and for hours whose end time does not fit).
  tERROR SaveData() override;

  cDcDeviceInfoEx& DeviceInfo() noexcept { return m_DeviceInfo; }
  const device_control::EmergencyContainer& Container() const noexcept { return m_Container; }
  const device_control::Bytes& KeyBlob() const noexcept { return m_KeyBlob; }

  // The answer's path for a request's: "C-" at the start of the file name becomes "R-", the
  // extension becomes ".acode" (added when there is none); the folder stays.
  static cWString AnswerPath(const cWString& requestPath);

 private:
  void LoadKey();
  tERROR DecomposeRequest();

  QNPlugin::IQNInterfaceSet* m_pHost = nullptr;
  cDcDeviceInfoEx m_DeviceInfo;
  device_control::EmergencyContainer m_Container;
  device_control::Bytes m_KeyBlob;
  bool m_bDecoded = false;
};

// The access-rights manager dialog of a host: it makes the device-control page's sink.
class CAccessRightsManagerDlgSink : public CDialogSink {
 public:
  // The first profile is bound to the host's local settings (kind 1) and read when a host is
  // given; the host object stays the caller's.
  explicit CAccessRightsManagerDlgSink(QNPlugin::IQNInterfaceSet* host);

  // An item named "DcAccessMgr" (any of its names) without a sink gets the device-control page.
  void CreateSink(CItemBase* item, void* context) override;
  cNode* CreateOperator(const char* name, cNode** args, void* allocator) override;

  QNPlugin::IQNInterfaceSet* Host() const noexcept { return m_pHost; }
  CProfileAdm& Profile() noexcept { return m_Profile; }
  CProfileAdm& SecondProfile() noexcept { return m_SecondProfile; }

 private:
  QNPlugin::IQNInterfaceSet* m_pHost = nullptr;
  CProfileAdm m_Profile;
  CProfileAdm m_SecondProfile;
};
