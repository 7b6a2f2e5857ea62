#include "host.h"

#include "agent_offer.h"
#include "app_control.h"
#include "automation_client.h"
#include "files.h"
#include "host_window.h"
#include "plugin_module.h"
#include "plugin_trace.h"
#include "host_tasks.h"
#include "install_package.h"
#include "rbac_control.h"
#include "text.h"
#include "typed_json.h"

#include <QNPlugin/console.h>
#include <QNPlugin/exports.h>
#include <QNPlugin/interfaces.h>

#include <mostrel/console_objects.h>
#include <mostrel/qnerr.h>
#include <mostrel/qnpar.h>
#include <mostrel/qnprss.h>

#include <component/uvo/rtl/ref.h>
#include <component/uvo/text/digits.h>
#include <component/uvo/tracer/tracer.h>

#include <pal/windows.h>

#include <quindle/host.h>

#include <ornwick/modal_hook.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <utility>

namespace console {

namespace {

using uvo::Ref;

// A command the host cannot run as written.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// ------------------------------------------------------------------------------------ text

std::u16string Utf16(std::string_view text) {
  std::optional<std::u16string> wide = TryUtf16(text);
  if (!wide) throw UsageError("a word is not UTF-8");
  return std::move(*wide);
}

// A text as the transcript shows it: quoted with escapes, or null.
std::string Quote(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    switch (c) {
      case '"':
        quoted += "\\\"";
        break;
      case '\\':
        quoted += "\\\\";
        break;
      case '\n':
        quoted += "\\n";
        break;
      case '\t':
        quoted += "\\t";
        break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
          quoted += escape;
        } else {
          quoted.push_back(c);
        }
    }
  }
  return quoted + "\"";
}

std::string Quote(const char16_t* wide) {
  return wide == nullptr ? "null" : Quote(Utf8(wide));
}

std::string Boolean(bool value) {
  return value ? "true" : "false";
}

std::string ErrorText(QNERR::Error& error) {
  std::string text = "error ";
  text += error.GetModuleName() != nullptr ? error.GetModuleName() : "?";
  text += " " + std::to_string(error.GetId());
  if (error.GetSubCode() != 0) text += " sub " + std::to_string(error.GetSubCode());
  if (error.GetMsg() != nullptr) text += ": " + Utf8(error.GetMsg());
  return text;
}

// ------------------------------------------------------------------------- console objects

enum class Answer { Normal, Absent, Null, Throw };

enum class Kind {
  Accessor,
  Localizer,
  Configurator,
  Page,
  DefaultsProvider,
  DefaultsProvider2,
  PropGrouping,
  TaskpadGrouping,
  Compatibility,
  ContextMenu,
  FirstTimeSetup,
  Object,
  Container,
  Automation,  // an automation object (IDispatch)
};

// The names QueryPluginInterface knows and the kinds of their objects.
const std::map<std::string, Kind, std::less<>> kQueryKinds = {
    {"QNPlugin::IPropGrouping", Kind::PropGrouping},
    {"QNPlugin::INHTaskpadLinkGrouping", Kind::TaskpadGrouping},
    {"QNPlugin::IDefaultsProvider", Kind::DefaultsProvider},
    {"QNPlugin::IDefaultsProvider2", Kind::DefaultsProvider2},
    {"QNPlugin::ICompatibilityInfo", Kind::Compatibility},
    {"QNPlugin::IContextMenuExtender", Kind::ContextMenu},
    {"QNPlugin::IFirstTimeProductSetup", Kind::FirstTimeSetup},
};

// A pointer the script holds under a name, with the references the host owns on it.
struct Held {
  Kind kind = Kind::Object;
  void* pointer = nullptr;
  int references = 0;
};

QNSTD::QNBaseQI* AsQueried(const Held& held) {
  switch (held.kind) {
    case Kind::DefaultsProvider:
      return static_cast<QNPlugin::IDefaultsProvider*>(held.pointer);
    case Kind::DefaultsProvider2:
      return static_cast<QNPlugin::IDefaultsProvider2*>(held.pointer);
    case Kind::PropGrouping:
      return static_cast<QNPlugin::IPropGrouping*>(held.pointer);
    case Kind::TaskpadGrouping:
      return static_cast<QNPlugin::INHTaskpadLinkGrouping*>(held.pointer);
    case Kind::Compatibility:
      return static_cast<QNPlugin::ICompatibilityInfo*>(held.pointer);
    case Kind::ContextMenu:
      return static_cast<QNPlugin::IContextMenuExtender*>(held.pointer);
    case Kind::FirstTimeSetup:
      return static_cast<QNPlugin::IFirstTimeProductSetup*>(held.pointer);
    case Kind::Object:
      return static_cast<QNSTD::QNBaseQI*>(held.pointer);
    default:
      return nullptr;
  }
}

// The counted base of a held pointer; null for the accessor and the localizer.
QNSTD::QNBase* AsCounted(const Held& held) {
  switch (held.kind) {
    case Kind::Accessor:
    case Kind::Localizer:
      return nullptr;
    case Kind::Configurator:
      return static_cast<QNPlugin::IQNConfigurator*>(held.pointer);
    case Kind::Page:
      return static_cast<QNPlugin::IQNConfiguratorPage*>(held.pointer);
    case Kind::Container:
      return static_cast<QNPAR::Params*>(held.pointer);
    case Kind::Automation:
      return nullptr;
    default:
      return AsQueried(held);
  }
}

// One reference of a held pointer taken or given back, and the count the object answered;
// nothing for the accessor and the localizer, which are not counted.
std::optional<unsigned long> AddRefHeld(const Held& held) {
  if (held.kind == Kind::Automation) return static_cast<IDispatch*>(held.pointer)->AddRef();
  if (QNSTD::QNBase* counted = AsCounted(held)) return counted->AddRef();
  return std::nullopt;
}
std::optional<unsigned long> ReleaseHeld(const Held& held) {
  if (held.kind == Kind::Automation) return static_cast<IDispatch*>(held.pointer)->Release();
  if (QNSTD::QNBase* counted = AsCounted(held)) return counted->Release();
  return std::nullopt;
}

}  // namespace

// ------------------------------------------------------------------------------ the host

class Host::Impl final : public QNPlugin::IQNInterfaceSet {
 public:
  Impl(std::ostream& out, const std::string& pluginFolder)
      : out_(out), module_(pluginFolder, out), pluginFolder_(pluginFolder) {
    // The plug-in folder's sample installation gives the task manager its profiles and the base
    // GUI its dialog descriptions unless the caller names other ones ("task_profiles" still does).
    const std::filesystem::path sample = std::filesystem::path(pluginFolder) / "sample";
    for (const auto& [variable, file] :
         {std::pair{"QUINDLE_TASK_PROFILES", "profiles.xml"}, std::pair{"ORNWICK_SECTIONS", "sections"}}) {
      if (std::getenv(variable) == nullptr && std::filesystem::is_regular_file(sample / file))
        (void)setenv(variable, (sample / file).c_str(), 0);
    }
    mostrel::CreateSrvViewProxy(serverViews_.put());
    mostrel::MemoryGuiCalls* guiCalls = nullptr;
    mostrel::CreateMemoryGuiCalls(&guiCalls);
    guiCalls_.attach(guiCalls);
    rbac_.attach(RbacControl::Create());
    hostTasks_.attach(HostProductTasks::Create());
    package_.attach(InstallPackage::Create());
    for (const char* name : {"TEMPL_POLICY_SETTINGS", "POLICY_SETTINGS", "LOCAL_SETTINGS"}) {
      mostrel::CreateMemorySettingsStorage(storages_[name].put());
    }
    // A console keeps the local settings its hosts reported; the sample's host reports the sample
    // tree's ("storage_load LOCAL_SETTINGS" replaces them).
    if (const auto local = sample / "local_settings.json"; std::filesystem::is_regular_file(local)) {
      try {
        LoadStorageFile(local.string(), *storages_["LOCAL_SETTINGS"]);
      } catch (const std::exception& error) {
        out_ << "  failed: " << error.what() << "\n";
        startFailed_ = true;
      }
    }
    Ref<QNPAR::Params> taskParams;
    QNPAR_CreateParams(taskParams.put());
    vars_["TASK_PARAMS"] = Held{Kind::Container, taskParams.detach(), 1};
  }

  ~Impl() {
    // The base GUI may outlive the host: it must not call back into it.
    SetModalHook(nullptr);
    for (auto& [name, held] : vars_) {
      for (; held.references > 0; --held.references) {
        const std::optional<unsigned long> left = ReleaseHeld(held);
        if (!left) break;
        out_ << "release " << name << " = " << *left << "\n";
      }
    }
    vars_.clear();
    agent_.Withdraw(out_);
    // The automation objects are gone: the apartment may end.
    if (apartment_) CoUninitialize();
    for (auto& [name, storage] : storages_) {
      const unsigned long left = storage.detach()->Release();
      out_ << "release " << name << " = " << left << "\n";
    }
    const unsigned long serverViewsLeft = serverViews_.detach()->Release();
    out_ << "release SRV_VIEWS = " << serverViewsLeft << "\n";
    const unsigned long guiCallsLeft = guiCalls_.detach()->Release();
    out_ << "release GUI_CALLS = " << guiCallsLeft << "\n";
  }

