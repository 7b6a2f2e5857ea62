#pragma once
// Expands the variables in the one text field of each manifest record that may hold them.

#include "environment.h"
#include "manifest/manifest.h"

#include <component/uvo/tracer/tracer_provider.h>

#include <memory>

namespace ostinel {

class IExpander {
 public:
  virtual ~IExpander() = default;
  virtual void Expand(manifest::RegistryValueInfo& record) = 0;
  virtual void Expand(manifest::RegistryInfo& record) = 0;
  virtual void Expand(manifest::Configuration& record) = 0;
  virtual void Expand(manifest::Manifest& record) = 0;
  virtual void Expand(manifest::FileDirInfo& record) = 0;
  virtual void Expand(manifest::FileInfo& record) = 0;
  virtual void Expand(manifest::EnvironmentInfo& record) = 0;
};

class Expander : public IExpander, public uvo::TracerProvider {
 public:
  // Without an environment nothing is expanded.
  Expander(uvo::ITracer* tracer, std::shared_ptr<IEnvironment> environment);

  void Expand(manifest::RegistryValueInfo& record) override;
  // The key path.
  void Expand(manifest::RegistryInfo& record) override;
  void Expand(manifest::Configuration& record) override;
  void Expand(manifest::Manifest& record) override;
  // The path.
  void Expand(manifest::FileDirInfo& record) override;
  void Expand(manifest::FileInfo& record) override;
  // The variable's name, never its value: values are expanded where they are used.
  void Expand(manifest::EnvironmentInfo& record) override;

 private:
  void ExpandText(manifest::Text& text);

  std::shared_ptr<IEnvironment> environment_;
};

}  // namespace ostinel
