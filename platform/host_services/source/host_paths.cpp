/*
 * Answers where the host keeps its data and expands %Data% in text, from one object that holds the
 * folder as a string. CreateHostPaths takes the folder from its caller or, given null, from
 * PrepareDefaultDataFolder, which picks a path from the environment, creates the missing folders
 * and converts the path to UTF-16. The folder is fixed when the object is created; later changes
 * to the environment don't reach it.
 */
#include <host_services/host_paths.h>

#include <component/uvo/rtl/error_handling/guarded.h>
#include <component/uvo/rtl/object_impl.h>
#include <component/uvo/system/host_paths.h>
#include <component/uvo/text/ascii.h>
#include <component/uvo/text/percent_names.h>
#include <component/uvo/text/utf8.h>
#include <component/uvo/types/basic_string.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace host_services {
namespace {

constexpr std::u16string_view kDataVariableName = u"Data";


std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // pw_dir points into buffer, so it is returned as a string copy before the buffer goes. An entry
  // that needs more than 16384 bytes makes the call fail, and the answer is then an empty string.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr) {
    return found->pw_dir;
  }
  return {};
}

// Creates every missing folder of an absolute path, the new ones private to the user.
uvo::result_t CreateFolders(const std::string& path) {
  // For /a/b this makes /a, then /a/b: the search starts at 1 to skip the leading slash, and npos
  // makes substr take the whole path. The break has to come before the loop step, as npos + 1
  // wraps to 0 and the search would start over.
  for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
    const std::string part = path.substr(0, end);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return uvo::ePathNotFound;
    if (end == std::string::npos) break;
  }
  struct stat info {};
  // EEXIST above also covers a plain file of that name, so the end result is checked to be a
  // folder.
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? uvo::sOk : uvo::ePathNotFound;
}

class HostPaths : public uvo::IFolderProvider, public uvo::IPathVariableExpander {
 public:
  using interface_map = uvo::InterfaceMap<uvo::InterfaceEntry<0, uvo::IFolderProvider>,
                                          uvo::InterfaceEntry<uvo::IFolderProvider::Iid, uvo::IFolderProvider>,
                                          uvo::InterfaceEntry<uvo::IPathVariableExpander::Iid, uvo::IPathVariableExpander>>;

  explicit HostPaths(std::u16string_view folder) : folder_(folder) {}

  uvo::result_t GetFolder(uvo::types::u16string_t* folder) noexcept override {
    if (folder == nullptr) return uvo::eInvalidArgument;
    return uvo::Guarded([&] {
      folder->assign(folder_.view());
      return uvo::sOk;
    });
  }

  // Replaces each %Data% (any case); other %NAME% pairs and a lone '%' stay as written, and the
  // answer is then sFalse.
  uvo::result_t Expand(const char16_t* text, uvo::types::u16string_t* expanded) noexcept override {
    if (text == nullptr || expanded == nullptr) return uvo::eInvalidArgument;
    return uvo::Guarded([&] {
      // Built apart from *expanded, so text may point into the string that is being replaced.
      uvo::types::u16string_t result(expanded->get_allocator());
      const uvo::result_t replaced = uvo::text::ReplacePercentNames(
          std::u16string_view(text), result, [&](std::u16string_view name, uvo::types::u16string_t& out) {
            if (!uvo::text::EqualsAsciiNoCase(name, kDataVariableName)) return uvo::sFalse;
            out += folder_.view();
            return uvo::sOk;
          });
      *expanded = std::move(result);
      return replaced;
    });
  }

 protected:
  ~HostPaths() = default;

 private:
  uvo::types::u16string_t folder_;
};

}  // namespace

uvo::result_t PrepareDefaultDataFolder(std::u16string& folder) noexcept {
  return uvo::Guarded([&] {
    std::string path;
    // A relative XDG_DATA_HOME is passed over in favour of the home folder, while a relative path
    // in kDataFolderVariable is refused further down.
    if (const char* chosen = std::getenv(kDataFolderVariable); chosen != nullptr && *chosen != '\0') {
      path = chosen;
    } else if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data == '/') {
      path = std::string(data) + "/jyvex-host";
    } else {
      const std::string home = HomeFolder();
      if (home.empty()) return uvo::ePathNotFound;
      path = home + "/.local/share/jyvex-host";
    }
    // path is never empty here, so front() is valid: the first branch checked for that and the
    // others append a suffix.
    if (path.front() != '/') return uvo::eInvalidArgument;
    const uvo::result_t created = CreateFolders(path);
    if (UVO_FAILED(created)) return created;
    std::u16string wide;
    const uvo::result_t converted = uvo::text::Utf8ToUtf16(path.data(), static_cast<std::uint32_t>(path.size()), wide);
    if (UVO_FAILED(converted)) return converted;
    folder = std::move(wide);
    return uvo::sOk;
  });
}

uvo::result_t CreateHostPaths(const char16_t* dataFolder, uvo::IObject** out) noexcept {
  if (out == nullptr) return uvo::eInvalidArgument;
  *out = nullptr;
  std::u16string folder;
  if (dataFolder == nullptr) {
    const uvo::result_t prepared = PrepareDefaultDataFolder(folder);
    if (UVO_FAILED(prepared)) return prepared;
    // folder lives until the end of this function, and HostPaths copies the text into folder_
    // before that.
    dataFolder = folder.c_str();
  }
  if (*dataFolder == u'\0') return uvo::eInvalidArgument;
  return uvo::CreateObjectInstance<HostPaths, uvo::SimpleObjectFactory>(nullptr, uvo::IObject::Iid,
                                                                          reinterpret_cast<void**>(out),
                                                                          std::u16string_view(dataFolder));
}

}  // namespace host_services