  bool Run(const std::vector<Command>& commands) {
    bool allRan = RunCommands(commands) && !startFailed_;
    // The configurators still held are let go at the end: what they handed out must hold till then.
    for (const auto& [name, held] : vars_)
      if (held.kind == Kind::Configurator && !ReadHandedTextsAgain(name, held.pointer)) allRan = false;
    if (!pending_.empty()) {
      out_ << "  failed: " << pending_.size() << " queued block" << (pending_.size() == 1 ? "" : "s")
           << " of lines ran in no modal run\n";
      pending_.clear();
      allRan = false;
    }
    out_.flush();
    return allRan;
  }

  // QNPlugin::IQNInterfaceSet
  std::int32_t GetInterface(const char16_t* name, void* out) override {
    const std::string key = name != nullptr ? Utf8(name) : std::string();
    out_ << "  set.GetInterface(" << Quote(name) << ")";
    const auto mode = answers_.find(key);
    const Answer answer = mode != answers_.end() ? mode->second : Answer::Normal;
    if (name == nullptr || out == nullptr || answer == Answer::Absent) {
      out_ << " = 0\n";
      return 0;
    }
    if (answer == Answer::Throw) {
      out_ << " throws QNSTD 1183\n";
      QNERR_throwError("QNSTD", QNSTD::STDE_UNEXPECTED, __FILE__, __LINE__, name);
    }
    const bool null = answer == Answer::Null;
    if (key == "CUSTOM_FUNCTIONALITY") {
      const std::uint32_t value = null ? 0 : custom_;
      *static_cast<std::uint32_t*>(out) = value;
      out_ << " = 1, value " << value << "\n";
      return 1;
    }
    const auto answerWith = [&](auto* pointer, const char* what) {
      using Pointer = decltype(pointer);
      if (null) pointer = nullptr;
      if (pointer != nullptr) pointer->AddRef();
      *static_cast<Pointer*>(out) = pointer;
      out_ << " = 1, " << (pointer != nullptr ? what : "null") << "\n";
      return 1;
    };
    if (key == "SRV_VIEWS") return answerWith(serverViews_.get(), "server views");
    if (key == "GUI_CALLS") return answerWith(static_cast<QNSTD::QNBaseQI*>(guiCalls_.get()), "object");
    if (key == "RBAC_CTRL") return answerWith(static_cast<QNPlugin::IRbacControl*>(rbac_.get()), "access control");
    if (key == "HOST_PRODUCT_TASKS") {
      return answerWith(static_cast<QNPlugin::IHostProductTasks*>(hostTasks_.get()), "host tasks");
    }
    if (key == "PRODUCT_ACL_ANALIZER" && aclAnalyzer_) {
      return answerWith(static_cast<QNPlugin::IAclAnalyzer*>(aclAnalyzer_.get()), "ACL analyzer");
    }
    if (key == "APP_CATEGORIES" && appCategories_) {
      return answerWith(static_cast<QNPlugin::IAppCategories*>(appCategories_.get()), "categories");
    }
    if (const auto storage = storages_.find(key); storage != storages_.end()) {
      return answerWith(static_cast<QNPRSS::SettingsStorage*>(storage->second.get()), "storage");
    }
    if (key == "PACKAGE_SETTINGS" && packageInUse_) {
      return answerWith(static_cast<QNPlugin::IInstallPackage*>(package_.get()), "installation package");
    }
    std::string container = key == "TASK_PARAMS" ? key : std::string();
    if (const auto declared = declared_.find(key); declared != declared_.end()) container = declared->second;
    if (const auto held = vars_.find(container); !container.empty() && held != vars_.end() &&
                                                 held->second.kind == Kind::Container) {
      return answerWith(static_cast<QNPAR::Params*>(held->second.pointer), "container");
    }
    out_ << " = 0\n";
    return 0;
  }

 private:
  // ---------------------------------------------------------------------- running

  static bool IsCommand(const Command& command, const char* name) {
    return !command.words.empty() && !command.words[0].quoted && command.words[0].text == name;
  }

  void Echo(const Command& command) {
    out_ << ">";
    for (const Word& word : command.words) out_ << " " << (word.quoted ? Quote(word.text) : word.text);
    out_ << "\n";
  }

  // The commands in order, a modal block queued whole; false when one failed.
  bool RunCommands(const std::vector<Command>& commands) {
    bool allRan = true;
    for (std::size_t i = 0; i < commands.size(); ++i) {
      const Command& command = commands[i];
      Echo(command);
      if (IsCommand(command, "modal_begin")) {
        if (!QueueBlock(commands, i)) allRan = false;
      } else if (IsCommand(command, "modal_end")) {
        out_ << "line " << command.line << ": modal_end without modal_begin\n";
        allRan = false;
      } else if (!RunOne(command)) {
        allRan = false;
      }
    }
    return allRan;
  }

  bool RunOne(const Command& command) {
    words_ = &command.words;
    stepFailed_ = false;
    SetModalHook(this);
    try {
      Dispatch();
    } catch (QNERR::Error* error) {
      Ref<QNERR::Error> caught;
      caught.attach(error);
      out_ << "  " << (caught ? ErrorText(*caught) : std::string("error (null)")) << "\n";
    } catch (const UsageError& error) {
      out_ << "line " << command.line << ": " << error.what() << "\n";
      stepFailed_ = true;
    } catch (const std::exception& error) {
      out_ << "  failed: " << error.what() << "\n";
      stepFailed_ = true;
    }
    ReportLoadFailures();
    ReportTraces();
    return !stepFailed_;
  }

  // ------------------------------------------------------------------ modal runs

  // Lines a modal run is to run in the user's place, then how the dialog closes.
  struct ModalBlock {
    std::vector<Command> lines;
    bool ok = false;
  };

  // The block from the modal_begin at `at` to its modal_end (blocks inside it belong to it),
  // queued for the next modal run; `at` moves to its end. False, and nothing of it run, when it is
  // malformed.
  bool QueueBlock(const std::vector<Command>& commands, std::size_t& at) {
    const Command& begin = commands[at];
    std::size_t end = at + 1;
    for (std::size_t depth = 0; end < commands.size(); ++end) {
      if (IsCommand(commands[end], "modal_begin")) ++depth;
      if (IsCommand(commands[end], "modal_end") && depth-- == 0) break;
    }
    const std::size_t first = at + 1;
    at = end < commands.size() ? end : commands.size() - 1;
    if (end == commands.size()) {
      out_ << "line " << begin.line << ": modal_begin without modal_end: the lines after it are not run\n";
      return false;
    }
    const Command& close = commands[end];
    Echo(close);
    if (begin.words.size() != 1) {
      out_ << "line " << begin.line << ": usage: modal_begin\n";
      return false;
    }
    const bool ok = close.words.size() == 2 && !close.words[1].quoted && close.words[1].text == "ok";
    const bool cancel = close.words.size() == 2 && !close.words[1].quoted && close.words[1].text == "cancel";
    if (!ok && !cancel) {
      out_ << "line " << close.line << ": usage: modal_end ok|cancel\n";
      return false;
    }
    ModalBlock block{std::vector<Command>(commands.begin() + static_cast<std::ptrdiff_t>(first),
                                          commands.begin() + static_cast<std::ptrdiff_t>(end)),
                     ok};
    out_ << "  queued " << block.lines.size() << " line" << (block.lines.size() == 1 ? "" : "s")
         << " for the next modal run, which closes with " << (ok ? "OK" : "cancel") << "\n";
    // A block queued by a run's own lines is for the runs those lines open, before any queued
    // earlier.
    const std::size_t place = std::min(queueAt_, pending_.size());
    pending_.insert(pending_.begin() + static_cast<std::ptrdiff_t>(place), std::move(block));
    if (queueAt_ != kAppend) ++queueAt_;
    return true;
  }

  // The base GUI, once loaded, calls the host in each modal run.
  void SetModalHook(Impl* host) {
    const HMODULE gui = GetModuleHandleW(u"ornwick.dll");
    const auto set = reinterpret_cast<ornwick::SetModalHookFunction>(
        gui != nullptr ? GetProcAddress(gui, ornwick::kSetModalHookExport) : nullptr);
    if (set != nullptr) set(host != nullptr ? &Impl::ModalHook : nullptr, host);
  }

  static tDWORD ModalHook(void* context, const ornwick::ModalRun& run) noexcept {
    try {
      return static_cast<Impl*>(context)->OnModalRun(run);
    } catch (...) {
      return ornwick::kModalCancel;
    }
  }

  // In a modal run, inside the command that opened it: the next queued block runs, then the dialog
  // closes as the block says, or with cancel when one of its lines failed (which fails the command).
  tDWORD OnModalRun(const ornwick::ModalRun& run) {
    const std::string named = "  modal run of " + Quote(run.dialogId != nullptr ? run.dialogId : "");
    if (pending_.empty()) {
      if (run.described == ornwick::kModalNoResult) return ornwick::kModalNoResult;
      out_ << named << ": nothing queued, closes with " << (run.described == ornwick::kModalOk ? "OK" : "cancel")
           << " as its description says\n";
      return run.described;
    }
    ModalBlock block = std::move(pending_.front());
    pending_.pop_front();
    out_ << named << ": " << block.lines.size() << " queued line" << (block.lines.size() == 1 ? "" : "s") << "\n";
    const std::vector<Word>* const words = words_;
    const bool failed = stepFailed_;
    const std::size_t queueAt = std::exchange(queueAt_, 0);
    const bool ran = RunCommands(block.lines);
    queueAt_ = queueAt;
    words_ = words;
    stepFailed_ = failed || !ran;
    if (!ran) {
      out_ << named << " closes with cancel: a queued line failed\n";
      return ornwick::kModalCancel;
    }
    out_ << named << " closes with " << (block.ok ? "OK" : "cancel") << "\n";
    return block.ok ? ornwick::kModalOk : ornwick::kModalCancel;
  }

