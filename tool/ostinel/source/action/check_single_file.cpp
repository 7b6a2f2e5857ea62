#include "action/check_single_file.h"

#include "console.h"
#include "factory.h"
#include "iprocessor.h"
#include "ivalue_provider.h"

#include <component/uvo/text/base64.h>
#include <component/uvo/text/conversion.h>
#include <component/uvo/trace/trace_stream.h>
#include <component/uvo/tracer/tracer.h>

#include <sstream>
#include <utility>

namespace ostinel::action {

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
