#pragma once
// The variables that manifest paths are written with, and their expansion.

#include "manifest/manifest.h"
#include "utils/utils.h"

#include <component/uvo/tracer/tracer_provider.h>

#include <cstddef>
#include <map>
#include <optional>
#include <set>

namespace ostinel {

struct Config;

class IEnvironment {
 public:
  virtual ~IEnvironment() = default;
  // Adds a manifest variable; the name may be written with or without its "%" signs.
  virtual void AddVariable(const manifest::Text& name, const manifest::Text& value) = 0;
  // Replaces every %NAME% in `text` by its value: the process environment's first, then the
  // manifest's, then the built-in ones ("%ManifestPath%", "%ProductRoot%").
  virtual void Expand(manifest::Text& text) = 0;
  virtual bool IsSameVariable(const manifest::Text& a, const manifest::Text& b) = 0;
};

class Environment : public IEnvironment, public uvo::TracerProvider {
 public:
  // Takes the manifest path of `config` for %ManifestPath% and its folder (else the current
  // folder) for %ProductRoot%. No expansion grows longer than `maxLength` characters.
  Environment(uvo::ITracer* tracer, const Config& config, std::size_t maxLength = kMaxExpansionLength);

  // Every expanded text is a path, a registry key's path or a variable's name: none is longer than
  // the longest path the original platform takes, so a longer expansion is refused before it is
  // built rather than when the system refuses it.
  static constexpr std::size_t kMaxExpansionLength = 32767;

  void AddVariable(const manifest::Text& name, const manifest::Text& value) override;
  void Expand(manifest::Text& text) override;
  bool IsSameVariable(const manifest::Text& a, const manifest::Text& b) override;

  // The folder part of a manifest path, without a trailing separator unless it is a drive's root.
  static manifest::Text ProductRootOf(const manifest::Text& manifestPath);

 private:
  using Variables = std::map<manifest::Text, manifest::Text>;

  void Add(Variables& variables, const manifest::Text& name, const manifest::Text& value);
  manifest::Text Lookup(const manifest::Text& token) const;
  // The token's value; none when no source knows it.
  std::optional<manifest::Text> Find(const manifest::Text& token) const;
  // Throws the endless-expansion error when `token` reaches itself through the variables its
  // value names, before anything is expanded. Tokens found free of cycles join `acyclic`, each
  // with whether its expansion may leave a "%" unpaired: the text after it then pairs otherwise
  // than its value alone says, and is left for the expansion to judge.
  void RefuseCycle(const manifest::Text& token, const manifest::Text& input,
                   std::map<manifest::Text, bool>& acyclic) const;

  std::size_t maxLength_;
  Variables manifestVariables_;
  Variables builtInVariables_;
};

}  // namespace ostinel