  // -------------------------------------------------------------------------- words

  void Need(std::size_t least, std::size_t most, const char* usage) const {
    const std::size_t count = words_->size() - 1;
    if (count < least || count > most) throw UsageError(std::string("usage: ") + usage);
  }
  std::size_t Count() const { return words_->size() - 1; }
  const Word& At(std::size_t index) const { return (*words_)[index]; }

  std::string Text(std::size_t index) const { return At(index).text; }

  std::int64_t Number(std::size_t index, std::int64_t least, std::int64_t most) const {
    const std::string& text = At(index).text;
    std::int64_t value = 0;
    int base = 10;
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && digits[0] == '-') {
      negative = true;
      digits.remove_prefix(1);
    }
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
      base = 16;
      digits.remove_prefix(2);
    }
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (At(index).quoted || digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
      throw UsageError("not a number: " + text);
    }
    if (negative) value = -value;
    if (value < least || value > most) throw UsageError("out of range: " + text);
    return value;
  }
  std::int32_t Int32(std::size_t index) const {
    return static_cast<std::int32_t>(
        Number(index, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::uint32_t>::max()));
  }
  std::uint32_t UInt32(std::size_t index) const {
    return static_cast<std::uint32_t>(
        Number(index, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::uint32_t>::max()));
  }

  // A UTF-16 text, or nothing for the bare word null.
  struct WideWord {
    std::u16string text;
    bool null = false;
    const char16_t* get() const { return null ? nullptr : text.c_str(); }
  };
  WideWord Wide(std::size_t index) const {
    if (At(index).IsNull()) return {u"", true};
    return {Utf16(At(index).text), false};
  }

  Held& Var(std::size_t index) {
    const auto found = vars_.find(At(index).text);
    if (found == vars_.end()) throw UsageError("no such name: " + At(index).text);
    return found->second;
  }
  template <class Interface>
  Interface* Var(std::size_t index, std::initializer_list<Kind> kinds) {
    Held& held = Var(index);
    for (const Kind kind : kinds) {
      if (held.kind == kind) return static_cast<Interface*>(held.pointer);
    }
    throw UsageError(At(index).text + " is not of the kind this command takes");
  }
  QNPAR::Params* Container(std::size_t index) {
    if (At(index).IsNull()) return nullptr;
    return Var<QNPAR::Params>(index, {Kind::Container});
  }

  // Keeps `pointer` under the word's name with the one reference the host received; an old
  // pointer of that name is released first.
  void Keep(std::size_t index, Kind kind, void* pointer) {
    const std::string& name = At(index).text;
    Forget(name);
    if (pointer != nullptr) vars_[name] = Held{kind, pointer, 1};
  }
  void Forget(const std::string& name) {
    const auto found = vars_.find(name);
    if (found == vars_.end()) return;
    Held held = found->second;
    vars_.erase(found);
    if (held.kind == Kind::Configurator && !ReadHandedTextsAgain(name, held.pointer)) stepFailed_ = true;
    for (; held.references > 0; --held.references) {
      const std::optional<unsigned long> left = ReleaseHeld(held);
      if (!left) break;
      out_ << "  release " << name << " = " << *left << "\n";
    }
  }

  template <class Function>
  Function* Export(const char* name) const {
    Function* function = module_.Find<Function>(name);
    if (function == nullptr) throw UsageError(std::string("the library does not export ") + name);
    return function;
  }

  mostrel::MemorySettingsStorage& Storage(std::size_t index) {
    const auto found = storages_.find(At(index).text);
    if (found == storages_.end()) throw UsageError("no such storage: " + At(index).text);
    return *found->second;
  }

  HWND PageParent(std::size_t index) const {
    if (Count() < index) return window_.handle();
    const std::string& word = At(index).text;
    if (word == "host") return window_.handle();
    if (word == "none") return nullptr;
    throw UsageError("a page's parent is host or none");
  }

  std::string WindowText(HWND window) const {
    if (window == nullptr) return "null";
    return IsWindow(window) ? "window" : "not a window";
  }

  // ---------------------------------------------------------------------- commands

  void Dispatch() {
    using Handler = void (Impl::*)();
    static const std::unordered_map<std::string, Handler> handlers = {
        {"init", &Impl::Init},
        {"deinit", &Impl::Deinit},
        {"accessor", &Impl::Accessor},
        {"tracer", &Impl::Tracer},
        {"query", &Impl::Query},
        {"export_string", &Impl::ExportString},
        {"export_file", &Impl::ExportFile},
        {"addref", &Impl::AddRefCommand},
        {"release", &Impl::ReleaseCommand},
        {"qi", &Impl::QueryInterfaceCommand},
        {"create_configurator", &Impl::CreateConfigurator},
        {"localizer", &Impl::Localizer},
        {"accessor_reserved", &Impl::AccessorReserved},
        {"get_events", &Impl::GetEvents},
        {"product_name", &Impl::ProductName},
        {"product_version", &Impl::ProductVersion},
        {"localizer_reserved", &Impl::LocalizerReserved},
        {"localize_event", &Impl::LocalizeEvent},
        {"not_implemented", &Impl::NotImplemented},
        {"localize_statistic", &Impl::LocalizeStatistic},
        {"page_count", &Impl::PageCount},
        {"create_page", &Impl::CreatePage},
        {"find_page", &Impl::FindPage},
        {"page_name", &Impl::PageName},
        {"page_title", &Impl::PageTitle},
        {"page_flags", &Impl::PageFlags},
        {"set_interfaces", &Impl::SetInterfaces},
        {"apply_default_data", &Impl::ApplyDefaultData},
        {"page_reserved3", &Impl::PageReserved3},
        {"page_window", &Impl::PageWindow},
        {"page_reserved5", &Impl::PageReserved5},
        {"apply", &Impl::Apply},
        {"can_leave", &Impl::CanLeave},
        {"page_reserved8", &Impl::PageReserved8},
        {"page_reserved9", &Impl::PageReserved9},
        {"set_active", &Impl::SetActive},
        {"kill_active", &Impl::KillActive},
        {"page_reserved12", &Impl::PageReserved12},
        {"set_readonly", &Impl::SetReadOnly},
        {"apply_policy", &Impl::ApplyPolicy},
        {"apply_task", &Impl::ApplyTask},
        {"apply_package", &Impl::ApplyPackage},
        {"set_mode", &Impl::SetMode},
        {"grouping", &Impl::Grouping},
        {"is_compatible", &Impl::IsCompatible},
        {"set_context", &Impl::SetContext},
        {"run_command", &Impl::RunCommand},
        {"get_objects_list", &Impl::GetObjectsList},
        {"create_object", &Impl::CreateObject},
        {"done", &Impl::Done},
        {"set_answer", &Impl::SetAnswer},
        {"set_custom", &Impl::SetCustom},
        {"set_container", &Impl::SetContainer},
        {"ask", &Impl::Ask},
        {"storage_load", &Impl::StorageLoad},
        {"storage_save", &Impl::StorageSave},
        {"storage_readonly", &Impl::StorageReadOnly},
        {"storage_fail", &Impl::StorageFail},
        {"storage_calls", &Impl::StorageCalls},
        {"params_new", &Impl::ParamsNew},
        {"params_load", &Impl::ParamsLoad},
        {"params_save", &Impl::ParamsSave},
        {"params_print", &Impl::ParamsPrint},
        {"window_log", &Impl::WindowLog},
        {"task_add", &Impl::TaskAdd},
        {"task_calls", &Impl::TaskCalls},
        {"acl_analyzer", &Impl::DeclareAclAnalyzer},
        {"app_categories", &Impl::DeclareAppCategories},
        {"app_control_calls", &Impl::AppControlCalls},
        {"package_use", &Impl::PackageUse},
        {"package_calls", &Impl::PackageCalls},
        {"package_file", &Impl::PackageFile},
        {"task_profiles", &Impl::TaskProfiles},
        {"agent", &Impl::AgentCommand},
        {"dispatch_create", &Impl::DispatchCreate},
        {"dispatch_call", &Impl::DispatchCall},
        {"dispatch_get", &Impl::DispatchGet},
    };
    const auto found = handlers.find(At(0).text);
    if (At(0).quoted || found == handlers.end()) throw UsageError("unknown command " + At(0).text);
    (this->*found->second)();
  }

  // Exports.

  // A load that fails unloads the runtime (qlcore.so) and with it the lines that say why: the host
  // holds the runtime of the plug-in's folder loaded over the call, so that it can read them.
  void Init() {
    Need(0, 0, "init");
    auto* const init = Export<QNPlugin::InitPluginFunction>("InitPlugin");
    ++initCount_;
    // Through the Windows layer, which refuses a file that is no whole module before the system
    // loader maps it; a folder without a runtime of its own has none to hold.
    const std::filesystem::path corePath = std::filesystem::path(pluginFolder_) / "qlcore.so";
    std::error_code noCore;
    const std::optional<std::u16string> coreName = TryUtf16(corePath.string());
    const HMODULE core = std::filesystem::is_regular_file(corePath, noCore) && coreName
                             ? LoadLibraryW(coreName->c_str())
                             : nullptr;
    const std::int32_t result = init();
    out_ << "InitPlugin() = " << HexCode(result) << "\n";
    if (result != 0) {
      const auto callsOf = reinterpret_cast<QlHostCallsFunction>(
          core != nullptr ? GetProcAddress(core, "QuindleHostCalls") : nullptr);
      ReportTraces(callsOf != nullptr ? callsOf() : nullptr);
      stepFailed_ = true;
    }
    if (core != nullptr) FreeLibrary(core);
    if (result != 0) return;
    // A load that went on without what it could not read (the task manager's profiles, say).
    if (ReportTraces() != 0) {
      const char* const profiles = std::getenv("QUINDLE_TASK_PROFILES");
      out_ << "  task profiles: "
           << (profiles != nullptr && *profiles != '\0' ? Quote(profiles)
                                                         : std::string("none (QUINDLE_TASK_PROFILES is not set)"))
           << "\n";
      stepFailed_ = true;
    }
    // GetTracer hands the tracer out const; its control is the host's to borrow while it is loaded.
    if (auto* const tracerOf = module_.Find<QNPlugin::GetTracerFunction>("_Z9GetTracerv")) {
      trace_.Attach(const_cast<uvo::ITracer*>(tracerOf()));
    }
    // A plug-in that did not load has nothing to offer the agent to.
    if (agentWanted_) agent_.Offer(pluginFolder_, out_);
  }

  // Only the last DeinitPlugin unloads the plug-in; the agent goes just before it, while the
  // plug-in's service registry it sits in is still there.
  void Deinit() {
    Need(0, 0, "deinit");
    auto* const deinit = Export<QNPlugin::DeinitPluginFunction>("DeinitPlugin");
    if (initCount_ <= 1) {
      agent_.Withdraw(out_);
      ReportTraces();
      trace_.Detach();
    }
    if (initCount_ > 0) --initCount_;
    deinit();
    out_ << "DeinitPlugin()\n";
  }

  void Accessor() {
    Need(1, 1, "accessor NAME");
    QNPlugin::IQNAccessor* accessor = Export<QNPlugin::GetAccessorFunction>("GetAccessor")();
    out_ << "GetAccessor() = " << (accessor != nullptr ? At(1).text : "null") << "\n";
    Keep(1, Kind::Accessor, accessor);
  }

  void Tracer() {
    Need(0, 0, "tracer");
    const uvo::ITracer* tracer = Export<QNPlugin::GetTracerFunction>("_Z9GetTracerv")();
    out_ << "GetTracer() = " << (tracer != nullptr ? "tracer" : "null") << "\n";
  }

  // query NAME VAR, or query NAME null for a null out pointer.
  void Query() {
    Need(2, 2, "query INTERFACE NAME|null");
    auto* query = Export<QNPlugin::QueryPluginInterfaceFunction>("QueryPluginInterface");
    if (At(2).IsNull()) {
      const std::int32_t result = query(Text(1).c_str(), nullptr);
      out_ << "QueryPluginInterface(" << Quote(Text(1)) << ", null) = " << result << "\n";
      return;
    }
    void* object = nullptr;
    const std::int32_t result = query(Text(1).c_str(), &object);
    out_ << "QueryPluginInterface(" << Quote(Text(1)) << ") = " << result << ", "
         << (object != nullptr ? At(2).text : "null") << "\n";
    const auto kind = kQueryKinds.find(Text(1));
    Keep(2, kind != kQueryKinds.end() ? kind->second : Kind::Object, object);
  }

  // export_string FILE writes the text as UTF-8 to the file instead of the transcript.
  void ExportString() {
    Need(0, 1, "export_string [FILE]");
    BSTR json = nullptr;
    const bool result = Export<QNPlugin::ExportDefaultPolicyToJsonStringFunction>("ExportDefaultPolicyToJsonString")(&json);
    out_ << "ExportDefaultPolicyToJsonString() = " << Boolean(result);
    if (json != nullptr) {
      const std::unique_ptr<OLECHAR, void (*)(BSTR)> held(json, [](BSTR text) { SysFreeString(text); });
      const UINT length = SysStringLen(json);
      const std::string text = Utf8(std::u16string_view(json, length));
      out_ << ", " << length << " characters";
      if (Count() == 1) {
        console::WriteText(Text(1), text);
        out_ << " to " << Quote(Text(1));
      } else {
        out_ << ": " << Quote(text);
      }
    }
    out_ << "\n";
  }

  void ExportFile() {
    Need(1, 1, "export_file PATH|null");
    const WideWord path = Wide(1);
    const bool result = Export<QNPlugin::ExportDefaultPolicyToJsonFileFunction>("ExportDefaultPolicyToJsonFile")(path.get());
    out_ << "ExportDefaultPolicyToJsonFile(" << Quote(path.get()) << ") = " << Boolean(result) << "\n";
  }

  // Any counted object.

  void AddRefCommand() {
    Need(1, 1, "addref NAME");
    Held& held = Var(1);
    const std::optional<unsigned long> count = AddRefHeld(held);
    if (!count) throw UsageError(At(1).text + " is not counted");
    out_ << At(1).text << ".AddRef() = " << *count << "\n";
    ++held.references;
  }

  void ReleaseCommand() {
    Need(1, 1, "release NAME");
    Held& held = Var(1);
    if (held.kind == Kind::Configurator && held.references == 1 && !ReadHandedTextsAgain(At(1).text, held.pointer))
      stepFailed_ = true;
    const std::optional<unsigned long> count = ReleaseHeld(held);
    if (!count) throw UsageError(At(1).text + " is not counted");
    out_ << At(1).text << ".Release() = " << *count << "\n";
    if (--held.references == 0) vars_.erase(At(1).text);
  }

  // qi NAME INTERFACE OUT (OUT null: a null out pointer).
  void QueryInterfaceCommand() {
    Need(3, 3, "qi NAME INTERFACE OUT|null");
    QNSTD::QNBaseQI* object = AsQueried(Var(1));
    if (object == nullptr) throw UsageError(At(1).text + " answers no query");
    if (At(3).IsNull()) {
      out_ << At(1).text << ".QueryInterface(" << Quote(Text(2)) << ", null)\n";
      const bool answered = object->QueryInterface(Text(2).c_str(), nullptr);
      out_ << "  = " << Boolean(answered) << "\n";
      return;
    }
    void* result = nullptr;
    const bool answered = object->QueryInterface(Text(2).c_str(), &result);
    out_ << At(1).text << ".QueryInterface(" << Quote(Text(2)) << ") = " << Boolean(answered) << ", " << (result != nullptr ? At(3).text : "null") << "\n";
    const auto kind = kQueryKinds.find(Text(2));
    Keep(3, kind != kQueryKinds.end() ? kind->second : Kind::Object, result);
  }

  // Accessor.

  QNPlugin::IQNAccessor* AccessorVar() { return Var<QNPlugin::IQNAccessor>(1, {Kind::Accessor}); }

  void CreateConfigurator() {
    Need(5, 5, "create_configurator ACCESSOR KIND MODE TASKTYPE|null NAME");
    const std::int32_t kind = Int32(2);
    const std::int32_t mode = Int32(3);
    const WideWord taskType = Wide(4);
    QNPlugin::IQNConfigurator* configurator = AccessorVar()->CreateConfigurator(kind, mode, taskType.get());
    out_ << At(1).text << ".CreateConfigurator(" << kind << ", " << mode << ", " << Quote(taskType.get())
         << ") = " << (configurator != nullptr ? At(5).text : "null") << "\n";
    Keep(5, Kind::Configurator, configurator);
  }

  void Localizer() {
    Need(2, 2, "localizer ACCESSOR NAME");
    QNPlugin::IQNLocalizer* localizer = AccessorVar()->GetThisInterface();
    out_ << At(1).text << ".GetThisInterface() = " << (localizer != nullptr ? At(2).text : "null") << "\n";
    Keep(2, Kind::Localizer, localizer);
  }

  void AccessorReserved() {
    Need(2, 2, "accessor_reserved ACCESSOR N");
    const std::uint32_t value = UInt32(2);
    AccessorVar()->Reserved2(value);
    out_ << At(1).text << ".Reserved2(" << value << ")\n";
  }

  void GetEvents() {
    Need(2, 2, "get_events ACCESSOR CONTAINER");
    QNPAR::Params* events = Container(2);
    AccessorVar()->GetEvents(events);
    out_ << At(1).text << ".GetEvents(" << At(2).text << ")\n";
  }

  void ProductName() {
    Need(1, 1, "product_name ACCESSOR");
    const char16_t* name = AccessorVar()->GetProductName();
    out_ << At(1).text << ".GetProductName() = " << Quote(name) << "\n";
  }

  void ProductVersion() {
    Need(1, 1, "product_version ACCESSOR");
    const char16_t* version = AccessorVar()->GetProductVersion();
    out_ << At(1).text << ".GetProductVersion() = " << Quote(version) << "\n";
  }

  // Localizer.

  QNPlugin::IQNLocalizer* LocalizerVar() { return Var<QNPlugin::IQNLocalizer>(1, {Kind::Localizer}); }

  void LocalizerReserved() {
    Need(5, 5, "localizer_reserved LOCALIZER A B C D");
    const std::uint32_t a = UInt32(2), b = UInt32(3), c = UInt32(4), d = UInt32(5);
    LocalizerVar()->Reserved0(a, b, c, d);
    out_ << At(1).text << ".Reserved0(" << a << ", " << b << ", " << c << ", " << d << ")\n";
  }

  void LocalizeEvent() {
    Need(5, 5, "localize_event LOCALIZER ID EVENT DESCRIPTION TYPE");
    const std::uint32_t id = UInt32(2);
    QNPAR::Params* event = Container(3);
    QNPAR::Params* description = Container(4);
    QNPAR::Params* type = Container(5);
    QNPlugin::IQNLocalizer* const localizer = LocalizerVar();
    out_ << At(1).text << ".LocalizeEvent(" << id << ", " << At(3).text << ", " << At(4).text << ", " << At(5).text
         << ")\n";
    localizer->LocalizeEvent(id, event, description, type);
  }

  void NotImplemented() {
    Need(1, 1, "not_implemented LOCALIZER");
    QNPlugin::IQNLocalizer* const localizer = LocalizerVar();
    out_ << At(1).text << ".NotImplemented()\n";
    localizer->NotImplemented();
  }

  void LocalizeStatistic() {
    Need(3, 3, "localize_statistic LOCALIZER SOURCE TARGET");
    QNPAR::Params* source = Container(2);
    QNPAR::Params* target = Container(3);
    QNPlugin::IQNLocalizer* const localizer = LocalizerVar();
    out_ << At(1).text << ".LocalizeStatistic(" << At(2).text << ", " << At(3).text << ")\n";
    localizer->LocalizeStatistic(source, target);
  }

  // Configurator.

  QNPlugin::IQNConfigurator* ConfiguratorVar() { return Var<QNPlugin::IQNConfigurator>(1, {Kind::Configurator}); }

  void PageCount() {
    Need(1, 1, "page_count CONFIGURATOR");
    const std::int32_t count = ConfiguratorVar()->GetPageCount();
    out_ << At(1).text << ".GetPageCount() = " << count << "\n";
  }

  // create_page CONFIGURATOR INDEX NAME [host|none]: the page's parent is the host window.
  void CreatePage() {
    Need(3, 4, "create_page CONFIGURATOR INDEX NAME [host|none]");
    const std::int32_t index = Int32(2);
    const HWND parent = PageParent(4);
    QNPlugin::IQNConfiguratorPage* page = nullptr;
    ConfiguratorVar()->CreatePage(&page, parent, index);
    out_ << At(1).text << ".CreatePage(" << (parent != nullptr ? "host window" : "null") << ", " << index
         << ") = " << (page != nullptr ? At(3).text : "null") << "\n";
    Keep(3, Kind::Page, page);
    // A page the plug-in could not open, saying why in its trace.
    if (ReportTraces() != 0 && page == nullptr) stepFailed_ = true;
  }

  void FindPage() {
    Need(2, 2, "find_page CONFIGURATOR NAME");
    const char16_t* helpFile = nullptr;
    std::int32_t topic = 0;
    ConfiguratorVar()->FindPage(Text(2).c_str(), &helpFile, &topic);
    out_ << At(1).text << ".FindPage(" << Quote(Text(2)) << ") = " << Quote(helpFile) << ", " << topic << "\n";
  }

  void PageName() {
    Need(2, 2, "page_name CONFIGURATOR INDEX");
    const std::uint32_t index = UInt32(2);
    QNPlugin::IQNConfigurator* const configurator = ConfiguratorVar();
    const char16_t* name = configurator->GetPageName(index);
    out_ << At(1).text << ".GetPageName(" << index << ") = " << Quote(name) << "\n";
    KeepHandedText(configurator, "GetPageName(" + std::to_string(index) + ")", name);
  }

  void PageTitle() {
    Need(2, 2, "page_title CONFIGURATOR INDEX");
    const std::uint32_t index = UInt32(2);
    QNPlugin::IQNConfigurator* const configurator = ConfiguratorVar();
    const char16_t* title = configurator->GetPageTitle(index);
    out_ << At(1).text << ".GetPageTitle(" << index << ") = " << Quote(title) << "\n";
    KeepHandedText(configurator, "GetPageTitle(" + std::to_string(index) + ")", title);
  }

  // A console shows the names and titles of a configurator's pages (its property sheet's tabs) for
  // as long as it holds the configurator: each text is kept with a copy and read again when the
  // host lets the configurator go. A text freed meanwhile is the sanitizers' to report.
  void KeepHandedText(const void* configurator, std::string call, const char16_t* text) {
    if (text == nullptr) return;
    std::vector<HandedText>& texts = handed_[configurator];
    for (const HandedText& kept : texts)
      if (kept.text == text && kept.call == call) return;
    texts.push_back(HandedText{std::move(call), text, text});
  }

  // False, with a line for each, when a text changed.
  bool ReadHandedTextsAgain(const std::string& name, const void* configurator) {
    const auto found = handed_.find(configurator);
    if (found == handed_.end()) return true;
    const std::vector<HandedText> texts = std::move(found->second);
    handed_.erase(found);
    // A freed text stops the run with the sanitizer's report: the transcript shows where.
    out_.flush();
    const auto quoted = [](std::u16string_view text) {
      try {
        return Quote(Utf8(text));
      } catch (const std::exception&) {
        return std::string("a text that is no UTF-16");
      }
    };
    bool same = true;
    for (const HandedText& kept : texts) {
      // One character past the copy at most: a text that lost its end reads as another.
      std::u16string now;
      for (std::size_t i = 0; i <= kept.copy.size() && kept.text[i] != u'\0'; ++i) now.push_back(kept.text[i]);
      if (now == kept.copy) continue;
      same = false;
      out_ << "  failed: " << name << "." << kept.call << " handed out " << quoted(kept.copy) << ", which reads "
           << quoted(now) << " while " << name << " is held\n";
    }
    return same;
  }

  void PageFlags() {
    Need(2, 2, "page_flags CONFIGURATOR N");
    const std::uint32_t value = UInt32(2);
    const std::int32_t flags = ConfiguratorVar()->GetPageFlags(value);
    out_ << At(1).text << ".GetPageFlags(" << value << ") = " << flags << "\n";
  }

  // set_interfaces CONFIGURATOR|PROVIDER: hands the console's interface set.
  void SetInterfaces() {
    Need(1, 1, "set_interfaces CONFIGURATOR|PROVIDER");
    if (Var(1).kind == Kind::Configurator) {
      QNPlugin::IQNConfigurator* const configurator = ConfiguratorVar();
      out_ << At(1).text << ".SetInterfaces(set)\n";
      configurator->SetInterfaces(this);
    } else {
      QNPlugin::IDefaultsProvider* const provider = ProviderVar();
      out_ << At(1).text << ".SetInterfaces(set)\n";
      provider->SetInterfaces(this);
    }
  }

  void ApplyDefaultData() {
    Need(1, 1, "apply_default_data CONFIGURATOR");
    QNPlugin::IQNConfigurator* const configurator = ConfiguratorVar();
    out_ << At(1).text << ".ApplyDefaultData()\n";
    configurator->ApplyDefaultData();
  }

  // Page.

  QNPlugin::IQNConfiguratorPage* PageVar() { return Var<QNPlugin::IQNConfiguratorPage>(1, {Kind::Page}); }

  void PageReserved3() {
    Need(2, 2, "page_reserved3 PAGE N");
    const std::uint32_t value = UInt32(2);
    PageVar()->Reserved3(value);
    out_ << At(1).text << ".Reserved3(" << value << ")\n";
  }

  void PageWindow() {
    Need(1, 1, "page_window PAGE");
    const HWND window = PageVar()->GetPageWindow();
    out_ << At(1).text << ".GetPageWindow() = " << WindowText(window) << "\n";
  }

  // What the console sends a page's window when the page becomes read-only (1) or editable.
  void SetReadOnly() {
    Need(2, 2, "set_readonly PAGE WPARAM");
    const std::uint32_t wParam = UInt32(2);
    const HWND window = PageVar()->GetPageWindow();
    const LRESULT answer =
        SendMessageA(window, RegisterWindowMessageA("RWM_QNQWCON_PPN_SET_READONLY"), static_cast<WPARAM>(wParam), 0);
    out_ << At(1).text << ": RWM_QNQWCON_PPN_SET_READONLY " << wParam << " to " << WindowText(window) << " = "
         << answer << "\n";
  }

  void PageReserved5() {
    Need(1, 1, "page_reserved5 PAGE");
    const std::int32_t answer = PageVar()->Reserved5();
    out_ << At(1).text << ".Reserved5() = " << answer << "\n";
  }

  void Apply() {
    Need(1, 1, "apply PAGE");
    QNPlugin::IQNConfiguratorPage* const page = PageVar();
    out_ << At(1).text << ".Apply()\n";
    page->Apply();
  }

  void CanLeave() {
    Need(1, 1, "can_leave PAGE");
    const bool answer = PageVar()->CanLeave();
    out_ << At(1).text << ".CanLeave() = " << Boolean(answer) << "\n";
  }

  void PageReserved8() {
    Need(1, 1, "page_reserved8 PAGE");
    PageVar()->Reserved8();
    out_ << At(1).text << ".Reserved8()\n";
  }

  void PageReserved9() {
    Need(1, 1, "page_reserved9 PAGE");
    const bool answer = PageVar()->Reserved9();
    out_ << At(1).text << ".Reserved9() = " << Boolean(answer) << "\n";
  }

  void SetActive() {
    Need(1, 1, "set_active PAGE");
    QNPlugin::IQNConfiguratorPage* const page = PageVar();
    out_ << At(1).text << ".OnSetActive()\n";
    page->OnSetActive();
  }

  void KillActive() {
    Need(1, 1, "kill_active PAGE");
    const bool answer = PageVar()->OnKillActive();
    out_ << At(1).text << ".OnKillActive() = " << Boolean(answer) << "\n";
  }

  void PageReserved12() {
    Need(1, 1, "page_reserved12 PAGE");
    PageVar()->Reserved12();
    out_ << At(1).text << ".Reserved12()\n";
  }

  // Defaults provider.

  QNPlugin::IDefaultsProvider* ProviderVar() {
    Held& held = Var(1);
    if (held.kind == Kind::DefaultsProvider) return static_cast<QNPlugin::IDefaultsProvider*>(held.pointer);
    if (held.kind == Kind::DefaultsProvider2) return static_cast<QNPlugin::IDefaultsProvider2*>(held.pointer);
    throw UsageError(At(1).text + " is not a defaults provider");
  }

  void ApplyPolicy() {
    Need(2, 2, "apply_policy PROVIDER KIND");
    const std::int32_t kind = Int32(2);
    QNPlugin::IDefaultsProvider* const provider = ProviderVar();
    out_ << At(1).text << ".ApplyDefaultPolicySettings(" << kind << ")\n";
    provider->ApplyDefaultPolicySettings(kind);
  }

  void ApplyTask() {
    Need(3, 3, "apply_task PROVIDER KIND TASKTYPE|null");
    const std::int32_t kind = Int32(2);
    const WideWord taskType = Wide(3);
    QNPlugin::IDefaultsProvider* const provider = ProviderVar();
    out_ << At(1).text << ".ApplyDefaultTaskSettings(" << kind << ", " << Quote(taskType.get()) << ")\n";
    provider->ApplyDefaultTaskSettings(kind, taskType.get());
  }

  void ApplyPackage() {
    Need(1, 1, "apply_package PROVIDER");
    QNPlugin::IDefaultsProvider* const provider = ProviderVar();
    out_ << At(1).text << ".ApplyDefaultPackageSettings()\n";
    provider->ApplyDefaultPackageSettings(nullptr);
  }

  void SetMode() {
    Need(2, 2, "set_mode PROVIDER MODE");
    const std::int32_t mode = Int32(2);
    Var<QNPlugin::IDefaultsProvider2>(1, {Kind::DefaultsProvider2})->SetMode(mode);
    out_ << At(1).text << ".SetMode(" << mode << ")\n";
  }

  // Groupings, compatibility, context menu, first-time setup.

  // grouping PROP KIND OUT, or grouping TASKPAD OUT: the task pad's with the interface set.
  void Grouping() {
    Need(2, 3, "grouping GROUPING [KIND] OUT");
    Held& held = Var(1);
    QNPAR::Params* grouping = nullptr;
    if (held.kind == Kind::PropGrouping) {
      Need(3, 3, "grouping PROPGROUPING KIND OUT");
      const std::int32_t kind = Int32(2);
      grouping = static_cast<QNPlugin::IPropGrouping*>(held.pointer)->GetGrouping(kind, nullptr);
      out_ << At(1).text << ".GetGrouping(" << kind << ")";
    } else if (held.kind == Kind::TaskpadGrouping) {
      Need(2, 2, "grouping TASKPADGROUPING OUT");
      grouping = static_cast<QNPlugin::INHTaskpadLinkGrouping*>(held.pointer)->GetGrouping(this);
      out_ << At(1).text << ".GetGrouping(set)";
    } else {
      throw UsageError(At(1).text + " is no grouping");
    }
    const std::size_t out = Count();
    out_ << " = " << (grouping != nullptr ? At(out).text : "null") << "\n";
    Keep(out, Kind::Container, grouping);
  }

  void IsCompatible() {
    Need(4, 4, "is_compatible INFO KIND PRODUCT|null VERSION|null");
    const std::int32_t kind = Int32(2);
    const WideWord product = Wide(3);
    const WideWord version = Wide(4);
    const bool answer = Var<QNPlugin::ICompatibilityInfo>(1, {Kind::Compatibility})
                            ->IsCompatible(kind, product.get(), version.get(), nullptr);
    out_ << At(1).text << ".IsCompatible(" << kind << ", " << Quote(product.get()) << ", " << Quote(version.get())
         << ") = " << Boolean(answer) << "\n";
  }

  // set_context EXTENDER [null]: the interface set, or none.
  void SetContext() {
    Need(1, 2, "set_context EXTENDER [null]");
    const bool none = Count() == 2 && At(2).IsNull();
    if (Count() == 2 && !none) throw UsageError("set_context takes the set, or null");
    Var<QNPlugin::IContextMenuExtender>(1, {Kind::ContextMenu})->SetContext(none ? nullptr : this);
    out_ << At(1).text << ".SetContext(" << (none ? "null" : "set") << ")\n";
  }

  void RunCommand() {
    Need(2, 2, "run_command EXTENDER NAME|null");
    const WideWord command = Wide(2);
    auto* const extender = Var<QNPlugin::IContextMenuExtender>(1, {Kind::ContextMenu});
    out_ << At(1).text << ".RunCommand(" << Quote(command.get()) << ")\n";
    extender->RunCommand(nullptr, command.get());
  }

  QNPlugin::IFirstTimeProductSetup* SetupVar() {
    return Var<QNPlugin::IFirstTimeProductSetup>(1, {Kind::FirstTimeSetup});
  }

  void GetObjectsList() {
    Need(3, 3, "get_objects_list SETUP SCOPE OUT|null");
    const std::int32_t scope = Int32(2);
    QNPlugin::IFirstTimeProductSetup* const setup = SetupVar();
    if (At(3).IsNull()) {
      out_ << At(1).text << ".GetObjectsList(" << scope << ", null)\n";
      setup->GetObjectsList(scope, nullptr, nullptr, nullptr);
      return;
    }
    QNPAR::Params* list = nullptr;
    setup->GetObjectsList(scope, nullptr, nullptr, &list);
    out_ << At(1).text << ".GetObjectsList(" << scope << ") = " << (list != nullptr ? At(3).text : "null") << "\n";
    Keep(3, Kind::Container, list);
  }

  // create_object SETUP ID [null]: the settings source is the interface set, or none.
  void CreateObject() {
    Need(2, 3, "create_object SETUP ID [null]");
    const std::int32_t id = Int32(2);
    const bool none = Count() == 3 && At(3).IsNull();
    if (Count() == 3 && !none) throw UsageError("create_object takes the set, or null");
    QNPlugin::IFirstTimeProductSetup* const setup = SetupVar();
    out_ << At(1).text << ".CreateObject(" << id << ", " << (none ? "null" : "set") << ")\n";
    setup->CreateObject(nullptr, id, none ? nullptr : this);
  }

  void Done() {
    Need(1, 1, "done SETUP");
    SetupVar()->Done(nullptr, nullptr);
    out_ << At(1).text << ".Done()\n";
  }

  // The interface set.

  void SetAnswer() {
    Need(2, 2, "set_answer NAME normal|absent|null|throw");
    static const std::map<std::string, Answer, std::less<>> kAnswers = {
        {"normal", Answer::Normal}, {"absent", Answer::Absent}, {"null", Answer::Null}, {"throw", Answer::Throw}};
    const auto answer = kAnswers.find(Text(2));
    if (At(2).quoted || answer == kAnswers.end()) throw UsageError("an answer is normal, absent, null or throw");
    answers_[Text(1)] = answer->second;
  }

  void SetCustom() {
    Need(1, 1, "set_custom VALUE");
    custom_ = UInt32(1);
  }

  // set_container NAME CONTAINER: the set answers NAME with that container. Not under
  // "PACKAGE_SETTINGS": the plug-in calls what it gets there as an installation package, and the
  // package has no query by name that would let it tell a container from one.
  void SetContainer() {
    Need(2, 2, "set_container NAME CONTAINER");
    (void)Container(2);
    if (Text(1) == "PACKAGE_SETTINGS")
      throw std::runtime_error("\"PACKAGE_SETTINGS\" is the installation package (package_use), never a container: "
                               "the plug-in would call the container as a package");
    declared_[Text(1)] = Text(2);
  }

  // ask NAME: the set's answer as the plug-in would get it.
  void Ask() {
    Need(1, 1, "ask NAME");
    union {
      void* pointer;
      std::uint32_t value;
    } answer{};
    const std::u16string name = Utf16(Text(1));
    const std::int32_t result = GetInterface(name.c_str(), &answer);
    if (result == 0 || Text(1) == "CUSTOM_FUNCTIONALITY" || answer.pointer == nullptr) return;
    // What the set handed out carries a reference, which the asker gives back.
    const auto storage = storages_.find(Text(1));
    if (storage != storages_.end()) {
      static_cast<QNPRSS::SettingsStorage*>(answer.pointer)->Release();
    } else if (Text(1) == "SRV_VIEWS") {
      static_cast<QNSRVVIEW::SrvViewProxy*>(answer.pointer)->Release();
    } else if (Text(1) == "GUI_CALLS") {
      static_cast<QNSTD::QNBaseQI*>(answer.pointer)->Release();
    } else if (Text(1) == "HOST_PRODUCT_TASKS") {
      static_cast<QNPlugin::IHostProductTasks*>(answer.pointer)->Release();
    } else if (Text(1) == "PRODUCT_ACL_ANALIZER" && aclAnalyzer_) {
      static_cast<QNPlugin::IAclAnalyzer*>(answer.pointer)->Release();
    } else if (Text(1) == "APP_CATEGORIES" && appCategories_) {
      static_cast<QNPlugin::IAppCategories*>(answer.pointer)->Release();
    } else {
      static_cast<QNPAR::Params*>(answer.pointer)->Release();
    }
  }

  // The host's product tasks.

  // task_add NAME TYPE|null [CONTAINER]: a task after the others (a new container without one).
  void TaskAdd() {
    Need(2, 3, "task_add NAME TYPE|null [CONTAINER]");
    const WideWord type = Wide(2);
    hostTasks_->AddTask(Utf16(Text(1)), type.get(), Count() == 3 ? Container(3) : nullptr);
    out_ << "added task " << Quote(Text(1)) << "\n";
  }

  // task_calls: the calls the plug-in made on the tasks since the last time.
  void TaskCalls() {
    Need(0, 0, "task_calls");
    for (const std::string& call : hostTasks_->Calls()) out_ << "  tasks." << call << "\n";
    hostTasks_->ClearCalls();
  }

  // The application-control objects.

  bool TrueOrFalse(std::size_t index) const {
    if (!At(index).quoted && Text(index) == "true") return true;
    if (!At(index).quoted && Text(index) == "false") return false;
    throw UsageError("an answer is true or false");
  }

  // acl_analyzer true|false: the set hands out "PRODUCT_ACL_ANALIZER", answering so.
  void DeclareAclAnalyzer() {
    Need(1, 1, "acl_analyzer true|false");
    const bool answer = TrueOrFalse(1);
    if (!aclAnalyzer_) aclAnalyzer_.attach(AclAnalyzer::Create());
    aclAnalyzer_->SetAnswer(answer);
  }

  // app_categories ADD EDIT [ID]: the set hands out "APP_CATEGORIES"; adding answers ADD with a
  // container holding "uuid" = ID (32 hexadecimal digits, '-' between them allowed) when given,
  // editing answers EDIT.
  void DeclareAppCategories() {
    Need(2, 3, "app_categories true|false true|false [ID]");
    const bool add = TrueOrFalse(1);
    const bool edit = TrueOrFalse(2);
    std::optional<AppCategories::Id> id;
    if (Count() == 3) {
      AppCategories::Id bytes{};
      std::size_t digits = 0;
      for (const char c : Text(3)) {
        if (c == '-') continue;
        const int value = uvo::text::HexDigitValue(static_cast<unsigned char>(c));
        if (value < 0 || digits == 2 * bytes.size()) throw UsageError("an id is 32 hexadecimal digits");
        bytes[digits / 2] = static_cast<std::uint8_t>(bytes[digits / 2] << 4 | value);
        ++digits;
      }
      if (digits != 2 * bytes.size()) throw UsageError("an id is 32 hexadecimal digits");
      id = bytes;
    }
    if (!appCategories_) appCategories_.attach(AppCategories::Create());
    appCategories_->SetAddAnswer(add, id);
    appCategories_->SetEditAnswer(edit);
  }

  // app_control_calls: the analyses (each ACL as one line of typed JSON after "acl ") and the
  // category calls since the last time.
  void AppControlCalls() {
    Need(0, 0, "app_control_calls");
    if (aclAnalyzer_) {
      for (const AclAnalyzer::Analysis& analysis : aclAnalyzer_->Analyses()) {
        out_ << "  analyzer.Analyze(" << WindowText(analysis.window) << ") = " << Boolean(aclAnalyzer_->Answer()) << "\n";
        out_ << "  acl " << analysis.acl << "\n";
      }
      aclAnalyzer_->ClearAnalyses();
    }
    if (appCategories_) {
      for (const std::string& call : appCategories_->Calls()) out_ << "  categories." << call << "\n";
      appCategories_->ClearCalls();
    }
  }

  // The installation package.

  // package_use: "PACKAGE_SETTINGS" is the host's installation package.
  void PackageUse() {
    Need(0, 0, "package_use");
    packageInUse_ = true;
    out_ << "PACKAGE_SETTINGS is the installation package\n";
  }

  // package_calls: the calls the plug-in made on the package since the last time.
  void PackageCalls() {
    Need(0, 0, "package_calls");
    const std::vector<std::string>& calls = package_->Calls();
    for (std::size_t i = packageCallsShown_; i < calls.size(); ++i) out_ << "  package." << calls[i] << "\n";
    packageCallsShown_ = calls.size();
  }

  // package_file NAME: the bytes of one of the package's files, or that there is none.
  void PackageFile() {
    Need(1, 1, "package_file NAME");
    const std::optional<std::string> bytes = package_->GetFile(Utf16(Text(1)));
    out_ << "package file " << Quote(Text(1)) << (bytes ? " = " + Quote(*bytes) : std::string(" missing")) << "\n";
  }

  // task_profiles FILE: the task manager's profiles ("Product" and the like) from a storage file in
  // the runtime's XML form; before init, as the plug-in reads its product tree while loading.
  void TaskProfiles() {
    Need(1, 1, "task_profiles FILE");
    if (initCount_ > 0) throw UsageError("task_profiles comes before init: the loaded plug-in has read its profiles");
    // The core reads the file only at init, where a missing one would go unnoticed.
    if (FILE* readable = std::fopen(Text(1).c_str(), "rb")) {
      std::fclose(readable);
    } else {
      throw std::runtime_error("cannot read " + Quote(Text(1)));
    }
    if (setenv("QUINDLE_TASK_PROFILES", Text(1).c_str(), 1) != 0) throw UsageError("cannot name " + Text(1));
    out_ << "task profiles from " << Quote(Text(1)) << "\n";
  }

  // agent on|off: whether init offers the plug-in a managed agent (the sample agent); on by default.
  // On while the plug-in is loaded offers it at once.
  void AgentCommand() {
    Need(1, 1, "agent on|off");
    if (Text(1) != "on" && Text(1) != "off") throw UsageError("the agent is on or off");
    agentWanted_ = Text(1) == "on";
    if (!agentWanted_) agent_.Withdraw(out_);
    out_ << (agentWanted_ ? "agent on\n"
                          : "agent off: the views of a managed agent find no root access (0xEF9425BB)\n");
    // A plug-in already loaded gets it now: its next init may be far off, or never come.
    if (agentWanted_ && initCount_ > 0) agent_.Offer(pluginFolder_, out_);
  }

  // Automation objects, as a test script drives the plug-in's GUI through its automation server.

  void EnterApartment() {
    if (apartment_) return;
    const HRESULT entered = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(entered)) throw std::runtime_error("no apartment: " + HexCode(entered));
    apartment_ = true;
  }

  static std::string HexCode(HRESULT code) {
    std::string text = "0x";
    uvo::text::AppendHex32(text, static_cast<std::uint32_t>(code));
    return text;
  }

  void DispatchCreate() {
    Need(2, 2, "dispatch_create NAME PROGID");
    EnterApartment();
    IDispatch* object = nullptr;
    const HRESULT made = CreateAutomationObject(Utf16(Text(2)).c_str(), &object);
    out_ << "create " << Quote(Text(2)) << " = " << HexCode(made) << ", " << (object != nullptr ? At(1).text : "null")
         << "\n";
    Keep(1, Kind::Automation, object);
  }

  // OBJECT MEMBER [OUT] ARG...: the member's answer written, an object answer kept under OUT.
  void InvokeCommand(bool keeps) {
    const std::size_t first = keeps ? 4 : 3;
    IDispatch* const object = Var<IDispatch>(1, {Kind::Automation});
    std::vector<AutomationArgument> arguments;
    std::string shown;
    for (std::size_t i = first; i <= Count(); ++i) {
      AutomationArgument argument;
      const Word& word = At(i);
      if (!word.quoted && (word.text == "true" || word.text == "false")) {
        argument.kind = AutomationArgument::Kind::Flag;
        argument.flag = word.text == "true";
      } else if (!word.quoted && !word.text.empty() &&
                 (word.text[0] == '-' || (word.text[0] >= '0' && word.text[0] <= '9'))) {
        argument.kind = AutomationArgument::Kind::Number;
        argument.number = static_cast<std::int32_t>(
            Number(i, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
      } else if (const auto held = vars_.find(word.text);
                 !word.quoted && held != vars_.end() && held->second.kind == Kind::Automation) {
        // An automation object the script holds (a list column for a row's Cell).
        argument.kind = AutomationArgument::Kind::Object;
        argument.object = static_cast<IDispatch*>(held->second.pointer);
      } else {
        argument.text = Utf16(word.text);
      }
      if (!shown.empty()) shown += ", ";
      shown += argument.kind == AutomationArgument::Kind::Text ? Quote(word.text) : word.text;
      arguments.push_back(std::move(argument));
    }
    AutomationAnswer answer;
    InvokeMember(object, Utf16(Text(2)), arguments, answer);
    out_ << At(1).text << "." << Text(2) << "(" << shown << ") = " << HexCode(answer.result);
    const VARIANT& value = answer.value;
    switch (value.vt) {
      case VT_EMPTY:
        break;
      case VT_BSTR:
        out_ << ", " << Quote(value.bstrVal != nullptr ? Utf8(value.bstrVal) : std::string());
        break;
      case VT_I4:
        out_ << ", " << value.lVal;
        break;
      case VT_BOOL:
        out_ << ", " << Boolean(value.boolVal != VARIANT_FALSE);
        break;
      case VT_DISPATCH:
        out_ << ", " << (value.pdispVal == nullptr ? "null" : keeps ? At(3).text : "object");
        break;
      default:
        out_ << ", value of type " << value.vt;
    }
    out_ << "\n";
    // The server answers every edit S_OK; one that reached no item says so in the thread's error
    // object.
    if (!answer.errorInfo.empty()) {
      out_ << "  automation: " << answer.errorInfo << "\n";
      stepFailed_ = true;
    }
    // The server answers a path it never found with S_FALSE and no item: the script's next use of
    // the item would fail on a name it never got.
    if (Text(2) == "GetItem" && answer.result == S_FALSE) {
      out_ << "  failed: " << At(1).text << " has no item "
           << (Count() >= first && arguments[0].kind == AutomationArgument::Kind::Text ? Quote(At(first).text) : shown)
           << " (GetItem answers S_FALSE)\n";
      stepFailed_ = true;
    }
    if (keeps) Keep(3, Kind::Automation, answer.TakeObject());
  }

  void DispatchCall() {
    if (Count() < 2) throw UsageError("usage: dispatch_call OBJECT MEMBER [ARGUMENT ...]");
    InvokeCommand(false);
  }

  void DispatchGet() {
    if (Count() < 3) throw UsageError("usage: dispatch_get OBJECT MEMBER OUT [ARGUMENT ...]");
    InvokeCommand(true);
  }

  // What went wrong below the plug-in during a command, which its answers do not name.

  // The modules that did not load, each named with the system loader's reason, once: the plug-in
  // asks for the base GUI again wherever it needs a GUI root, and each try fails the same way.
  void ReportLoadFailures() {
    std::set<std::string, std::less<>> shown;
    char text[2048];
    while (PalTakeLoadFailure(text, sizeof text)) {
      if (shown.emplace(text).second) out_ << "  cannot load: " << text << "\n";
      stepFailed_ = true;
    }
  }

  // The runtime's trace lines and the plug-in's tracer's since the last command: the base GUI traces
  // the edits it refuses (with the reason) and answers the automation server as if they were made;
  // the plug-in traces at the framework's error level or less (uvo::trace::LevelError) why it
  // answered as it did (a page it could not open, a root access it did not find, a load that failed).
  // The number of lines written after "trace: ". `loaded` is the runtime's calls when the host has
  // it loaded itself; otherwise the plug-in's, if it has one loaded.
  std::size_t ReportTraces(const QlHostCalls* loaded = nullptr) {
    std::set<std::string, std::less<>> shown;
    std::size_t traced = 0;
    const QlHostCalls* runtime = loaded;
    if (runtime == nullptr) {
      const HMODULE core = GetModuleHandleW(u"qlcore.dll");
      const auto callsOf =
          reinterpret_cast<QlHostCallsFunction>(core != nullptr ? GetProcAddress(core, "QuindleHostCalls") : nullptr);
      runtime = callsOf != nullptr ? callsOf() : nullptr;
    }
    if (runtime != nullptr) {
      // A core loaded anew starts its lines afresh.
      if (runtime != traceRuntime_ || runtime->TraceCount() < tracesSeen_) tracesSeen_ = 0;
      traceRuntime_ = runtime;
      for (; tracesSeen_ < runtime->TraceCount(); ++tracesSeen_) {
        const char* const line = runtime->TraceLine(tracesSeen_);
        if (line == nullptr) continue;
        const std::string_view text(line);
        if (text.substr(0, 9) == "ornwick: ") {
          out_ << "  gui: " << text.substr(9) << "\n";
          stepFailed_ = true;
        } else if (const tDWORD level = runtime->TraceLevel(tracesSeen_);
                   level == 0 || level > uvo::trace::LevelError) {
          continue;
        } else {
          out_ << "  trace: " << text << "\n";
          ++traced;
        }
        shown.emplace(text);
      }
    }
    // The plug-in's tracer also receives the runtime's lines when its trace file is on.
    for (const std::string& line : trace_.TakeLines()) {
      if (shown.count(line) != 0) continue;
      out_ << "  trace: " << line << "\n";
      ++traced;
    }
    return traced;
  }

  // Storages and containers.

  void StorageLoad() {
    Need(2, 2, "storage_load STORAGE FILE");
    LoadStorageFile(Text(2), Storage(1));
    out_ << "loaded " << At(1).text << " from " << Quote(Text(2)) << "\n";
  }

  void StorageSave() {
    Need(2, 2, "storage_save STORAGE FILE");
    SaveStorageFile(Storage(1), Text(2));
    out_ << "saved " << At(1).text << " to " << Quote(Text(2)) << "\n";
  }

  void StorageReadOnly() {
    Need(2, 2, "storage_readonly STORAGE on|off");
    if (Text(2) != "on" && Text(2) != "off") throw UsageError("read-only is on or off");
    Storage(1).SetReadOnly(Text(2) == "on");
  }

  void StorageFail() {
    Need(3, 3, "storage_fail STORAGE OPERATION ID");
    const std::int32_t id = Int32(3);
    Storage(1).FailNextCall(Text(2).c_str(), id);
  }

  void StorageCalls() {
    Need(1, 1, "storage_calls STORAGE");
    mostrel::MemorySettingsStorage& storage = Storage(1);
    for (const mostrel::StorageCall& call : storage.GetCalls()) {
      out_ << "  " << call.operation;
      if (!call.product.empty() || !call.version.empty() || !call.section.empty()) {
        out_ << "(" << Quote(Utf8(call.product)) << ", " << Quote(Utf8(call.version)) << ", "
             << Quote(Utf8(call.section)) << ")";
      }
      out_ << "\n";
    }
    storage.ClearCalls();
  }

  void ParamsNew() {
    Need(1, 1, "params_new NAME");
    Ref<QNPAR::Params> params;
    QNPAR_CreateParams(params.put());
    Keep(1, Kind::Container, params.detach());
  }

  void ParamsLoad() {
    Need(2, 2, "params_load CONTAINER FILE");
    LoadParamsFile(Text(2), *Container(1));
    out_ << "loaded " << At(1).text << " from " << Quote(Text(2)) << "\n";
  }

  void ParamsSave() {
    Need(2, 2, "params_save CONTAINER FILE");
    SaveParamsFile(*Container(1), Text(2));
    out_ << "saved " << At(1).text << " to " << Quote(Text(2)) << "\n";
  }

  void ParamsPrint() {
    Need(1, 1, "params_print CONTAINER");
    const std::string json = WriteParamsJson(*Container(1));
    out_ << At(1).text << " = " << json << "\n";
  }

  void WindowLog() {
    Need(0, 0, "window_log");
    for (const std::string& line : window_.TakeLog()) out_ << "  window " << line << "\n";
  }

  std::ostream& out_;
  // The window goes before the library: the pages' windows under it run the library's code.
  PluginModule module_;
  // The plug-in's error trace lines while it is loaded; let go before the library.
  PluginTraceTap trace_;
  const std::string pluginFolder_;
  HostWindow window_;
  // The managed agent init offers unless the script turns it off.
  AgentOffer agent_;
  bool agentWanted_ = true;
  Ref<QNSRVVIEW::SrvViewProxy> serverViews_;
  Ref<QNSTD::QNBaseQI> guiCalls_;
  // "RBAC_CTRL": no read-only nodes, task settings writable.
  Ref<RbacControl> rbac_;
  // "HOST_PRODUCT_TASKS": the tasks the script adds.
  Ref<HostProductTasks> hostTasks_;
  // "PRODUCT_ACL_ANALIZER" and "APP_CATEGORIES": none until the script declares them.
  Ref<AclAnalyzer> aclAnalyzer_;
  Ref<AppCategories> appCategories_;
  // "PACKAGE_SETTINGS" once the script says so; its calls shown so far.
  Ref<InstallPackage> package_;
  bool packageInUse_ = false;
  std::size_t packageCallsShown_ = 0;
  std::map<std::string, Ref<mostrel::MemorySettingsStorage>> storages_;
  std::map<std::string, Held> vars_;
  std::map<std::string, Answer> answers_;
  std::map<std::string, std::string> declared_;
  // The page names and titles each held configurator handed out, with copies.
  struct HandedText {
    std::string call;  // "GetPageName(6)"
    const char16_t* text;
    std::u16string copy;
  };
  std::map<const void*, std::vector<HandedText>> handed_;
  std::uint32_t custom_ = 0x20;
  // The thread entered an apartment for the automation objects.
  bool apartment_ = false;
  const std::vector<Word>* words_ = nullptr;
  // The command being run failed: it was malformed, the host could not do it, a module did not
  // load or the GUI refused an edit.
  bool stepFailed_ = false;
  // The sample's local settings could not be read: the run fails, its commands still run.
  bool startFailed_ = false;
  // InitPlugin calls not yet matched by DeinitPlugin, counted as the plug-in counts them (every
  // call, a stray DeinitPlugin not below 0): the plug-in is loaded while it is above 0.
  int initCount_ = 0;
  // Blocks of lines for the next modal runs, in order; where a block is queued (after those the
  // running block's lines queued, before any queued earlier; kAppend outside a run).
  static constexpr std::size_t kAppend = static_cast<std::size_t>(-1);
  std::deque<ModalBlock> pending_;
  std::size_t queueAt_ = kAppend;
  // The core's trace lines written so far.
  const QlHostCalls* traceRuntime_ = nullptr;
  std::size_t tracesSeen_ = 0;
};

Host::Host(std::ostream& out, const std::string& pluginFolder) : impl_(std::make_unique<Impl>(out, pluginFolder)) {}

Host::~Host() = default;

bool Host::Run(const std::vector<Command>& commands) {
  return impl_->Run(commands);
}

}  // namespace console
