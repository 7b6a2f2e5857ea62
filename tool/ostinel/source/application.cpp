/*
 * Sets up the framework for one run, carries out the configured action and takes everything down
 * again. RunConfiguredAction builds an Application, which creates the root locator, then the
 * tracer over it, and traces the configuration as JSON; a factory using that tracer then creates
 * the action. Teardown goes the other way, with the tracer released before the locator is shut
 * down, both in the destructor and when construction fails halfway.
 */
#include "application.h"

#include "factory.h"
#include "module_table.h"
#include "tracer.h"

#include <component/uvo/rtl/error_handling/check.h>
#include <component/uvo/rtl/query_interface_cast.h>
#include <component/uvo/system/root_service_locator.h>
#include <component/uvo/trace/trace_stream.h>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <sstream>
#include <string_view>
#include <utility>

namespace ostinel {
namespace {

// Every failure to create the root locator is reported at this place.
#define OSTINEL_LOCATOR_CHECK(expression) UVO_CHECK_RESULT_AT(expression, "tool/ostinel/source/application", 61)

// Works in two steps, first the class's object factory and then the locator instance from it. Each
// check is given both the result code and the pointer received.
uvo::iface_ptr_t<uvo::IServiceLocator> CreateRootLocator() {
  uvo::iface_ptr_t<uvo::IObjectFactory> factory;
  uvo::result_t result = CreateToolObject(nullptr, uvo::kRootServiceLocatorClassId, factory.put());
  OSTINEL_LOCATOR_CHECK(Answered(result, factory));

  uvo::iface_ptr_t<uvo::IServiceLocator> locator;
  result = factory->CreateInstance(nullptr, uvo::IServiceLocator::Iid, locator.put_void());
  OSTINEL_LOCATOR_CHECK(Answered(result, locator));
  return locator;
}

// Does nothing for a null locator. A locator that doesn't offer IShutdown is only released. The
// result of Shutdown is dropped, as the callers are a destructor and a handler that is already
// passing on another exception.
void ShutDown(uvo::iface_ptr_t<uvo::IServiceLocator>& locator) noexcept {
  if (!locator) return;
  if (const auto shutdown = uvo::query_interface_cast<uvo::IShutdown>(locator.get())) {
    static_cast<void>(shutdown->Shutdown());
  }
  locator.reset();
}

// JSON text of a nested record, kept on one line.
std::string Compact(const boost::property_tree::ptree& tree) {
  std::ostringstream json;
  boost::property_tree::write_json(json, tree, false);
  // write_json ends its output with a line end even when not pretty-printing; it is stripped
  // because the text becomes a value inside another document.
  std::string text = json.str();
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace

// Nested records are stored as strings holding JSON, not as child objects, so the outer writer
// escapes their quotes: "singleFileCheck": "{\"filePath\":\"a.dll\",...}". The property tree keeps
// values as text, so numbers and flags come out quoted too, as in "logLevel": "600". Optional
// fields that are not set leave no key.
std::string ConfigToJson(const Config& config) {
  boost::property_tree::ptree tree;
  tree.put("manifest", config.manifest);
  tree.put("isVerbose", config.isVerbose);
  tree.put("isNormalizeAction", config.isNormalizeAction);
  tree.put("isVerifyAction", config.isVerifyAction);
  tree.put("isDisplayVersion", config.isDisplayVersion);
  if (config.logFile) tree.put("logFile", *config.logFile);
  tree.put("logLevel", config.logLevel);
  if (config.singleFileCheck) {
    boost::property_tree::ptree check;
    check.put("filePath", config.singleFileCheck->path);
    check.put("checkType", manifest::ToString(config.singleFileCheck->type));
    tree.put("singleFileCheck", Compact(check));
  }
  if (config.generate) {
    const Config::Generate& generate = *config.generate;
    boost::property_tree::ptree request;
    request.put("configPath", generate.configPath);
    request.put("version", generate.version);
    if (generate.arch) request.put("arch", manifest::ToString(*generate.arch));
    if (generate.os) request.put("os", manifest::ToString(*generate.os));
    if (generate.osEdition) request.put("osEdition", manifest::ToString(*generate.osEdition));
    tree.put("generate", Compact(request));
  }
  std::ostringstream json;
  boost::property_tree::write_json(json, tree, true);
  return json.str();
}

Application::Application(const Config& config) {
  locator_ = CreateRootLocator();
  try {
    tracer_ = CreateTracer(locator_.get(), config.logLevel, config.logFile);
    uvo::BufferHolder holder;
    // The JSON is built only when Init returns a buffer, so a run that doesn't trace at this level
    // skips the work.
    if (holder.Init(tracer_.get(), uvo::trace::LevelDebug) != nullptr) {
      const std::string json = ConfigToJson(config);
      uvo::trace::TraceStream stream(holder);
      stream << "Application config: " << std::string_view(json);
      stream.Commit();
    }
  } catch (...) {
    // The destructor doesn't run for an object whose constructor throws, so without this handler
    // the locator would be released but never shut down.
    tracer_.reset();
    ShutDown(locator_);
    throw;
  }
}

Application::~Application() {
  tracer_.reset();
  ShutDown(locator_);
}

bool RunConfiguredAction(std::shared_ptr<const Config> config) {
  // Needs a non-null config, and reads it here before it is moved into CreateAction. The order of
  // these locals matters: they are destroyed in reverse, action, factory, application, so the
  // tracer and locator outlive the objects built with them.
  Application application(*config);
  const std::shared_ptr<Factory> factory = std::make_shared<Factory>(application.Tracer());
  const std::shared_ptr<IAction> action = factory->CreateAction(std::move(config));
  return action->Run();
}

}  // namespace ostinel
