/*
 * Computes the check value of one file and prints it as a line of base64. Run wraps the path in a
 * file record and hands it to the processor with a callback that does the work. The factory
 * supplies both the value provider for the check type and the file object that provider reads.
 */
#include "action/check_single_file.h"

#include "console.h"
#include "factory.h"
#include "iprocessor.h"
#include "ivalue_provider.h"

#include <component/uvo/text/base64.h>
#include <component/uvo/text/conversion.h>
#include <component/uvo/trace/trace_stream.h>
#include <component/uvo/tracer/tracer.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace ostinel::action {
namespace {

// A backslash separates folders in the tool's paths, so "x\y" reads x/y. Where a file is named
// so literally, reading another one in its place would give a value for the wrong file.
void RefuseBackslashName(const std::string& path) {
  if (path.find('\\') == std::string::npos) return;
  std::error_code error;
  // The status is that of the name itself, not of a link's target, so a dangling link named "x\y"
  // is refused too. With the error code passed, a lookup that fails counts as no such file instead
  // of throwing.
  if (!std::filesystem::exists(std::filesystem::symlink_status(std::filesystem::path(path), error))) return;
  throw std::invalid_argument("A backslash separates folders, but a file is named '" + path +
                              "' with one: refused, as another file would be read");
}

}  // namespace

CheckSingleFile::CheckSingleFile(uvo::ITracer* tracer, std::string path, manifest::CheckType type,
                                 std::shared_ptr<IFactory> factory, std::shared_ptr<IProcessor> processor,
                                 std::shared_ptr<IConsole> console)
    : uvo::TracerProvider(tracer),
      path_(std::move(path)),
      type_(type),
      factory_(std::move(factory)),
      processor_(std::move(processor)),
      console_(std::move(console)) {}

bool CheckSingleFile::Run() {
  UVO_TRACE(Tracer(), uvo::trace::LevelDebug, "Checking file " << path_ << " ...");
  manifest::FileInfo file;
  file.path = uvo::text::MultiByteToWide(path_);
  return processor_->Process(file, [this](const manifest::FileInfo& record) {
    // Called inside the callback so that the processor reports a refusal like any other failure,
    // and before CreateFile so that no other file is opened.
    RefuseBackslashName(path_);
    const std::shared_ptr<IValueProvider> provider = factory_->CreateValueProvider(type_);
    const std::shared_ptr<IDataObject> object = factory_->CreateFile(record.path);
    uvo::types::byte_vector_t value;
    provider->GetValue(object, value);
    std::ostringstream line;
    line << uvo::text::EncodeBase64(value).view() << '\n';
    console_->Write(ConsoleMessage::Normal, line.str());
  });
}

}  // namespace ostinel::action
